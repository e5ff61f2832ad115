#pragma once
// Reads what a grabbed picture shows, so that a test of a painted view can check that its texts
// and pictures were drawn where they belong, not only that a file was saved.
#include <QColor>
#include <QHash>
#include <QImage>
#include <QRect>
#include <cstdlib>
#include <vector>

namespace korvala::testing {

/// The colour most pixels of `rect` have: the ground a row or a view is painted on.
inline QColor groundOf(const QImage& image, const QRect& rect) {
    QHash<QRgb, int> counts;
    const QRect inside = rect.intersected(image.rect());
    QRgb best = 0;
    int most = 0;
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            if (const int n = ++counts[pixel]; n > most) {
                most = n;
                best = pixel;
            }
        }
    return QColor(best);
}

/// Whether two colours differ by more than `tolerance` in some channel.
inline bool standsApart(QRgb pixel, const QColor& other, int tolerance) {
    return std::abs(qRed(pixel) - other.red()) > tolerance ||
           std::abs(qGreen(pixel) - other.green()) > tolerance ||
           std::abs(qBlue(pixel) - other.blue()) > tolerance;
}

/// How many pixels of `rect` satisfy `test`.
template <typename Test>
int countPixels(const QImage& image, const QRect& rect, Test test) {
    const QRect inside = rect.intersected(image.rect());
    int count = 0;
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            count += test(image.pixel(x, y)) ? 1 : 0;
    return count;
}

/// How many pixels of `rect` stand apart from `ground`: how much was painted there.
inline int inkIn(const QImage& image, const QRect& rect, const QColor& ground, int tolerance = 24) {
    return countPixels(image, rect,
                       [&](QRgb pixel) { return standsApart(pixel, ground, tolerance); });
}

/// The mean lightness (0–255) of the pixels of `rect` that stand apart from `ground`, or -1
/// when none do.
inline int inkLightnessIn(const QImage& image, const QRect& rect, const QColor& ground,
                          int tolerance = 24) {
    long total = 0;
    const int inked = countPixels(image, rect, [&](QRgb pixel) {
        if (!standsApart(pixel, ground, tolerance))
            return false;
        total += QColor(pixel).lightness();
        return true;
    });
    return inked ? int(total / inked) : -1;
}

/// How many pixels of `rect` lie within `tolerance` of `colour` in every channel.
inline int pixelsNear(const QImage& image, const QRect& rect, const QColor& colour,
                      int tolerance = 16) {
    return countPixels(image, rect,
                       [&](QRgb pixel) { return !standsApart(pixel, colour, tolerance); });
}

/// The rectangles of what is painted in `rect`, left to right: the columns holding a pixel
/// `isInk` takes, grouped where `gap` or more columns holding none part them (a symbol, then
/// the words beside it).
template <typename IsInk>
std::vector<QRect> inkClusters(const QImage& image, const QRect& rect, IsInk isInk, int gap = 3) {
    std::vector<QRect> clusters;
    QRect ink;
    int empty = 0;
    const QRect inside = rect.intersected(image.rect());
    for (int x = inside.left(); x <= inside.right(); ++x) {
        QRect column;
        for (int y = inside.top(); y <= inside.bottom(); ++y)
            if (isInk(image.pixel(x, y)))
                column |= QRect(x, y, 1, 1);
        if (column.isNull()) {
            if (++empty >= gap && !ink.isNull()) {
                clusters.push_back(ink);
                ink = QRect();
            }
            continue;
        }
        empty = 0;
        ink |= column;
    }
    if (!ink.isNull())
        clusters.push_back(ink);
    return clusters;
}

}  // namespace korvala::testing
