#include "korvala/keying/KeyRefinements.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include "WallSpan.hpp"
#include "WideRows.hpp"
#include "korvala/keying/KeyingImage.hpp"

namespace korvala::keying {
namespace {

std::mutex& switchesMutex() {
    static std::mutex mutex;
    return mutex;
}
KeyRefinements::Switches& switchesValue() {
    static KeyRefinements::Switches value;
    return value;
}

cv::Mat gammaLuma(const cv::Mat& picture) {
    return gammaEncoded(lumaPlane(picture));
}

/// A box blur run in horizontal stripes on the render threads. Each stripe reads the rows
/// around it from the whole picture, so the result equals one blur of the whole.
void stripedBlur(const cv::Mat& src, cv::Mat& dst, int window) {
    dst.create(src.size(), src.type());
    cv::parallel_for_(
        cv::Range(0, src.rows),
        [&](const cv::Range& rows) {
            cv::Mat part = dst.rowRange(rows.start, rows.end);
            cv::blur(src.rowRange(rows.start, rows.end), part, cv::Size(window, window),
                     cv::Point(-1, -1), cv::BORDER_REPLICATE);
        },
        std::max(1.0, src.rows / 64.0));
}

#if CV_SIMD128
/// std::clamp(v, 0, 1) in each lane: NaN stays NaN.
inline cv::v_float32x4 clampUnit(cv::v_float32x4 v) {
    const cv::v_float32x4 zero = cv::v_setzero_f32(), one = cv::v_setall_f32(1.0f);
    const cv::v_float32x4 below = v < zero, above = one < v;
    return cv::v_select(below, zero, cv::v_select(above, one, v));
}
/// Pixels [0, 4·n) of a decontaminated row whose wall has the picture's size, four at a time
/// side by side: the clamps, shares and quotient of the pixel loop in the same order. The
/// picture's pixels are `picture`'s, or the linear values of `bytes`; returns the columns done.
int decontaminatedRow(const cv::Vec4f* picture, const std::uint8_t* bytes, const float* toLinear,
                      const cv::Vec4f* wall, const float* raw, const float* matte, int cols,
                      cv::Vec4f* out) {
    using V = cv::v_float32x4;
    const V zero = cv::v_setzero_f32(), one = cv::v_setall_f32(1.0f),
            some = cv::v_setall_f32(0.05f);
    int c = 0;
    for (; c + 4 <= cols; c += 4) {
        const V a = clampUnit(cv::v_load(matte + c));
        // Fully wall: transparent black. Most of a keyed frame is.
        const V kept = a > zero;
        if (!cv::v_check_any(kept)) {
            std::memset(out[c].val, 0, 4 * sizeof(cv::Vec4f));
            continue;
        }
        const V mixed = clampUnit(cv::v_load(raw + c));
        V r, g, b, unused;
        if (picture != nullptr) {
            cv::v_load_deinterleave(picture[c].val, r, g, b, unused);
        } else {
            const std::uint8_t* in = bytes + 4 * static_cast<std::ptrdiff_t>(c);
            r = V(toLinear[in[0]], toLinear[in[4]], toLinear[in[8]], toLinear[in[12]]);
            g = V(toLinear[in[1]], toLinear[in[5]], toLinear[in[9]], toLinear[in[13]]);
            b = V(toLinear[in[2]], toLinear[in[6]], toLinear[in[10]], toLinear[in[14]]);
        }
        V wr, wg, wb;
        cv::v_load_deinterleave(wall[c].val, wr, wg, wb, unused);
        // No wall to take out (clamped), little of the signer (as it is), or the wall's share
        // taken out.
        const V full = mixed >= one, mixes = mixed > some;
        const V wallShare = one - mixed, scale = one / mixed;
        auto colour = [&](const V& picked, const V& walled) {
            return cv::v_select(
                full, clampUnit(picked),
                cv::v_select(mixes, clampUnit((picked - wallShare * walled) * scale), picked));
        };
        cv::v_store_interleave(out[c].val, cv::v_select(kept, colour(r, wr) * a, zero),
                               cv::v_select(kept, colour(g, wg) * a, zero),
                               cv::v_select(kept, colour(b, wb) * a, zero),
                               cv::v_select(kept, a, zero));
    }
    return c;
}
/// (colour · a, a) into `out`.
inline void storePremultiplied(cv::v_float32x4 colour, float a, float* out) {
    float lanes[4];
    cv::v_store(lanes, colour * cv::v_setall_f32(a));
    lanes[3] = a;
    std::memcpy(out, lanes, sizeof lanes);
}
#endif

}  // namespace

std::string KeyRefinements::Switches::description() const {
    std::string text;
    if (decontaminate)
        text += 'd';
    if (chromaGuided)
        text += 'c';
    if (guidedFilter)
        text += 'g';
    if (steadyMatte)
        text += 's';
    return text;
}

KeyRefinements::Switches KeyRefinements::switches() {
    std::lock_guard lock(switchesMutex());
    return switchesValue();
}

void KeyRefinements::replaceSwitches(const Switches& value) {
    std::lock_guard lock(switchesMutex());
    switchesValue() = value;
}

int KeyRefinements::prefilterRadius(int width) {
    return std::max(2, roundHalfAway(2.0 * width / 480.0));
}

cv::Mat KeyRefinements::prefilter(const cv::Mat& picture) {
    if (picture.empty())
        return picture;
    const int rho = prefilterRadius(picture.cols);
    const int r = rho;
    const float spatial = 2.0f * (0.6f * rho) * (0.6f * rho);
    cv::Mat padded, paddedLuma, paddedGamma;
    cv::copyMakeBorder(picture, padded, r, r, r, r, cv::BORDER_REPLICATE);
    paddedGamma = gammaLuma(padded);
    paddedLuma.create(padded.size(), CV_32FC1);
    for (int y = 0; y < padded.rows; ++y) {
        const auto* px = padded.ptr<cv::Vec4f>(y);
        auto* o = paddedLuma.ptr<float>(y);
        for (int x = 0; x < padded.cols; ++x)
            o[x] = luma(px[x]);
    }
    std::vector<float> spatialWeight(static_cast<std::size_t>((2 * r + 1) * (2 * r + 1)));
    for (int dy = -r; dy <= r; ++dy) {
        for (int dx = -r; dx <= r; ++dx) {
            spatialWeight[(dy + r) * (2 * r + 1) + (dx + r)] =
                static_cast<float>(dx * dx + dy * dy) / spatial;
        }
    }
    constexpr float kLikeness = 2.0f * 0.03f * 0.03f;
    cv::Mat out(picture.size(), CV_32FC4);
    cv::parallel_for_(cv::Range(0, picture.rows), [&](const cv::Range& rows) {
        for (int y = rows.start; y < rows.end; ++y) {
            for (int x = 0; x < picture.cols; ++x) {
                const cv::Vec4f centre = padded.at<cv::Vec4f>(y + r, x + r);
                const float yc = paddedGamma.at<float>(y + r, x + r);
                float sum[3] = {0, 0, 0};
                float total = 0;
                for (int dy = -r; dy <= r; ++dy) {
                    const auto* row = padded.ptr<cv::Vec4f>(y + r + dy);
                    const float* gammaRow = paddedGamma.ptr<float>(y + r + dy);
                    const float* lumaRow = paddedLuma.ptr<float>(y + r + dy);
                    for (int dx = -r; dx <= r; ++dx) {
                        const int sx = x + r + dx;
                        const float d = gammaRow[sx] - yc;
                        const float weight = std::exp(
                            -d * d / kLikeness - spatialWeight[(dy + r) * (2 * r + 1) + (dx + r)]);
                        const float ys = lumaRow[sx];
                        for (int k = 0; k < 3; ++k)
                            sum[k] += weight * (row[sx][k] - ys);
                        total += weight;
                    }
                }
                const float y0 = luma(centre);
                const float norm = std::max(total, 0.00001f);
                out.at<cv::Vec4f>(y, x) = cv::Vec4f(y0 + sum[0] / norm, y0 + sum[1] / norm,
                                                    y0 + sum[2] / norm, centre[3]);
            }
        }
    });
    return out;
}

cv::Mat KeyRefinements::boxBlur(const cv::Mat& image, double radius) {
    const int r = std::max(0, roundHalfAway(radius));
    cv::Mat out;
    stripedBlur(image, out, 2 * r + 1);
    return out;
}

cv::Mat KeyRefinements::guidedFilter(const cv::Mat& guide, const cv::Mat& matte, double smoothing) {
    if (guide.empty() || matte.empty())
        return matte;
    const cv::Mat fitted = fit(guide, matte.size());
    cv::Mat guideLuma = scratchBuffers().take(matte.size(), CV_32FC1);
    cv::parallel_for_(cv::Range(0, matte.rows), [&](const cv::Range& rows) {
        for (int r = rows.start; r < rows.end; ++r) {
            const auto* g = fitted.ptr<cv::Vec4f>(r);
            float* o = guideLuma.ptr<float>(r);
            for (int c = 0; c < matte.cols; ++c)
                o[c] = gammaEncode(luma(g[c]));
        }
    });
    cv::Mat refined(matte.size(), CV_32FC1);
    guidedFilterOfLuma(guideLuma, matte, smoothing, refined);
    return refined;
}

namespace {

// The guided filter's row loops are built a second time for processors with AVX2 (WideRows.hpp).

/// acc[x] += row[x] (or −=) for x < width.
KORVALA_ROW_BODY accumulateRowBody(float* __restrict acc, const float* __restrict row, int width,
                                   bool add) {
    if (add) {
        for (int x = 0; x < width; ++x)
            acc[x] += row[x];
    } else {
        for (int x = 0; x < width; ++x)
            acc[x] -= row[x];
    }
}
KORVALA_WIDE_ROWS(accumulateRow,
                  (float* __restrict acc, const float* __restrict row, int width, bool add),
                  (acc, row, width, add))

/// The squared and product moments of one row: ii = i², ip = i·p.
KORVALA_ROW_BODY momentProductsBody(const float* __restrict i, const float* __restrict p,
                                    float* __restrict ii, float* __restrict ip, int width) {
    for (int x = 0; x < width; ++x) {
        ii[x] = i[x] * i[x];
        ip[x] = i[x] * p[x];
    }
}
KORVALA_WIDE_ROWS(momentProducts,
                  (const float* __restrict i, const float* __restrict p, float* __restrict ii,
                   float* __restrict ip, int width),
                  (i, p, ii, ip, width))

/// The coefficients a and b of one row from the window sums of the four moments.
KORVALA_ROW_BODY rowCoefficientsBody(const float* __restrict sums, std::size_t stride, float scale,
                                     float epsilon, float* __restrict a, float* __restrict b,
                                     int width) {
    for (int x = 0; x < width; ++x) {
        const float mi = sums[x] * scale;
        const float mp = sums[stride + x] * scale;
        const float mii = sums[2 * stride + x] * scale;
        const float mip = sums[3 * stride + x] * scale;
        const float variance = mii - mi * mi;
        const float covariance = mip - mi * mp;
        const float ax = covariance / (variance + epsilon);
        a[x] = ax;
        b[x] = mp - ax * mi;
    }
}
KORVALA_WIDE_ROWS(rowCoefficients,
                  (const float* __restrict sums, std::size_t stride, float scale, float epsilon,
                   float* __restrict a, float* __restrict b, int width),
                  (sums, stride, scale, epsilon, a, b, width))

/// One refined row: clamp(mean(a) · i + mean(b), 0, 1).
KORVALA_ROW_BODY refinedRowBody(const float* __restrict a, const float* __restrict b,
                                const float* __restrict i, float scale, float* __restrict o,
                                int width) {
    for (int x = 0; x < width; ++x) {
        const float meanA = a[x] * scale;
        const float meanB = b[x] * scale;
        o[x] = std::clamp(meanA * i[x] + meanB, 0.0f, 1.0f);
    }
}
KORVALA_WIDE_ROWS(refinedRow,
                  (const float* __restrict a, const float* __restrict b, const float* __restrict i,
                   float scale, float* __restrict o, int width),
                  (a, b, i, scale, o, width))

/// Sums of `count` = 2·reach+1 neighbours along a row, edges repeating, for the columns
/// [begin, end): out[x − begin] = Σ in[clamp(x+d)]. Each sum is made the same way wherever its
/// column lies, so a part of a row gets the sums the whole row would.
KORVALA_ROW_BODY rowWindowSumsBody(const float* __restrict in, int width, int reach, int begin,
                                   int end, float* __restrict padded, float* __restrict out) {
    const int n = end - begin, first = begin - reach, padding = n + 2 * reach;
    int k = 0;
    for (; k < padding && first + k < 0; ++k)
        padded[k] = in[0];
    const int inside = std::min(padding, width - first);
    if (inside > k) {
        std::memcpy(padded + k, in + first + k,
                    sizeof(float) * static_cast<std::size_t>(inside - k));
        k = inside;
    }
    for (; k < padding; ++k)
        padded[k] = in[width - 1];
    // The window is built from sums of 1, 2, 4, 8, … neighbours (made in place by doubling),
    // one for each bit of its length: a window of 9 takes four passes instead of eight.
    int remaining = 2 * reach + 1, span = 1, offset = 0, length = padding;
    bool started = false;
    for (;;) {
        if (remaining & 1) {
            const float* p = padded + offset;
            if (started) {
                for (int x = 0; x < n; ++x)
                    out[x] += p[x];
            } else {
                for (int x = 0; x < n; ++x)
                    out[x] = p[x];
            }
            started = true;
            offset += span;
        }
        remaining >>= 1;
        if (remaining == 0)
            break;
        length -= span;
        for (int x = 0; x < length; ++x)
            padded[x] += padded[x + span];
        span *= 2;
    }
}
KORVALA_WIDE_ROWS(rowWindowSums,
                  (const float* __restrict in, int width, int reach, int begin, int end,
                   float* __restrict padded, float* __restrict out),
                  (in, width, reach, begin, end, padded, out))

/// The bits of a float, as a signed or unsigned integer.
template <typename Bits>
Bits bitsOf(float value) {
    Bits bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

/// Whether every value of rows [r0, r1) lies in [+0, 2]: NaN, infinities and −0 do not.
bool guideInRange(const cv::Mat& guideLuma, int r0, int r1) {
    constexpr std::int32_t two = 0x40000000;  // the bits of 2.0f
    for (int r = r0; r < r1; ++r) {
        const float* values = guideLuma.ptr<float>(r);
        int c = 0;
#if CV_SIMD128
        const cv::v_int32x4 low = cv::v_setzero_s32(), high = cv::v_setall_s32(two);
        for (; c + 4 <= guideLuma.cols; c += 4) {
            const cv::v_int32x4 v = cv::v_reinterpret_as_s32(cv::v_load(values + c));
            if (cv::v_check_any((v < low) | (v > high)))
                return false;
        }
#endif
        for (; c < guideLuma.cols; ++c) {
            const auto bits = bitsOf<std::int32_t>(values[c]);
            if (bits < 0 || bits > two)
                return false;
        }
    }
    return true;
}

/// The columns from the first to the last of rows [r0, r1) whose value is not +0.
cv::Range columnsNotWall(const cv::Mat& matte, int r0, int r1) {
    int lowest = matte.cols, highest = 0;
    for (int r = r0; r < r1; ++r) {
        const float* values = matte.ptr<float>(r);
        const auto [begin, end] = detail::keptSpan(values, values, matte.cols);
        if (begin < end) {
            lowest = std::min(lowest, begin);
            highest = std::max(highest, end);
        }
    }
    return lowest < highest ? cv::Range(lowest, highest) : cv::Range(0, 0);
}

}  // namespace

void KeyRefinements::guidedFilterOfLuma(const cv::Mat& guideLuma, const cv::Mat& matte,
                                        double smoothing, cv::Mat& out) {
    guidedFilterOfLuma(guideLuma, matte, smoothing, out, {});
}

void KeyRefinements::guidedFilterOfLuma(const cv::Mat& guideLuma, const cv::Mat& matte,
                                        double smoothing, cv::Mat& out,
                                        const std::function<void(int)>& rowDone) {
    guidedFilterOfLuma(guideLuma, matte, smoothing, out, rowDone, {});
}

void KeyRefinements::guidedFilterOfLuma(const cv::Mat& guideLuma, const cv::Mat& matte,
                                        double smoothing, cv::Mat& out,
                                        const std::function<void(int)>& rowDone,
                                        const std::function<void(const cv::Rect&)>& beforeRows) {
    CV_Assert(guideLuma.type() == CV_32FC1 && matte.type() == CV_32FC1 &&
              guideLuma.size() == matte.size());
    out.create(matte.size(), CV_32FC1);
    const int W = matte.cols, H = matte.rows;
    const int reach = std::max(0, roundHalfAway(std::max(smoothing, 2.0)));
    const int count = 2 * reach + 1;
    const float scale = 1.0f / static_cast<float>(count * count);
    constexpr float kEpsilon = 0.0004f;
    // Each band of output rows streams down the picture: row sums of the four moments (i, p,
    // i², i·p) and then of the coefficients (a, b) are kept in rings of rows, and the column
    // sums run down the band, so the two box means never leave the cache.
    // A band recomputes the rows just above and below it.
    const auto width = static_cast<std::size_t>(W);
    // Bands are fixed by the picture's height alone, so the rounding of the running sums, and
    // with it the result, does not depend on how the threads share the work. They come in
    // fours of about 120 rows, so that four threads finish together.
    const int bands = std::min(H, 4 * std::max(1, roundHalfAway(H / 480.0)));
    auto bandRows = [H, bands](int bandIndex) {
        return cv::Range(static_cast<int>(static_cast<long>(bandIndex) * H / bands),
                         static_cast<int>(static_cast<long>(bandIndex + 1) * H / bands));
    };
    // Where the matte is wall (+0) across a whole window, the sums of p and i·p are +0, and so
    // are a and b (i ≥ 0, and variance + epsilon > 0 for i ≤ 2) and the refined value. Only the
    // columns within two windows' reach of the matte's other pixels in the rows a band reads are
    // worked out: the moments and coefficients within one (`moments`), the refined values
    // within two (`refined`); the rest of each row is +0, as the whole computation would make
    // it. Every band's columns are found first, so that where the result may be other than +0
    // is known before its first row.
    struct Columns {
        cv::Range moments, refined;
    };
    std::vector<Columns> columns(static_cast<std::size_t>(bands));
    cv::parallel_for_(cv::Range(0, bands), [&](const cv::Range& bandIndices) {
        for (int bandIndex = bandIndices.start; bandIndex < bandIndices.end; ++bandIndex) {
            const cv::Range band = bandRows(bandIndex);
            const int jStart = std::max(0, band.start - 2 * reach);
            const int jEnd = std::min(H, band.end + 2 * reach);
            cv::Range moments(0, W), refined(0, W);
            if (guideInRange(guideLuma, jStart, jEnd)) {
                const cv::Range kept = columnsNotWall(matte, jStart, jEnd);
                moments = kept.empty() ? kept
                                       : cv::Range(std::max(0, kept.start - reach),
                                                   std::min(W, kept.end + reach));
                refined = moments.empty() ? moments
                                          : cv::Range(std::max(0, moments.start - reach),
                                                      std::min(W, moments.end + reach));
            }
            columns[static_cast<std::size_t>(bandIndex)] = {moments, refined};
        }
    });
    if (beforeRows) {
        int left = W, right = 0, top = H, bottom = 0;
        for (int bandIndex = 0; bandIndex < bands; ++bandIndex) {
            const auto& [moments, refined] = columns[static_cast<std::size_t>(bandIndex)];
            if (moments.empty())
                continue;
            const cv::Range band = bandRows(bandIndex);
            left = std::min(left, refined.start);
            right = std::max(right, refined.end);
            top = std::min(top, band.start);
            bottom = std::max(bottom, band.end);
        }
        beforeRows(left < right && top < bottom ? cv::Rect(left, top, right - left, bottom - top)
                                                : cv::Rect());
    }
    cv::parallel_for_(
        cv::Range(0, bands),
        [&](const cv::Range& bandIndices) {
            for (int bandIndex = bandIndices.start; bandIndex < bandIndices.end; ++bandIndex) {
                const cv::Range band = bandRows(bandIndex);
                const int y0 = band.start, y1 = band.end;
                const int kStart = std::max(0, y0 - reach), kEnd = std::min(H, y1 + reach);
                const int jStart = std::max(0, kStart - reach);
                // Named references, not a structured binding: the row lambdas below capture
                // them, which clang 14 refuses for bindings.
                const cv::Range& moments = columns[static_cast<std::size_t>(bandIndex)].moments;
                const cv::Range& refined = columns[static_cast<std::size_t>(bandIndex)].refined;
                if (moments.empty()) {
                    for (int y = y0; y < y1; ++y) {
                        std::fill_n(out.ptr<float>(y), W, 0.0f);
                        if (rowDone)
                            rowDone(y);
                    }
                    continue;
                }
                const int m0 = moments.start, mw = moments.size();
                const int o0 = refined.start, ow = refined.size();
                // The products are needed a window's reach beyond the moments' columns.
                const int p0 = std::max(0, m0 - reach), p1 = std::min(W, moments.end + reach);
                const std::size_t ringRows = static_cast<std::size_t>(count) + 1;
                // The band's working rows in one buffer of the stages' pool, written over: every
                // row of the rings, and the padded row, is written before it is read. Only the
                // values and the running sums start at +0: a and b outside the moments' columns
                // are read by the coefficients' sums.
                const std::size_t ringFloats = ringRows * 6 * width;
                const std::size_t paddedFloats = width + 2 * static_cast<std::size_t>(reach);
                const std::size_t zeroedFloats = 10 * width;
                const cv::Mat room = scratchBuffers().take(
                    cv::Size(static_cast<int>(ringFloats + paddedFloats + zeroedFloats), 1),
                    CV_32FC1);
                float* const momentRing = const_cast<float*>(room.ptr<float>());
                float* const coefficients = momentRing + ringRows * 4 * width;
                float* const paddedRow = momentRing + ringFloats;
                float* const values = paddedRow + paddedFloats;
                float* const momentSums = values + 4 * width;
                float* const coefficientSums = momentSums + 4 * width;
                std::fill_n(values, zeroedFloats, 0.0f);
                auto momentRow = [&](int j, int m) {
                    return momentRing + ((static_cast<std::size_t>(j) % ringRows) * 4 + m) * width;
                };
                auto coefficientRow = [&](int k, int m) {
                    return coefficients +
                           ((static_cast<std::size_t>(k) % ringRows) * 2 + m) * width;
                };
                auto clampRow = [H](int r) { return std::min(std::max(r, 0), H - 1); };
                auto addMoments = [&](int j, bool add) {
                    for (int m = 0; m < 4; ++m) {
                        accumulateRow(momentSums + m * width + m0, momentRow(j, m) + m0, mw, add);
                    }
                };
                auto addCoefficients = [&](int k, bool add) {
                    for (int m = 0; m < 2; ++m) {
                        accumulateRow(coefficientSums + m * width + o0, coefficientRow(k, m) + o0,
                                      ow, add);
                    }
                };
                int jNext = jStart;
                auto produceMoments = [&](int upTo) {
                    for (; jNext <= upTo; ++jNext) {
                        const float* i = guideLuma.ptr<float>(jNext);
                        const float* p = matte.ptr<float>(jNext);
                        float* ii = values + 2 * width;
                        float* ip = values + 3 * width;
                        momentProducts(i + p0, p + p0, ii + p0, ip + p0, p1 - p0);
                        const float* rows[] = {i, p, ii, ip};
                        for (int m = 0; m < 4; ++m) {
                            rowWindowSums(rows[m], W, reach, m0, moments.end, paddedRow,
                                          momentRow(jNext, m) + m0);
                        }
                    }
                };
                bool emitting = false;
                auto emit = [&](int y) {
                    if (!emitting) {
                        for (int d = -reach; d <= reach; ++d)
                            addCoefficients(clampRow(y + d), true);
                        emitting = true;
                    } else {
                        addCoefficients(clampRow(y - 1 - reach), false);
                        addCoefficients(clampRow(y + reach), true);
                    }
                    const float* a = coefficientSums;
                    const float* b = coefficientSums + width;
                    const float* i = guideLuma.ptr<float>(y);
                    float* o = out.ptr<float>(y);
                    std::fill_n(o, o0, 0.0f);
                    refinedRow(a + o0, b + o0, i + o0, scale, o + o0, ow);
                    std::fill(o + refined.end, o + W, 0.0f);
                    if (rowDone)
                        rowDone(y);
                };
                for (int k = kStart; k < kEnd; ++k) {
                    if (k == kStart) {
                        produceMoments(std::min(H - 1, k + reach));
                        for (int d = -reach; d <= reach; ++d)
                            addMoments(clampRow(k + d), true);
                    } else {
                        addMoments(clampRow(k - 1 - reach), false);
                        produceMoments(std::min(H - 1, k + reach));
                        addMoments(clampRow(k + reach), true);
                    }
                    float* a = values;
                    float* b = values + width;
                    rowCoefficients(momentSums + m0, width, scale, kEpsilon, a + m0, b + m0, mw);
                    rowWindowSums(a, W, reach, o0, refined.end, paddedRow,
                                  coefficientRow(k, 0) + o0);
                    rowWindowSums(b, W, reach, o0, refined.end, paddedRow,
                                  coefficientRow(k, 1) + o0);
                    const int y = k - reach;
                    if (y >= y0)
                        emit(y);
                }
                for (int y = std::max(y0, kEnd - reach); y < y1; ++y)
                    emit(y);
            }
        },
        bands);
}

cv::Mat KeyRefinements::decontaminate(const cv::Mat& picture, const cv::Mat& wall,
                                      const cv::Mat& raw, const cv::Mat& matte) {
    cv::Mat out(picture.size(), CV_32FC4);
    decontaminate(picture, wall, raw, matte, out);
    return out;
}

KeyRefinements::Decontamination::Decontamination(const cv::Mat& picture, const cv::Mat& wall,
                                                 const cv::Mat& raw, const cv::Mat& matte)
    : picture_(picture),
      wall_(wall),
      raw_(fit(raw, picture.size())),
      matte_(fit(matte, picture.size())),
      cols_(picture.cols),
      wallFits_(wall.size() == picture.size()) {
    CV_Assert(wall.type() == CV_32FC4);
    // Only the signer's soft edge needs the wall: a wall of another size is stretched there,
    // pixel by pixel, as `fit` would stretch it, and never as a whole picture.
    if (!wallFits_) {
        wallColumns_.emplace(wall.cols, picture.cols);
        wallRows_.emplace(wall.rows, picture.rows);
    }
}

KeyRefinements::Decontamination::Decontamination(const platform::Image& pictureBytes,
                                                 const cv::Mat& wall, const cv::Mat& raw,
                                                 const cv::Mat& matte)
    : wall_(wall),
      raw_(fit(raw, cv::Size(pictureBytes.width, pictureBytes.height))),
      matte_(fit(matte, cv::Size(pictureBytes.width, pictureBytes.height))),
      bytes_(&pictureBytes),
      cols_(pictureBytes.width),
      wallFits_(wall.size() == cv::Size(pictureBytes.width, pictureBytes.height)) {
    CV_Assert(wall.type() == CV_32FC4);
    if (!wallFits_) {
        wallColumns_.emplace(wall.cols, pictureBytes.width);
        wallRows_.emplace(wall.rows, pictureBytes.height);
    }
}

void KeyRefinements::Decontamination::row(int r, cv::Vec4f* o) const {
    columns(r, o, 0, cols_);
}

void KeyRefinements::Decontamination::columns(int r, cv::Vec4f* o, int begin, int end) const {
    const auto* p = bytes_ == nullptr ? picture_.ptr<cv::Vec4f>(r) : nullptr;
    const std::uint8_t* in = bytes_ != nullptr ? bytes_->row(r) : nullptr;
    const float* const toLinear = linearFromBytes();
    const float* const toAlpha = alphaFromBytes();
    // The picture's pixel: from the bytes, the value `linearFromImage` would have stored.
    auto pixelAt = [&](int c) -> cv::Vec4f {
        if (p != nullptr)
            return p[c];
        const std::uint8_t* b = in + 4 * static_cast<std::ptrdiff_t>(c);
        return {toLinear[b[0]], toLinear[b[1]], toLinear[b[2]], toAlpha[b[3]]};
    };
    const float* kp = raw_.ptr<float>(r);
    const float* mp = matte_.ptr<float>(r);
    const auto* wallRow = wallFits_ ? wall_.ptr<cv::Vec4f>(r) : nullptr;
    const auto ri = static_cast<std::size_t>(r);
    const auto* w0 = wallFits_ ? nullptr : wall_.ptr<cv::Vec4f>(wallRows_->first[ri]);
    const auto* w1 = wallFits_ ? nullptr : wall_.ptr<cv::Vec4f>(wallRows_->second[ri]);
    const float b0 = wallFits_ ? 0.0f : wallRows_->firstWeight[ri];
    const float b1 = wallFits_ ? 0.0f : wallRows_->secondWeight[ri];
    auto wallAt = [&](int c) -> cv::Vec4f {
        if (wallFits_)
            return wallRow[c];
        const auto ci = static_cast<std::size_t>(c);
        const int x0 = wallColumns_->first[ci], x1 = wallColumns_->second[ci];
        const float a0 = wallColumns_->firstWeight[ci], a1 = wallColumns_->secondWeight[ci];
        cv::Vec4f v;
        for (int ch = 0; ch < 4; ++ch) {
            const float h0 = w0[x0][ch] * a0 + w0[x1][ch] * a1;
            const float h1 = w1[x0][ch] * a0 + w1[x1][ch] * a1;
            v[ch] = h0 * b0 + h1 * b1;
        }
        return v;
    };
    int c = begin;
#if CV_SIMD128
    if (wallFits_) {
        // Each pixel is worked out on its own, so where the vectors start makes no difference.
        c += decontaminatedRow(p == nullptr ? nullptr : p + c,
                               in == nullptr ? nullptr : in + 4 * static_cast<std::ptrdiff_t>(c),
                               toLinear, wallRow + c, kp + c, mp + c, end - c, o + c);
    }
#endif
    for (; c < end; ++c) {
        const float a = std::clamp(mp[c], 0.0f, 1.0f);
        if (!(a > 0.0f)) {
            o[c] = cv::Vec4f(0, 0, 0, 0);  // fully wall: nothing of the colour is kept
            continue;
        }
        const float mixed = std::clamp(kp[c], 0.0f, 1.0f);
        const cv::Vec4f pc = pixelAt(c);
#if CV_SIMD128
        // The three colour channels side by side: the same clamps (NaN kept, as
        // std::clamp keeps it), products and quotient as below.
        if (mixed >= 1.0f || !(mixed > 0.05f)) {
            cv::v_float32x4 colour = cv::v_load(pc.val);
            if (mixed >= 1.0f)
                colour = clampUnit(colour);
            storePremultiplied(colour, a, o[c].val);
            continue;
        }
        if (wallFits_) {
            const cv::v_float32x4 wallShare = cv::v_setall_f32(1.0f - mixed);
            const cv::v_float32x4 scale = cv::v_setall_f32(1.0f / mixed);
            const cv::v_float32x4 taken =
                cv::v_load(pc.val) - wallShare * cv::v_load(wallRow[c].val);
            storePremultiplied(clampUnit(taken * scale), a, o[c].val);
            continue;
        }
#endif
        cv::Vec4f colour = pc;
        if (mixed >= 1.0f) {
            // No share of the wall to take out: the picture's own colour, clamped.
            for (int ch = 0; ch < 3; ++ch)
                colour[ch] = std::clamp(colour[ch], 0.0f, 1.0f);
        } else if (mixed > 0.05f) {
            const cv::Vec4f wp = wallAt(c);
            const float wallShare = 1.0f - mixed, scale = 1.0f / mixed;
            for (int ch = 0; ch < 3; ++ch) {
                colour[ch] = std::clamp((pc[ch] - wallShare * wp[ch]) * scale, 0.0f, 1.0f);
            }
        }
        o[c] = cv::Vec4f(colour[0] * a, colour[1] * a, colour[2] * a, a);
    }
}

void KeyRefinements::decontaminate(const cv::Mat& picture, const cv::Mat& wall, const cv::Mat& raw,
                                   const cv::Mat& matte, cv::Mat& out) {
    CV_Assert(out.size() == picture.size() && out.type() == CV_32FC4);
    const Decontamination decontamination(picture, wall, raw, matte);
    cv::parallel_for_(cv::Range(0, picture.rows), [&](const cv::Range& rows) {
        for (int r = rows.start; r < rows.end; ++r)
            decontamination.row(r, out.ptr<cv::Vec4f>(r));
    });
}

void KeyRefinements::decontaminate(const cv::Mat& picture, const cv::Mat& wall, const cv::Mat& raw,
                                   const cv::Mat& matte, platform::Image& out) {
    encodeAll(Decontamination(picture, wall, raw, matte), picture.size(), out);
}

void KeyRefinements::decontaminate(const platform::Image& pictureBytes, const cv::Mat& wall,
                                   const cv::Mat& raw, const cv::Mat& matte, platform::Image& out) {
    encodeAll(Decontamination(pictureBytes, wall, raw, matte),
              cv::Size(pictureBytes.width, pictureBytes.height), out);
}

void KeyRefinements::encodeAll(const Decontamination& decontamination, cv::Size size,
                               platform::Image& out) {
    if (out.empty() || out.width != size.width || out.height != size.height ||
        out.stride != 4 * size.width) {
        out = platform::Image::make(size.width, size.height);
    }
    cv::parallel_for_(cv::Range(0, size.height), [&](const cv::Range& rows) {
        for (int r = rows.start; r < rows.end; ++r)
            decontamination.encodeRow(r, out);
    });
}

void KeyRefinements::Decontamination::encodeRow(int r, platform::Image& out) const {
    // Only the columns between the outermost ones the matte keeps are worked out: the wall
    // either side of the signer is transparent black, as the pixel loops would make it.
    const float* mp = matte_.ptr<float>(r);
    int begin = 0, end = cols_;
#if CV_SIMD128
    // Four columns at a time while none of them is kept, then one at a time.
    auto anyKept = [mp](int c) {
        return cv::v_check_any(cv::v_load(mp + c) > cv::v_setzero_f32());
    };
    while (begin + 4 <= end && !anyKept(begin))
        begin += 4;
    while (end - 4 >= begin && !anyKept(end - 4))
        end -= 4;
#endif
    while (begin < end && !(mp[begin] > 0.0f))
        ++begin;
    while (end > begin && !(mp[end - 1] > 0.0f))
        --end;
    std::uint8_t* bytes = out.row(r);
    std::memset(bytes, 0, 4 * static_cast<std::size_t>(begin));
    std::memset(bytes + 4 * static_cast<std::ptrdiff_t>(end), 0,
                4 * static_cast<std::size_t>(cols_ - end));
    if (begin == end)
        return;
    // The row goes to 8 bits while it is still in the cache: the float picture is never made.
    cv::Mat pixels = scratchBuffers().take(cv::Size(cols_, 1), CV_32FC4);
    auto* kept = pixels.ptr<cv::Vec4f>();
    columns(r, kept, begin, end);
    encodeLinearRow(kept + begin, end - begin, true,
                    bytes + 4 * static_cast<std::ptrdiff_t>(begin));
}

}  // namespace korvala::keying
