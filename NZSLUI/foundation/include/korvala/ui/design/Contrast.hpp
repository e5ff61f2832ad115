#pragma once
// Text that can be read: the contrast of a text colour against what it is drawn on, worked out
// as a desktop's accessibility checks do (relative luminance in sRGB, a ratio from 1 to 21),
// and the least change to a colour that makes it readable. A translucent colour is judged as it
// shows, laid over its ground.
#include <QColor>
#include <QPalette>
#include <initializer_list>

class QApplication;

namespace korvala::ui {

/// The least contrast of body text against its ground.
inline constexpr double minimumTextContrast = 4.5;
/// The least contrast of large text (18 pt, or 14 pt bold) against its ground.
inline constexpr double minimumLargeTextContrast = 3.0;
/// The least contrast of what marks a control or its state against what stands beside it.
inline constexpr double minimumNonTextContrast = 3.0;
/// What the inks of list rows aim at: small text over a list's stripes loses some of its
/// contrast to antialiasing, whose glyph cores fall short of their ink, so they keep room.
inline constexpr double listTextContrast = minimumTextContrast + 0.5;

/// The relative luminance of `colour` (its alpha left aside), 0 for black to 1 for white.
double relativeLuminance(const QColor& colour);

/// `ink` laid over the opaque `ground`.
QColor composited(const QColor& ink, const QColor& ground);

/// The contrast of `ink`, laid over `ground`, against `ground`: 1 (none) to 21.
double contrastRatio(const QColor& ink, const QColor& ground);

/// `ink` when it reads at `minimum` on `ground`; otherwise the colour it shows there, moved
/// toward black or white (whichever stands further from the ground) just far enough, opaque.
/// Its hue is kept as far as the contrast allows.
QColor readableOn(const QColor& ink, const QColor& ground, double minimum = minimumTextContrast);

/// The colour nearest `ink` (as it shows over the first ground, moved toward black or toward white,
/// its hue kept as far as the contrast allows) that stands at `minimum` from every one of `grounds`
/// at once; `ink` itself when it does already. Moving it against one ground after the other could
/// undo the first step; this weighs them together. When no colour on that line reaches `minimum`
/// against them all (grounds on either side of the middle grey, close to it), it is the one
/// whose least contrast to them is greatest: the most that can be told apart from both.
QColor readableOnAll(const QColor& ink, std::initializer_list<QColor> grounds,
                     double minimum = minimumTextContrast);

/// `ink` made readable on both the window and the base colour of `palette` (text may stand
/// on either: a page or a list).
QColor readableIn(const QColor& ink, const QPalette& palette, double minimum = minimumTextContrast);

/// `ink` made readable on what a list's rows stand on: the window, the base and the alternate
/// base colours of `palette`.
QColor readableInLists(const QColor& ink, const QPalette& palette,
                       double minimum = minimumTextContrast);

/// `palette` with a placeholder colour that reads on its window and base colours: the
/// palette's own when it does, else the secondary text colour of its scheme made readable.
/// Quiet labels and hint texts use the placeholder role, so this is what keeps them readable
/// under any desktop palette.
QPalette withReadablePlaceholder(const QPalette& palette);

/// `palette` with a selection whose text reads on it: the highlight moved away from the
/// highlighted text colour (darker under white text) where the two stand under 4.5:1.
QPalette withReadableSelection(const QPalette& palette);

/// `palette` with links that read on its window and base colours (a dark desktop that sets no
/// link colour leaves Qt's dark blue).
QPalette withReadableLinks(const QPalette& palette);

/// Keeps the application's palette's placeholder colour, selection and links readable, now and
/// whenever the desktop hands over another palette. Once per application; later calls do nothing.
void keepPlaceholderReadable(QApplication& application);

}  // namespace korvala::ui
