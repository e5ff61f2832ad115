#include "korvala/ui/design/Design.hpp"

#include <QFontDatabase>

namespace korvala::ui {

double pointSize(TextStyle style) noexcept {
    switch (style) {
        case TextStyle::largeTitle:
            return 26;
        case TextStyle::title:
            return 22;
        case TextStyle::title2:
            return 17;
        case TextStyle::title3:
            return 15;
        case TextStyle::headline:
            return 13;
        case TextStyle::body:
            return 13;
        case TextStyle::callout:
            return 12;
        case TextStyle::subheadline:
            return 11;
        case TextStyle::footnote:
            return 10;
        case TextStyle::caption:
            return 10;
        case TextStyle::caption2:
            return 10;
    }
    return 13;
}

QFont systemFont(TextStyle style, bool serif, double scale) {
    QFont font(serif ? QStringLiteral("DejaVu Serif") : QStringLiteral("DejaVu Sans"));
    font.setStyleHint(serif ? QFont::Serif : QFont::SansSerif);
    font.setPointSizeF(pointSize(style) * (scale > 0 ? scale : 1.0));
    if (style == TextStyle::headline)
        font.setWeight(QFont::DemiBold);
    return font;
}

QColor primaryTextColour(ColourScheme scheme) {
    return scheme == ColourScheme::dark ? QColor(255, 255, 255, 217) : QColor(0, 0, 0, 217);
}

QColor secondaryTextColour(ColourScheme scheme) {
    return scheme == ColourScheme::dark ? QColor(255, 255, 255, 140) : QColor(0, 0, 0, 128);
}

QColor tertiaryTextColour(ColourScheme scheme) {
    return scheme == ColourScheme::dark ? QColor(255, 255, 255, 64) : QColor(0, 0, 0, 66);
}

QColor accentTextColour(ColourScheme scheme) {
    return scheme == ColourScheme::dark ? Design::accentPale() : Design::accentDeep();
}

const QColor& Design::paper() {
    static const QColor colour = QColor::fromRgbF(1.0f, 1.0f, 1.0f, 1.0f);
    return colour;
}

const QColor& Design::accentPale() {
    static const QColor colour = QColor::fromRgbF(0.361f, 0.722f, 0.804f, 1.0f);
    return colour;
}

const QColor& Design::accentDeep() {
    static const QColor colour = QColor::fromRgbF(0.055f, 0.373f, 0.451f, 1.0f);
    return colour;
}

namespace {
QFont serifFont(TextStyle style, QFont::Weight weight, bool italic) {
    QFont font = systemFont(style, true);
    font.setWeight(weight);
    font.setItalic(italic);
    return font;
}
}  // namespace

const QFont& Design::Text::headword() {
    static const QFont font = serifFont(TextStyle::largeTitle, QFont::DemiBold, false);
    return font;
}
const QFont& Design::Text::rowHeadword() {
    static const QFont font = serifFont(TextStyle::body, QFont::DemiBold, false);
    return font;
}
const QFont& Design::Text::maoriGloss() {
    static const QFont font = serifFont(TextStyle::title3, QFont::Normal, true);
    return font;
}
const QFont& Design::Text::sense() {
    static const QFont font = serifFont(TextStyle::body, QFont::Normal, false);
    return font;
}
const QFont& Design::Text::translation() {
    static const QFont font = serifFont(TextStyle::body, QFont::Normal, false);
    return font;
}
const QFont& Design::Text::signingPrompt() {
    static const QFont font = serifFont(TextStyle::title, QFont::Normal, false);
    return font;
}

}  // namespace korvala::ui
