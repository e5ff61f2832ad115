#include "korvala/keying/BackgroundKeyer.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>
#include <vector>

#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include "korvala/keying/KeyRefinements.hpp"

namespace korvala::keying {
namespace {

cv::Mat disc(int radius) {
    return cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(2 * radius + 1, 2 * radius + 1));
}

cv::Mat greyPicture(const cv::Mat& matte) {
    cv::Mat out(matte.size(), CV_32FC4);
    for (int r = 0; r < matte.rows; ++r) {
        const float* m = matte.ptr<float>(r);
        auto* o = out.ptr<cv::Vec4f>(r);
        for (int c = 0; c < matte.cols; ++c)
            o[c] = cv::Vec4f(m[c], m[c], m[c], 1.0f);
    }
    return out;
}

/// Premultiplied `top` over `bottom`.
cv::Mat sourceOver(const cv::Mat& top, const cv::Mat& bottom) {
    cv::Mat out(top.size(), CV_32FC4);
    cv::parallel_for_(cv::Range(0, top.rows), [&](const cv::Range& rows) {
        for (int r = rows.start; r < rows.end; ++r) {
            const auto* t = top.ptr<cv::Vec4f>(r);
            const auto* b = bottom.ptr<cv::Vec4f>(r);
            auto* o = out.ptr<cv::Vec4f>(r);
            for (int c = 0; c < top.cols; ++c)
                o[c] = t[c] + b[c] * (1.0f - t[c][3]);
        }
    });
    return out;
}

/// picture × mask + background × (1 − mask), per channel.
cv::Mat blendWithMask(const cv::Mat& picture, const cv::Mat& background, const cv::Mat& mask) {
    const cv::Mat m = fit(mask, picture.size());
    cv::Mat out(picture.size(), CV_32FC4);
    cv::parallel_for_(cv::Range(0, picture.rows), [&](const cv::Range& rows) {
        for (int r = rows.start; r < rows.end; ++r) {
            const auto* p = picture.ptr<cv::Vec4f>(r);
            const auto* b = background.ptr<cv::Vec4f>(r);
            const float* k = m.ptr<float>(r);
            auto* o = out.ptr<cv::Vec4f>(r);
            for (int c = 0; c < picture.cols; ++c) {
                const float a = std::clamp(k[c], 0.0f, 1.0f);
                o[c] = p[c] * a + b[c] * (1.0f - a);
            }
        }
    });
    return out;
}

}  // namespace

BackgroundKeyer::BackgroundKeyer(KeyParameters& parameters, std::optional<Plate> plate,
                                 CalibrationCallback onCalibrated,
                                 std::shared_ptr<KeyingServices> services)
    : parameters_(parameters),
      onCalibrated_(std::move(onCalibrated)),
      services_(std::move(services)),
      status_(plate ? PlateStatus::ready : PlateStatus::pending),
      plate_(std::move(plate)) {
    if (!services_)
        throw std::invalid_argument("the keyer needs keying services");
    // Its first frame is searched for a face: what the search needs loads meanwhile.
    if (services_->faces)
        services_->faces->prepare();
}

std::size_t BackgroundKeyer::heldBytes() const {
    std::size_t walls = 0;
    {
        std::lock_guard lock(wallMutex_);
        walls = encodedWall_.total() * encodedWall_.elemSize() +
                linearWall_.total() * linearWall_.elemSize();
    }
    return outputs_.heldBytes() + encodedOutputs_.heldBytes() + mattes_.heldBytes() +
           guideLumas_.heldBytes() + refinedMattes_.heldBytes() + walls;
}

void BackgroundKeyer::releaseBuffers() {
    outputs_.release();
    encodedOutputs_.release();
    mattes_.release();
    guideLumas_.release();
    refinedMattes_.release();
    std::lock_guard lock(wallMutex_);
    encodedWall_.release();
    wallSource_.reset();
    linearWall_.release();
    linearSource_.reset();
}

BackgroundKeyer::PlateStatus BackgroundKeyer::plateStatus() const {
    std::lock_guard lock(plateMutex_);
    return status_;
}

std::optional<BackgroundKeyer::Plate> BackgroundKeyer::plate() const {
    std::lock_guard lock(plateMutex_);
    return plate_;
}

std::optional<BackgroundKeyer::Plate> BackgroundKeyer::platePlease(const cv::Mat& source) {
    std::optional<Plate> plate;
    bool report = false;
    {
        // Held across capture: the first frames of a clip wait until the plate exists.
        std::lock_guard lock(plateMutex_);
        if (status_ == PlateStatus::pending) {
            const auto start = std::chrono::steady_clock::now();
            auto captured = capturePlate(source, *services_);
            report = true;
            if (captured) {
                captured->calibration.milliseconds =
                    static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::steady_clock::now() - start)
                                         .count());
                plate_ = std::move(captured);
                status_ = PlateStatus::ready;
            } else {
                status_ = PlateStatus::failed;
            }
        }
        plate = plate_;
    }
    // The callback runs after the lock is released, so it may ask the keyer about its plate.
    if (report && onCalibrated_) {
        onCalibrated_(plate ? std::optional<KeyCalibration>(plate->calibration) : std::nullopt);
    }
    return plate;
}

