#include "ChangeDilation.hpp"

#include <algorithm>
#include <cstring>

#include "WideRows.hpp"
#include "korvala/keying/KeyingImage.hpp"

namespace korvala::keying::detail {
namespace {

/// Along a row `p` padded by three columns either side: the maxima over the 5 and the 7
/// columns centred on each of its `n` own (built twice, WideRows.hpp).
KORVALA_ROW_BODY rowMaximaBody(const float* __restrict p, float* __restrict five,
                               float* __restrict seven, int n) {
    for (int i = 0; i < n; ++i) {
        const float inner = std::max(
            std::max(std::max(p[i + 1], p[i + 2]), std::max(p[i + 3], p[i + 4])), p[i + 5]);
        five[i] = inner;
        seven[i] = std::max(inner, std::max(p[i], p[i + 6]));
    }
}
KORVALA_WIDE_ROWS(rowMaxima,
                  (const float* __restrict p, float* __restrict five, float* __restrict seven,
                   int n),
                  (p, five, seven, n))

/// The maximum of seven rows (built twice, WideRows.hpp).
KORVALA_ROW_BODY greatestOfBody(const float* __restrict a, const float* __restrict b,
                                const float* __restrict c, const float* __restrict d,
                                const float* __restrict e, const float* __restrict f,
                                const float* __restrict g, float* __restrict out, int n) {
    for (int i = 0; i < n; ++i) {
        out[i] = std::max(std::max(std::max(a[i], b[i]), std::max(c[i], d[i])),
                          std::max(std::max(e[i], f[i]), g[i]));
    }
}
KORVALA_WIDE_ROWS(greatestOf,
                  (const float* __restrict a, const float* __restrict b, const float* __restrict c,
                   const float* __restrict d, const float* __restrict e, const float* __restrict f,
                   const float* __restrict g, float* __restrict out, int n),
                  (a, b, c, d, e, f, g, out, n))

}  // namespace

void dilateChangeByDisc(const cv::Mat& change, cv::Mat& out, const cv::Rect& area) {
    CV_Assert(change.type() == CV_32FC1 && out.type() == CV_32FC1 && out.size() == change.size() &&
              (area & cv::Rect(cv::Point(), change.size())) == area);
    if (area.empty())
        return;
    const int W = change.cols, H = change.rows;
    const int x0 = area.x, n = area.width;
    const auto length = static_cast<std::size_t>(n);
    // Per row read: the row from three columns before the area to three after, +0 beyond the
    // picture (no maximum of values not below +0 changes for it), then its maxima over the 5
    // and the 7 columns centred on each of the area's, kept in rings for the last rows read.
    constexpr std::size_t ring = 8;
    cv::Mat room =
        scratchBuffers().take(cv::Size(static_cast<int>((2 * ring + 1) * length + 6), 1), CV_32FC1);
    float* const fives = room.ptr<float>();
    float* const sevens = fives + ring * length;
    float* const padded = sevens + ring * length;  // n + 6
    auto slot = [&](float* plane, int j) {
        return plane + static_cast<std::size_t>(j) % ring * length;
    };
    auto read = [&](int j) {
        const float* in = change.ptr<float>(j);
        const int from = x0 - 3, to = x0 + n + 3;
        const int inFrom = std::max(0, from), inTo = std::min(W, to);
        std::fill(padded, padded + (inFrom - from), 0.0f);
        std::memcpy(padded + (inFrom - from), in + inFrom,
                    sizeof(float) * static_cast<std::size_t>(inTo - inFrom));
        std::fill(padded + (inTo - from), padded + (to - from), 0.0f);
        rowMaxima(padded, slot(fives, j), slot(sevens, j), n);
    };
    int next = std::max(0, area.y - 2);
    for (int y = area.y; y < area.y + area.height; ++y) {
        for (; next <= std::min(H - 1, y + 2); ++next)
            read(next);
        // A row beyond the picture counts for nothing: the middle row stands in for it.
        const float* middle = slot(sevens, y);
        auto at = [&](int d, const float* of) { return y + d >= 0 && y + d < H ? of : middle; };
        greatestOf(at(-1, slot(sevens, y - 1)), middle, at(1, slot(sevens, y + 1)),
                   at(-2, slot(fives, y - 2)), at(2, slot(fives, y + 2)),
                   at(-3, change.ptr<float>(std::max(0, y - 3)) + x0),
                   at(3, change.ptr<float>(std::min(H - 1, y + 3)) + x0), out.ptr<float>(y) + x0,
                   n);
    }
}

}  // namespace korvala::keying::detail
