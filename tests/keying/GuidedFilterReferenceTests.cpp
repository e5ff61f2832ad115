// The guided filter against its definition written out with two box blurs, on pictures of
// awkward sizes (smaller than the window, one row, tall and narrow) and several radii.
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