cv::Mat BackgroundKeyer::key(const cv::Mat& frame, const cv::Mat& pictureIn,
                             const cv::Mat& plateSource, const MatteHook& matteHook,
                             const platform::Image* frameBytes, platform::Image* encoded,
                             std::int32_t track, std::int64_t place) {
    const KeySettings settings = parameters_.state();
    const cv::Mat picture = pictureIn.empty() ? frame : pictureIn;
    if (!settings.enabled)
        return picture;
    const auto switches = KeyRefinements::switches();

    const cv::Mat analysis = switches.chromaGuided ? KeyRefinements::prefilter(frame) : frame;
    cv::Mat source = analysis;
    if (!plateSource.empty()) {
        source = switches.chromaGuided ? KeyRefinements::prefilter(plateSource) : plateSource;
    }
    const auto plate = platePlease(source);
    // The plate stretched onto the frame it was captured from, as it was stored before.
    const cv::Mat wall = plate ? wallFor(*plate, source.size()) : cv::Mat();

    // A frame that cannot be keyed is shown as the picture it would have been composited from.
    if (settings.display == KeySettings::Display::plate)
        return plate ? wall : picture;

    // The guided filter's guide luma, when the plate matte pass measures it on the way.
    cv::Mat guideLuma;
    const std::optional<cv::Mat> made = rawMatte(frame, analysis, picture, plate, settings,
                                                 switches, frameBytes, track, place, guideLuma);
    if (!made)
        return picture;
    cv::Mat matte = *made;
    const cv::Mat raw = matte;

    if (plate && switches.guidedFilter && !guideLuma.empty() && !matteHook && encoded != nullptr &&
        switches.decontaminate && settings.display == KeySettings::Display::result &&
        settings.backdrop == KeySettings::Backdrop::clear && picture.size() == matte.size()) {
        return keyStraightToBytes(picture, wall, raw, guideLuma, settings, *encoded);
    }
    if (switches.guidedFilter && !guideLuma.empty()) {
        cv::Mat refined = refinedMattes_.take(matte.size(), CV_32FC1);
        KeyRefinements::guidedFilterOfLuma(guideLuma, matte, settings.matteSmoothing, refined);
        matte = refined;
    } else if (switches.guidedFilter) {
        matte = KeyRefinements::guidedFilter(picture, matte, settings.matteSmoothing);
    } else if (settings.matteSmoothing > 0) {
        matte = smoothMatte(matte, settings.matteSmoothing);
    }
    if (matteHook)
        matte = matteHook(matte);
    if (settings.display == KeySettings::Display::matte)
        return greyPicture(matte);

    if (switches.decontaminate && plate && encoded != nullptr &&
        settings.backdrop == KeySettings::Backdrop::clear) {
        *encoded = encodedOutputs_.take(picture.cols, picture.rows);
        KeyRefinements::decontaminate(picture, wall, raw, matte, *encoded);
        return {};
    }
    if (switches.decontaminate && plate) {
        cv::Mat d = outputs_.take(picture.size(), CV_32FC4);
        // The plate at its own size: decontamination stretches it only where it needs it.
        KeyRefinements::decontaminate(picture, wall, raw, matte, d);
        if (settings.backdrop == KeySettings::Backdrop::clear)
            return d;
        return sourceOver(d, backdrop(settings.backdrop, picture.size()));
    }
    return blendWithMask(picture, backdrop(settings.backdrop, picture.size()), matte);
}

