#include "korvala/keying/BackgroundKeyer.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <limits>
#include <optional>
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

float linearOf(float srgb) {
    return srgb <= 0.04045f ? srgb / 12.92f : std::pow((srgb + 0.055f) / 1.055f, 2.4f);
}

cv::Vec4f colourOf(float r, float g, float b) {
    return cv::Vec4f(linearOf(r), linearOf(g), linearOf(b), 1.0f);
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
      services_(services ? std::move(services) : KeyingServices::shared()),
      status_(plate ? PlateStatus::ready : PlateStatus::pending),
      plate_(std::move(plate)) {}

std::size_t BackgroundKeyer::heldBytes() const {
    return outputs_.heldBytes() + encodedOutputs_.heldBytes() + mattes_.heldBytes() +
           guideLumas_.heldBytes() + refinedMattes_.heldBytes();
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
                             const platform::Image* frameBytes, platform::Image* encoded) {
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

    // A frame that cannot be keyed is shown as the picture it would have been composited from.
    if (settings.display == KeySettings::Display::plate)
        return plate ? *plate->image : picture;

    cv::Mat matte;
    // The guided filter's guide luma, when the plate matte pass measured it on the way.
    cv::Mat guideLuma;
    switch (settings.method) {
        case KeySettings::Method::plate:
        case KeySettings::Method::plateUnfilled: {
            if (!plate)
                return picture;
            // The face search runs before the plate matte, not beside it: OpenCV runs a
            // parallel loop begun while another thread's is running on its calling thread
            // alone, so a search beside it left the plate matte, or the search, to one core.
            std::optional<Region> region;
            if (settings.method == KeySettings::Method::plate) {
                const HeadTracking tracking = startHeadTracking();
                region = tracking.search ? finishHeadTracking(tracking, analysis) : tracking.region;
            }
            matte = mattes_.take(analysis.size(), CV_32FC1);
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
            break;
        }
        case KeySettings::Method::person: {
            auto m = personMatte(analysis);
            if (!m)
                return picture;
            matte = *m;
            break;
        }
        case KeySettings::Method::both: {
            auto p = plateMatte(analysis, plate, settings);
            if (!p)
                return picture;
            auto n = personMatte(analysis);
            if (!n)
                return picture;
            cv::Mat near, core;
            cv::dilate(*n, near, disc(24));
            cv::GaussianBlur(near, near, cv::Size(), 8.0, 8.0, cv::BORDER_REPLICATE);
            cv::erode(*n, core, disc(16), cv::Point(-1, -1), 1, cv::BORDER_CONSTANT, cv::Scalar(0));
            matte = cv::max(p->mul(near), core);
            break;
        }
    }
    const cv::Mat raw = matte;

    if (plate && switches.guidedFilter && !guideLuma.empty() && !matteHook && encoded != nullptr &&
        switches.decontaminate && settings.display == KeySettings::Display::result &&
        settings.backdrop == KeySettings::Backdrop::clear && picture.size() == matte.size()) {
        return keyStraightToBytes(picture, *plate, raw, guideLuma, settings, *encoded);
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
        KeyRefinements::decontaminate(picture, *plate->image, raw, matte, *encoded);
        return {};
    }
    if (switches.decontaminate && plate) {
        cv::Mat d = outputs_.take(picture.size(), CV_32FC4);
        // The plate at its own size: decontamination stretches it only where it needs it.
        KeyRefinements::decontaminate(picture, *plate->image, raw, matte, d);
        if (settings.backdrop == KeySettings::Backdrop::clear)
            return d;
        return sourceOver(d, backdrop(settings.backdrop, picture.size()));
    }
    return blendWithMask(picture, backdrop(settings.backdrop, picture.size()), matte);
}

cv::Mat BackgroundKeyer::keyFromBytes(const platform::Image& frameBytes,
                                      const std::function<cv::Mat()>& linear,
                                      platform::Image& encoded, const MatteHook& matteHook,
                                      const MatteRowsHook& matteRowsHook) {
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
        return key(frame, frame, frame, matteHook, &frameBytes, &encoded);
    }
    const cv::Size size(frameBytes.width, frameBytes.height);
    // The face search reads the bytes, on the frames it searches. It runs first, on every render
    // thread, as in `key`.
    const HeadTracking tracking = startHeadTracking();
    const std::optional<Region> region = finishHeadTracking(tracking, frameBytes);
    cv::Mat matte = mattes_.take(size, CV_32FC1);
    cv::Mat guideLuma = guideLumas_.take(size, CV_32FC1);
    const cv::Mat unmade;
    plateMatteInto(unmade, encodedWallFor(*plate, size), plate->calibration, settings, matte,
                   &unmade, guideLuma, &frameBytes);
    if (region)
        fillSmallHolesInPlace(matte, *region);

    cv::Mat refined = refinedMattes_.take(size, CV_32FC1);
    encoded = encodedOutputs_.take(size.width, size.height);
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
                decontamination.emplace(frameBytes, *plate->image, matte,
                                        steadying ? steadying->steadied() : refined);
            });
        return {};
    }
    if (matteHook) {
        // The sign pages' steadied matte: the hook needs the whole refined matte first.
        KeyRefinements::guidedFilterOfLuma(guideLuma, matte, settings.matteSmoothing, refined);
        KeyRefinements::decontaminate(frameBytes, *plate->image, matte, matteHook(refined),
                                      encoded);
        return {};
    }
    const KeyRefinements::Decontamination decontamination(frameBytes, *plate->image, matte,
                                                          refined);
    KeyRefinements::guidedFilterOfLuma(guideLuma, matte, settings.matteSmoothing, refined,
                                       [&](int y) { decontamination.encodeRow(y, encoded); });
    return {};
}

