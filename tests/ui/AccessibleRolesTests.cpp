// What the accessibility interfaces report and do for the controls Qt's own leave short: plain
// windows, headings, buttons with menus or only an icon, one-of sets; and the focus ring that
// shows the keyboard in light and dark.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QButtonGroup>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <memory>

#include "Palettes.hpp"
#include "ScreenTour.hpp"
#include "korvala/ui/design/AccessibleRoles.hpp"
#include "korvala/ui/design/FocusRing.hpp"

namespace korvala::ui {
namespace {

// The interface pointer belongs to Qt's accessibility cache, so tests don't delete it, and it must
// not be used after the object is gone. Since each call installs again, installing must be
// harmless when repeated.
QAccessibleInterface* accessible(QObject* object) {
    installAccessibleRoles();
    return QAccessible::queryAccessibleInterface(object);
}

// The interfaces are installed before any widget is made, as the application does.
class AccessibleRoles : public ::testing::Test {
  protected:
    void SetUp() override { installAccessibleRoles(); }
};

TEST_F(AccessibleRoles, PlainWindowsAreWindowsAndQtsOwnKeepTheirRoles) {
    installAccessibleRoles();
    QWidget window(nullptr, Qt::Window);
    window.setWindowTitle(QStringLiteral("Settings"));
    QDialog dialog;
    QWidget inner(&window);
    EXPECT_EQ(accessible(&window)->role(), QAccessible::Window);
    EXPECT_EQ(accessible(&window)->text(QAccessible::Name), QStringLiteral("Settings"));
    EXPECT_EQ(accessible(&dialog)->role(), QAccessible::Dialog);
    EXPECT_NE(accessible(&inner)->role(), QAccessible::Window);

    // A widget made without a parent and placed later is no window once placed, and a label
    // made so stays a label.
    auto* placed = new QWidget;
    // Asked for while the widget has no parent, and so still counts as a window. Qt keeps the
    // interface it makes here, so the role must follow the widget's present state and not the one
    // it had at this moment.
    accessible(placed);
    placed->setParent(&window);
    EXPECT_NE(accessible(placed)->role(), QAccessible::Window);
    auto* label = new QLabel(QStringLiteral("kia ora"));
    // The same early query for a subclass: a QLabel without a parent is also top-level, yet its
    // own role must win before and after it is placed.
    accessible(label);
    label->setParent(&window);
    EXPECT_EQ(accessible(label)->role(), QAccessible::StaticText);
}

// The first query makes Qt cache a plain label interface, so marking has to take effect on an
// object Qt already knows. The interface is fetched again after the mark, because the earlier
// pointer may have been replaced.
TEST_F(AccessibleRoles, AMarkedLabelIsAHeadingEvenAfterQtMadeItsInterface) {
    QWidget page;
    QLabel gloss(QStringLiteral("hello"), &page);
    ASSERT_EQ(accessible(&gloss)->role(), QAccessible::StaticText);
    markHeading(gloss);
    EXPECT_EQ(accessible(&gloss)->role(), QAccessible::Heading);
    EXPECT_EQ(accessible(&gloss)->text(QAccessible::Name), QStringLiteral("hello"));
}

// Follows the menu through closed, open and closed again. The menu counts as a child of the button
// while it is visible, so childCount goes 0, 1, 0.
TEST_F(AccessibleRoles, AMenuButtonOpensItsMenuThroughItsActionAndHoldsIt) {
    QWidget window;
    auto* share = new QToolButton(&window);
    share->setText(QStringLiteral("Share"));
    share->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(share);
    menu->addAction(QStringLiteral("Copy Link"));
    share->setMenu(menu);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    QAccessibleInterface* button = accessible(share);
    ASSERT_TRUE(button->actionInterface());
    EXPECT_EQ(button->role(), QAccessible::ButtonMenu);
    EXPECT_TRUE(button->state().hasPopup);
    EXPECT_TRUE(button->actionInterface()->actionNames().contains(
        QAccessibleActionInterface::showMenuAction()));
    EXPECT_EQ(button->childCount(), 0);
    // The press must return before the menu opens, or a caller on the accessibility bus would be
    // held up for as long as the menu stays open.
    button->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    // The menu runs its own loop once the call has returned: looked at from inside it.
    EXPECT_FALSE(menu->isVisible());
    bool seen = false;
    // Declared after the flag it writes, so it is destroyed first and no late tick can touch a
    // dead variable.
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        // Ticks that come before the menu shows, or after it has closed, check nothing.
        if (!menu->isVisible())
            return;
        seen = true;
        EXPECT_TRUE(button->state().expanded);
        EXPECT_EQ(button->childCount(), 1);
        QAccessibleInterface* child = button->child(0);
        EXPECT_TRUE(child && child->object() == menu);
        // A failed EXPECT does not stop the function, so a null child has to be kept from the next
        // call.
        if (child) {
            EXPECT_EQ(button->indexOfChild(child), 0);
        }
        // Closing from inside ends the menu's own loop. Left open, that loop would keep the wait
        // below from returning, whatever its time limit.
        menu->close();
    });
    watch.start(5);
    // As soon as the menu has shown; the bound holds at any load.
    EXPECT_TRUE(QTest::qWaitFor([&] { return seen; }, 30000));
    // Gives the events that follow the close time to run before the closed state is read.
    QTest::qWait(20);
    EXPECT_FALSE(menu->isVisible());
    EXPECT_EQ(button->childCount(), 0);
}

