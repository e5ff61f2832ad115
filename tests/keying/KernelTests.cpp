// The per-pixel steps on small synthetic pictures, and the sizes they derive from a frame.
#include <cmath>
#include <cstring>
#include <limits>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "ChangeDilation.hpp"

#include "korvala/keying/BackgroundKeyer.hpp"
#include "korvala/keying/KeyRefinements.hpp"
#include "korvala/keying/PlateCapture.hpp"

using namespace korvala::keying;

TEST(KeyingSizes, FollowTheFrameSize) {
    EXPECT_EQ(plateGridRows(1920, 1080), 36);
    EXPECT_EQ(plateCellMinimum(1920, 1080), 900);
    EXPECT_EQ(calibrationStep(1920, 1080), 8);
    EXPECT_EQ(bootstrapMargin(1920), 288);
    struct Step {
        int w, h, step;
    };
    for (const Step s : {Step{1280, 720, 5}, Step{640, 360, 3}, Step{100, 100, 1}}) {
        EXPECT_EQ(calibrationStep(s.w, s.h), s.step) << s.w;
    }
    struct Radius {
        int width, hole, prefilter;
    };
    const Radius radii[] = {{480, 4, 2}, {1920, 16, 8}, {300, 3, 2}, {1280, 11, 5},
                            {360, 3, 2}, {200, 2, 2},   {720, 6, 3}, {600, 5, 3}};
    for (const auto& r : radii) {
        EXPECT_EQ(holeRadius(r.width), r.hole) << r.width;
        EXPECT_EQ(KeyRefinements::prefilterRadius(r.width), r.prefilter) << r.width;
    }
}

TEST(PlateMatteKernel, RampsFromThresholdToThresholdPlusSoftness) {
    // A plate of mid grey; frames that differ only in luma by known gamma-encoded amounts.
    const float grey = 0.2f;
    const float encoded = std::pow(grey, 1 / 2.2f);
    struct Case {
        float encodedDelta;  // luma difference after gamma encoding
        float expected;
    };
    const Case cases[] = {{0.0f, 0.0f}, {0.05f, 0.0f}, {0.075f, 0.5f},
                          {0.1f, 1.0f}, {0.2f, 1.0f},  {0.0625f, 0.15625f}};
    for (const auto& c : cases) {
        const float value = std::pow(encoded + c.encodedDelta, 2.2f);
        cv::Mat frame(1, 1, CV_32FC4, cv::Scalar(value, value, value, 1));
        cv::Mat plate(1, 1, CV_32FC4, cv::Scalar(grey, grey, grey, 1));
        const cv::Mat matte = plateMatteKernel(frame, plate, 1.0f, 0.05f, 0.05f);
        EXPECT_NEAR(matte.at<float>(0, 0), c.expected, 2e-3) << c.encodedDelta;
    }
}

TEST(FillSmallHoles, ClosesGapsOnlyInsideTheRegion) {
    // Radius 4, a wall pixel at (10, 10) with signer 3 left, 2 right, 4 above and 1 below.
    auto matteWith = [](int upDistance) {
        cv::Mat m = cv::Mat::zeros(21, 21, CV_32FC1);
        m.at<float>(10, 7) = 1;
        m.at<float>(10, 12) = 1;
        m.at<float>(10 - upDistance, 10) = 1;
        m.at<float>(11, 10) = 1;
        return m;
    };
    const Region all{0, 0, 21, 21};
    EXPECT_EQ(fillSmallHolesKernel(matteWith(4), 4, all).at<float>(10, 10), 1.0f);
    EXPECT_EQ(fillSmallHolesKernel(matteWith(5), 4, all).at<float>(10, 10), 0.0f);
    const cv::Mat outside = fillSmallHolesKernel(matteWith(4), 4, Region{0, 0, 5, 5});
    EXPECT_EQ(cv::countNonZero(outside != matteWith(4)), 0);
    // The outline does not grow: nothing beyond the signer's edge is raised.
    cv::Mat half = cv::Mat::zeros(9, 9, CV_32FC1);
    half(cv::Rect(0, 0, 4, 9)).setTo(1);
    EXPECT_EQ(cv::countNonZero(fillSmallHolesKernel(half, 4, all) != half), 0);
}