cv::Mat BackgroundKeyer::keyStraightToBytes(const cv::Mat& picture, const Plate& plate,
                                            const cv::Mat& raw, const cv::Mat& guideLuma,
                                            const KeySettings& settings, platform::Image& encoded) {
    // Each refined row is decontaminated and encoded by the thread that made it, while it is
    // still in the cache: one pass over the frame's bands for the last three stages.
    cv::Mat refined = refinedMattes_.take(raw.size(), CV_32FC1);
    encoded = encodedOutputs_.take(picture.cols, picture.rows);
    const KeyRefinements::Decontamination decontamination(picture, *plate.image, raw, refined);
    KeyRefinements::guidedFilterOfLuma(guideLuma, raw, settings.matteSmoothing, refined,
                                       [&](int y) { decontamination.encodeRow(y, encoded); });
    return {};
}

std::optional<cv::Mat> BackgroundKeyer::plateMatte(const cv::Mat& frame,
                                                   const std::optional<Plate>& plate,
                                                   const KeySettings& settings) {
    if (!plate || !plate->image || plate->image->empty() || frame.empty())
        return std::nullopt;
    return plateMatteOver(frame, gammaEncoded(fit(*plate->image, frame.size())), plate->calibration,
                          settings);
}

cv::Mat BackgroundKeyer::plateMatteOver(const cv::Mat& frame, const cv::Mat& wall,
                                        const KeyCalibration& calibration,
                                        const KeySettings& settings) {
    const float threshold = calibration.threshold * static_cast<float>(settings.thresholdScale);
    const float softness = calibration.softness * static_cast<float>(settings.softnessScale);
    cv::Mat matte =
        plateMatteAgainstEncoded(frame, wall, calibration.lumaWeight, threshold, softness);
    // The left, right and top edges never hold signer; the body leaves through the bottom.
    const int band = 6;
    const int w = matte.cols, h = matte.rows;
    matte(cv::Rect(0, 0, std::min(band, w), h)).setTo(0);
    matte(cv::Rect(std::max(0, w - band), 0, std::min(band, w), h)).setTo(0);
    matte(cv::Rect(0, 0, w, std::min(band, h))).setTo(0);
    return matte;
}

