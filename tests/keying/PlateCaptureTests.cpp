#include <cstdlib>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "KeyingFixtures.hpp"
#include "korvala/keying/PlateCapture.hpp"

using namespace korvala::keying;
using korvala::keying::testing::studioShot;

namespace {

/// Reports a fixed foreground mask.
class MaskSegmenter final : public Segmenter {
  public:
    explicit MaskSegmenter(cv::Mat mask) : mask_(std::move(mask)) {}
    std::optional<cv::Mat> foregroundMask(const cv::Mat&) override { return mask_; }
    std::optional<cv::Mat> personMask(const cv::Mat&, Quality) override { return mask_; }

  private:
    cv::Mat mask_;
};

struct ScopedEnv {
    explicit ScopedEnv(const char* value) {
        if (value) {
            ::setenv("KORVALA_KEYING_BOOTSTRAP", value, 1);
        } else {
            ::unsetenv("KORVALA_KEYING_BOOTSTRAP");
        }
    }
    ~ScopedEnv() { ::unsetenv("KORVALA_KEYING_BOOTSTRAP"); }
};

cv::Mat floatMask(const cv::Mat& signer) {
    cv::Mat mask;
    signer.convertTo(mask, CV_32FC1, 1.0 / 255);
    return mask;
}

}  // namespace

TEST(SubjectMask, BootstrapIsForcedOnlyByExactlyOne) {
    const auto shot = studioShot(160, 120);
    KeyingServices services{nullptr, std::make_shared<MaskSegmenter>(floatMask(shot.signer))};
    struct Case {
        const char* value;
        KeyCalibration::Source source;
    };
    const Case cases[] = {{"1", KeyCalibration::Source::bootstrap},
                          {"true", KeyCalibration::Source::subject},
                          {"01", KeyCalibration::Source::subject},
                          {"1 ", KeyCalibration::Source::subject},
                          {nullptr, KeyCalibration::Source::subject}};
    for (const auto& c : cases) {
        ScopedEnv env(c.value);
        const auto mask = subjectMask(shot.picture, services);
        ASSERT_TRUE(mask) << (c.value ? c.value : "unset");
        EXPECT_EQ(mask->second, c.source) << (c.value ? c.value : "unset");
    }
}

TEST(SubjectMask, WithoutSegmentationTheBootstrapFindsTheSigner) {
    const auto shot = studioShot(320, 240);
    KeyingServices services{nullptr, std::make_shared<UnavailableSegmenter>()};
    const auto mask = subjectMask(shot.picture, services);
    ASSERT_TRUE(mask);
    EXPECT_EQ(mask->second, KeyCalibration::Source::bootstrap);
    cv::Mat found;
    mask->first.convertTo(found, CV_8UC1, 255);
    const double wrong = cv::countNonZero(found != shot.signer);
    EXPECT_LT(wrong / (320.0 * 240.0), 0.01);
}

TEST(BootstrapMask, NeedsAFrameOfAtLeast33By17) {
    EXPECT_FALSE(bootstrapMask(studioShot(32, 40).picture));
    EXPECT_FALSE(bootstrapMask(studioShot(64, 16).picture));
    EXPECT_TRUE(bootstrapMask(studioShot(33, 17).picture));
}

TEST(BuildPlate, FillsTheSignerFromTheWallAround) {
    const auto shot = studioShot(320, 240);
    cv::Mat dilated;
    cv::dilate(floatMask(shot.signer), dilated, cv::Mat::ones(13, 13, CV_8U));
    const auto plate = buildPlate(shot.picture, dilated);
    ASSERT_TRUE(plate);
    ASSERT_EQ(plate->size(), shot.picture.size());
    const auto wallOnly = studioShot(320, 240);
    // Behind the torso the plate is the wall's own shade, filled in from both sides.
    for (const auto& p : {cv::Point(160, 200), cv::Point(160, 80), cv::Point(20, 20)}) {
        const auto expected = wallOnly.picture.at<cv::Vec4f>(p.y, 20);
        EXPECT_LT(chromaDifference(plate->at<cv::Vec4f>(p), expected).distance(1), 0.01f) << p;
    }
    EXPECT_FALSE(buildPlate(shot.picture, cv::Mat(240, 320, CV_32FC1, cv::Scalar(1))));
}

