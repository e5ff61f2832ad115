#include <cmath>
#include <cstring>
#include <thread>

#include <gtest/gtest.h>

#include "korvala/keying/KeyingImage.hpp"
#include "korvala/keying/TemporalSteadier.hpp"

using namespace korvala::keying;

namespace {

constexpr double kFrame = 1.0 / 30;

cv::Mat grey(float value, int channels) {
    return cv::Mat(8, 8, channels == 1 ? CV_32FC1 : CV_32FC4,
                   channels == 1 ? cv::Scalar(value) : cv::Scalar(value, value, value, 1));
}

/// A linear value whose gamma-encoded form is `encoded`.
float fromEncoded(float encoded) {
    return std::pow(encoded, 2.2f);
}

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
        {1, 0.04f, 0.6f},
        {4, 0.04f, 0.75f},  // still and alike: the fixed shares
        {1, 0.12f, 0.0f},
        {4, 0.10f, 0.0f},  // a real change passes through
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
        const cv::Mat out = c.channels == 1
                                ? steadier.steadyMatte(current, source, 7, 1.0 + kFrame, kFrame)
                                : steadier.steadyPicture(current, source, 7, 1.0 + kFrame, kFrame);
        const float expected = b + (a - b) * c.previousShare;
        EXPECT_NEAR(out.ptr<float>(4)[4 * c.channels], expected, 1e-4)
            << c.channels << " " << c.delta;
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
    EXPECT_EQ(
        cv::norm(steadier.steadyPicture(picture, source, 1, kFrame, kFrame), picture, cv::NORM_INF),
        0.0);
    const cv::Mat other = grey(0.31f, 1);
    EXPECT_EQ(cv::norm(steadier.steadyMatte(other, source, 2, kFrame, kFrame), other, cv::NORM_INF),
              0.0);
    EXPECT_TRUE(steadier.stream("matte 1"));
    EXPECT_TRUE(steadier.stream("picture 1"));
    EXPECT_TRUE(steadier.stream("matte 2"));
    EXPECT_EQ(TemporalSteadier::strength(), 0.75f);
}

// Against its definition: it blends towards the frame it returned last (whoever still holds
// that frame), pixel by pixel by the motion mask and the staleness ramp.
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
        const auto remembered =
            steadier.stream((c.channels == 1 ? "matte " : "picture ") + std::string("3"));
        ASSERT_TRUE(remembered);
        const cv::Mat second = steady(grey(b, c.channels), kFrame);
        const float expectedSecond = b + (a - b) * c.previousShare;
        EXPECT_NEAR(second.ptr<float>(4)[4 * c.channels], expectedSecond, 1e-4) << c.channels;
        EXPECT_NEAR(first.ptr<float>(4)[4 * c.channels], a, 1e-6)
            << "a returned frame never changes";
        const cv::Mat third = steady(grey(d, c.channels), 2 * kFrame);
        EXPECT_NEAR(third.ptr<float>(4)[4 * c.channels], d + (expectedSecond - d) * c.previousShare,
                    1e-4)
            << c.channels;
        EXPECT_NEAR(second.ptr<float>(4)[4 * c.channels], expectedSecond, 1e-6)
            << "held frame kept";
    }
}

TEST(TemporalSteadier, BlendsByTheMotionMaskAndStalenessOfEveryPixel) {
    cv::RNG rng(3);
    // Source frames at half the size of the pictures; the second moves in one corner only.
    cv::Mat source1(12, 16, CV_32FC4, cv::Scalar(0.2, 0.25, 0.3, 1));
    cv::Mat source2 = source1.clone();
    source2(cv::Rect(10, 6, 6, 6)).setTo(cv::Scalar(0.7, 0.6, 0.5, 1));
    for (int channels : {1, 4}) {
        cv::Mat picture1(24, 32, channels == 1 ? CV_32FC1 : CV_32FC4);
        rng.fill(picture1, cv::RNG::UNIFORM, 0.3, 0.5);
        cv::Mat noise(picture1.size(), picture1.type());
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
        const cv::Mat motion = TemporalSteadier::motionMask(source1, source2, picture2.size());
        auto lumaOf = [channels](const float* px) {
            const float y =
                channels == 1 ? px[0] : 0.2126f * px[0] + 0.7152f * px[1] + 0.0722f * px[2];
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
                const float weight = keep * (1 - moving) * (1 - stale);
                (weight > 0 ? blended : passed) += 1;
                for (int k = 0; k < channels; ++k) {
                    const float expected = now[k] + (then[k] - now[k]) * weight;
                    worst = std::max(
                        worst, static_cast<double>(
                                   std::abs(second.ptr<float>(r)[c * channels + k] - expected)));
                }
            }
        }
        EXPECT_LT(worst, 1e-4) << channels;
        EXPECT_GT(blended, 0) << channels;  // still parts are steadied,
        EXPECT_GT(passed, 0) << channels;   // the moving corner passes through
    }
}

