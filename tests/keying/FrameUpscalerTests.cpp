#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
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
        return std::make_unique<FakeSession>(delay_);
    }
    std::atomic<int> made{0};

  private:
    class FakeSession final : public Session {
      public:
        explicit FakeSession(std::chrono::milliseconds delay) : delay_(delay) {}
        std::optional<cv::Mat> process(const cv::Mat& frame,
                                       std::chrono::steady_clock::time_point deadline) override {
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
    MLScaler scaler(std::make_shared<FakeBackend>(1500ms));
    const cv::Mat frame(8, 8, CV_32FC4, cv::Scalar::all(0.5));
    std::thread exportFrame([&] { scaler.upscale(frame, 10s); });
    std::this_thread::sleep_for(100ms);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(scaler.upscale(frame, 50ms));  // behind the export frame: falls back at once
    const auto waited = std::chrono::steady_clock::now() - start;
    exportFrame.join();
    EXPECT_LT(waited, 1000ms);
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

TEST(FrameUpscaler, LanczosIsTheSameSumEverywhereOnTallPictures) {
    // Outputs of many rows are made in bands: every one of them, band seams and edges included,
    // is the two-pass eight-tap sum of the Lanczos window (edges repeating).
    auto lanczos4 = [](double x) {
        if (x == 0)
            return 1.0;
        if (std::abs(x) >= 4)
            return 0.0;
        const double px = M_PI * x;
        return 4.0 * std::sin(px) * std::sin(px / 4) / (px * px);
    };
    auto weights = [&](int o) {
        const double fraction = o % 2 == 0 ? 0.75 : 0.25;
        std::array<double, 8> w{};
        double sum = 0;
        for (int j = 0; j < 8; ++j)
            sum += w[j] = lanczos4(fraction - (j - 3));
        for (auto& v : w)
            v /= sum;
        return w;
    };
    auto firstTap = [](int o) { return (o % 2 == 0 ? o / 2 - 1 : o / 2) - 3; };
    for (const cv::Size size : {cv::Size(6, 150), cv::Size(3, 97)}) {
        cv::Mat image(size, CV_32FC4);
        cv::randu(image, 0.0, 1.0);
        const cv::Mat up = FrameUpscaler::lanczos(image);
        ASSERT_EQ(up.size(), cv::Size(2 * size.width, 2 * size.height));
        double worst = 0;
        for (int orow = 0; orow < up.rows; ++orow) {
            const auto wr = weights(orow);
            for (int ocol = 0; ocol < up.cols; ++ocol) {
                const auto wc = weights(ocol);
                for (int k = 0; k < 4; ++k) {
                    double sum = 0;
                    for (int j = 0; j < 8; ++j) {
                        const int r = std::clamp(firstTap(orow) + j, 0, size.height - 1);
                        double across = 0;
                        for (int i = 0; i < 8; ++i) {
                            const int c = std::clamp(firstTap(ocol) + i, 0, size.width - 1);
                            across += wc[i] * image.at<cv::Vec4f>(r, c)[k];
                        }
                        sum += wr[j] * across;
                    }
                    worst = std::max(worst, std::abs(sum - up.at<cv::Vec4f>(orow, ocol)[k]));
                }
            }
        }
        EXPECT_LT(worst, 1e-5) << size;
    }
}
