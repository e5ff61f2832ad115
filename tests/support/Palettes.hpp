#pragma once
// A dark desktop palette for widget tests: what a learner's dark theme hands the widgets, with
// every role a list or a hint reads (a real dark theme sets them all); and a reader of the
// colour an icon is drawn in.
#include <QColor>
#include <QIcon>
#include <QImage>
#include <QPalette>
#include <algorithm>
#include <utility>
#include <vector>

namespace korvala::testing {

inline QPalette darkPalette() {
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(30, 30, 30));
    palette.setColor(QPalette::Base, QColor(22, 22, 22));
    palette.setColor(QPalette::AlternateBase, QColor(38, 38, 38));
    palette.setColor(QPalette::PlaceholderText, QColor(150, 150, 150));
    palette.setColor(QPalette::Link, QColor(110, 180, 255));
    palette.setColor(QPalette::WindowText, Qt::white);
    palette.setColor(QPalette::Text, Qt::white);
    palette.setColor(QPalette::Button, QColor(50, 50, 50));
    palette.setColor(QPalette::ButtonText, Qt::white);
    palette.setColor(QPalette::Highlight, QColor(92, 170, 255));
    palette.setColor(QPalette::HighlightedText, Qt::black);
    return palette;
}

/// Every pixel of `icon` at `side` pixels that it clearly covers, unpremultiplied.
inline std::vector<QColor> inkedPixels(const QIcon& icon, int side) {
    const QImage image = icon.pixmap(side, side).toImage().convertToFormat(QImage::Format_ARGB32);
    std::vector<QColor> inked;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (const QColor c = image.pixelColor(x, y); c.alpha() >= 96)
                inked.push_back(c);
    return inked;
}

/// The lightness (0–255) of the lightest and darkest ink of `icon`; {-1, -1} when it has none.
inline std::pair<int, int> inkLightness(const QIcon& icon, int side = 24) {
    const auto inked = inkedPixels(icon, side);
    if (inked.empty())
        return {-1, -1};
    int lightest = 0;
    int darkest = 255;
    for (const QColor& c : inked) {
        lightest = std::max(lightest, c.lightness());
        darkest = std::min(darkest, c.lightness());
    }
    return {lightest, darkest};
}

}  // namespace korvala::testing
