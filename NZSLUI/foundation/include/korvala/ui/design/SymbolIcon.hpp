#pragma once
// The design names its icons by system-symbol names ("magnifyingglass", "info.circle"). Each
// maps to a freedesktop theme icon (the Adwaita theme, which scripts/setup installs, stands
// behind the desktop's own theme); a symbol the themes lack, or one without a theme name, is
// drawn by us, so that no icon is ever empty.
#include <QColor>
#include <QIcon>
#include <QString>
#include <span>
#include <string_view>

namespace korvala::ui {

struct SymbolIconName {
    std::string_view symbol;     ///< the design's name
    std::string_view themeName;  ///< the freedesktop icon; empty: always drawn
};

/// Every symbol the interface uses, with its theme icon.
std::span<const SymbolIconName> symbolIconNames();

/// The theme icon name of a symbol; empty when it has none (or is unknown).
QString themeIconName(std::string_view symbol);

/// The icon of a symbol: the theme's when it has one, otherwise drawn in `colour`.
QIcon symbolIcon(std::string_view symbol, const QColor& colour = QColor(0, 0, 0, 217));

/// The drawn icon alone (what stands in when the theme lacks the symbol).
QIcon drawnSymbolIcon(std::string_view symbol, const QColor& colour = QColor(0, 0, 0, 217));

}  // namespace korvala::ui
