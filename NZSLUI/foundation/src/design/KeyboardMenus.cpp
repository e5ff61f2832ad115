#include "korvala/ui/design/KeyboardMenus.hpp"

#include <QEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QToolButton>

namespace korvala::ui {

namespace {

// Lights the menu's first item as it shows, when no pointer button is held: a button opens its
// menu on the press, so a held button means the pointer opened it.
class FirstItemByKeys final : public QObject {
  public:
    static constexpr const char* name = "korvala-first-item-by-keys";

    explicit FirstItemByKeys(QMenu& menu) : QObject(&menu) {
        setObjectName(QString::fromLatin1(name));
        menu.installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != parent() || event->type() != QEvent::Show ||
            QGuiApplication::mouseButtons() != Qt::NoButton)
            return false;
        auto* menu = static_cast<QMenu*>(watched);
        for (QAction* action : menu->actions())
            if (action->isVisible() && action->isEnabled() && !action->isSeparator()) {
                menu->setActiveAction(action);
                break;
            }
        return false;
    }
};

}  // namespace

void menuOpensOnFirstItemByKeys(QToolButton& button) {
    QMenu* menu = button.menu();
    if (!menu || menu->findChild<QObject*>(QString::fromLatin1(FirstItemByKeys::name),
                                           Qt::FindDirectChildrenOnly))
        return;
    new FirstItemByKeys(*menu);
}

}  // namespace korvala::ui