TEST(Calibrate, MeasuresThresholdsFromTheSamples) {
    const int w = 64, h = 64;
    const cv::Mat plate(h, w, CV_32FC4, cv::Scalar(0.1, 0.3, 0.15, 1));
    cv::Mat dilated = cv::Mat::zeros(h, w, CV_32FC1);
    dilated(cv::Rect(24, 24, 24, 40)).setTo(1);
    cv::Mat eroded = cv::Mat::zeros(h, w, CV_32FC1);
    eroded(cv::Rect(28, 28, 16, 36)).setTo(1);

    struct Case {
        const char* name;
        cv::Scalar signer;
        float threshold, softness, risk;
    };
    const Case cases[] = {
        // A wall that matches the plate exactly: threshold 0.01; a far signer: a wide ramp.
        {"far signer", cv::Scalar(0.6, 0.3, 0.2, 1), 0.01f, 0.3f, 0.0f},
        // A signer closer to the plate than the threshold: the narrowest ramp, all at risk.
        {"close signer", cv::Scalar(0.1, 0.3, 0.15, 1), 0.01f, 0.05f, 1.0f},
    };
    for (const auto& c : cases) {
        cv::Mat pixels = plate.clone();
        pixels(cv::Rect(24, 24, 24, 40)).setTo(c.signer);
        const auto calibration =
            calibrate(pixels, plate, dilated, eroded, KeyCalibration::Source::person);
        EXPECT_EQ(calibration.source, KeyCalibration::Source::person) << c.name;
        EXPECT_NEAR(calibration.signerAtRisk, c.risk, 1e-6) << c.name;
        if (c.risk < 1.0f) {
            EXPECT_NEAR(calibration.threshold, c.threshold, 1e-6) << c.name;
            EXPECT_NEAR(calibration.softness, c.softness, 1e-6) << c.name;
            EXPECT_EQ(calibration.lumaWeight, 0.25f) << c.name;  // a tie keeps the smallest
        } else {
            // Every weight leaves the whole signer at risk: the fallback values stand.
            EXPECT_EQ(calibration.threshold, 0.05f) << c.name;
            EXPECT_EQ(calibration.lumaWeight, 1.0f) << c.name;
        }
    }
    // Signer samples at 5th percentile below the threshold: the ramp is at its narrowest.
    cv::Mat near = plate.clone();
    near(cv::Rect(24, 24, 24, 40)).setTo(cv::Scalar(0.1, 0.3, 0.15, 1));
    near(cv::Rect(36, 24, 12, 40)).setTo(cv::Scalar(0.6, 0.3, 0.2, 1));
    EXPECT_EQ(calibrate(near, plate, dilated, eroded, KeyCalibration::Source::person).softness,
              0.02f);

    const cv::Mat none = cv::Mat::zeros(h, w, CV_32FC1);
    const auto fallback = calibrate(plate, plate, none, none, KeyCalibration::Source::bootstrap);
    EXPECT_EQ(fallback,
              (KeyCalibration{KeyCalibration::Source::bootstrap, 1.0f, 0.05f, 0.05f, 1.0f, 0}));
}

TEST(CapturePlate, BuildsAPlateAndCalibrationFromOneFrame) {
    const auto shot = studioShot(320, 240);
    KeyingServices services{nullptr, std::make_shared<UnavailableSegmenter>()};
    const auto plate = capturePlate(shot.picture, services);
    ASSERT_TRUE(plate);
    EXPECT_EQ(plate->calibration.source, KeyCalibration::Source::bootstrap);
    EXPECT_EQ(plate->calibration.milliseconds, 0);
    EXPECT_GE(plate->calibration.threshold, 0.01f);
    EXPECT_GE(plate->calibration.softness, 0.02f);
    EXPECT_LE(plate->calibration.softness, 0.3f);
    EXPECT_LT(plate->calibration.signerAtRisk, 0.05f);
    // Kept as the grid it is stretched from, a small part of the frame's size: stretched onto
    // the frame it is the plate built from the frame, to the bit.
    EXPECT_LT(plate->image->total() * 10, shot.picture.total());
    const cv::Mat stretched = fit(*plate->image, shot.picture.size());
    ASSERT_EQ(stretched.size(), shot.picture.size());
    cv::Mat dilated;
    cv::dilate(subjectMask(shot.picture, services)->first, dilated,
               cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(13, 13)));
    EXPECT_EQ(cv::norm(stretched, *buildPlate(shot.picture, dilated), cv::NORM_INF), 0.0);
    EXPECT_FALSE(capturePlate(studioShot(20, 10).picture, services));
}

namespace {

/// Each request either answers with the mask, observes nothing, or cannot run.
class ScriptedSegmenter final : public Segmenter {
  public:
    enum class Answer { mask, nothing, cannotRun };
    ScriptedSegmenter(cv::Mat mask, Answer foreground, Answer person)
        : mask_(std::move(mask)), foreground_(foreground), person_(person) {}
    std::optional<cv::Mat> foregroundMask(const cv::Mat&) override { return answer(foreground_); }
    std::optional<cv::Mat> personMask(const cv::Mat&, Quality) override { return answer(person_); }