TEST(GuidedFilter, UniformGuideGivesTheMatteBoxBlurredTwice) {
    cv::Mat guide(24, 24, CV_32FC4, cv::Scalar(0.3, 0.3, 0.3, 1));
    cv::Mat matte = cv::Mat::zeros(24, 24, CV_32FC1);
    matte(cv::Rect(6, 4, 9, 12)).setTo(1);
    for (double smoothing : {0.0, 1.0, 2.0, 4.0}) {
        const cv::Mat refined = KeyRefinements::guidedFilter(guide, matte, smoothing);
        const double radius = std::max(smoothing, 2.0);
        const cv::Mat twice =
            KeyRefinements::boxBlur(KeyRefinements::boxBlur(matte, radius), radius);
        EXPECT_LT(cv::norm(refined, twice, cv::NORM_INF), 1e-4) << smoothing;
    }
}

TEST(GuidedFilter, KeepsAnEdgeThatTheGuideShows) {
    cv::Mat guide(16, 16, CV_32FC4, cv::Scalar(0.02, 0.02, 0.02, 1));
    guide(cv::Rect(8, 0, 8, 16)).setTo(cv::Scalar(0.8, 0.8, 0.8, 1));
    cv::Mat matte = cv::Mat::zeros(16, 16, CV_32FC1);
    matte(cv::Rect(8, 0, 8, 16)).setTo(1);
    const cv::Mat refined = KeyRefinements::guidedFilter(guide, matte, 4);
    EXPECT_GT(refined.at<float>(8, 9), 0.9f);
    EXPECT_LT(refined.at<float>(8, 6), 0.1f);
}

TEST(Decontaminate, TakesTheWallOutOfMixedPixels) {
    struct Case {
        float picture, wall, raw, matte;
        float colour, alpha;  // expected premultiplied red and alpha
    };
    const Case cases[] = {
        {0.4f, 0.2f, 0.05f, 1.0f, 0.4f, 1.0f},  // raw at 0.05: the picture as it is
        {0.4f, 0.2f, 0.5f, 1.0f, 0.6f, 1.0f},   // half wall removed: (0.4 - 0.1) / 0.5
        {1.4f, 0.2f, 1.0f, 1.0f, 1.0f, 1.0f},   // own colour, clamped to 1
        {0.4f, 0.2f, 0.5f, 0.5f, 0.3f, 0.5f},   // premultiplied by the refined matte
        {0.4f, 0.2f, 0.8f, 0.0f, 0.0f, 0.0f},   // matte 0: transparent black
    };
    // Five columns: four side by side and one alone, as a row's vector and its tail.
    const cv::Size size(5, 1);
    for (const auto& c : cases) {
        cv::Mat picture(size, CV_32FC4, cv::Scalar(c.picture, c.picture, c.picture, 1));
        cv::Mat wall(size, CV_32FC4, cv::Scalar(c.wall, c.wall, c.wall, 1));
        cv::Mat raw(size, CV_32FC1, cv::Scalar(c.raw));
        cv::Mat matte(size, CV_32FC1, cv::Scalar(c.matte));
        const cv::Mat out = KeyRefinements::decontaminate(picture, wall, raw, matte);
        for (const int column : {0, 4}) {
            EXPECT_NEAR(out.at<cv::Vec4f>(0, column)[0], c.colour, 1e-5) << c.raw << ", " << column;
            EXPECT_NEAR(out.at<cv::Vec4f>(0, column)[3], c.alpha, 1e-6) << c.raw << ", " << column;
        }
    }
}

