#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "korvala/keying/FrameUpscaler.hpp"

using namespace korvala::keying;
using namespace std::chrono_literals;

namespace {

/// Doubles frames by nearest-neighbour, taking `delay` for each.
class FakeBackend final : public SuperResolutionBackend {
  public:
    explicit FakeBackend(std::chrono::milliseconds delay = 0ms) : delay_(delay) {}
    std::unique_ptr<Session> makeSession(int, int) override {
        ++made;
        return std::make_unique<FakeSession>(delay_, processing, holding);
    }
    std::atomic<int> made{0};
    std::atomic<int> processing{0};    ///< frames begun
    std::atomic<bool> holding{false};  ///< while set, a frame begun goes no further

  private:
    class FakeSession final : public Session {
      public:
        FakeSession(std::chrono::milliseconds delay, std::atomic<int>& begun,
                    std::atomic<bool>& holding)
            : delay_(delay), begun_(begun), holding_(holding) {}
        std::optional<cv::Mat> process(const cv::Mat& frame,
                                       std::chrono::steady_clock::time_point deadline) override {
            ++begun_;
            while (holding_)
                std::this_thread::sleep_for(1ms);
            std::this_thread::sleep_for(delay_);
            if (std::chrono::steady_clock::now() > deadline)
                return std::nullopt;
            cv::Mat out;
            cv::resize(frame, out, cv::Size(frame.cols * 2, frame.rows * 2), 0, 0,
                       cv::INTER_NEAREST);
            return out;
        }

      private:
        std::chrono::milliseconds delay_;
        std::atomic<int>& begun_;
        std::atomic<bool>& holding_;
    };
    std::chrono::milliseconds delay_;
};

}  // namespace

TEST(FrameUpscaler, ModesCarryWhatTheyNeed) {
    MLScaler scaler(std::make_shared<FakeBackend>());
    struct Case {
        Upscale mode;
        bool ml, steadier;
    };
    const Case cases[] = {{Upscale::off, false, false},
                          {Upscale::lanczos, false, false},
                          {Upscale::ml, true, false},
                          {Upscale::hybrid, true, false},
                          {Upscale::steady, true, true}};
    for (const auto& c : cases) {
        FrameUpscaler upscaler(c.mode, 200ms, &scaler);
        EXPECT_EQ(upscaler.ml() != nullptr, c.ml) << rawValue(c.mode);
        EXPECT_EQ(upscaler.steadier() != nullptr, c.steadier) << rawValue(c.mode);
    }
    // Without super-resolution here, a steady upscaler keeps its steadier and has no scaler.
    EXPECT_FALSE(MLScaler::isSupported());
    FrameUpscaler steady(Upscale::steady, 200ms);
    EXPECT_EQ(steady.ml(), nullptr);
    EXPECT_NE(steady.steadier(), nullptr);
}

TEST(FrameUpscaler, LanczosDoublesFromTheOrigin) {
    const cv::Mat image(240, 320, CV_32FC4, cv::Scalar(0.2, 0.4, 0.6, 1));
    const cv::Mat up = FrameUpscaler::lanczos(image);
    EXPECT_EQ(up.size(), cv::Size(640, 480));
    EXPECT_NEAR(up.at<cv::Vec4f>(240, 320)[1], 0.4f, 1e-5);
}

TEST(MLScaler, KeepsABoundedTableOfSessionsBySize) {
    auto backend = std::make_shared<FakeBackend>();
    MLScaler scaler(backend);
    EXPECT_TRUE(scaler.upscale(cv::Mat(240, 320, CV_32FC4, cv::Scalar::all(0.5)), 1s));
    EXPECT_TRUE(scaler.upscale(cv::Mat(360, 640, CV_32FC4, cv::Scalar::all(0.5)), 1s));
    EXPECT_TRUE(scaler.upscale(cv::Mat(240, 320, CV_32FC4, cv::Scalar::all(0.5)), 1s));
    EXPECT_EQ(backend->made, 2);
    EXPECT_EQ(scaler.sessionKeys(), (std::vector<std::string>{"320x240", "640x360"}));
    for (int w = 2; w < 12; w += 2)
        scaler.upscale(cv::Mat(4, w, CV_32FC4, cv::Scalar::all(0)), 1s);
    EXPECT_EQ(scaler.sessionKeys().size(), MLScaler::maxSessions);
    EXPECT_FALSE(MLScaler(nullptr).upscale(cv::Mat(4, 4, CV_32FC4), 1s));
}

