/*
 * Picks text colours, a text scale and a motion preference from the desktop's settings. The
 * window's lightness decides dark or light, and text colours chosen for that scheme are moved
 * until they read on their grounds. Event filters, each owned by the widget it watches, repeat the
 * work when that widget's palette changes. For motion, a stored choice comes before the desktop's
 * answer.
 */
#include "korvala/ui/design/Appearance.hpp"

#include <QEvent>
#include <QGuiApplication>
#include <QWidget>
#include <algorithm>

#include "korvala/ui/design/Contrast.hpp"
#include "korvala/ui/design/DesktopMotion.hpp"

namespace korvala::ui {

// The split is at half lightness: a window grey of 127 counts as dark, 128 as light.
ColourScheme colourScheme(const QPalette& palette) {
    return palette.color(QPalette::Window).lightness() < 128 ? ColourScheme::dark
                                                             : ColourScheme::light;
}

namespace {

// Watches one widget's palette and sets its text colour again whenever the palette changes.
// Setting the colour changes the palette once more; that second round finds the colour right
// and stops.
class SchemeTextColour final : public QObject {
  public:
    static constexpr const char* name = "korvala-scheme-text-colour";

    SchemeTextColour(QWidget& widget, QColor (*colourOf)(ColourScheme), QPalette::ColorRole role)
        : QObject(&widget), colourOf_(colourOf), role_(role) {
        setObjectName(QString::fromLatin1(name));
        widget.installEventFilter(this);
    }

    void setColourOf(QColor (*colourOf)(ColourScheme), QPalette::ColorRole role) {
        colourOf_ = colourOf;
        role_ = role;
    }

    // The colour is worked out from Window and Base, so role_ must be neither, or setting it could
    // shift the next round's result.
    void apply(QWidget& widget) const {
        const QColor colour =
            schemeTextOn(colourOf_(colourScheme(widget.palette())), widget.palette());
        if (widget.palette().color(role_) == colour)
            return;
        QPalette palette = widget.palette();
        palette.setColor(role_, colour);
        widget.setPalette(palette);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::PaletteChange && watched == parent())
            apply(*static_cast<QWidget*>(watched));
        return false;
    }

  private:
    QColor (*colourOf_)(ColourScheme);
    QPalette::ColorRole role_;
};

// Runs its action whenever the watched widget's palette changes.
class PaletteFollower final : public QObject {
  public:
    PaletteFollower(QWidget& widget, std::function<void()> apply)
        : QObject(&widget), apply_(std::move(apply)) {
        widget.installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::PaletteChange && watched == parent())
            apply_();
        return false;
    }

  private:
    std::function<void()> apply_;
};

}  // namespace

// The first run comes before the filter exists, so palette changes it makes do not call it again.
// Later runs can trigger themselves and must leave the palette alone once it is right. What the
// action captures must live as long as the widget.
void followsPalette(QWidget& widget, std::function<void()> apply) {
    apply();
    new PaletteFollower(widget, std::move(apply));
}

QColor schemeTextOn(const QColor& ink, const QPalette& palette) {
    // The card is 8% white over a dark window or 8% black over a light one: a window grey of 30
    // gives 30 * 0.92 + 255 * 0.08 = 48.
    QColor tint =
        colourScheme(palette) == ColourScheme::dark ? QColor(Qt::white) : QColor(Qt::black);
    tint.setAlphaF(0.08f);
    const QColor card = composited(tint, palette.color(QPalette::Window));
    return readableOn(readableIn(ink, palette), card);
}

void textFollowsScheme(QWidget& widget, QColor (*colourOf)(ColourScheme),
                       QPalette::ColorRole role) {
    // An earlier call's follower is reused, since two filters setting different colours in one
    // role would undo each other without end. It holds one role, so a new role replaces the old.
    auto* follower = static_cast<SchemeTextColour*>(widget.findChild<QObject*>(
        QString::fromLatin1(SchemeTextColour::name), Qt::FindDirectChildrenOnly));
    if (follower)
        follower->setColourOf(colourOf, role);
    else
        follower = new SchemeTextColour(widget, colourOf, role);
    follower->apply(widget);
}

double textScale(const QFont& desktopFont) {
    const double size = desktopFont.pointSizeF();
    // A font sized in pixels reports -1 points and counts as normal size.
    if (size <= 0)
        return 1.0;
    return std::clamp(size / referencePointSize, 0.75, 3.0);
}

QColor disabledInk(const QPalette& palette, QPalette::ColorRole role) {
    const QColor disabled = palette.color(QPalette::Disabled, role);
    const QColor active = palette.color(QPalette::Active, role);
    if (disabled != active)
        return disabled;
    // With no disabled colour of its own, the ink goes halfway to the window: black on 240 gives
    // 120.
    const QColor ground = palette.color(QPalette::Active, QPalette::Window);
    return QColor((active.red() + ground.red()) / 2, (active.green() + ground.green()) / 2,
                  (active.blue() + ground.blue()) / 2);
}

double textScale() {
    return textScale(QGuiApplication::font());
}

InterfacePreferences::InterfacePreferences(std::shared_ptr<platform::Defaults> defaults,
                                           std::function<bool()> desktopReducesMotion,
                                           QObject* parent)
    : QObject(parent), defaults_(std::move(defaults)), desktop_(std::move(desktopReducesMotion)) {
    if (!desktop_)
        desktop_ = [] { return ui::desktopReducesMotion(); };
}

bool InterfacePreferences::reducesMotion() const {
    if (const auto chosen = defaults_->boolean(reducesMotionKey))
        return *chosen;
    return desktop_();
}

void InterfacePreferences::setReducesMotion(bool reduces) {
    // An empty setting equals neither value, so a first choice is stored even when it matches the
    // desktop; no signal follows then, as the outcome is the same.
    if (defaults_->boolean(reducesMotionKey) == reduces)
        return;
    const bool before = reducesMotion();
    defaults_->set(reducesMotionKey, reduces);
    if (before != reduces)
        emit reducesMotionChanged(reduces);
}

}  // namespace korvala::ui
