#include "korvala/ui/design/Appearance.hpp"

#include <QGuiApplication>
#include <algorithm>

namespace korvala::ui {

ColourScheme colourScheme(const QPalette& palette) {
    return palette.color(QPalette::Window).lightness() < 128 ? ColourScheme::dark
                                                             : ColourScheme::light;
}

double textScale(const QFont& desktopFont) {
    const double size = desktopFont.pointSizeF();
    if (size <= 0)
        return 1.0;
    return std::clamp(size / referencePointSize, 0.75, 3.0);
}

double textScale() {
    return textScale(QGuiApplication::font());
}

void InterfacePreferences::setReducesMotion(bool reduces) {
    if (reduces == reducesMotion())
        return;
    defaults_->set(reducesMotionKey, reduces);
    emit reducesMotionChanged(reduces);
}

}  // namespace korvala::ui