namespace {

/// Plate distances of one row turned into matte values: the encoded frame and wall as planes,
/// `[begin, end)` the columns to make. The arithmetic of plateMatteAgainstEncoded, a vector of
/// columns at a time where the processor has vectors.
void plateMatteRow(const float* __restrict fr, const float* __restrict fg,
                   const float* __restrict fb, const float* __restrict wr,
                   const float* __restrict wg, const float* __restrict wb, float* __restrict out,
                   int begin, int end, float l2, float threshold, float softness) {
    const float inverse = softness > 0 ? 1.0f / softness : 0.0f;
    auto scalar = [&](int c) {
        const float dr = fr[c] - wr[c];
        const float dg = fg[c] - wg[c];
        const float db = fb[c] - wb[c];
        const float y = 0.2126f * dr + 0.7152f * dg + 0.0722f * db;
        const float cb = db - y, cr = dr - y;
        const float distance = std::sqrt(l2 * y * y + cb * cb + cr * cr);
        float x =
            softness > 0 ? (distance - threshold) * inverse : (distance > threshold ? 1.0f : 0.0f);
        x = std::min(std::max(x, 0.0f), 1.0f);
        out[c] = x * x * (3.0f - 2.0f * x);
    };
    int c = begin;
#if CV_SIMD
    if (softness > 0) {
        using V = cv::v_float32;
        const V kr = cv::vx_setall_f32(0.2126f), kg = cv::vx_setall_f32(0.7152f),
                kb = cv::vx_setall_f32(0.0722f), weight = cv::vx_setall_f32(l2),
                t = cv::vx_setall_f32(threshold), inv = cv::vx_setall_f32(inverse),
                zero = cv::vx_setzero_f32(), one = cv::vx_setall_f32(1.0f),
                three = cv::vx_setall_f32(3.0f), two = cv::vx_setall_f32(2.0f);
        // Most of a frame is plainly wall or plainly signer: squared distances this far inside
        // the threshold, or beyond the ramp's end, give 0 or 1 whatever the rounding of the
        // root and the ramp, so a group of them needs neither. The margins of a thousandth are
        // far wider than that rounding while the threshold is not below 0 (and without one above
        // 0 nothing is plainly wall).
        const float below = threshold * 0.999f, beyond = (threshold + softness) * 1.001f;
        const V wallUnder = cv::vx_setall_f32(threshold > 0 ? below * below : -1.0f),
                signerOver = cv::vx_setall_f32(
                    threshold >= 0 ? beyond * beyond : std::numeric_limits<float>::infinity());
        for (; c + V::nlanes <= end; c += V::nlanes) {
            const V dr = cv::vx_load(fr + c) - cv::vx_load(wr + c);
            const V dg = cv::vx_load(fg + c) - cv::vx_load(wg + c);
            const V db = cv::vx_load(fb + c) - cv::vx_load(wb + c);
            const V y = kr * dr + kg * dg + kb * db;
            const V cb = db - y, cr = dr - y;
            const V squared = weight * y * y + cb * cb + cr * cr;
            // A NaN is neither, and takes the arithmetic below.
            if (cv::v_check_all(squared <= wallUnder)) {
                cv::v_store(out + c, zero);
                continue;
            }
            if (cv::v_check_all(squared >= signerOver)) {
                cv::v_store(out + c, one);
                continue;
            }
            // max with 0 first: NaN becomes 0.
            const V x = cv::v_min(cv::v_max((cv::v_sqrt(squared) - t) * inv, zero), one);
            cv::v_store(out + c, x * x * (three - two * x));
        }
    }
#endif
    for (; c < end; ++c)
        scalar(c);
}

/// The three products luma() sums, for each 8-bit value of a channel: its linear value times
/// that channel's weight.
struct LumaTerms {
    std::array<float, 256> red, green, blue;
};

const LumaTerms& lumaTerms() {
    static const LumaTerms terms = [] {
        const float* const linear = linearFromBytes();
        LumaTerms made{};
        for (std::size_t i = 0; i < 256; ++i) {
            made.red[i] = 0.2126f * linear[i];
            made.green[i] = 0.7152f * linear[i];
            made.blue[i] = 0.0722f * linear[i];
        }
        return made;
    }();
    return terms;
}

/// luma() of a linear pixel, gamma encoded, from the 8-bit values it was made of: the same
/// products, summed in the same order.
inline float guideLumaOf(const LumaTerms& terms, std::uint8_t red, std::uint8_t green,
                         std::uint8_t blue) {
    return gammaEncode(terms.red[red] + terms.green[green] + terms.blue[blue]);
}

}  // namespace

