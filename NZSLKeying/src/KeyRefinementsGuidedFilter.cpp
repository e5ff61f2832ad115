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

constexpr float kEpsilon = 0.0004f;

/// The guided filter's sizes, and how its output rows are shared out in bands. Bands are fixed
/// by the picture's height alone, so the rounding of the running sums, and with it the result,
/// does not depend on how the threads share the work. They come in fours of about 120 rows, so
/// that four threads finish together.
struct GuidedLayout {
    GuidedLayout(cv::Size size, double smoothing)
        : W(size.width),
          H(size.height),
          reach(std::max(0, roundHalfAway(std::max(smoothing, 2.0)))),
          count(2 * reach + 1),
          bands(std::min(H, 4 * std::max(1, roundHalfAway(H / 480.0)))),
          scale(1.0f / static_cast<float>(count * count)) {}

    cv::Range band(int index) const {
        return cv::Range(static_cast<int>(static_cast<long>(index) * H / bands),
                         static_cast<int>(static_cast<long>(index + 1) * H / bands));
    }

    const int W, H, reach, count, bands;
    const float scale;
};

/// The columns of a band that are worked out: the moments and coefficients (`moments`), and the
/// refined values (`refined`).
struct BandColumns {
    cv::Range moments, refined;
};

/// Where the matte is wall (+0) across a whole window, the sums of p and i·p are +0, and so are
/// a and b (i ≥ 0, and variance + epsilon > 0 for i ≤ 2) and the refined value. Only the columns
/// within two windows' reach of the matte's other pixels in the rows a band reads are worked
/// out: the moments and coefficients within one, the refined values within two; the rest of
/// each row is +0, as the whole computation would make it. Every band's columns are found
/// first, so that where the result may be other than +0 is known before its first row.
/// A guide still to be made is made in range, and is not read here.
std::vector<BandColumns> bandColumns(const cv::Mat& guideLuma, const cv::Mat& matte,
                                     const GuidedLayout& layout, bool guideMadeLater) {
    const int W = layout.W, H = layout.H, reach = layout.reach;
    std::vector<BandColumns> columns(static_cast<std::size_t>(layout.bands));
    cv::parallel_for_(cv::Range(0, layout.bands), [&](const cv::Range& bandIndices) {
        for (int bandIndex = bandIndices.start; bandIndex < bandIndices.end; ++bandIndex) {
            const cv::Range band = layout.band(bandIndex);
            const int jStart = std::max(0, band.start - 2 * reach);
            const int jEnd = std::min(H, band.end + 2 * reach);
            cv::Range moments(0, W), refined(0, W);
            if (guideMadeLater || guideInRange(guideLuma, jStart, jEnd)) {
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
    return columns;
}

/// Each row's guide over the columns a band that reads the row reads it (the products a
/// window's reach beyond the moments' columns, which hold the refined ones), made in parallel.
void makeGuideWhereRead(const std::vector<BandColumns>& columns, const GuidedLayout& layout,
                        const KeyRefinements::GuideRow& makeGuide) {
    const int W = layout.W, H = layout.H, reach = layout.reach;
    std::vector<cv::Range> read(static_cast<std::size_t>(H), cv::Range(W, 0));
    for (int bandIndex = 0; bandIndex < layout.bands; ++bandIndex) {
        const BandColumns& band = columns[static_cast<std::size_t>(bandIndex)];
        if (band.moments.empty())
            continue;
        const cv::Range rows = layout.band(bandIndex);
        const int begin = std::max(0, band.moments.start - reach);
        const int end = std::min(W, band.moments.end + reach);
        for (int y = std::max(0, rows.start - 2 * reach); y < std::min(H, rows.end + 2 * reach);
             ++y) {
            cv::Range& span = read[static_cast<std::size_t>(y)];
            span = cv::Range(std::min(span.start, begin), std::max(span.end, end));
        }
    }
    cv::parallel_for_(cv::Range(0, H), [&](const cv::Range& rows) {
        for (int y = rows.start; y < rows.end; ++y) {
            const cv::Range& span = read[static_cast<std::size_t>(y)];
            if (span.start < span.end)
                makeGuide(y, span.start, span.end);
        }
    });
}

/// The rectangle outside which every band's refined values are +0.
cv::Rect reachOf(const std::vector<BandColumns>& columns, const GuidedLayout& layout) {
    int left = layout.W, right = 0, top = layout.H, bottom = 0;
    for (int bandIndex = 0; bandIndex < layout.bands; ++bandIndex) {
        const BandColumns& band = columns[static_cast<std::size_t>(bandIndex)];
        if (band.moments.empty())
            continue;
        const cv::Range rows = layout.band(bandIndex);
        left = std::min(left, band.refined.start);
        right = std::max(right, band.refined.end);
        top = std::min(top, rows.start);
        bottom = std::max(bottom, rows.end);
    }
    return left < right && top < bottom ? cv::Rect(left, top, right - left, bottom - top)
                                        : cv::Rect();
}

/// One band of output rows, streamed down the picture: row sums of the four moments (i, p, i²,
/// i·p) and then of the coefficients (a, b) are kept in rings of rows, and the column sums run
/// down the band, so the two box means never leave the cache. A band recomputes the rows just
/// above and below it.
class GuidedBand {
  public:
    GuidedBand(const cv::Mat& guideLuma, const cv::Mat& matte, cv::Mat& out,
               const GuidedLayout& layout, const BandColumns& columns, cv::Range rows,
               const std::function<void(int)>& rowDone)
        : guideLuma_(guideLuma),
          matte_(matte),
          out_(out),
          layout_(layout),
          moments_(columns.moments),
          refined_(columns.refined),
          rows_(rows),
          rowDone_(rowDone),
          width_(static_cast<std::size_t>(layout.W)),
          ringRows_(static_cast<std::size_t>(layout.count) + 1) {}

    void run() {
        const int reach = layout_.reach, H = layout_.H;
        if (moments_.empty()) {
            for (int y = rows_.start; y < rows_.end; ++y) {
                std::fill_n(out_.ptr<float>(y), layout_.W, 0.0f);
                if (rowDone_)
                    rowDone_(y);
            }
            return;
        }
        takeRoom();
        const int kStart = std::max(0, rows_.start - reach), kEnd = std::min(H, rows_.end + reach);
        jNext_ = std::max(0, kStart - reach);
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
            coefficientsOf(k);
            const int y = k - reach;
            if (y >= rows_.start)
                emit(y);
        }
        for (int y = std::max(rows_.start, kEnd - reach); y < rows_.end; ++y)
            emit(y);
    }

  private:
    /// The band's working rows in one buffer of the stages' pool, written over: every row of
    /// the rings, and the padded row, is written before it is read. Only the values and the
    /// running sums start at +0: a and b outside the moments' columns are read by the
    /// coefficients' sums.
    void takeRoom() {
        const std::size_t width = width_;
        const std::size_t ringFloats = ringRows_ * 6 * width;
        const std::size_t paddedFloats = width + 2 * static_cast<std::size_t>(layout_.reach);
        const std::size_t zeroedFloats = 10 * width;
        room_ = scratchBuffers().take(
            cv::Size(static_cast<int>(ringFloats + paddedFloats + zeroedFloats), 1), CV_32FC1);
        momentRing_ = room_.ptr<float>();
        coefficients_ = momentRing_ + ringRows_ * 4 * width;
        paddedRow_ = momentRing_ + ringFloats;
        values_ = paddedRow_ + paddedFloats;
        momentSums_ = values_ + 4 * width;
        coefficientSums_ = momentSums_ + 4 * width;
        std::fill_n(values_, zeroedFloats, 0.0f);
    }

    float* momentRow(int j, int m) const {
        return momentRing_ + ((static_cast<std::size_t>(j) % ringRows_) * 4 + m) * width_;
    }
    float* coefficientRow(int k, int m) const {
        return coefficients_ + ((static_cast<std::size_t>(k) % ringRows_) * 2 + m) * width_;
    }
    int clampRow(int r) const { return std::min(std::max(r, 0), layout_.H - 1); }

    void addMoments(int j, bool add) {
        const int m0 = moments_.start, mw = moments_.size();
        for (int m = 0; m < 4; ++m)
            accumulateRow(momentSums_ + m * width_ + m0, momentRow(j, m) + m0, mw, add);
    }
    void addCoefficients(int k, bool add) {
        const int o0 = refined_.start, ow = refined_.size();
        for (int m = 0; m < 2; ++m)
            accumulateRow(coefficientSums_ + m * width_ + o0, coefficientRow(k, m) + o0, ow, add);
    }

    /// The moments' row sums of every source row up to `upTo` not yet made. The products are
    /// needed a window's reach beyond the moments' columns.
    void produceMoments(int upTo) {
        const int W = layout_.W, reach = layout_.reach;
        const int p0 = std::max(0, moments_.start - reach);
        const int p1 = std::min(W, moments_.end + reach);
        for (; jNext_ <= upTo; ++jNext_) {
            const float* i = guideLuma_.ptr<float>(jNext_);
            const float* p = matte_.ptr<float>(jNext_);
            float* ii = values_ + 2 * width_;
            float* ip = values_ + 3 * width_;
            momentProducts(i + p0, p + p0, ii + p0, ip + p0, p1 - p0);
            const float* rows[] = {i, p, ii, ip};
            for (int m = 0; m < 4; ++m) {
                rowWindowSums(rows[m], W, reach, moments_.start, moments_.end, paddedRow_,
                              momentRow(jNext_, m) + moments_.start);
            }
        }
    }

    /// Row k's coefficients from the moments' window sums, and their own row sums.
    void coefficientsOf(int k) {
        const int m0 = moments_.start, o0 = refined_.start;
        float* a = values_;
        float* b = values_ + width_;
        rowCoefficients(momentSums_ + m0, width_, layout_.scale, kEpsilon, a + m0, b + m0,
                        moments_.size());
        rowWindowSums(a, layout_.W, layout_.reach, o0, refined_.end, paddedRow_,
                      coefficientRow(k, 0) + o0);
        rowWindowSums(b, layout_.W, layout_.reach, o0, refined_.end, paddedRow_,
                      coefficientRow(k, 1) + o0);
    }

    /// Output row y, from the coefficients' window sums moved down to it.
    void emit(int y) {
        const int reach = layout_.reach, o0 = refined_.start;
        if (!emitting_) {
            for (int d = -reach; d <= reach; ++d)
                addCoefficients(clampRow(y + d), true);
            emitting_ = true;
        } else {
            addCoefficients(clampRow(y - 1 - reach), false);
            addCoefficients(clampRow(y + reach), true);
        }
        const float* a = coefficientSums_;
        const float* b = coefficientSums_ + width_;
        const float* i = guideLuma_.ptr<float>(y);
        float* o = out_.ptr<float>(y);
        std::fill_n(o, o0, 0.0f);
        refinedRow(a + o0, b + o0, i + o0, layout_.scale, o + o0, refined_.size());
        std::fill(o + refined_.end, o + layout_.W, 0.0f);
        if (rowDone_)
            rowDone_(y);
    }

    const cv::Mat& guideLuma_;
    const cv::Mat& matte_;
    cv::Mat& out_;
    const GuidedLayout& layout_;
    const cv::Range moments_, refined_, rows_;
    const std::function<void(int)>& rowDone_;
    const std::size_t width_, ringRows_;
    cv::Mat room_;
    float* momentRing_ = nullptr;
    float* coefficients_ = nullptr;
    float* paddedRow_ = nullptr;
    float* values_ = nullptr;
    float* momentSums_ = nullptr;
    float* coefficientSums_ = nullptr;
    int jNext_ = 0;
    bool emitting_ = false;
};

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
    guidedFilterOfLuma(guideLuma, matte, smoothing, out, rowDone, beforeRows, {});
}

void KeyRefinements::guidedFilterOfLuma(const cv::Mat& guideLuma, const cv::Mat& matte,
                                        double smoothing, cv::Mat& out,
                                        const std::function<void(int)>& rowDone,
                                        const std::function<void(const cv::Rect&)>& beforeRows,
                                        const GuideRow& makeGuide) {
    CV_Assert(guideLuma.type() == CV_32FC1 && matte.type() == CV_32FC1 &&
              guideLuma.size() == matte.size());
    out.create(matte.size(), CV_32FC1);
    const GuidedLayout layout(matte.size(), smoothing);
    const std::vector<BandColumns> columns =
        bandColumns(guideLuma, matte, layout, static_cast<bool>(makeGuide));
    if (makeGuide)
        makeGuideWhereRead(columns, layout, makeGuide);
    if (beforeRows)
        beforeRows(reachOf(columns, layout));
    cv::parallel_for_(
        cv::Range(0, layout.bands),
        [&](const cv::Range& bandIndices) {
            for (int bandIndex = bandIndices.start; bandIndex < bandIndices.end; ++bandIndex) {
                GuidedBand(guideLuma, matte, out, layout,
                           columns[static_cast<std::size_t>(bandIndex)], layout.band(bandIndex),
                           rowDone)
                    .run();
            }
        },
        layout.bands);
}

}  // namespace korvala::keying