// Where a button has no text, its tool tip becomes the name. Where it has text, the text is the
// name without its mnemonic mark, "&Start" giving "Start", and the tool tip moves to the
// description.
TEST_F(AccessibleRoles, ButtonsWithOnlyAnIconAreNamedByTheirHelp) {
    QWidget window;
    auto* lists = new QToolButton(&window);
    lists->setToolTip(QStringLiteral("Add to List"));
    auto* named = new QPushButton(QStringLiteral("&Start"), &window);
    named->setToolTip(QStringLiteral("Starts the session"));
    // Checkable but in no marked set, so it reports as a check box; the buttons given to
    // makeOneOfChoice report as radio buttons instead.
    auto* toggle = new QToolButton(&window);
    toggle->setText(QStringLiteral("Mirror"));
    toggle->setCheckable(true);
    toggle->setChecked(true);
    EXPECT_EQ(accessible(lists)->text(QAccessible::Name), QStringLiteral("Add to List"));
    EXPECT_EQ(accessible(named)->text(QAccessible::Name), QStringLiteral("Start"));
    EXPECT_EQ(accessible(named)->text(QAccessible::Description),
              QStringLiteral("Starts the session"));
    EXPECT_EQ(accessible(toggle)->role(), QAccessible::CheckBox);
    EXPECT_TRUE(accessible(toggle)->state().checked);

    // A press through the bus is a click.
    int clicks = 0;
    QObject::connect(named, &QPushButton::clicked, [&] { ++clicks; });
    accessible(named)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    // Lets a click that is delivered through the event loop arrive. The exact count below also
    // catches a press that clicks twice.
    QTest::qWait(10);
    EXPECT_EQ(clicks, 1);

    QLineEdit field(&window);
    // Qt makes the clear button as a tool button child of the field at this call, so it has to
    // come before the naming.
    field.setClearButtonEnabled(true);
    nameClearButton(field, QStringLiteral("Clear"));
    const auto buttons = field.findChildren<QToolButton*>();
    // With no buttons found, the loop below would pass without checking anything.
    ASSERT_FALSE(buttons.isEmpty());
    for (QToolButton* button : buttons)
        EXPECT_EQ(accessible(button)->text(QAccessible::Name), QStringLiteral("Clear"));
}

// Three checkable buttons in a group, which is exclusive by default. The set is left unmarked so
// that each test can choose what is checked, or already queried, before makeOneOfChoice runs. The
// window owns the layout, group and buttons; the raw pointers are good only while it lives.
class OneOfChoiceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        installAccessibleRoles();
        window_ = std::make_unique<QWidget>();
        auto* row = new QHBoxLayout(window_.get());
        group_ = new QButtonGroup(window_.get());
        for (const char* text : {"¼×", "½×", "1×"}) {
            auto* button = new QToolButton(window_.get());
            button->setText(QString::fromUtf8(text));
            button->setCheckable(true);
            row->addWidget(button);
            group_->addButton(button);
            buttons_.push_back(button);
        }
    }
    std::unique_ptr<QWidget> window_;
    QButtonGroup* group_ = nullptr;
    std::vector<QToolButton*> buttons_;
};

TEST_F(OneOfChoiceTest, TheCheckedButtonIsTheOneTabStopAndTheSetIsRadioButtons) {
    buttons_[2]->setChecked(true);
    accessible(buttons_[0]);  // made by Qt before the set is marked
    makeOneOfChoice(*group_);
    // Button 2 was checked before the marking, so it alone may take Tab; the others report as
    // radio buttons but are left out of the Tab order.
    for (std::size_t i = 0; i < buttons_.size(); ++i) {
        QAccessibleInterface* iface = accessible(buttons_[i]);
        EXPECT_EQ(iface->role(), QAccessible::RadioButton) << i;
        EXPECT_EQ(iface->state().checked, i == 2) << i;
        EXPECT_EQ(bool(buttons_[i]->focusPolicy() & Qt::TabFocus), i == 2) << i;
    }
    // Checking from code, with no key or click, must move the Tab stop as well.
    buttons_[0]->setChecked(true);
    EXPECT_TRUE(buttons_[0]->focusPolicy() & Qt::TabFocus);
    EXPECT_FALSE(buttons_[2]->focusPolicy() & Qt::TabFocus);
}