void BackgroundKeyer::plateMatteInto(const cv::Mat& frame, const cv::Mat& wallPlanes,
                                     const KeyCalibration& calibration, const KeySettings& settings,
                                     cv::Mat& matte, const cv::Mat* guide, cv::Mat& guideLuma,
                                     const platform::Image* frameBytes) {
    // The arithmetic of plateMatteAgainstEncoded and of the guided filter's luma, with the edge
    // bands cleared as the rows are written: one read of the frame for both.
    const float threshold = calibration.threshold * static_cast<float>(settings.thresholdScale);
    const float softness = calibration.softness * static_cast<float>(settings.softnessScale);
    const float l2 = calibration.lumaWeight * calibration.lumaWeight;
    const int band = 6;
    // Given the bytes, the linear frame may be left unmade (empty): the bytes are then the
    // frame and, given a guide, the guide too.
    const bool unmade = frame.empty() && frameBytes != nullptr;
    const int w = unmade ? frameBytes->width : frame.cols;
    const int h = unmade ? frameBytes->height : frame.rows;
    const int left = std::min(band, w), right = std::max(0, w - band);
    CV_Assert(wallPlanes.rows == h && wallPlanes.cols == 3 * w);
    const float* const bytes = frameBytes != nullptr ? encodedFromBytes() : nullptr;
    const LumaTerms& terms = lumaTerms();
    const bool guideIsFrame =
        frameBytes != nullptr && guide != nullptr &&
        (unmade || (guide->data == frame.data && guide->size() == frame.size() &&
                    guide->type() == frame.type() && guide->step == frame.step));
    cv::parallel_for_(cv::Range(0, h), [&](const cv::Range& rows) {
        cv::Mat encoded = scratchBuffers().take(cv::Size(3 * w, 1), CV_32FC1);
        float* er = encoded.ptr<float>();
        float* eg = er + w;
        float* eb = eg + w;
        for (int r = rows.start; r < rows.end; ++r) {
            const float* f = bytes == nullptr ? frame.ptr<float>(r) : nullptr;
            const float* wr = wallPlanes.ptr<float>(r);
            float* o = matte.ptr<float>(r);
            // Past the top band, each column's bytes are read once for the guide and for the
            // encoded frame the matte is measured on.
            const bool fused = guide != nullptr && guideIsFrame && r >= band;
            if (guide != nullptr && guideIsFrame) {
                // luma() of the linear pixel, from the bytes it was made of.
                const std::uint8_t* in = frameBytes->row(r);
                float* i = guideLuma.ptr<float>(r);
                const int from = fused ? left : w, to = fused ? right : w;
                for (int c = 0; c < from; ++c)
                    i[c] = guideLumaOf(terms, in[4 * c], in[4 * c + 1], in[4 * c + 2]);
                for (int c = from; c < to; ++c) {
                    const std::uint8_t red = in[4 * c], green = in[4 * c + 1], blue = in[4 * c + 2];
                    er[c] = bytes[red];
                    eg[c] = bytes[green];
                    eb[c] = bytes[blue];
                    i[c] = guideLumaOf(terms, red, green, blue);
                }
                for (int c = to; c < w; ++c)
                    i[c] = guideLumaOf(terms, in[4 * c], in[4 * c + 1], in[4 * c + 2]);
            } else if (guide != nullptr) {
                const auto* g = guide->ptr<cv::Vec4f>(r);
                float* i = guideLuma.ptr<float>(r);
                for (int c = 0; c < w; ++c)
                    i[c] = gammaEncode(luma(g[c]));
            }
            if (r < band) {
                std::fill(o, o + w, 0.0f);
                continue;
            }
            std::fill(o, o + left, 0.0f);
            std::fill(o + right, o + w, 0.0f);
            if (fused) {
                // The encoded frame was made above, with the guide.
            } else if (bytes != nullptr) {
                const std::uint8_t* in = frameBytes->row(r);
                for (int c = left; c < right; ++c) {
                    er[c] = bytes[in[4 * c]];
                    eg[c] = bytes[in[4 * c + 1]];
                    eb[c] = bytes[in[4 * c + 2]];
                }
            } else {
                for (int c = left; c < right; ++c) {
                    er[c] = gammaEncode(f[4 * c]);
                    eg[c] = gammaEncode(f[4 * c + 1]);
                    eb[c] = gammaEncode(f[4 * c + 2]);
                }
            }
            plateMatteRow(er, eg, eb, wr, wr + w, wr + 2 * w, o, left, right, l2, threshold,
                          softness);
        }
    });
}

