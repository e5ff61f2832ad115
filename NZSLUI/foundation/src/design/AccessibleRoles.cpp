#include "korvala/ui/design/AccessibleRoles.hpp"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QEvent>
#include <QHash>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QToolBar>
#include <QToolButton>
#include <QWindow>
#include <functional>
#include <utility>

namespace korvala::ui {

namespace {

// The dynamic property that marks a widget for one of the interfaces below.
constexpr const char* kRoleProperty = "korvalaAccessibleRole";

// What opens a row of a list given its own opening (a child of the view, found by its name).
class RowOpener final : public QObject {
  public:
    RowOpener(QAbstractItemView& view, std::function<void(const QModelIndex&)> open)
        : QObject(&view), open_(std::move(open)) {
        setObjectName(QStringLiteral("korvalaRowOpener"));
    }
    void open(const QModelIndex& index) const { open_(index); }

  private:
    std::function<void(const QModelIndex&)> open_;
};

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

// A row of a list. Qt's own row offers only Toggle (it selects the row), so that nothing on the
// bus opens what a click or Return opens; this one's first action (Press) does, and Toggle
// still selects.
class RowAccessible final : public QAccessibleInterface, public QAccessibleActionInterface {
  public:
    RowAccessible(QAbstractItemView* view, const QModelIndex& index) : view_(view), index_(index) {}

    int row() const { return index_.isValid() ? index_.row() : -1; }
    bool stands(const QModelIndex& index) const { return index_ == index; }
    QAbstractItemView* view() const { return view_; }

