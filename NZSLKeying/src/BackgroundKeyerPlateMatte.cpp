// The keyer's plate matte: each frame's distance from the wall behind the signer, and the
// steps that finish the matte (small holes filled, edges softened).
#include "korvala/keying/BackgroundKeyer.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>

#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "WideRows.hpp"

namespace korvala::keying {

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

#if defined(__x86_64__)
/// plateMatteRow of 8-bit RGBA pixels `in` (encoded through `encoded`) with a softness above 0,
/// eight columns at a time from `begin` while eight remain before `end`, with the arithmetic and
/// the shortcuts of plateMatteRow's vectors: the same values. Returns the first column not made.
__attribute__((target("avx2"))) int plateMatteBytesRowAvx2(
    const std::uint8_t* __restrict in, const float* __restrict encoded, const float* __restrict wr,
    const float* __restrict wg, const float* __restrict wb, float* __restrict out, int begin,
    int end, float l2, float threshold, float softness) {
    const __m256 kr = _mm256_set1_ps(0.2126f), kg = _mm256_set1_ps(0.7152f),
                 kb = _mm256_set1_ps(0.0722f), weight = _mm256_set1_ps(l2),
                 t = _mm256_set1_ps(threshold), inv = _mm256_set1_ps(1.0f / softness),
                 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f),
                 three = _mm256_set1_ps(3.0f), two = _mm256_set1_ps(2.0f);
    const float below = threshold * 0.999f, beyond = (threshold + softness) * 1.001f;
    const __m256 wallUnder = _mm256_set1_ps(threshold > 0 ? below * below : -1.0f);
    const __m256 signerOver =
        _mm256_set1_ps(threshold >= 0 ? beyond * beyond : std::numeric_limits<float>::infinity());
    const __m256i low = _mm256_set1_epi32(0xFF);
    int c = begin;
    for (; c + 8 <= end; c += 8) {
        const __m256i px = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 4 * c));
        const __m256 fr = _mm256_i32gather_ps(encoded, _mm256_and_si256(px, low), 4);
        const __m256 fg =
            _mm256_i32gather_ps(encoded, _mm256_and_si256(_mm256_srli_epi32(px, 8), low), 4);
        const __m256 fb =
            _mm256_i32gather_ps(encoded, _mm256_and_si256(_mm256_srli_epi32(px, 16), low), 4);
        const __m256 dr = _mm256_sub_ps(fr, _mm256_loadu_ps(wr + c));
        const __m256 dg = _mm256_sub_ps(fg, _mm256_loadu_ps(wg + c));
        const __m256 db = _mm256_sub_ps(fb, _mm256_loadu_ps(wb + c));
        const __m256 y = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(kr, dr), _mm256_mul_ps(kg, dg)),
                                       _mm256_mul_ps(kb, db));
        const __m256 cb = _mm256_sub_ps(db, y), cr = _mm256_sub_ps(dr, y);
        const __m256 squared = _mm256_add_ps(
            _mm256_add_ps(_mm256_mul_ps(_mm256_mul_ps(weight, y), y), _mm256_mul_ps(cb, cb)),
            _mm256_mul_ps(cr, cr));
        if (_mm256_movemask_ps(_mm256_cmp_ps(squared, wallUnder, _CMP_LE_OQ)) == 0xFF) {
            _mm256_storeu_ps(out + c, zero);
            continue;
        }
        if (_mm256_movemask_ps(_mm256_cmp_ps(squared, signerOver, _CMP_GE_OQ)) == 0xFF) {
            _mm256_storeu_ps(out + c, one);
            continue;
        }
        const __m256 x = _mm256_min_ps(
            _mm256_max_ps(_mm256_mul_ps(_mm256_sub_ps(_mm256_sqrt_ps(squared), t), inv), zero),
            one);
        _mm256_storeu_ps(out + c, _mm256_mul_ps(_mm256_mul_ps(x, x),
                                                _mm256_sub_ps(three, _mm256_mul_ps(two, x))));
    }
    return c;
}
#endif

/// The columns of [begin, end) that plateMatteBytesRowAvx2 makes, where the processor has it.
int plateMatteBytesRowWide(const std::uint8_t* in, const float* encoded, const float* wr,
                           const float* wg, const float* wb, float* out, int begin, int end,
                           float l2, float threshold, float softness) {
#if defined(__x86_64__)
    if (softness > 0 && detail::processorHasAvx2())
        return plateMatteBytesRowAvx2(in, encoded, wr, wg, wb, out, begin, end, l2, threshold,
                                      softness);
#endif
    (void)in, (void)encoded, (void)wr, (void)wg, (void)wb, (void)out, (void)end, (void)l2,
        (void)threshold, (void)softness;
    return begin;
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
                const int made = plateMatteBytesRowWide(in, bytes, wr, wr + w, wr + 2 * w, o, left,
                                                        right, l2, threshold, softness);
                for (int c = made; c < right; ++c) {
                    er[c] = bytes[in[4 * c]];
                    eg[c] = bytes[in[4 * c + 1]];
                    eb[c] = bytes[in[4 * c + 2]];
                }
                plateMatteRow(er, eg, eb, wr, wr + w, wr + 2 * w, o, made, right, l2, threshold,
                              softness);
                continue;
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

void BackgroundKeyer::guideLumaOfBytes(const platform::Image& frame, int y, int begin, int end,
                                       cv::Mat& guideLuma) {
    const LumaTerms& terms = lumaTerms();
    const std::uint8_t* in = frame.row(y);
    float* i = guideLuma.ptr<float>(y);
    for (int c = begin; c < end; ++c)
        i[c] = guideLumaOf(terms, in[4 * c], in[4 * c + 1], in[4 * c + 2]);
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

cv::Mat BackgroundKeyer::wallFor(const Plate& plate, cv::Size size) {
    std::lock_guard lock(wallMutex_);
    if (linearSource_ != plate.image || linearWall_.size() != size) {
        linearWall_ = fit(*plate.image, size);
        linearSource_ = plate.image;
    }
    return linearWall_;
}

cv::Mat BackgroundKeyer::encodedWallFor(const Plate& plate, cv::Size size) {
    std::lock_guard lock(wallMutex_);
    if (wallSource_ != plate.image || encodedWall_.rows != size.height ||
        encodedWall_.cols != 3 * size.width) {
        // Stretched for the encoding only: the keyer keeps the planes, not the linear wall.
        encodedWall_ = encodedWallPlanes(fit(*plate.image, size));
        wallSource_ = plate.image;
    }
    return encodedWall_;
}

cv::Mat BackgroundKeyer::encodedWallPlanes(const cv::Mat& linear) {
    const cv::Size size = linear.size();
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
    return planes;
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

}  // namespace korvala::keying
