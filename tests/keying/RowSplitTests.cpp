// The keying's row kernels run in bands on OpenCV's parallel loops, as many as it has threads.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>

#include "KeyingFixtures.hpp"
#include "UnderThreadSanitizer.hpp"
#include "korvala/keying/BackgroundKeyer.hpp"
#include "korvala/keying/CrossfadeLoop.hpp"
#include "korvala/keying/KeyingCompositor.hpp"

namespace korvala::keying {
namespace {

// The same frames keyed with the rows cut into other chunks, or not cut at all, come out the same
// to the bit: no kernel's result may depend on where its bands start and end.
TEST(KeyingCompositor, KeyedFramesDoNotDependOnHowTheRowsAreSplit) {
    if (KORVALA_UNDER_TSAN)
        GTEST_SKIP() << "OpenCV's loops run on one thread under ThreadSanitizer";
    using namespace std::chrono_literals;
    const int before = cv::getNumThreads();
    auto keyFrames = [](int threads, Upscale mode) {
        cv::setNumThreads(threads);
        KeyParameters parameters;
        auto keyer = std::make_shared<BackgroundKeyer>(parameters, std::nullopt, nullptr,
                                                       testing::plainServices());
        KeyingInstruction body{{0, 10},      keyer,    1,
                               std::nullopt, 1.0 / 25, std::make_shared<FrameUpscaler>(mode, 200ms),
                               nullptr};
        std::vector<cv::Mat> frames;
        for (int i = 0; i < 5; ++i) {
            const cv::Mat frame = testing::studioShot(320, 240, i * 3).picture;
            frames.push_back(
                KeyingCompositor::render(CompositionRequest{i / 25.0, &body, frame, {}}).clone());
        }
        return frames;
    };
    for (const Upscale mode : {Upscale::off, Upscale::steady}) {
        const auto whole = keyFrames(1, mode);
        for (const int threads : {3, 8}) {
            const auto split = keyFrames(threads, mode);
            for (std::size_t i = 0; i < whole.size(); ++i) {
                ASSERT_EQ(whole[i].size(), split[i].size());
                EXPECT_EQ(cv::norm(whole[i], split[i], cv::NORM_INF), 0.0)
                    << "frame " << i << " on " << threads << " threads";
            }
        }
    }
    cv::setNumThreads(before);
}

}  // namespace
}  // namespace korvala::keying