    bool isValid() const override { return view_ && index_.isValid(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return view_ ? view_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override {
        return view_ ? QAccessible::queryAccessibleInterface(view_.data()) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessible::Role role() const override { return QAccessible::ListItem; }

    QString text(QAccessible::Text t) const override {
        if (!isValid())
            return {};
        switch (t) {
            case QAccessible::Name: {
                const QString spoken = index_.data(Qt::AccessibleTextRole).toString();
                return spoken.isEmpty() ? index_.data(Qt::DisplayRole).toString() : spoken;
            }
            case QAccessible::Description:
                return index_.data(Qt::AccessibleDescriptionRole).toString();
            default:
                return {};
        }
    }
    void setText(QAccessible::Text, const QString&) override {}

    QRect rect() const override {
        if (!isValid())
            return {};
        QRect area = view_->visualRect(index_);
        if (area.isNull())
            return {};
        area.moveTopLeft(view_->viewport()->mapToGlobal(area.topLeft()));
        return area;
    }

    QAccessible::State state() const override {
        QAccessible::State s;
        if (!isValid())
            return s;
        const QRect shown(view_->viewport()->mapToGlobal(QPoint(0, 0)), view_->viewport()->size());
        if (!view_->isVisible() || !shown.intersects(rect()))
            s.invisible = true;
        const Qt::ItemFlags flags = index_.flags();
        if (!(flags & Qt::ItemIsEnabled))
            s.disabled = true;
        if (flags & Qt::ItemIsSelectable) {
            s.selectable = true;
            s.focusable = true;
            s.multiSelectable = view_->selectionMode() == QAbstractItemView::MultiSelection;
            s.extSelectable = view_->selectionMode() == QAbstractItemView::ExtendedSelection;
        }
        if (const QItemSelectionModel* selection = view_->selectionModel()) {
            s.selected = selection->isSelected(index_);
            s.focused = selection->currentIndex() == index_ && view_->hasFocus();
        }
        return s;
    }

    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                    : nullptr;
    }

    QStringList actionNames() const override {
        if (!isValid() || !(index_.flags() & Qt::ItemIsEnabled))
            return {};
        QStringList names{pressAction()};
        if (index_.flags() & Qt::ItemIsSelectable)
            names << toggleAction();
        return names;
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
    void doAction(const QString& name) override {
        if (!actionNames().contains(name))
            return;
        QPointer<QAbstractItemView> view = view_;
        const QPersistentModelIndex index = index_;
        if (name == toggleAction()) {
            toggle();
            return;
        }
        // After the call returns: an opening may push a page, or run a menu's event loop.
        QMetaObject::invokeMethod(
            view,
            [view, index] {
                if (!view || !index.isValid())
                    return;
                const QModelIndex row = index;
                if (index.flags() & Qt::ItemIsSelectable)
                    view->setCurrentIndex(row);
                if (auto* opener = view->findChild<RowOpener*>(QStringLiteral("korvalaRowOpener"),
                                                               Qt::FindDirectChildrenOnly))
                    opener->open(row);
                else
                    emit view->activated(row);
            },
            Qt::QueuedConnection);
    }

  private:
    void toggle() {
        QItemSelectionModel* selection = view_->selectionModel();
        if (!selection || view_->selectionMode() == QAbstractItemView::NoSelection ||
            !(index_.flags() & Qt::ItemIsSelectable))
            return;
        if (selection->isSelected(index_)) {
            selection->select(index_, QItemSelectionModel::Deselect);
            return;
        }
        if (view_->selectionMode() == QAbstractItemView::SingleSelection)
            view_->clearSelection();
        selection->select(index_, QItemSelectionModel::Select);
    }

    QPointer<QAbstractItemView> view_;
    QPersistentModelIndex index_;
};

// A list whose rows are the ones above: one row a child, in the model's order. A row's
// interface is made when it is first asked for and replaced once its row holds another item.
class ListAccessible final : public QAccessibleWidget {
  public:
    explicit ListAccessible(QAbstractItemView* view) : QAccessibleWidget(view, QAccessible::List) {}
    ~ListAccessible() override {
        for (const QAccessible::Id id : std::as_const(rows_))
            if (QAccessible::accessibleInterface(id))
                QAccessible::deleteAccessibleInterface(id);
    }

    QAbstractItemView* view() const { return static_cast<QAbstractItemView*>(widget()); }

    int childCount() const override {
        const QAbstractItemModel* model = view()->model();
        return model ? model->rowCount(view()->rootIndex()) : 0;
    }
    QAccessibleInterface* child(int at) const override {
        const QAbstractItemModel* model = view()->model();
        if (!model || at < 0 || at >= childCount())
            return nullptr;
        const QModelIndex index = model->index(at, 0, view()->rootIndex());
        if (const auto found = rows_.constFind(at); found != rows_.constEnd()) {
            auto* made = static_cast<RowAccessible*>(QAccessible::accessibleInterface(*found));
            if (made && made->stands(index))
                return made;
            if (made)
                QAccessible::deleteAccessibleInterface(*found);
        }
        auto* made = new RowAccessible(view(), index);
        rows_.insert(at, QAccessible::registerAccessibleInterface(made));
        return made;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        const auto* row = dynamic_cast<const RowAccessible*>(child);
        return row && row->view() == view() && row->isValid() ? row->row() : -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        const QModelIndex index = view()->indexAt(view()->viewport()->mapFromGlobal(QPoint(x, y)));
        return index.isValid() ? child(index.row()) : nullptr;
    }
    QAccessibleInterface* focusChild() const override {
        const QModelIndex current = view()->currentIndex();
        return view()->hasFocus() && current.isValid() ? child(current.row()) : nullptr;
    }

  private:
    mutable QHash<int, QAccessible::Id> rows_;
};

QAccessibleInterface* makeInterface(const QString&, QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget)
        return nullptr;
    // A list whose rows open, and its viewport (which stands for the list, as in Qt's own).
    if (auto* view = qobject_cast<QAbstractItemView*>(widget);
        view && view->property(kRoleProperty).toInt() == QAccessible::List)
        return new ListAccessible(view);
    if (auto* view = qobject_cast<QAbstractItemView*>(widget->parentWidget());
        view && view->viewport() == widget &&
        view->property(kRoleProperty).toInt() == QAccessible::List)
        return new ListAccessible(view);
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

bool isInOneOfChoice(const QWidget& widget) {
    const QVariant marked = widget.property(kRoleProperty);
    return marked.isValid() && marked.toInt() == static_cast<int>(QAccessible::RadioButton);
}

void openRowsThroughActions(QAbstractItemView& view, std::function<void(const QModelIndex&)> open) {
    installAccessibleRoles();
    if (open)
        new RowOpener(view, std::move(open));
    view.setProperty(kRoleProperty, static_cast<int>(QAccessible::List));
    // Qt's own interfaces, should they be made already, give way to the new ones.
    for (QObject* object : {static_cast<QObject*>(&view), static_cast<QObject*>(view.viewport())})
        if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(object);
            made && !dynamic_cast<ListAccessible*>(made))
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

void nameClearButton(QLineEdit& field, const QString& name) {
    // Qt's clear action (named by Qt itself) and the button it shows for it.
    for (QAction* action : field.actions())
        if (action->objectName() == QLatin1String("_q_qlineeditclearaction")) {
            action->setText(name);
            action->setToolTip(name);
        }
    for (QToolButton* button : field.findChildren<QToolButton*>(Qt::FindDirectChildrenOnly)) {
        if (button->accessibleName().isEmpty())
            button->setAccessibleName(name);
        button->setFocusPolicy(Qt::TabFocus);
    }
}

namespace {

// Gives each toolbar button Tab focus once Qt has made it (Qt sets it to no focus as it makes
// the button; the toolbar hears of the child when it is polished, before it shows).
class ToolbarTabStops final : public QObject {
  public:
    explicit ToolbarTabStops(QToolBar& toolbar) : QObject(&toolbar) {
        setObjectName(QStringLiteral("korvala-toolbar-tab-stops"));
        toolbar.installEventFilter(this);
        for (QToolButton* button : toolbar.findChildren<QToolButton*>())
            reach(*button);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == parent() &&
            (event->type() == QEvent::ChildPolished || event->type() == QEvent::LayoutRequest)) {
            for (QToolButton* button :
                 static_cast<QToolBar*>(watched)->findChildren<QToolButton*>())
                reach(*button);
        }
        return false;
    }

  private:
    static void reach(QToolButton& button) {
        // The toolbar's own overflow button stays as Qt has it.
        if (button.objectName() != QLatin1String("qt_toolbar_ext_button") &&
            button.focusPolicy() == Qt::NoFocus)
            button.setFocusPolicy(Qt::TabFocus);
    }
};

// Turns Return and Enter on a focused button into Space, so that the button does what Space
// makes it do: a click, or its menu for a button whose menu pops up at once. Push buttons that
// Qt lets take Return themselves (a dialog's) are left to Qt, and so are check boxes and radio
// buttons, on which Return means the dialog's default.
class ReturnActivates final : public QObject {
  public:
    ReturnActivates() : QObject(qApp) { qApp->installEventFilter(this); }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) ||
            (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            return false;
        auto* button = qobject_cast<QAbstractButton*>(watched);
        if (!button || !button->hasFocus() || !button->isEnabled() ||
            qobject_cast<QCheckBox*>(button) || qobject_cast<QRadioButton*>(button))
            return false;
        if (auto* push = qobject_cast<QPushButton*>(button); push && push->autoDefault())
            return false;
        if (key->isAutoRepeat())
            return true;
        QKeyEvent space(event->type(), Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
        QCoreApplication::sendEvent(button, &space);
        return true;
    }
};

}  // namespace

void tabReachesToolbarButtons(QToolBar& toolbar) {
    if (!toolbar.findChild<QObject*>(QStringLiteral("korvala-toolbar-tab-stops"),
                                     Qt::FindDirectChildrenOnly))
        new ToolbarTabStops(toolbar);
}

void installReturnActivatesButtons() {
    static ReturnActivates* installed = new ReturnActivates;
    (void)installed;
}

}  // namespace korvala::ui
