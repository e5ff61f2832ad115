#include "KeyboardOpening.hpp"

#include <QAction>
#include <QEvent>
#include <QPointer>
#include <utility>

namespace korvala::ui {

namespace {

// Sees the action's shortcut go off: what it then opens was opened from the keyboard.
class ShortcutSeen final : public QObject {
  public:
    explicit ShortcutSeen(QAction& action) : QObject(&action) { action.installEventFilter(this); }

    /// Whether the action's last trigger came by its shortcut; forgets it.
    bool take() { return std::exchange(seen_, false); }

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Shortcut)
            seen_ = true;
        return false;
    }

  private:
    bool seen_ = false;
};

QWidget* keyboardTarget(QWidget& window) {
    if (QWidget* focused = window.focusWidget())
        return focused;
    for (QWidget* w = window.nextInFocusChain(); w && w != &window; w = w->nextInFocusChain())
        if ((w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w->isVisibleTo(&window))
            return w;
    return nullptr;
}

void placeKeyboard(QWidget& window) {
    if (QWidget* target = keyboardTarget(window))
        target->setFocus(Qt::ShortcutFocusReason);
}

// Gives the keyboard once the window is active: on its activation, before the window system's
// own focus (which then finds the control focused already and sends nothing more).
class OnActivation final : public QObject {
  public:
    static constexpr const char* name = "korvala-keyboard-on-activation";

    explicit OnActivation(QWidget& window) : QObject(&window) {
        setObjectName(QString::fromLatin1(name));
        window.installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == parent() && event->type() == QEvent::WindowActivate) {
            placeKeyboard(*static_cast<QWidget*>(watched));
            deleteLater();
        }
        return false;
    }
};

}  // namespace

void giveKeyboardByKey(QWidget& window) {
    if (window.isActiveWindow()) {
        placeKeyboard(window);
        return;
    }
    // One waiting at a time.
    delete window.findChild<QObject*>(QString::fromLatin1(OnActivation::name),
                                      Qt::FindDirectChildrenOnly);
    new OnActivation(window);
}

void opensWindowByKeys(QAction& action, QObject& context, std::function<QWidget*()> open) {
    auto* seen = new ShortcutSeen(action);
    QObject::connect(&action, &QAction::triggered, &context, [seen, open = std::move(open)] {
        const bool byKeys = seen->take();
        QWidget* window = open();
        if (window && byKeys)
            giveKeyboardByKey(*window);
    });
}

}  // namespace korvala::ui