TEST(MLScaler, AWaitingFrameGivesUpAtItsPatience) {
    const auto backend = std::make_shared<FakeBackend>(1500ms);
    MLScaler scaler(backend);
    const cv::Mat frame(8, 8, CV_32FC4, cv::Scalar::all(0.5));
    std::atomic<bool> exported{false};
    backend->holding = true;
    std::thread exportFrame([&] {
        scaler.upscale(frame, 60s);
        exported = true;
    });
    while (backend->processing == 0)  // the export frame holds the scaler
        std::this_thread::yield();
    EXPECT_FALSE(scaler.upscale(frame, 50ms));  // behind the export frame: falls back at once
    EXPECT_FALSE(exported) << "the frame waited for the export";
    // One patient enough to outlast the export gets the scaler as soon as the export lets go,
    // not only when its own patience runs out (by then its result would come too late).
    bool patient = false;
    std::thread patientFrame([&] { patient = scaler.upscale(frame, 60s).has_value(); });
    backend->holding = false;
    patientFrame.join();
    exportFrame.join();
    EXPECT_TRUE(patient);
    // A result later than the patience does not count either.
    EXPECT_FALSE(scaler.upscale(frame, 100ms));
}

TEST(RenderStats, KeepsTheLatestThirty) {
    RenderStats stats;
    for (int i = 1; i <= 31; ++i)
        stats.record(i);
    const auto recent = stats.recent();
    ASSERT_EQ(recent.size(), 30u);
    EXPECT_EQ(recent.front(), 2);
    EXPECT_EQ(recent.back(), 31);
}

TEST(FrameUpscaler, LanczosMatchesTheReferenceResampling) {
    cv::Mat image(30, 40, CV_32FC4);
    cv::randu(image, 0.0, 1.0);
    cv::GaussianBlur(image, image, cv::Size(), 1.5);
    cv::Mat reference;
    cv::resize(image, reference, cv::Size(80, 60), 0, 0, cv::INTER_LANCZOS4);
    const cv::Mat up = FrameUpscaler::lanczos(image);
    const cv::Rect inside(8, 8, 64, 44);  // away from the edges, where borders are treated alike
    EXPECT_LT(cv::norm(up(inside), reference(inside), cv::NORM_INF), 2e-3);
    const cv::Mat flat(5, 7, CV_32FC1, cv::Scalar(0.25));
    EXPECT_LT(cv::norm(FrameUpscaler::lanczos(flat), cv::Mat(10, 14, CV_32FC1, cv::Scalar(0.25)),
                       cv::NORM_INF),
              1e-6);
}

TEST(FrameUpscaler, LanczosMatchesTheReferenceAcrossItsBandsOfRows) {
    // Tall pictures are doubled in bands of rows; the seams between them must not show.
    for (const cv::Size size : {cv::Size(24, 150), cv::Size(20, 97)}) {
        cv::Mat image(size, CV_32FC4);
        cv::randu(image, 0.0, 1.0);
        cv::GaussianBlur(image, image, cv::Size(), 1.5);
        cv::Mat reference;
        cv::resize(image, reference, cv::Size(2 * size.width, 2 * size.height), 0, 0,
                   cv::INTER_LANCZOS4);
        const cv::Mat up = FrameUpscaler::lanczos(image);
        ASSERT_EQ(up.size(), reference.size());
        // Away from the edges, where borders are treated alike: every seam lies inside.
        const cv::Rect inside(8, 8, up.cols - 16, up.rows - 16);
        EXPECT_LT(cv::norm(up(inside), reference(inside), cv::NORM_INF), 2e-3) << size;
    }
}
