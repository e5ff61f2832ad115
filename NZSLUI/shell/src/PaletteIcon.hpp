#pragma once
// The icon of a symbol for a widget's palette. The theme's symbolic icons are drawn dark
// whatever the palette, so on a dark palette the symbol's shape is filled with the palette's
// own ink.
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <string_view>

#include "korvala/ui/design/Appearance.hpp"
#include "korvala/ui/design/SymbolIcon.hpp"

namespace korvala::ui {

inline QIcon paletteIcon(std::string_view symbol, const QPalette& palette,
                         QPalette::ColorRole ink = QPalette::ButtonText) {
    const QColor colour = palette.color(ink);
    const QIcon icon = symbolIcon(symbol, colour);
    if (colourScheme(palette) != ColourScheme::dark)
        return icon;
    QIcon inked;
    for (const int side : {16, 22, 24, 32, 48}) {
        QPixmap pixmap = icon.pixmap(side);
        QPainter painter(&pixmap);
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(pixmap.rect(), colour);
        painter.end();
        inked.addPixmap(pixmap);
    }
    return inked;
}

}  // namespace korvala::ui