void BackgroundKeyer::fillSmallHolesInPlace(cv::Mat& matte, const Region& region) {
    // Only pixels inside the region change, and each reads at most `reach` pixels away: the
    // kernel runs on a copy of the region grown by that much and the result goes back in place.
    const int radius = holeRadius(matte.cols);
    const int reach = radius;
    const int x0 = std::max(0, static_cast<int>(std::floor(region.x)) - reach - 1);
    const int y0 = std::max(0, static_cast<int>(std::floor(region.y)) - reach - 1);
    const int x1 =
        std::min(matte.cols, static_cast<int>(std::ceil(region.x + region.width)) + reach + 1);
    const int y1 =
        std::min(matte.rows, static_cast<int>(std::ceil(region.y + region.height)) + reach + 1);
    if (x0 >= x1 || y0 >= y1)
        return;
    const cv::Rect around(x0, y0, x1 - x0, y1 - y0);
    const cv::Mat part = matte(around).clone();
    const Region shifted{region.x - x0, region.y - y0, region.width, region.height};
    fillSmallHolesKernel(part, static_cast<float>(radius), shifted).copyTo(matte(around));
}

cv::Mat BackgroundKeyer::encodedWallFor(const Plate& plate, cv::Size size) {
    std::lock_guard lock(wallMutex_);
    if (wallSource_ != plate.image || encodedWall_.rows != size.height ||
        encodedWall_.cols != 3 * size.width) {
        const cv::Mat linear = fit(*plate.image, size);
        cv::Mat planes(size.height, 3 * size.width, CV_32FC1);
        cv::parallel_for_(cv::Range(0, size.height), [&](const cv::Range& rows) {
            for (int r = rows.start; r < rows.end; ++r) {
                const float* in = linear.ptr<float>(r);
                float* red = planes.ptr<float>(r);
                float* green = red + size.width;
                float* blue = green + size.width;
                for (int c = 0; c < size.width; ++c) {
                    red[c] = gammaEncode(in[4 * c]);
                    green[c] = gammaEncode(in[4 * c + 1]);
                    blue[c] = gammaEncode(in[4 * c + 2]);
                }
            }
        });
        encodedWall_ = planes;
        wallSource_ = plate.image;
    }
    return encodedWall_;
}

cv::Mat BackgroundKeyer::fillSmallHoles(const cv::Mat& matte, const std::optional<Region>& region) {
    if (!region)
        return matte;
    return fillSmallHolesKernel(matte, static_cast<float>(holeRadius(matte.cols)), *region);
}

cv::Mat BackgroundKeyer::smoothMatte(const cv::Mat& matte, double sigma) {
    if (!(sigma > 0))
        return matte;
    cv::Mat blurred;
    cv::GaussianBlur(matte, blurred, cv::Size(), sigma, sigma, cv::BORDER_REPLICATE);
    return cv::min(blurred, matte);
}

cv::Mat BackgroundKeyer::backdrop(KeySettings::Backdrop kind, cv::Size size) {
    switch (kind) {
        case KeySettings::Backdrop::clear:
            return cv::Mat(size, CV_32FC4, cv::Scalar(0, 0, 0, 0));
        case KeySettings::Backdrop::checker: {
            cv::Mat out(size, CV_32FC4);
            const double square = std::max(1.0, size.width / 24.0);
            const cv::Vec4f light = colourOf(0.85f, 0.85f, 0.85f);
            const cv::Vec4f dark = colourOf(0.6f, 0.6f, 0.6f);
            for (int r = 0; r < size.height; ++r) {
                auto* o = out.ptr<cv::Vec4f>(r);
                // Squares are counted from the bottom-left corner.
                const long row = static_cast<long>((size.height - 1 - r) / square);
                for (int c = 0; c < size.width; ++c) {
                    o[c] = ((static_cast<long>(c / square) + row) % 2 == 0) ? light : dark;
                }
            }
            return out;
        }
        case KeySettings::Backdrop::dark:
            return solidPicture(size, colourOf(0.08f, 0.08f, 0.1f));
        case KeySettings::Backdrop::blue:
            return solidPicture(size, colourOf(0.16f, 0.36f, 0.82f));
        case KeySettings::Backdrop::gradient: {
            cv::Mat out(size, CV_32FC4);
            const cv::Vec4f from = colourOf(0.95f, 0.55f, 0.3f);
            const cv::Vec4f to = colourOf(0.3f, 0.2f, 0.6f);
            // From the bottom-left corner to the top-right corner.
            const double dx = size.width, dy = size.height;
            const double length = dx * dx + dy * dy;
            for (int r = 0; r < size.height; ++r) {
                auto* o = out.ptr<cv::Vec4f>(r);
                const double py = size.height - (r + 0.5);
                for (int c = 0; c < size.width; ++c) {
                    const double t = std::clamp(((c + 0.5) * dx + py * dy) / length, 0.0, 1.0);
                    o[c] = from * static_cast<float>(1.0 - t) + to * static_cast<float>(t);
                }
            }
            return out;
        }
    }
    return solidPicture(size, colourOf(0.5f, 0.5f, 0.5f));
}