TEST(Decontaminate, StretchesAWallOfAnotherSizeAsFitWould) {
    // A plate at the frame's own size keying a frame upscaled twice, and an odd stretch; keys at
    // exactly 0 and 1 and in between.
    const cv::Size wallSizes[] = {{20, 12}, {7, 5}};
    const cv::Size size(40, 24);
    cv::RNG rng(11);
    for (const auto& wallSize : wallSizes) {
        cv::Mat picture(size, CV_32FC4), wall(wallSize, CV_32FC4);
        cv::Mat raw(size, CV_32FC1), matte(size, CV_32FC1);
        rng.fill(picture, cv::RNG::UNIFORM, 0.0, 1.0);
        rng.fill(wall, cv::RNG::UNIFORM, 0.0, 1.0);
        rng.fill(raw, cv::RNG::UNIFORM, -0.2, 1.2);
        rng.fill(matte, cv::RNG::UNIFORM, -0.2, 1.2);
        const cv::Mat expected =
            KeyRefinements::decontaminate(picture, fit(wall, size), raw, matte);
        EXPECT_LT(cv::norm(KeyRefinements::decontaminate(picture, wall, raw, matte), expected,
                           cv::NORM_INF),
                  1e-5)
            << wallSize;
        // Written straight into 8 bits: the bytes of the float result, encoded.
        korvala::platform::Image bytes;
        KeyRefinements::decontaminate(picture, wall, raw, matte, bytes);
        const auto encoded =
            imageFromLinear(KeyRefinements::decontaminate(picture, wall, raw, matte), true);
        ASSERT_EQ(bytes.width, size.width);
        ASSERT_EQ(bytes.height, size.height);
        EXPECT_EQ(*bytes.pixels, *encoded.pixels) << wallSize;
    }
}

// Rows of wall beside the signer and between, as a keyed frame's are, written into 8 bits from
// the picture's bytes: the bytes of the float result, encoded.
TEST(Decontaminate, EncodesRowsWithWallAsTheFloatResultFromThePicturesBytes) {
    const cv::Size size(23, 6);
    cv::RNG rng(13);
    auto pictureBytes = korvala::platform::Image::make(size.width, size.height);
    for (int y = 0; y < size.height; ++y) {
        for (int x = 0; x < 4 * size.width; ++x)
            pictureBytes.row(y)[x] = static_cast<std::uint8_t>(rng.uniform(0, 256));
    }
    cv::Mat wall(size, CV_32FC4), raw(size, CV_32FC1);
    rng.fill(wall, cv::RNG::UNIFORM, 0.0, 1.0);
    rng.fill(raw, cv::RNG::UNIFORM, -0.2, 1.2);
    cv::Mat matte(size, CV_32FC1, cv::Scalar(0));
    rng.fill(matte.row(1).colRange(5, 9), cv::RNG::UNIFORM, 0.0, 1.0);    // a signer's arm
    rng.fill(matte.row(2).colRange(0, 3), cv::RNG::UNIFORM, 0.1, 1.0);    // against the left
    rng.fill(matte.row(2).colRange(20, 23), cv::RNG::UNIFORM, 0.1, 1.0);  // and right edges
    rng.fill(matte.row(3).colRange(4, 19), cv::RNG::UNIFORM, -0.2, 1.2);  // with wall inside
    matte.row(3).colRange(9, 15).setTo(0);
    matte.at<float>(4, 7) = -0.0f;
    matte.at<float>(4, 11) = std::numeric_limits<float>::quiet_NaN();
    matte.at<float>(4, 16) = 0.5f;                       // a lone kept pixel among wall, -0 and NaN
    rng.fill(matte.row(5), cv::RNG::UNIFORM, 0.0, 1.2);  // row 0 stays wall
    const cv::Mat picture = linearFromImage(pictureBytes);
    const auto expected =
        imageFromLinear(KeyRefinements::decontaminate(picture, wall, raw, matte), true);
    korvala::platform::Image bytes = korvala::platform::Image::make(size.width, size.height);
    KeyRefinements::decontaminate(pictureBytes, wall, raw, matte, bytes);
    ASSERT_EQ(bytes.width, size.width);
    ASSERT_EQ(bytes.height, size.height);
    for (int y = 0; y < size.height; ++y) {
        EXPECT_EQ(std::memcmp(bytes.row(y), expected.row(y), 4 * std::size_t{23}), 0)
            << "row " << y;
    }
}

