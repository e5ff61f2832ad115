// The steadier blends towards the frame it returned last, whoever still holds that frame.
#include <cmath>

#include <gtest/gtest.h>

#include "korvala/keying/TemporalSteadier.hpp"

using namespace korvala::keying;

namespace {

constexpr double kFrame = 1.0 / 30;

cv::Mat grey(float value, int channels) {
    return cv::Mat(8, 8, channels == 1 ? CV_32FC1 : CV_32FC4,
                   channels == 1 ? cv::Scalar(value) : cv::Scalar(value, value, value, 1));
}

float fromEncoded(float encoded) { return std::pow(encoded, 2.2f); }

}  // namespace

TEST(TemporalSteadier, BlendsTowardsTheLastFrameWhileItsHolderKeepsIt) {
    const cv::Mat source = grey(0.2f, 4);
    struct Case {
        int channels;
        float previousShare;
    };
    for (const Case c : {Case{1, 0.6f}, Case{4, 0.75f}}) {
        TemporalSteadier steadier;
        auto steady = [&](const cv::Mat& image, double time) {
            return c.channels == 1 ? steadier.steadyMatte(image, source, 3, time, kFrame)
                                   : steadier.steadyPicture(image, source, 3, time, kFrame);
        };
        const float a = fromEncoded(0.40f), b = fromEncoded(0.42f), d = fromEncoded(0.43f);
        // The caller keeps every frame it was given, as a player keeps the frame on screen,
        // and looks at the remembered stream in between.
        const cv::Mat first = steady(grey(a, c.channels), 0.0);
        const auto remembered = steadier.stream((c.channels == 1 ? "matte " : "picture ") + std::string("3"));
        ASSERT_TRUE(remembered);
        const cv::Mat second = steady(grey(b, c.channels), kFrame);
        const float expectedSecond = b + (a - b) * c.previousShare;
        EXPECT_NEAR(second.ptr<float>(4)[4 * c.channels], expectedSecond, 1e-4) << c.channels;
        EXPECT_NEAR(first.ptr<float>(4)[4 * c.channels], a, 1e-6) << "a returned frame never changes";
        const cv::Mat third = steady(grey(d, c.channels), 2 * kFrame);
        EXPECT_NEAR(third.ptr<float>(4)[4 * c.channels], d + (expectedSecond - d) * c.previousShare, 1e-4)
            << c.channels;
        EXPECT_NEAR(second.ptr<float>(4)[4 * c.channels], expectedSecond, 1e-6) << "held frame kept";
    }
}