// A matte steadied against a frame's bytes alone, which skips the wall either side of the
// signer and the motion mask's rows above them, is the one steadied against the linear frame,
// to the bit, and so is the one steadied a row at a time as its rows are made, in any order and
// on two threads, also when told where the matte may be other than +0: mattes of wall (+0) but
// for a block that moves, with values at 0, -0 and 1 in it.
TEST(TemporalSteadier, AMatteSteadiedFromBytesAloneIsTheOneSteadiedFromTheLinearFrame) {
    const int width = 43, height = 36;
    cv::RNG rng(5);
    TemporalSteadier fromBytes, fromLinear, byRows, byRowsWithin;
    korvala::platform::Image bytes;
    // From the sixth frame on the source stands still while the matte goes on moving, leaving
    // faint matte of the frame before, which is kept, where this one is wall.
    for (int frame = 0; frame < 7; ++frame) {
        for (int y = 0; y < height && frame < 5; ++y) {
            if (y == 0)
                bytes = korvala::platform::Image::make(width, height);
            std::uint8_t* row = bytes.row(y);
            for (int x = 0; x < width; ++x) {
                const bool patch = x >= 9 + 3 * frame && x < 21 + 3 * frame && y >= 14;
                const std::uint8_t wall[] = {120, 130, 140};
                for (int k = 0; k < 3; ++k)
                    row[4 * x + k] =
                        patch ? static_cast<std::uint8_t>(rng.uniform(0, 256)) : wall[k];
                row[4 * x + 3] = 255;
            }
        }
        cv::Mat matte(height, width, CV_32FC1, cv::Scalar(0));
        const cv::Rect blockArea(10 + 2 * frame, 16, 13, 20);
        cv::Mat block = matte(blockArea);
        rng.fill(block, cv::RNG::UNIFORM, 0.0, 1.0);
        block.col(0).setTo(1e-5f);
        block.at<float>(0, 0) = 1.0f;
        block.at<float>(3, 4) = 0.0f;
        block.at<float>(5, 2) = -0.0f;
        const double time = frame * kFrame;
        const cv::Mat got =
            fromBytes.steadyMatte(matte, cv::Mat(), 1, time, kFrame, &bytes).clone();
        const cv::Mat expected =
            fromLinear.steadyMatte(matte, linearFromImage(bytes), 1, time, kFrame);
        ASSERT_EQ(got.size(), expected.size());
        int differing = 0;
        for (int y = 0; y < height; ++y) {
            differing += std::memcmp(got.ptr(y), expected.ptr(y),
                                     sizeof(float) * static_cast<std::size_t>(width)) != 0;
        }
        EXPECT_EQ(differing, 0) << "frame " << frame;

        for (const bool within : {false, true}) {
            TemporalSteadier& steadier = within ? byRowsWithin : byRows;
            cv::Mat rowByRow;
            {
                const auto rows =
                    within
                        ? steadier.steadyMatteRows(matte.size(), 1, time, kFrame, bytes, blockArea)
                        : steadier.steadyMatteRows(matte.size(), 1, time, kFrame, bytes);
                ASSERT_TRUE(rows);
                // Bottom up on one thread, top down on another, as the guided filter's bands go.
                std::thread upper([&] {
                    for (int y = 0; y < height / 2; ++y)
                        rows->steady(y, matte.ptr<float>(y));
                });
                for (int y = height - 1; y >= height / 2; --y)
                    rows->steady(y, matte.ptr<float>(y));
                upper.join();
                rowByRow = rows->steadied().clone();
            }
            differing = 0;
            for (int y = 0; y < height; ++y) {
                differing += std::memcmp(rowByRow.ptr(y), expected.ptr(y),
                                         sizeof(float) * static_cast<std::size_t>(width)) != 0;
            }
            EXPECT_EQ(differing, 0) << "frame " << frame << ", row by row, within " << within;
            EXPECT_EQ(steadier.stream("matte 1")->time, time);
        }
    }
}

// A loop's seam steadies a second track for a few frames a pass. Once the main track has gone
// on past the seam, the second track's remembered frames are forgotten and their buffers handed
// back: the steadier comes back to what it held for one track, not one track's more per seam.
TEST(TemporalSteadier, ASeamTracksBuffersGoOnceTheSeamHasPassed) {
    const cv::Size size(64, 48);
    TemporalSteadier steadier;
    cv::RNG rng(9);
    auto frameAt = [&](int k) {
        cv::Mat source(size, CV_32FC4), matte(size, CV_32FC1);
        rng.fill(source, cv::RNG::UNIFORM, 0.2, 0.21);
        rng.fill(matte, cv::RNG::UNIFORM, 0.4, 0.45);
        return std::pair{source, matte * (1 + 0.001 * k)};
    };
    auto steady = [&](std::int32_t track, int k) {
        const auto [source, matte] = frameAt(k);
        steadier.steadyMatte(matte, source, track, k * kFrame, kFrame);
    };
    for (int k = 0; k < 30; ++k)
        steady(1, k);
    const std::size_t oneTrack = steadier.heldBytes();
    for (int k = 30; k < 36; ++k) {  // the seam: both tracks at every frame
        steady(1, k);
        steady(2, k);
    }
    EXPECT_GT(steadier.heldBytes(), oneTrack);
    EXPECT_TRUE(steadier.stream("matte 2"));
    for (int k = 6; k < 60; ++k)  // the loop goes back to its start
        steady(1, k);
    EXPECT_FALSE(steadier.stream("matte 2"));
    EXPECT_LE(steadier.heldBytes(), oneTrack);
}
