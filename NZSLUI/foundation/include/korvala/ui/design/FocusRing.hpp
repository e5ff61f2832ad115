#pragma once
// A ring that shows which control has the keyboard, drawn around it in the palette's highlight
// colour, two pixels wide, whatever the style draws for focus (some draw nothing for a flat
// button, some a faint tint). It shows while the learner works with the keyboard (Tab, Backtab,
// a shortcut) and goes at the next click, as desktops do. Controls that show the keyboard in
// themselves (text fields with their caret, lists with their current row) get no ring. One
// ring serves the whole application. Main thread only.
#include <QObject>
#include <QPointer>
#include <QWidget>

namespace korvala::ui {

class FocusRing final : public QObject {
  public:
    /// The application's ring, made and installed on first use.
    static FocusRing& install();

    /// The widget the ring is drawn around now; null while none shows.
    QWidget* target() const;
    /// The ring's own widget (a sibling of the target, over it); null while none shows.
    QWidget* ring() const;
    /// Whether a control gets a ring when it has the keyboard.
    static bool wantsRing(const QWidget& control);
    /// Makes `control`'s ring go round all it paints, `gap` pixels clear of it: the control and
    /// every widget shown inside it (a card whose words and clip reach past its own edge).
    static void ringsContent(QWidget& control, int gap);
    /// Width of the ring, in pixels, and its distance outside the control.
    static constexpr int width = 2;
    static constexpr int offset = 1;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    FocusRing();
    void follow(QWidget* focused);
    void place();

    bool keyboard_ = false;
    QPointer<QWidget> target_;
    QPointer<QWidget> ring_;
};

}  // namespace korvala::ui
