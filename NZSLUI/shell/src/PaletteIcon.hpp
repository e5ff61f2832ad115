#pragma once
// The icon of a symbol for a widget's palette: drawn in the palette's own ink for `ink`, so
// that it reads on a light ground and on a dark one alike.
#include <QIcon>
#include <QPalette>
#include <string_view>

#include "korvala/ui/design/SymbolIcon.hpp"

namespace korvala::ui {

inline QIcon paletteIcon(std::string_view symbol, const QPalette& palette,
                         QPalette::ColorRole ink = QPalette::ButtonText) {
    return symbolIcon(symbol, palette.color(ink));
}

}  // namespace korvala::ui
