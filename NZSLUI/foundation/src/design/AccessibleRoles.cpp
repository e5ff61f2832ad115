#include "korvala/ui/design/AccessibleRoles.hpp"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>

namespace korvala::ui {

namespace {

// The dynamic property that marks a widget for one of the interfaces below.
constexpr const char* kRoleProperty = "korvalaAccessibleRole";

QMenu* menuOf(QWidget* widget) {
    if (auto* tool = qobject_cast<QToolButton*>(widget))
        return tool->menu() ? tool->menu()
                            : (tool->defaultAction() ? tool->defaultAction()->menu() : nullptr);
    if (auto* push = qobject_cast<QPushButton*>(widget))
        return push->menu();
    return nullptr;
}

QString buttonName(const QAbstractButton& button) {
    if (!button.accessibleName().isEmpty())
        return button.accessibleName();
    QString text = button.text();
    text.remove(QLatin1Char('&'));
    if (!text.isEmpty())
        return text;
    // An icon-only button is named by its help text, as the desktop's own toolkit does.
    return button.toolTip();
}

// A window made from a plain widget (the Settings window) would be a filler.
// (A widget made without a parent is a window until it is placed: the role follows.)
class WindowAccessible final : public QAccessibleWidget {
  public:
    explicit WindowAccessible(QWidget* window) : QAccessibleWidget(window, QAccessible::Window) {}
    QAccessible::Role role() const override {
        return widget()->isWindow() ? QAccessible::Window : QAccessible::Client;
    }
};

class HeadingAccessible final : public QAccessibleWidget {
  public:
    explicit HeadingAccessible(QLabel* label) : QAccessibleWidget(label, QAccessible::Heading) {}
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            return static_cast<QLabel*>(widget())->text();
        return QAccessibleWidget::text(t);
    }
};

// The buttons (push, tool, and the application's own). A button with a menu opens it through its
// action (after the call returns, since a menu runs an event loop of its own; Qt's own would open
// nothing for a menu that pops at once on a press), and the open menu is its child. A button with
// an icon alone is named by its help text, as the desktop's own toolkit names it.
class ButtonAccessible final : public QAccessibleWidget {
  public:
    explicit ButtonAccessible(QAbstractButton* button)
        : QAccessibleWidget(button, QAccessible::Button) {}

    QAbstractButton* button() const { return static_cast<QAbstractButton*>(widget()); }

    QAccessible::Role role() const override {
        if (menuOf(widget()))
            return QAccessible::ButtonMenu;
        return button()->isCheckable() ? QAccessible::CheckBox : QAccessible::Button;
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name)
            return buttonName(*button());
        if (t == QAccessible::Description && button()->accessibleName().isEmpty() &&
            button()->text().isEmpty())
            return button()->accessibleDescription();  // the help text is the name already
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        const QMenu* menu = menuOf(widget());
        s.hasPopup = menu != nullptr;
        s.expanded = menu && menu->isVisible();
        s.pressed = button()->isDown();
        s.checkable = button()->isCheckable();
        s.checked = button()->isChecked();
        if (const auto* push = qobject_cast<const QPushButton*>(widget()))
            s.defaultButton = push->isDefault();
        return s;
    }
    QStringList actionNames() const override {
        QStringList names{pressAction()};
        if (menuOf(widget()))
            names << showMenuAction();
        return names + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& action) override {
        if (!widget()->isEnabled())
            return;
        if (action == pressAction() || action == showMenuAction()) {
            QPointer<QAbstractButton> target = button();
            QMetaObject::invokeMethod(
                target,
                [target] {
                    if (!target)
                        return;
                    if (menuOf(target))
                        QMetaObject::invokeMethod(target, "showMenu");
                    else
                        target->click();
                },
                Qt::QueuedConnection);
            return;
        }
        QAccessibleWidget::doAction(action);
    }
    // The button's own children (the parts of a button drawn from widgets), then its open menu.
    int childCount() const override {
        return QAccessibleWidget::childCount() + (openMenu() ? 1 : 0);
    }
    QAccessibleInterface* child(int index) const override {
        const int own = QAccessibleWidget::childCount();
        if (index < own)
            return QAccessibleWidget::child(index);
        QMenu* menu = openMenu();
        return index == own && menu ? QAccessible::queryAccessibleInterface(menu) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        QMenu* menu = openMenu();
        if (child && menu && child->object() == menu)
            return QAccessibleWidget::childCount();
        return QAccessibleWidget::indexOfChild(child);
    }

  private:
    QMenu* openMenu() const {
        QMenu* menu = menuOf(widget());
        return menu && menu->isVisible() ? menu : nullptr;
    }
};

// One button of a one-of set.
class RadioAccessible final : public QAccessibleWidget {
  public:
    explicit RadioAccessible(QAbstractButton* button)
        : QAccessibleWidget(button, QAccessible::RadioButton) {}

