#pragma once
// The contrast a reader sees in a picture of a text: its most frequent colour (the ground)
// against the colour that stands furthest from it (the core of the glyphs).
#include <QColor>
#include <QHash>
#include <QImage>
#include <QRect>
#include <algorithm>

#include "korvala/ui/design/Contrast.hpp"

namespace korvala::testing {

/// The colour most pixels of `rect` in `image` have (the whole image without one), opaque.
inline QRgb mostFrequentColour(const QImage& image, QRect rect = {}) {
    if (rect.isNull())
        rect = image.rect();
    QHash<QRgb, int> counts;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            ++counts[image.pixel(x, y) | 0xff000000u];
    QRgb ground = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            ground = it.key();
        }
    return ground;
}

inline double paintedContrast(const QImage& image) {
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ++counts[image.pixel(x, y) | 0xff000000u];
    const QRgb ground = mostFrequentColour(image);
    double best = 1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        best = std::max(best, ui::contrastRatio(QColor(it.key()), QColor(ground)));
    return best;
}

}  // namespace korvala::testing
