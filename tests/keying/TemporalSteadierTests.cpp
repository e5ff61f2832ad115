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

/// A linear value whose gamma-encoded form is `encoded`.
float fromEncoded(float encoded) { return std::pow(encoded, 2.2f); }

}  // namespace

TEST(TemporalSteadier, BlendsOnlyTheImmediatelyFollowingFrame) {
    const cv::Mat source = grey(0.2f, 4);
    struct Case {
        double secondTime;
        bool blended;
    };
    const Case cases[] = {{kFrame, true}, {2 * kFrame, false}, {0.0, false}, {-3 * kFrame, false}};
    for (const auto& c : cases) {
        TemporalSteadier steadier;
        const cv::Mat first = grey(fromEncoded(0.50f), 1);
        const cv::Mat out = steadier.steadyMatte(first, source, 1, 0.0, kFrame);
        EXPECT_EQ(cv::norm(out, first, cv::NORM_INF), 0.0);  // first frame: unchanged copy
        EXPECT_NE(out.data, first.data);
        const cv::Mat second = grey(fromEncoded(0.52f), 1);
        const cv::Mat steadied = steadier.steadyMatte(second, source, 1, c.secondTime, kFrame);
        const bool moved = std::abs(steadied.at<float>(4, 4) - second.at<float>(4, 4)) > 1e-6f;
        EXPECT_EQ(moved, c.blended) << c.secondTime;
        EXPECT_EQ(steadier.stream("matte 1")->time, c.secondTime);
    }
}

TEST(TemporalSteadier, BlendWeightsOfMattesAndPictures) {
    const cv::Mat source = grey(0.2f, 4);
    struct Case {
        int channels;
        float delta;  // gamma-encoded luma change between the two images
        float previousShare;
    };
    const Case cases[] = {
        {1, 0.04f, 0.6f},  {4, 0.04f, 0.75f},  // still and alike: the fixed shares
        {1, 0.12f, 0.0f},  {4, 0.10f, 0.0f},   // a real change passes through
    };
    for (const auto& c : cases) {
        TemporalSteadier steadier;
        const float a = fromEncoded(0.4f), b = fromEncoded(0.4f + c.delta);
        const cv::Mat previous = grey(a, c.channels), current = grey(b, c.channels);
        if (c.channels == 1) {
            steadier.steadyMatte(previous, source, 7, 1.0, kFrame);
        } else {
            steadier.steadyPicture(previous, source, 7, 1.0, kFrame);
        }
        const cv::Mat out = c.channels == 1 ? steadier.steadyMatte(current, source, 7, 1.0 + kFrame, kFrame)
                                            : steadier.steadyPicture(current, source, 7, 1.0 + kFrame, kFrame);
        const float expected = b + (a - b) * c.previousShare;
        EXPECT_NEAR(out.ptr<float>(4)[4 * c.channels], expected, 1e-4) << c.channels << " " << c.delta;
    }
}

TEST(TemporalSteadier, StaleRampForMattesRunsTo012) {
    // Luma change 0.08 sits halfway between 0.04 and 0.12: stale = 0.5, weight 0.3.
    TemporalSteadier steadier;
    const cv::Mat source = grey(0.2f, 4);
    const float a = fromEncoded(0.4f), b = fromEncoded(0.48f);
    steadier.steadyMatte(grey(a, 1), source, 1, 0.0, kFrame);
    const cv::Mat out = steadier.steadyMatte(grey(b, 1), source, 1, kFrame, kFrame);
    EXPECT_NEAR(out.at<float>(0, 0), b + (a - b) * 0.3f, 1e-4);
}

TEST(TemporalSteadier, MovingSourcePassesThrough) {
    TemporalSteadier steadier;
    const float a = fromEncoded(0.4f), b = fromEncoded(0.41f);
    steadier.steadyMatte(grey(a, 1), grey(0.05f, 4), 1, 0.0, kFrame);
    const cv::Mat out = steadier.steadyMatte(grey(b, 1), grey(0.6f, 4), 1, kFrame, kFrame);
    EXPECT_NEAR(out.at<float>(0, 0), b, 1e-6);
}

TEST(TemporalSteadier, StreamsAreIndependent) {
    TemporalSteadier steadier;
    const cv::Mat source = grey(0.2f, 4);
    steadier.steadyMatte(grey(0.3f, 1), source, 1, 0.0, kFrame);
    // A picture of the same track and a matte of another track start their own streams.
    const cv::Mat picture = grey(0.31f, 4);
    EXPECT_EQ(cv::norm(steadier.steadyPicture(picture, source, 1, kFrame, kFrame), picture, cv::NORM_INF), 0.0);
    const cv::Mat other = grey(0.31f, 1);
    EXPECT_EQ(cv::norm(steadier.steadyMatte(other, source, 2, kFrame, kFrame), other, cv::NORM_INF), 0.0);
    EXPECT_TRUE(steadier.stream("matte 1"));
    EXPECT_TRUE(steadier.stream("picture 1"));
    EXPECT_TRUE(steadier.stream("matte 2"));
    EXPECT_EQ(TemporalSteadier::strength(), 0.75f);
}