  private:
    std::optional<cv::Mat> answer(Answer a) const {
        if (a == Answer::cannotRun)
            throw VisionError("cannot run");
        if (a == Answer::nothing)
            return std::nullopt;
        return mask_;
    }
    cv::Mat mask_;
    Answer foreground_, person_;
};

}  // namespace

TEST(SubjectMask, FallsBackFromForegroundToPersonToTheEstimate) {
    ScopedEnv env(nullptr);
    const auto shot = studioShot(160, 120);
    using Answer = ScriptedSegmenter::Answer;
    struct Case {
        const char* name;
        Answer foreground, person;
        KeyCalibration::Source source;
    };
    // None of these rows may mark Vision unavailable: only a foreground request that cannot
    // run does (below, in a process of its own).
    const Case cases[] = {
        {"foreground found", Answer::mask, Answer::cannotRun, KeyCalibration::Source::subject},
        {"no foreground, a person", Answer::nothing, Answer::mask, KeyCalibration::Source::person},
        {"no one observed", Answer::nothing, Answer::nothing, KeyCalibration::Source::bootstrap},
        {"a failed person request", Answer::nothing, Answer::cannotRun,
         KeyCalibration::Source::bootstrap},
    };
    for (const auto& c : cases) {
        KeyingServices services{nullptr, std::make_shared<ScriptedSegmenter>(
                                             floatMask(shot.signer), c.foreground, c.person)};
        const auto mask = subjectMask(shot.picture, services);
        ASSERT_TRUE(mask) << c.name;
        EXPECT_EQ(mask->second, c.source) << c.name;
        EXPECT_EQ(mask->first.size(), shot.picture.size()) << c.name;
        EXPECT_FALSE(visionUnavailable()) << c.name;
    }
}

namespace {

/// Whether a foreground request that cannot run leaves every later subject mask to the estimate.
bool visionTurnsOffForGood() {
    ScopedEnv env(nullptr);
    const auto shot = studioShot(160, 120);
    using Answer = ScriptedSegmenter::Answer;
    KeyingServices failing{nullptr, std::make_shared<ScriptedSegmenter>(
                                        floatMask(shot.signer), Answer::cannotRun, Answer::mask)};
    const auto first = subjectMask(shot.picture, failing);
    if (!first || first->second != KeyCalibration::Source::bootstrap || !visionUnavailable())
        return false;
    // From then on a working segmenter is not asked.
    KeyingServices working{nullptr, std::make_shared<ScriptedSegmenter>(
                                        floatMask(shot.signer), Answer::mask, Answer::mask)};
    const auto later = subjectMask(shot.picture, working);
    return later && later->second == KeyCalibration::Source::bootstrap;
}

}  // namespace

TEST(SubjectMaskDeathTest, AForegroundRequestThatCannotRunTurnsVisionOffForTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The flag is process-wide and never cleared, so this runs in a child process.
    EXPECT_EXIT(std::exit(visionTurnsOffForGood() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

TEST(BuildPlate, AFullHdCellNeedsAQuarterOfItsPixelsAsWall) {
    // 1920 × 1080: a 64 × 36 grid of 30 × 30 cells, filled from 225 wall samples up.
    const int w = 1920, h = 1080;
    const cv::Mat pixels(h, w, CV_32FC4, cv::Scalar(0.2, 0.3, 0.4, 1));
    struct Case {
        int wallSamples;
        bool plate;
    };
    for (const Case c : {Case{225, true}, Case{224, false}, Case{900, true}}) {
        cv::Mat dilated(h, w, CV_32FC1, cv::Scalar(1));
        // Wall only in the cell at grid column 10, row 10 (pixels 300..329 both ways).
        cv::Mat cell = dilated(cv::Rect(300, 300, 30, 30));
        for (int i = 0; i < c.wallSamples; ++i)
            cell.at<float>(i / 30, i % 30) = 0;
        const auto plate = buildPlate(pixels, dilated);
        ASSERT_EQ(plate.has_value(), c.plate) << c.wallSamples;
        if (!plate)
            continue;
        // One filled cell spreads its colour over the whole grid.
        EXPECT_LT(chromaDifference(plate->at<cv::Vec4f>(1000, 1900), pixels.at<cv::Vec4f>(0, 0))
                      .distance(1),
                  1e-5f);
    }
}