    QAbstractButton* button() const { return static_cast<QAbstractButton*>(widget()); }

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name)
            return buttonName(*button());
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.checkable = true;
        s.checked = button()->isChecked();
        return s;
    }
    QStringList actionNames() const override {
        return QStringList{pressAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& action) override {
        if (action == pressAction()) {
            if (widget()->isEnabled())
                button()->click();
            return;
        }
        QAccessibleWidget::doAction(action);
    }
};

QAccessibleInterface* makeInterface(const QString&, QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget)
        return nullptr;
    const QVariant marked = widget->property(kRoleProperty);
    if (marked.isValid()) {
        const auto role = static_cast<QAccessible::Role>(marked.toInt());
        if (role == QAccessible::Heading)
            if (auto* label = qobject_cast<QLabel*>(widget))
                return new HeadingAccessible(label);
        if (role == QAccessible::RadioButton)
            if (auto* button = qobject_cast<QAbstractButton*>(widget))
                return new RadioAccessible(button);
    }
    // Every button but Qt's check boxes and radio buttons, whose own interfaces say it all.
    if (auto* button = qobject_cast<QAbstractButton*>(widget);
        button && !qobject_cast<QCheckBox*>(widget) && !qobject_cast<QRadioButton*>(widget))
        return new ButtonAccessible(button);
    // A plain widget made a window. Only a plain one: Qt makes interfaces for some widgets as
    // they are built, before a layout gives them their parent, and a label or a field taken for
    // a window then would stay one. Qt's main windows and dialogs are windows already; menus,
    // tool tips and pop-ups are not windows of the application.
    if (widget->metaObject() == &QWidget::staticMetaObject && widget->isWindow() &&
        widget->windowType() == Qt::Window)
        return new WindowAccessible(widget);
    return nullptr;
}

// Marks a widget for one of the interfaces above. An interface Qt made for it already (Qt makes
// some while a widget is built) is dropped, so that the next look-up makes the new one.
void mark(QWidget& widget, QAccessible::Role role) {
    widget.setProperty(kRoleProperty, static_cast<int>(role));
    QAccessibleInterface* made = QAccessible::queryAccessibleInterface(&widget);
    if (made && made->role() != role)
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

// Arrow keys within a one-of set, and its single Tab stop.
class OneOfChoice final : public QObject {
  public:
    explicit OneOfChoice(QButtonGroup& group) : QObject(&group), group_(group) {
        for (QAbstractButton* button : group.buttons()) {
            mark(*button, QAccessible::RadioButton);
            button->installEventFilter(this);
        }
        policy_ = group.buttons().isEmpty() ? Qt::TabFocus : group.buttons().front()->focusPolicy();
        if (!(policy_ & Qt::TabFocus))
            policy_ = Qt::StrongFocus;
        connect(&group, &QButtonGroup::buttonToggled, this, [this] { placeTabStop(); });
        placeTabStop();
    }

    void placeTabStop() {
        const auto buttons = group_.buttons();
        if (buttons.isEmpty())
            return;
        QAbstractButton* stop = buttons.front();
        for (QAbstractButton* button : buttons)
            if (button->isChecked()) {
                stop = button;
                break;
            }
        for (QAbstractButton* button : buttons)
            button->setFocusPolicy(button == stop ? policy_ : Qt::ClickFocus);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        int step = 0;
        if (key->modifiers() == Qt::NoModifier || key->modifiers() == Qt::KeypadModifier) {
            if (key->key() == Qt::Key_Left || key->key() == Qt::Key_Up)
                step = -1;
            else if (key->key() == Qt::Key_Right || key->key() == Qt::Key_Down)
                step = 1;
        }
        if (step == 0)
            return false;
        const auto buttons = group_.buttons();
        const qsizetype at = buttons.indexOf(static_cast<QAbstractButton*>(watched));
        if (at < 0)
            return false;
        // The next enabled and visible button, round the set.
        for (qsizetype n = 1; n < buttons.size(); ++n) {
            QAbstractButton* next = buttons.at((at + step * n + buttons.size()) % buttons.size());
            if (!next->isEnabled() || !next->isVisibleTo(next->window()))
                continue;
            next->setFocus(Qt::TabFocusReason);
            next->click();
            break;
        }
        return true;
    }

  private:
    QButtonGroup& group_;
    Qt::FocusPolicy policy_;
};

}  // namespace

void installAccessibleRoles() {
    static const bool installed = [] {
        QAccessible::installFactory(makeInterface);
        return true;
    }();
    (void)installed;
}

void markHeading(QLabel& label) {
    installAccessibleRoles();
    mark(label, QAccessible::Heading);
}

void makeOneOfChoice(QButtonGroup& group) {
    installAccessibleRoles();
    new OneOfChoice(group);
}

void nameClearButton(QLineEdit& field, const QString& name) {
    // Qt's clear action (named by Qt itself) and the button it shows for it.
    for (QAction* action : field.actions())
        if (action->objectName() == QLatin1String("_q_qlineeditclearaction")) {
            action->setText(name);
            action->setToolTip(name);
        }
    for (QToolButton* button : field.findChildren<QToolButton*>(Qt::FindDirectChildrenOnly))
        if (button->accessibleName().isEmpty())
            button->setAccessibleName(name);
}

}  // namespace korvala::ui