std::optional<cv::Mat> BackgroundKeyer::rawMatte(
    const cv::Mat& frame, const cv::Mat& analysis, const cv::Mat& picture,
    const std::optional<Plate>& plate, const KeySettings& settings,
    const KeyRefinements::Switches& switches, const platform::Image* frameBytes, std::int32_t track,
    std::int64_t place, cv::Mat& guideLuma) {
    switch (settings.method) {
        case KeySettings::Method::plate:
        case KeySettings::Method::plateUnfilled: {
            if (!plate)
                return std::nullopt;
            // The face search runs before the plate matte, not beside it: OpenCV runs a
            // parallel loop begun while another thread's is running on its calling thread
            // alone, so a search beside it left the plate matte, or the search, to one core.
            std::optional<Region> region;
            if (settings.method == KeySettings::Method::plate) {
                const HeadTracking tracking = startHeadTracking(track, place);
                region = tracking.search ? finishHeadTracking(tracking, analysis) : tracking.region;
            }
            cv::Mat matte = mattes_.take(analysis.size(), CV_32FC1);
            const bool measureGuide = switches.guidedFilter && picture.size() == analysis.size();
            if (measureGuide)
                guideLuma = guideLumas_.take(analysis.size(), CV_32FC1);
            // The bytes describe the frame only while nothing has filtered it.
            const bool bytesFit = frameBytes != nullptr && !switches.chromaGuided &&
                                  frameBytes->width == frame.cols &&
                                  frameBytes->height == frame.rows;
            plateMatteInto(analysis, encodedWallFor(*plate, analysis.size()), plate->calibration,
                           settings, matte, measureGuide ? &picture : nullptr, guideLuma,
                           bytesFit ? frameBytes : nullptr);
            if (region)
                fillSmallHolesInPlace(matte, *region);
            return matte;
        }
        case KeySettings::Method::person:
            return personMatte(analysis);
        case KeySettings::Method::both: {
            auto p = plateMatte(analysis, plate, settings);
            if (!p)
                return std::nullopt;
            auto n = personMatte(analysis);
            if (!n)
                return std::nullopt;
            cv::Mat near, core;
            cv::dilate(*n, near, disc(24));
            cv::GaussianBlur(near, near, cv::Size(), 8.0, 8.0, cv::BORDER_REPLICATE);
            cv::erode(*n, core, disc(16), cv::Point(-1, -1), 1, cv::BORDER_CONSTANT, cv::Scalar(0));
            return cv::Mat(cv::max(p->mul(near), core));
        }
    }
    return std::nullopt;
}

cv::Mat BackgroundKeyer::keyFromBytes(const platform::Image& frameBytes,
                                      const std::function<cv::Mat()>& linear,
                                      platform::Image& encoded, const MatteHook& matteHook,
                                      const MatteRowsHook& matteRowsHook, std::int32_t track,
                                      std::int64_t place) {
    const KeySettings settings = parameters_.state();
    const auto switches = KeyRefinements::switches();
    // The byte path covers the learner's plain setting: the plate method, the result over a
    // clear backdrop, refined by the guided filter and decontaminated. Anything else reads the
    // linear frame whole.
    const bool covered = settings.enabled && settings.method == KeySettings::Method::plate &&
                         settings.display == KeySettings::Display::result &&
                         settings.backdrop == KeySettings::Backdrop::clear &&
                         switches.guidedFilter && switches.decontaminate &&
                         !switches.chromaGuided && !frameBytes.empty();
    std::optional<Plate> plate;
    if (covered) {
        // Only the first frames, while the plate is still to be captured, need the frame made.
        plate = plateStatus() == PlateStatus::pending ? platePlease(linear()) : this->plate();
    }
    if (!plate) {
        const cv::Mat frame = linear();
        return key(frame, frame, frame, matteHook, &frameBytes, &encoded, track, place);
    }
    const cv::Size size(frameBytes.width, frameBytes.height);
    // The face search reads the bytes, on the frames it searches. It runs first, on every render
    // thread, as in `key`.
    const HeadTracking tracking = startHeadTracking(track, place);
    const std::optional<Region> region = finishHeadTracking(tracking, frameBytes);
    cv::Mat matte = mattes_.take(size, CV_32FC1);
    // The guide's luma is measured only where the guided filter reads it, about the signer.
    cv::Mat guideLuma = guideLumas_.take(size, CV_32FC1);
    const cv::Mat unmade;
    plateMatteInto(unmade, encodedWallFor(*plate, size), plate->calibration, settings, matte,
                   nullptr, guideLuma, &frameBytes);
    if (region)
        fillSmallHolesInPlace(matte, *region);
    const KeyRefinements::GuideRow makeGuide = [&frameBytes, &guideLuma](int y, int begin,
                                                                         int end) {
        guideLumaOfBytes(frameBytes, y, begin, end, guideLuma);
    };

    cv::Mat refined = refinedMattes_.take(size, CV_32FC1);
    encoded = encodedOutputs_.take(size.width, size.height);
    // Decontamination stretches the plate's wall where it reads it, row by row: the wall
    // stretched whole for the first frames (keyed before the plate was known) goes.
    const cv::Mat& wall = *plate->image;
    {
        std::lock_guard lock(wallMutex_);
        linearWall_.release();
        linearSource_.reset();
    }
    if (matteRowsHook) {
        // The sign pages' steadied matte: each refined row is steadied, decontaminated and
        // encoded by the thread that made it, while it is still in the cache. The steadying
        // begins once the guided filter knows where its rows may be other than +0.
        std::unique_ptr<TemporalSteadier::MatteRows> steadying;
        std::optional<KeyRefinements::Decontamination> decontamination;
        KeyRefinements::guidedFilterOfLuma(
            guideLuma, matte, settings.matteSmoothing, refined,
            [&](int y) {
                if (steadying)
                    steadying->steady(y, refined.ptr<float>(y));
                decontamination->encodeRow(y, encoded);
            },
            [&](const cv::Rect& reach) {
                steadying = matteRowsHook(size, reach);
                decontamination.emplace(frameBytes, wall, matte,
                                        steadying ? steadying->steadied() : refined);
            },
            makeGuide);
        return {};
    }
    if (matteHook) {
        // The sign pages' steadied matte: the hook needs the whole refined matte first.
        KeyRefinements::guidedFilterOfLuma(guideLuma, matte, settings.matteSmoothing, refined, {},
                                           {}, makeGuide);
        KeyRefinements::decontaminate(frameBytes, wall, matte, matteHook(refined), encoded);
        return {};
    }
    const KeyRefinements::Decontamination decontamination(frameBytes, wall, matte, refined);
    KeyRefinements::guidedFilterOfLuma(
        guideLuma, matte, settings.matteSmoothing, refined,
        [&](int y) { decontamination.encodeRow(y, encoded); }, {}, makeGuide);
    return {};
}

