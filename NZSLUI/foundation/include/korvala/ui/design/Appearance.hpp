#pragma once
// How the desktop's look reaches the screens: the colour scheme read from the palette (and text
// that keeps to it), the text scale read from the desktop's font, and the learner's wish for
// less motion.
#include <QFont>
#include <QObject>
#include <QPalette>
#include <functional>
#include <memory>

#include "korvala/platform/Defaults.hpp"
#include "korvala/ui/design/Design.hpp"

class QWidget;

namespace korvala::ui {

/// Dark when the palette's window colour is dark, light otherwise.
ColourScheme colourScheme(const QPalette& palette);

/// Gives `widget`'s text (its window-text colour) the colour `colourOf` picks for the scheme of
/// the widget's palette, now and whenever that palette changes, so that the text stays readable
/// when the widget moves under a dark parent or the desktop switches between light and dark.
/// A later call replaces the earlier choice. `role` is the text's palette role: a button's
/// text is its button-text colour.
void textFollowsScheme(QWidget& widget, QColor (*colourOf)(ColourScheme),
                       QPalette::ColorRole role = QPalette::WindowText);
/// The colour `textFollowsScheme` gives `ink` under `palette`: darkened or lightened as far as
/// the palette's window and base need, and a card's faint tint of the page (up to 8% of its
/// ink) too, for it to be read.
QColor schemeTextOn(const QColor& ink, const QPalette& palette);

/// Runs `apply` now and again whenever `widget`'s palette changes, for what is drawn from the
/// palette once and then kept (an icon tinted to the text colour, a picture for the scheme).
/// `apply` must leave the widget's palette alone, and should read the widget's own palette: its
/// children hear of the change only after it. The follower lives as long as the widget.
void followsPalette(QWidget& widget, std::function<void()> apply);

/// What a disabled control's label and icon are drawn in: the palette's disabled colour for
/// `role`, or, where the palette gives the disabled state no colour of its own, that colour
/// half-way to the window, so that a control the learner cannot use never looks like one they
/// can.
QColor disabledInk(const QPalette& palette, QPalette::ColorRole role = QPalette::ButtonText);

/// The desktop font size at which the text scale is 1.
inline constexpr double referencePointSize = 10.0;

/// The text scale for a desktop font: its point size over `referencePointSize`, kept between
/// 0.75 and 3; 1 for a font sized in pixels only.
double textScale(const QFont& desktopFont);
/// The text scale of the application's font.
double textScale();

/// The learner's interface settings: whether animations are left out. That is the desktop's
/// own setting, unless the defaults key "interface.reducesMotion" overrides it. Main thread
/// only.
class InterfacePreferences : public QObject {
    Q_OBJECT
  public:
    static constexpr const char* reducesMotionKey = "interface.reducesMotion";

    /// `desktopReducesMotion` reads the desktop's setting; empty: the running desktop's.
    explicit InterfacePreferences(std::shared_ptr<platform::Defaults> defaults,
                                  std::function<bool()> desktopReducesMotion = {},
                                  QObject* parent = nullptr);

    bool reducesMotion() const;
    /// Sets the override.
    void setReducesMotion(bool reduces);

  signals:
    void reducesMotionChanged(bool reduces);

  private:
    std::shared_ptr<platform::Defaults> defaults_;
    std::function<bool()> desktop_;
};

}  // namespace korvala::ui
