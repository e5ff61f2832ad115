#pragma once
// The visual constants shared by the screens and the widgets: three fixed colours, a scale of
// corner radii, the minimum tap target and six serif text styles. The colours are the same in
// both colour schemes; a caller that wants a colour per scheme picks one per scheme itself.
#include <QColor>
#include <QFont>

namespace korvala::ui {

/// The colour scheme a view is drawn for.
enum class ColourScheme { light, dark };

/// The dynamic text styles, with their usual desktop sizes at the default text size; a
/// text-size scale multiplies them.
enum class TextStyle {
    largeTitle,
    title,
    title2,
    title3,
    headline,
    body,
    callout,
    subheadline,
    footnote,
    caption,
    caption2,
};

/// The point size of a text style at the default text size.
double pointSize(TextStyle style) noexcept;

/// The platform's system font at a text style: the serif design when `serif`, else the sans
/// design; `scale` follows the learner's text size (1 at the default size).
QFont systemFont(TextStyle style, bool serif = false, double scale = 1.0);

/// The platform's foreground styles: primary, secondary and tertiary text colour per scheme.
QColor primaryTextColour(ColourScheme scheme);
QColor secondaryTextColour(ColourScheme scheme);
QColor tertiaryTextColour(ColourScheme scheme);
/// Text and links in the accent: the deep teal on a light ground, the pale one on a dark
/// ground, where the deep one cannot be read.
QColor accentTextColour(ColourScheme scheme);

struct Design {
    Design() = delete;

    /// The ground of the paper treatment: plain white.
    static const QColor& paper();
    /// Pale teal accent, sRGB (0.361, 0.722, 0.804).
    static const QColor& accentPale();
    /// Deep teal accent, sRGB (0.055, 0.373, 0.451).
    static const QColor& accentDeep();
    /// The smallest width or height a tappable element is laid out with, in points.
    static constexpr double minimumTapTarget = 28;

    struct Radius {
        Radius() = delete;
        static constexpr double artwork = 6;
        static constexpr double paper = 8;
        static constexpr double tile = 10;
        static constexpr double media = 12;
        static constexpr double inset = 12;
        static constexpr double card = 16;
        static constexpr double scoreCard = 20;
    };

    /// Serif fonts at the platform's text styles, each made once on first use.
    struct Text {
        Text() = delete;
        static const QFont& headword();       ///< large title, semibold
        static const QFont& rowHeadword();    ///< body, semibold
        static const QFont& maoriGloss();     ///< title 3, italic
        static const QFont& sense();          ///< body, regular
        static const QFont& translation();    ///< body, regular
        static const QFont& signingPrompt();  ///< title, regular
    };
};

}  // namespace korvala::ui