std::optional<Region> BackgroundKeyer::trackedHeadRegion(const cv::Mat& frame) {
    return finishHeadTracking(startHeadTracking(), frame);
}

BackgroundKeyer::HeadTracking BackgroundKeyer::startHeadTracking() {
    std::lock_guard lock(headMutex_);
    const long call = ++headFrame_;
    // The search runs on the 1st, 7th, 13th ... call whether or not a face was found before:
    // a clip where no face is found backs off as much as one where it is.
    return HeadTracking{lastRegion_, call % 6 == 1};
}

std::optional<Region> BackgroundKeyer::finishHeadTracking(const HeadTracking& tracking,
                                                          const cv::Mat& frame) {
    return finishHeadTracking(tracking, frame.size(),
                              [&frame](FaceDetector& faces) { return faces.faces(frame); });
}

std::optional<Region> BackgroundKeyer::finishHeadTracking(const HeadTracking& tracking,
                                                          const platform::Image& frame) {
    return finishHeadTracking(tracking, cv::Size(frame.width, frame.height),
                              [&frame](FaceDetector& faces) { return faces.facesInBytes(frame); });
}

std::optional<Region> BackgroundKeyer::finishHeadTracking(
    const HeadTracking& tracking, cv::Size size,
    const std::function<std::vector<FaceBox>(FaceDetector&)>& search) {
    if (!tracking.search)
        return tracking.region;
    if (auto found = detectHeadRegion(size, *services_, search)) {
        std::lock_guard lock(headMutex_);
        lastRegion_ = found;
        return found;
    }
    return tracking.region;
}

std::optional<Region> BackgroundKeyer::detectHeadRegion(const cv::Mat& frame,
                                                        KeyingServices& services) {
    return detectHeadRegion(frame.size(), services,
                            [&frame](FaceDetector& faces) { return faces.faces(frame); });
}

std::optional<Region> BackgroundKeyer::detectHeadRegion(
    cv::Size size, KeyingServices& services,
    const std::function<std::vector<FaceBox>(FaceDetector&)>& search) {
    if (visionUnavailable() || !services.faces)
        return std::nullopt;
    std::vector<FaceBox> faces;
    try {
        faces = search(*services.faces);
    } catch (const std::exception&) {
        markVisionUnavailable();
        return std::nullopt;
    }
    if (faces.empty())
        return std::nullopt;
    const FaceBox* widest = &faces.front();
    for (const auto& face : faces) {
        if (face.width > widest->width)
            widest = &face;
    }
    const double x = widest->x * size.width;
    const double y = widest->y * size.height;
    const double w = widest->width * size.width;
    const double h = widest->height * size.height;
    // A quarter of the face width either side, a tenth of its height below the chin and seven
    // tenths above the face box, room for the hair (rows grow downward here).
    return Region{x - 0.25 * w, y - 0.7 * h, 1.5 * w, 1.8 * h};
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
    const cv::Mat frame = linearFromImage(still);
    auto plate = capturePlate(frame, services);
    if (!plate)
        return std::nullopt;
    KeySettings fixed;
    fixed.backdrop = KeySettings::Backdrop::checker;
    fixed.matteSmoothing = 0;
    auto matte = plateMatte(frame, plate, fixed);
    if (!matte)
        return std::nullopt;
    cv::Mat m = fillSmallHoles(*matte, detectHeadRegion(frame, services));
    m = smoothMatte(m, 2);
    cv::Mat keyed = frame.clone();
    for (int r = 0; r < keyed.rows; ++r) {
        auto* px = keyed.ptr<cv::Vec4f>(r);
        const float* a = m.ptr<float>(r);
        for (int c = 0; c < keyed.cols; ++c)
            px[c][3] = std::clamp(a[c], 0.0f, 1.0f);
    }
    platform::Image image = imageFromLinear(keyed, false);
    plate->calibration.milliseconds =
        static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - start)
                             .count());
    return std::make_pair(std::move(image), std::move(*plate));
}

}  // namespace korvala::keying
