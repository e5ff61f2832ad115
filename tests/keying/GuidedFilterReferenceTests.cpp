// The guided filter against its definition written out with two box blurs, on pictures of
// awkward sizes (smaller than the window, one row, tall and narrow) and several radii.
#include <atomic>
#include <cmath>
#include <cstring>
#include <optional>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "korvala/keying/KeyRefinements.hpp"
#include "korvala/keying/KeyingImage.hpp"

using namespace korvala::keying;

namespace {

cv::Mat referenceGuidedFilter(const cv::Mat& guide, const cv::Mat& matte, double smoothing) {
    const double radius = std::max(smoothing, 2.0);
    cv::Mat packed(matte.size(), CV_32FC4);
    for (int r = 0; r < matte.rows; ++r) {
        for (int c = 0; c < matte.cols; ++c) {
            const float i = gammaEncode(luma(guide.at<cv::Vec4f>(r, c)));
            const float p = matte.at<float>(r, c);
            packed.at<cv::Vec4f>(r, c) = cv::Vec4f(i, p, i * i, i * p);
        }
    }
    const cv::Mat means = KeyRefinements::boxBlur(packed, radius);
    cv::Mat coefficients(matte.size(), CV_32FC2);
    for (int r = 0; r < matte.rows; ++r) {
        for (int c = 0; c < matte.cols; ++c) {
            const auto m = means.at<cv::Vec4f>(r, c);
            const float a = (m[3] - m[0] * m[1]) / (m[2] - m[0] * m[0] + 0.0004f);
            coefficients.at<cv::Vec2f>(r, c) = cv::Vec2f(a, m[1] - a * m[0]);
        }
    }
    const cv::Mat coefficientMeans = KeyRefinements::boxBlur(coefficients, radius);
    cv::Mat refined(matte.size(), CV_32FC1);
    for (int r = 0; r < matte.rows; ++r) {
        for (int c = 0; c < matte.cols; ++c) {
            const auto ab = coefficientMeans.at<cv::Vec2f>(r, c);
            refined.at<float>(r, c) =
                std::clamp(ab[0] * packed.at<cv::Vec4f>(r, c)[0] + ab[1], 0.0f, 1.0f);
        }
    }
    return refined;
}

}  // namespace

TEST(GuidedFilter, MatchesItsDefinitionWithTwoBoxBlurs) {
    struct Case {
        int width, height;
        double smoothing;
    };
    const Case cases[] = {{24, 24, 4}, {3, 2, 4},    {1, 1, 2},   {17, 1, 2},
                          {5, 90, 4},  {90, 7, 5.4}, {64, 48, 0}, {33, 65, 8}};
    cv::RNG rng(7);
    for (const auto& c : cases) {
        cv::Mat guide(c.height, c.width, CV_32FC4), matte(c.height, c.width, CV_32FC1);
        rng.fill(guide, cv::RNG::UNIFORM, 0.0, 1.0);
        rng.fill(matte, cv::RNG::UNIFORM, 0.0, 1.0);
        const cv::Mat refined = KeyRefinements::guidedFilter(guide, matte, c.smoothing);
        ASSERT_EQ(refined.size(), matte.size()) << c.width << "x" << c.height;
        EXPECT_LT(cv::norm(refined, referenceGuidedFilter(guide, matte, c.smoothing), cv::NORM_INF),
                  1e-4)
            << c.width << "x" << c.height << " smoothing " << c.smoothing;
    }
}

