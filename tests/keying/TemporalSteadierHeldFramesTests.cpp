// The steadier against its definition: it blends towards the frame it returned last (whoever
// still holds that frame), pixel by pixel by the motion mask and the staleness ramp.
#include <cmath>

#include <gtest/gtest.h>

#include "korvala/keying/KeyingImage.hpp"
#include "korvala/keying/TemporalSteadier.hpp"

using namespace korvala::keying;

namespace {

// Both the step between the times passed in and the frame length given to the steadier; a previous
// frame is blended in only when the new one follows it by exactly one such step, so the tests
// advance time in multiples of it.
constexpr double kFrame = 1.0 / 30;

// A uniform image, so any pixel stands for the whole; four-channel images get alpha 1.
cv::Mat grey(float value, int channels) {
    return cv::Mat(8, 8, channels == 1 ? CV_32FC1 : CV_32FC4,
                   channels == 1 ? cv::Scalar(value) : cv::Scalar(value, value, value, 1));
}

// Lets a test choose values on the gamma-encoded scale on which luma changes are measured: 0.40 to
// 0.42 is a change of 0.02, below the 0.04 where staleness starts.
float fromEncoded(float encoded) { return std::pow(encoded, 2.2f); }

}  // namespace

TEST(TemporalSteadier, BlendsTowardsTheLastFrameWhileItsHolderKeepsIt) {
    const cv::Mat source = grey(0.2f, 4);
    struct Case {
        int channels;
        float previousShare;
    };
    // The source never changes and every step stays under 0.04, so neither motion nor staleness
    // reduces these shares.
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
        // Stays in scope through the later calls, so the remembered stream has a second holder
        // while new frames are made.
        const auto remembered = steadier.stream((c.channels == 1 ? "matte " : "picture ") + std::string("3"));
        ASSERT_TRUE(remembered);
        const cv::Mat second = steady(grey(b, c.channels), kFrame);
        // For a matte, a is about 0.1332 and b about 0.1483, so a share of 0.6 gives about 0.1392.
        const float expectedSecond = b + (a - b) * c.previousShare;
        EXPECT_NEAR(second.ptr<float>(4)[4 * c.channels], expectedSecond, 1e-4) << c.channels;
        EXPECT_NEAR(first.ptr<float>(4)[4 * c.channels], a, 1e-6) << "a returned frame never changes";
        const cv::Mat third = steady(grey(d, c.channels), 2 * kFrame);
        // The blend starts from the steadied second frame, not from its input b, so earlier frames
        // keep a fading influence.
        EXPECT_NEAR(third.ptr<float>(4)[4 * c.channels], d + (expectedSecond - d) * c.previousShare, 1e-4)
            << c.channels;
        EXPECT_NEAR(second.ptr<float>(4)[4 * c.channels], expectedSecond, 1e-6) << "held frame kept";
    }
}

TEST(TemporalSteadier, BlendsByTheMotionMaskAndStalenessOfEveryPixel) {
    cv::RNG rng(3);
    // Source frames at half the size of the pictures; the second moves in one corner only.
    cv::Mat source1(12, 16, CV_32FC4, cv::Scalar(0.2, 0.25, 0.3, 1));
    // A plain cv::Mat copy would share pixels, and the change below would then alter source1 too.
    cv::Mat source2 = source1.clone();
    source2(cv::Rect(10, 6, 6, 6)).setTo(cv::Scalar(0.7, 0.6, 0.5, 1));
    for (int channels : {1, 4}) {
        cv::Mat picture1(24, 32, channels == 1 ? CV_32FC1 : CV_32FC4);
        rng.fill(picture1, cv::RNG::UNIFORM, 0.3, 0.5);
        cv::Mat noise(picture1.size(), picture1.type());
        // Even at the dark end, 0.3 to 0.27 is an encoded change of about 0.027, so the noise
        // alone doesn't make a pixel stale.
        rng.fill(noise, cv::RNG::UNIFORM, -0.03, 0.03);
        const cv::Mat picture2 = picture1 + noise;
        TemporalSteadier steadier;
        const float keep = channels == 1 ? 0.6f : 0.75f, to = channels == 1 ? 0.12f : 0.10f;
        auto steady = [&](const cv::Mat& image, const cv::Mat& source, double time) {
            return channels == 1 ? steadier.steadyMatte(image, source, 1, time, kFrame)
                                 : steadier.steadyPicture(image, source, 1, time, kFrame);
        };
        const cv::Mat first = steady(picture1, source1, 0.0);
        const cv::Mat second = steady(picture2, source2, kFrame);
        // The mask is asked for at picture size, giving one motion value per picture pixel
        // although the sources are half as large.
        const cv::Mat motion = TemporalSteadier::motionMask(source1, source2, picture2.size());
        auto lumaOf = [channels](const float* px) {
            const float y = channels == 1 ? px[0] : 0.2126f * px[0] + 0.7152f * px[1] + 0.0722f * px[2];
            // Clamping at zero keeps pow from returning NaN for a negative luma.
            return std::pow(std::max(y, 0.0f), 1.0f / 2.2f);
        };
        double worst = 0;
        int blended = 0, passed = 0;
        for (int r = 0; r < picture2.rows; ++r) {
            for (int c = 0; c < picture2.cols; ++c) {
                const float* now = picture2.ptr<float>(r) + c * channels;
                const float* then = first.ptr<float>(r) + c * channels;
                const float moving = smoothstep(0.04f, 0.10f, motion.at<float>(r, c));
                const float stale = smoothstep(0.04f, to, std::abs(lumaOf(now) - lumaOf(then)));
                // Either factor reaching 1 brings the weight to zero; a matte pixel with motion
                // 0.07 and no staleness gets 0.6 * 0.5 = 0.3.
                const float weight = keep * (1 - moving) * (1 - stale);
                (weight > 0 ? blended : passed) += 1;
                // Alpha is blended with the same weight as colour, though it plays no part in the
                // luma.
                for (int k = 0; k < channels; ++k) {
                    const float expected = now[k] + (then[k] - now[k]) * weight;
                    worst = std::max(worst, static_cast<double>(std::abs(second.ptr<float>(r)[c * channels + k] - expected)));
                }
            }
        }
        EXPECT_LT(worst, 1e-4) << channels;
        EXPECT_GT(blended, 0) << channels;  // still parts are steadied,
        EXPECT_GT(passed, 0) << channels;   // the moving corner passes through
    }
}
