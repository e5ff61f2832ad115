// Frames handed out by the keyer and the compositor stay as they were while their holder keeps
// them, however many frames follow.
#include <thread>

#include <gtest/gtest.h>

#include "KeyingFixtures.hpp"
#include "korvala/keying/BackgroundKeyer.hpp"
#include "korvala/keying/CrossfadeLoop.hpp"
#include "korvala/keying/KeyingCompositor.hpp"

using namespace korvala::keying;
using namespace korvala::keying::testing;
using namespace std::chrono_literals;

TEST(KeyingHeldOutputs, KeyedFramesAreNotWrittenOverByLaterFrames) {
    struct Case {
        const char* name;
        bool enabled;
        Upscale mode;
    };
    const Case cases[] = {
        {"keyed at its own size", true, Upscale::off},
        {"keyed after a 2x upscale", true, Upscale::lanczos},
        {"unkeyed upscaled frames", false, Upscale::lanczos},
        {"keyed, steadied", true, Upscale::steady},
    };
    for (const auto& c : cases) {
        KeySettings settings;
        settings.enabled = c.enabled;
        KeyParameters parameters(settings);
        const auto services = plainServices();
        auto keyer = std::make_shared<BackgroundKeyer>(parameters, std::nullopt, nullptr, services);
        KeyingInstruction body{{0, 10},  keyer,
                               1,        std::nullopt,
                               1.0 / 25, std::make_shared<FrameUpscaler>(c.mode, 200ms),
                               nullptr};
        std::vector<cv::Mat> held, copies;
        for (int i = 0; i < 4; ++i) {
            const cv::Mat frame = studioShot(96, 72, i * 3).picture;
            const cv::Mat out =
                KeyingCompositor::render(CompositionRequest{i / 25.0, &body, frame, {}});
            held.push_back(out);
            copies.push_back(out.clone());
        }
        for (std::size_t i = 0; i < held.size(); ++i) {
            EXPECT_EQ(cv::norm(held[i], copies[i], cv::NORM_INF), 0.0) << c.name << ", frame " << i;
        }
        EXPECT_GT(cv::norm(held[0], held[3], cv::NORM_INF), 0.0) << c.name;  // the hands moved
    }
}

// The 8-bit frames keyed straight from the decoded bytes, as the live loop keys them, with the
// keyer's own frames reused once let go of.
TEST(KeyingHeldOutputs, KeyedBytesAreNotWrittenOverByLaterFrames) {
    KeyParameters parameters;
    auto keyer =
        std::make_shared<BackgroundKeyer>(parameters, std::nullopt, nullptr, plainServices());
    KeyingInstruction body{{0, 10},  keyer,
                           1,        std::nullopt,
                           1.0 / 25, std::make_shared<FrameUpscaler>(Upscale::off, 200ms),
                           nullptr};
    std::vector<korvala::platform::Image> held;
    std::vector<std::vector<std::uint8_t>> copies;
    for (int i = 0; i < 8; ++i) {
        const auto frame = toImage(studioShot(96, 72, i * 3).picture);
        CompositionRequest request{i / 25.0, &body, {}, {}, frame};
        request.makeOutgoing = [&frame] { return linearFromImage(frame); };
        const auto out = KeyingCompositor::renderImage(request);
        ASSERT_FALSE(out.empty());
        if (i % 2 == 1)
            continue;  // let go of at once: its bytes may key a later frame
        held.push_back(out);
        copies.emplace_back(out.pixels->begin(), out.pixels->end());
    }
    for (std::size_t i = 0; i < held.size(); ++i)
        EXPECT_TRUE(*held[i].pixels == copies[i]) << "frame " << 2 * i;
    EXPECT_FALSE(copies.front() == copies.back());  // the hands moved
}

TEST(KeyingHeldOutputs, FramesKeyedAtOnceOnSeveralThreadsMatchOneAtATime) {
    KeyParameters parameters;
    const auto services = plainServices();
    const auto first = studioShot(96, 72);
    auto plate = BackgroundKeyer::keyPoster(toImage(first.picture), *services);
    ASSERT_TRUE(plate);
    std::vector<cv::Mat> frames;
    for (int i = 0; i < 8; ++i)
        frames.push_back(studioShot(96, 72, i * 2).picture);

    auto render = [&](BackgroundKeyer& keyer, const cv::Mat& frame) {
        const cv::Mat up = FrameUpscaler::lanczos(frame);
        return keyer.key(up, up, frame).clone();
    };
    BackgroundKeyer alone(parameters, plate->second, nullptr, services);
    std::vector<cv::Mat> expected;
    for (const auto& frame : frames)
        expected.push_back(render(alone, frame));

    BackgroundKeyer shared(parameters, plate->second, nullptr, services);
    std::vector<cv::Mat> got(frames.size());
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (std::size_t i = static_cast<std::size_t>(t); i < frames.size(); i += 4) {
                got[i] = render(shared, frames[i]);
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    for (std::size_t i = 0; i < frames.size(); ++i) {
        // Sums split over other bands may round differently; a frame mixed up with another
        // would be off by far more.
        EXPECT_LT(cv::norm(got[i], expected[i], cv::NORM_INF), 1e-4) << "frame " << i;
    }
}