// A matte that is wall (+0) but for the signer gives +0 over the wall more than two windows
// from the signer, and elsewhere the values the filter gives when its work spans the whole
// width: here made so by a speck of matte in each far corner, whose own neighbourhoods (the
// columns within two windows of them) are left out of the comparison.
TEST(GuidedFilter, WallAwayFromTheSignerIsZeroAndTheRestAsWhenWorkedOutWhole) {
    struct Case {
        cv::Rect signer;
        double smoothing;
    };
    const int width = 61, height = 47;
    const Case cases[] = {{{12, 9, 14, 38}, 2},   // the body leaves through the bottom
                          {{0, 20, 9, 10}, 4},    // against the left edge
                          {{30, 0, 6, 47}, 3.4},  // every row
                          {{20, 30, 1, 1}, 2}};   // a lone pixel
    cv::RNG rng(17);
    for (const auto& c : cases) {
        cv::Mat guideLuma(height, width, CV_32FC1);
        rng.fill(guideLuma, cv::RNG::UNIFORM, 0.0, 1.0);
        cv::Mat matte(height, width, CV_32FC1, cv::Scalar(0));
        rng.fill(matte(c.signer), cv::RNG::UNIFORM, -0.1, 1.1);
        matte(c.signer).at<float>(0, 0) = -0.0f;
        cv::Mat whole = matte.clone();
        whole.at<float>(1, 0) = 0.5f;
        whole.at<float>(1, width - 1) = 0.5f;
        cv::Mat refined, reference;
        KeyRefinements::guidedFilterOfLuma(guideLuma, matte, c.smoothing, refined);
        KeyRefinements::guidedFilterOfLuma(guideLuma, whole, c.smoothing, reference);
        const int reach = static_cast<int>(std::lround(std::max(c.smoothing, 2.0)));
        int differing = 0, wall = 0;
        for (int r = 0; r < height; ++r) {
            for (int x = 0; x < width; ++x) {
                const float got = refined.at<float>(r, x);
                std::uint32_t bits;
                std::memcpy(&bits, &got, sizeof bits);
                if (x < c.signer.x - 2 * reach || x >= c.signer.br().x + 2 * reach) {
                    EXPECT_EQ(bits, 0u) << r << ", " << x;
                    ++wall;
                }
                if (x > 2 * reach && x < width - 1 - 2 * reach) {
                    const float expected = reference.at<float>(r, x);
                    differing += std::memcmp(&got, &expected, sizeof got) != 0;
                }
            }
        }
        EXPECT_EQ(differing, 0) << c.signer;
        EXPECT_GT(wall, 0) << c.signer;

        // Told once, before the first row, where the refined values may be other than +0: an
        // area holding the signer, with the same result.
        cv::Mat told;
        std::optional<cv::Rect> reported;
        std::atomic<int> rowsBeforeReach{0};
        KeyRefinements::guidedFilterOfLuma(
            guideLuma, matte, c.smoothing, told,
            [&](int) {
                if (!reported)
                    ++rowsBeforeReach;
            },
            [&](const cv::Rect& reach) {
                EXPECT_FALSE(reported) << "told twice";
                reported = reach;
            });
        ASSERT_TRUE(reported) << c.signer;
        EXPECT_EQ(rowsBeforeReach, 0) << c.signer;
        EXPECT_EQ((*reported & c.signer), c.signer) << *reported;
        int outside = 0;
        for (int r = 0; r < height; ++r) {
            EXPECT_EQ(std::memcmp(told.ptr(r), refined.ptr(r), sizeof(float) * width), 0) << r;
            for (int x = 0; x < width; ++x) {
                if (reported->contains(cv::Point(x, r)))
                    continue;
                std::uint32_t bits;
                std::memcpy(&bits, &told.at<float>(r, x), sizeof bits);
                EXPECT_EQ(bits, 0u) << r << ", " << x;
                ++outside;
            }
        }
        EXPECT_GT(outside, 0) << c.signer;

        // A guide made only where the filter reads it: what is never made (NaN here) is never
        // read, and the result is the same.
        cv::Mat lazy(height, width, CV_32FC1, cv::Scalar(std::nan(""))), madeLazily;
        std::atomic<int> made{0};
        KeyRefinements::guidedFilterOfLuma(
            lazy, matte, c.smoothing, madeLazily, {}, {}, [&](int y, int begin, int end) {
                guideLuma.row(y).colRange(begin, end).copyTo(lazy.row(y).colRange(begin, end));
                made += end - begin;
            });
        for (int r = 0; r < height; ++r)
            EXPECT_EQ(std::memcmp(madeLazily.ptr(r), refined.ptr(r), sizeof(float) * width), 0)
                << c.signer << ", row " << r;
        EXPECT_LT(made, width * height) << c.signer;
    }
}
