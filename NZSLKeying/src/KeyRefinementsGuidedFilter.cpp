#include "korvala/keying/KeyRefinements.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/core/utility.hpp>

#include "WallSpan.hpp"
#include "WideRows.hpp"
#include "korvala/keying/KeyingImage.hpp"

namespace korvala::keying {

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

}  // namespace korvala::keying