TEST(Prefilter, KeepsLumaAndSmoothsChromaWithinLikeBrightness) {
    cv::Mat picture(12, 12, CV_32FC4, cv::Scalar(0.2, 0.2, 0.2, 1));
    picture.at<cv::Vec4f>(6, 6) = cv::Vec4f(0.26f, 0.18f, 0.2f, 1);  // a chroma speck
    const cv::Mat out = KeyRefinements::prefilter(picture);
    const auto centre = out.at<cv::Vec4f>(6, 6);
    const auto in = picture.at<cv::Vec4f>(6, 6);
    EXPECT_NEAR(luma(centre), luma(in), 1e-5);
    EXPECT_LT(std::abs(centre[0] - centre[1]), std::abs(in[0] - in[1]));
}

TEST(SmoothMatte, SoftensInwardOnly) {
    cv::Mat matte = cv::Mat::zeros(20, 20, CV_32FC1);
    matte(cv::Rect(5, 5, 10, 10)).setTo(1);
    const cv::Mat smooth = BackgroundKeyer::smoothMatte(matte, 2);
    EXPECT_EQ(cv::countNonZero(smooth > matte), 0);
    EXPECT_LT(smooth.at<float>(5, 10), 1.0f);
    EXPECT_EQ(BackgroundKeyer::smoothMatte(matte, 0).data, matte.data);
}

// The dilation of a luma's change by the 7×7 disc is OpenCV's, to the bit, over any area of
// the picture: whole pictures smaller than the disc, and parts against each edge or inside,
// with the change beyond the part read from the picture.
TEST(ChangeDilation, IsOpenCVsDilationByTheDiscOverAnyArea) {
    struct Case {
        cv::Size size;
        cv::Rect area;
    };
    const Case cases[] = {{{1, 1}, {0, 0, 1, 1}},      {{2, 9}, {0, 0, 2, 9}},
                          {{9, 2}, {0, 0, 9, 2}},      {{5, 5}, {0, 0, 5, 5}},
                          {{40, 30}, {0, 0, 40, 30}},  {{40, 30}, {0, 0, 11, 7}},
                          {{40, 30}, {29, 23, 11, 7}}, {{40, 30}, {12, 9, 17, 13}},
                          {{40, 30}, {3, 1, 1, 28}},   {{40, 30}, {0, 14, 40, 1}}};
    cv::RNG rng(11);
    const cv::Mat disc = cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(7, 7));
    for (const auto& c : cases) {
        cv::Mat change(c.size, CV_32FC1);
        rng.fill(change, cv::RNG::UNIFORM, 0.0, 1.0);
        // Exact zeros, as where nothing changed, in a few places.
        for (int k = 0; k < c.size.area() / 4; ++k)
            change.at<float>(rng.uniform(0, c.size.height), rng.uniform(0, c.size.width)) = 0.0f;
        cv::Mat expected;
        cv::dilate(change, expected, disc);
        cv::Mat got(c.size, CV_32FC1, cv::Scalar(-1));
        korvala::keying::detail::dilateChangeByDisc(change, got, c.area);
        int differing = 0, touched = 0;
        for (int r = 0; r < c.size.height; ++r) {
            for (int x = 0; x < c.size.width; ++x) {
                if (c.area.contains(cv::Point(x, r)))
                    differing += std::memcmp(&got.at<float>(r, x), &expected.at<float>(r, x),
                                             sizeof(float)) != 0;
                else
                    touched += got.at<float>(r, x) == -1.0f ? 0 : 1;
            }
        }
        EXPECT_EQ(differing, 0) << c.size << " " << c.area;
        EXPECT_EQ(touched, 0) << "written outside " << c.area;
    }
}