cv::Mat BackgroundKeyer::keyStraightToBytes(const cv::Mat& picture, const cv::Mat& wall,
                                            const cv::Mat& raw, const cv::Mat& guideLuma,
                                            const KeySettings& settings, platform::Image& encoded) {
    // Each refined row is decontaminated and encoded by the thread that made it, while it is
    // still in the cache: one pass over the frame's bands for the last three stages.
    cv::Mat refined = refinedMattes_.take(raw.size(), CV_32FC1);
    encoded = encodedOutputs_.take(picture.cols, picture.rows);
    const KeyRefinements::Decontamination decontamination(picture, wall, raw, refined);
    KeyRefinements::guidedFilterOfLuma(guideLuma, raw, settings.matteSmoothing, refined,
                                       [&](int y) { decontamination.encodeRow(y, encoded); });
    return {};
}

std::optional<cv::Mat> BackgroundKeyer::personMatte(const cv::Mat& frame) {
    if (!services_->segmenter)
        return std::nullopt;
    std::lock_guard lock(segmentationMutex_);
    try {
        auto mask = services_->segmenter->personMask(frame, Segmenter::Quality::balanced);
        if (!mask)
            return std::nullopt;
        return fit(*mask, frame.size());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<std::pair<platform::Image, BackgroundKeyer::Plate>> BackgroundKeyer::keyPoster(
    const platform::Image& still, KeyingServices& services) {
    const auto start = std::chrono::steady_clock::now();
    if (still.empty())
        return std::nullopt;
    // The face search below needs the detector ready: it gets ready while the plate is captured.
    if (services.faces)
        services.faces->prepare();
    const cv::Mat frame = linearFromImage(still);
    auto plate = capturePlate(frame, services);
    if (!plate)
        return std::nullopt;
    KeySettings fixed;
    fixed.backdrop = KeySettings::Backdrop::checker;
    fixed.matteSmoothing = 0;
    if (!plate->image || plate->image->empty())
        return std::nullopt;
    // The plate matte measured on the still's bytes, as a frame's is: plateMatte's values.
    cv::Mat matte(frame.size(), CV_32FC1), unused;
    plateMatteInto({}, encodedWallPlanes(fit(*plate->image, frame.size())), plate->calibration,
                   fixed, matte, nullptr, unused, &still);
    cv::Mat m = fillSmallHoles(matte, detectHeadRegion(frame, services));
    m = smoothMatte(m, 2);
    // The frame with the matte as its alpha, row by row straight into 8 bits: the keyed
    // frame is never made whole.
    platform::Image image = platform::Image::make(frame.cols, frame.rows);
    cv::parallel_for_(cv::Range(0, frame.rows), [&](const cv::Range& rows) {
        cv::Mat keyedRow = scratchBuffers().take(cv::Size(frame.cols, 1), CV_32FC4);
        auto* px = keyedRow.ptr<cv::Vec4f>();
        for (int r = rows.start; r < rows.end; ++r) {
            const auto* in = frame.ptr<cv::Vec4f>(r);
            const float* a = m.ptr<float>(r);
            for (int c = 0; c < frame.cols; ++c) {
                px[c] = in[c];
                px[c][3] = std::clamp(a[c], 0.0f, 1.0f);
            }
            encodeLinearRow(px, frame.cols, false, image.row(r));
        }
    });
    plate->calibration.milliseconds =
        static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - start)
                             .count());
    return std::make_pair(std::move(image), std::move(*plate));
}

}  // namespace korvala::keying