TEST_F(OneOfChoiceTest, WithNoneCheckedTheFirstTakesTabAndArrowsMoveTheChoice) {
    makeOneOfChoice(*group_);
    EXPECT_TRUE(buttons_[0]->focusPolicy() & Qt::TabFocus);
    EXPECT_FALSE(buttons_[1]->focusPolicy() & Qt::TabFocus);
    window_->show();
    // Keyboard focus takes effect only in the active window, and the steps below send their keys
    // to whichever widget has it.
    QApplication::setActiveWindow(window_.get());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    buttons_[0]->setFocus();
    struct Step {
        Qt::Key key;
        std::size_t chosen;
    };
    // Starting at button 0: Right gives 1, Down gives 2, Right wraps to 0, Left wraps back to 2,
    // Up gives 1. Each step depends on the one before, and the last leaves button 1 chosen for the
    // disabled case.
    for (const Step step : {Step{Qt::Key_Right, 1}, Step{Qt::Key_Down, 2}, Step{Qt::Key_Right, 0},
                            Step{Qt::Key_Left, 2}, Step{Qt::Key_Up, 1}}) {
        QTest::keyClick(QApplication::focusWidget(), step.key);
        EXPECT_TRUE(buttons_[step.chosen]->isChecked()) << step.chosen;
        EXPECT_TRUE(buttons_[step.chosen]->hasFocus()) << step.chosen;
    }
    // A disabled choice is passed over.
    buttons_[2]->setEnabled(false);
    // From button 1 the next would be 2; as that is disabled, the choice goes on past the end and
    // wraps to 0.
    QTest::keyClick(buttons_[1], Qt::Key_Right);
    EXPECT_TRUE(buttons_[0]->isChecked());
}

// One ring serves both passes, so it must let go of the first window's controls and follow those
// of the second.
TEST(FocusRing, ShowsAroundTheKeyboardsControlUntilAClickInLightAndDark) {
    FocusRing& ring = FocusRing::install();
    for (const bool dark : {false, true}) {
        QWidget window;
        if (dark)
            window.setPalette(testing::darkPalette());
        auto* row = new QHBoxLayout(&window);
        auto* first = new QToolButton(&window);
        first->setText(QStringLiteral("Share"));
        first->setAutoRaise(true);
        auto* second = new QToolButton(&window);
        second->setText(QStringLiteral("Details"));
        second->setAutoRaise(true);
        auto* field = new QLineEdit(&window);
        row->addWidget(first);
        row->addWidget(second);
        row->addWidget(field);
        window.show();
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

        first->setFocus(Qt::TabFocusReason);
        // A real Tab press moves focus from the first button to the second, as the ring has to
        // answer to keyboard movement.
        QTest::keyClick(first, Qt::Key_Tab);
        ASSERT_TRUE(second->hasFocus());
        ASSERT_EQ(ring.target(), second);
        // The ring lies outside the control by this much on each side, so it is two margins wider
        // and higher. Both geometries are relative to a parent, so equality also needs the ring to
        // share the window's coordinates.
        const int margin = FocusRing::width + FocusRing::offset;
        EXPECT_EQ(ring.ring()->geometry(),
                  second->geometry().adjusted(-margin, -margin, margin, margin));
        EXPECT_EQ(ring.ring()->palette().color(QPalette::Highlight),
                  window.palette().color(QPalette::Highlight));
        testing::saveScreen(window, dark ? "focus-ring-dark" : "focus-ring-light");

        // A text field shows the keyboard by its caret.
        QTest::keyClick(second, Qt::Key_Tab);
        ASSERT_TRUE(field->hasFocus());
        EXPECT_FALSE(ring.target());

        // A click ends keyboard work: no ring on the clicked control.
        QTest::mouseClick(first, Qt::LeftButton);
        // A tool button takes focus by Tab but not by click, so the focus a click would bring is
        // given by hand with the mouse as its reason.
        first->setFocus(Qt::MouseFocusReason);
        EXPECT_FALSE(ring.target());
    }
}

}  // namespace
}  // namespace korvala::ui
