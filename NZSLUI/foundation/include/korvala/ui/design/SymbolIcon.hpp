#pragma once
// The design names its icons by system-symbol names ("magnifyingglass", "info.circle"). Each
// maps to a freedesktop theme icon (the Adwaita theme, which scripts/setup installs, stands
// behind the desktop's own theme); a symbol the themes lack, or one without a theme name, is
// drawn by us, so that no icon is ever empty. The theme's symbolic icons are one-colour
// silhouettes drawn for a light ground; each is tinted to the colour asked, so that it reads on
// a dark ground as well.
#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QSize>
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

/// The icon of a symbol in `colour`: the theme's silhouette tinted to it when the theme has the
/// symbol, otherwise drawn in it. No colour: the primary text colour of the application
/// palette's scheme as it is now (an icon that must follow later changes is set again when its
/// widget's palette changes: see `followsPalette`). Main thread only.
QIcon symbolIcon(std::string_view symbol, const QColor& colour = QColor());

/// The icon of a symbol on a control drawn with `palette`: in its button-text colour, and in
/// `disabledInk` of it while the control is disabled (the style's own dimming keeps a dark
/// silhouette dark). Main thread only.
QIcon controlSymbolIcon(std::string_view symbol, const QPalette& palette);

/// `icon` at `size` (logical pixels, at `ratio` device pixels each) in one colour: every pixel
/// keeps its coverage and takes `colour`. For a symbol drawn on a ground of its own, such as a
/// selection, in that ground's text colour.
QPixmap recolouredPixmap(const QIcon& icon, const QSize& size, qreal ratio, const QColor& colour);

/// The drawn icon alone (what stands in when the theme lacks the symbol), in the same colour
/// as `symbolIcon` gives.
QIcon drawnSymbolIcon(std::string_view symbol, const QColor& colour = QColor());

}  // namespace korvala::ui
