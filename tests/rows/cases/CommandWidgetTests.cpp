/*
 * Drives the menu commands and the About panel through real Qt widgets and checks the texts,
 * states and effects a user would meet. A KorvalaCommands is built on a router and a store that
 * may be null; its sign and video actions work on the FocusedValues last handed to
 * setActiveWindow. The editing actions go by keyboard focus instead, so their tests need a shown
 * and active window and let events run before reading a state. The clipboard and the application
 * palette are shared by the whole process, so a test that needs an empty clipboard clears it
 * first, and the palette is put back afterwards.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <QUrl>
#include <QVBoxLayout>
#include <functional>

#include "Palettes.hpp"
#include "RowsFixtures.hpp"
#include "ScreenTour.hpp"
#include "korvala/ui/commands/AboutCredits.hpp"
#include "korvala/ui/commands/AboutPanel.hpp"
#include "korvala/ui/commands/KorvalaCommands.hpp"
#include "korvala/ui/design/Appearance.hpp"
#include "korvala/ui/design/ApplicationIcon.hpp"
#include "korvala/ui/design/Contrast.hpp"
#include "korvala/ui/design/Design.hpp"
#include "korvala/ui/focus/FocusedValues.hpp"
#include "korvala/ui/navigation/Router.hpp"
#include "korvala/ui/playback/PlaybackTransport.hpp"
#include "korvala/ui/rows/SharedSign.hpp"
#include "korvala/ui/rows/SignShareMenu.hpp"

using namespace korvala;
using namespace korvala::ui;

namespace {

// Sign 7 is the id the tests below look for in the store, the link and the opened window. Only the
// saved flag varies, since that is what switches the text of the save action.
FocusedSign hello(bool favourite) {
    return FocusedSign{7, "hello", std::nullopt, std::nullopt, favourite};
}

}  // namespace

// Walks one set of commands from no window, to a window with a sign and a video, and back to none.
// The steps build on each other: the sign saved and the rate lowered early on are what the later
// checks read.
TEST(KorvalaCommands, ActionsFollowTheActiveWindowAndActOnIt) {
    auto store = korvala::testing::memoryStore();
    Router router(false);
    KorvalaCommands commands(router, store.get());
    // The pointer is fetched once and read throughout, so the test also requires the same QAction
    // to change in place; menus that already hold it then show the new text and state.
    auto* save = commands.action(Command::saveSign);
    EXPECT_FALSE(save->isEnabled());
    EXPECT_FALSE(commands.action(Command::share)->isVisible());
    EXPECT_EQ(commands.action(Command::playPause)->text(), "Pause");
    EXPECT_EQ(commands.action(Command::slower)->shortcut().toString(), "Ctrl+Shift+Down");

    // The values are filled before they become active, so the commands must read what is already
    // there and not wait for the next change.
    FocusedValues window;
    PlaybackTransport transport;
    window.setStudyTransport(&transport);
    window.setFocusedSign(hello(false));
    commands.setActiveWindow(&window);
    EXPECT_TRUE(save->isEnabled());
    EXPECT_EQ(save->text(), "Save Sign");
    ASSERT_NE(commands.shareMenu(), nullptr);
    EXPECT_EQ(commands.shareMenu()->sign().gloss, "hello");

    // Saving writes to the store only. The action's text follows the flag in the focused sign,
    // which is why the sign is published again with true before the text is read.
    save->trigger();
    EXPECT_TRUE(store->isFavourite(7));
    window.setFocusedSign(hello(true));  // the window publishes the saved sign again
    EXPECT_EQ(save->text(), "Remove from saved");

    EXPECT_FALSE(commands.action(Command::faster)->isEnabled());  // full speed
    // One step down from full speed is 0.75, which gives Faster somewhere to go. The value has an
    // exact binary form, so comparing floats for equality is sound here.
    commands.action(Command::slower)->trigger();
    EXPECT_EQ(transport.rate(), 0.75F);
    EXPECT_TRUE(commands.action(Command::faster)->isEnabled());
    // The text names what the next trigger will do: it reads Pause while the video plays, and one
    // trigger turns it to Play.
    commands.action(Command::playPause)->trigger();
    EXPECT_EQ(commands.action(Command::playPause)->text(), "Play");
    commands.action(Command::mirror)->trigger();
    EXPECT_TRUE(transport.isMirrored());
    EXPECT_TRUE(commands.action(Command::mirror)->isChecked());

    commands.action(Command::copyLink)->trigger();
    // The clipboard owns this object, so it is read at once, before anything else is copied. The
    // link must be there both as text and as a URL; value(0) gives an empty QUrl when the list is
    // empty, so a missing URL fails the check and does not crash.
    const QMimeData* clip = QGuiApplication::clipboard()->mimeData();
    EXPECT_EQ(clip->text().toStdString(), SharedSign::publicURL(7));
    EXPECT_EQ(clip->urls().value(0).toString().toStdString(), SharedSign::publicURL(7));

    std::vector<std::int64_t> opened;
    // The commands only report the id and leave opening to this callback. It holds the vector by
    // reference, so a trigger must come while the vector is alive.
    commands.openSignWindow = [&](std::int64_t id) { opened.push_back(id); };
    commands.action(Command::openInNewWindow)->trigger();
    EXPECT_EQ(opened, std::vector<std::int64_t>{7});

    // Starting from Today makes the move to the dictionary the command's own doing, whatever
    // sidebar item a new router begins with.
    router.mac().setSidebar(MacSidebarItem::today());
    commands.action(Command::searchDictionary)->trigger();
    EXPECT_EQ(router.mac().sidebar(), MacSidebarItem::dictionary());
    EXPECT_TRUE(router.wantsSearchFocus());
    commands.action(Command::goRecent)->trigger();
    EXPECT_EQ(router.mac().sidebar(), MacSidebarItem::recent());
    commands.action(Command::newList)->trigger();
    EXPECT_TRUE(router.wantsNewList());

    // The window's values still hold sign 7 at this point, so the greyed and hidden actions come
    // from dropping the window and not from losing the sign.
    commands.setActiveWindow(nullptr);
    EXPECT_FALSE(save->isEnabled());
    EXPECT_FALSE(commands.action(Command::share)->isVisible());
}

// Uses two routers to show whose history counts: the commands are built on one, while the active
// window names the other as its browsing router, and Back must move the second.
TEST(KorvalaCommands, BackAndForwardFollowTheSignPanesHistory) {
    Router router(false);
    Router pane(false);
    KorvalaCommands commands(router, nullptr);
    FocusedValues window;
    window.setBrowsingRouter(&pane);
    commands.setActiveWindow(&window);
    // A history that holds only its starting sign has nothing behind it, so Back stays off.
    pane.mac().setHistory(SignHistory(1));
    EXPECT_FALSE(commands.action(Command::back)->isEnabled());
    // This is a local copy, so following sign 2 changes nothing in the pane until setHistory puts
    // it back, and that is when Back must wake up.
    SignHistory history = pane.mac().history();
    history.follow(2);
    pane.mac().setHistory(history);
    EXPECT_TRUE(commands.action(Command::back)->isEnabled());
    commands.action(Command::back)->trigger();
    // Going back from 2 lands on 1 and leaves 2 ahead, which is what turns Forward on.
    EXPECT_EQ(pane.mac().history().current, 1);
    EXPECT_TRUE(commands.action(Command::forward)->isEnabled());
    EXPECT_FALSE(commands.action(Command::newList)->isEnabled());  // no store
}

TEST(KorvalaCommands, MenusOfAWindowAndTheirScreens) {
    Router router(false);
    auto store = korvala::testing::memoryStore();
    KorvalaCommands commands(router, store.get());
    FocusedValues values;
    PlaybackTransport transport;
    values.setStudyTransport(&transport);
    // An unsaved sign is focused before the menus are read, because the expected list below has
    // Save Sign and a visible Share in it.
    values.setFocusedSign(hello(false));
    commands.setActiveWindow(&values);
    QMainWindow window;
    commands.populate(*window.menuBar());
    // Each title carries its Alt key; what a screen reader hears has no mark in it.
    QStringList titles;
    QStringList heard;
    QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(window.menuBar());
    // Fatal checks guard the pointers used right after them; a null interface would otherwise
    // crash the run instead of failing one test.
    ASSERT_TRUE(bar);
    // Relies on the bar's accessible children having the same order as its actions, so index i
    // means the same menu in both lists.
    for (int i = 0; i < window.menuBar()->actions().size(); ++i) {
        titles << window.menuBar()->actions().at(i)->text();
        ASSERT_TRUE(bar->child(i));
        heard << bar->child(i)->text(QAccessible::Name);
    }
    EXPECT_EQ(titles, (QStringList{"&File", "&Edit", "&Go", "&Video", "&Sign", "&Help"}));
    EXPECT_EQ(heard, (QStringList{"File", "Edit", "Go", "Video", "Sign", "Help"}));
    for (QAction* entry : window.menuBar()->actions()) {
        QMenu* menu = entry->menu();
        ASSERT_NE(menu, nullptr);
        // The menu is never popped up here, so it is styled and sized by hand before its picture
        // is taken.
        menu->ensurePolished();
        menu->adjustSize();
        // The Alt mark is dropped for the picture's name: "&File" gives "menu-file".
        const QString name = entry->text().remove(QLatin1Char('&')).toLower();
        EXPECT_FALSE(korvala::testing::saveScreen(*menu, "menu-" + name.toStdString()).isEmpty());
    }
    // Index 4 is Sign by the list of titles checked above; a menu added before it would shift this
    // and the Edit lookups at index 1 in the tests below.
    QMenu* sign = window.menuBar()->actions().at(4)->menu();
    QStringList signItems;
    for (QAction* a : sign->actions())
        signItems << (a->isSeparator() ? "-" : a->text());
    EXPECT_EQ(signItems,
              (QStringList{"Save Sign", "Copy Link", "Share", "-", "Open in New Window"}));
}

namespace {

// A window with the menu bar over the texts a learner types in or reads, and a button.
struct TextWindow {
    // The widgets come from member initialisers, so they exist before this body runs. The layout
    // makes them children of content, and the window takes content over, so the window frees them
    // all and the raw pointers need no delete.
    explicit TextWindow(KorvalaCommands& commands) {
        auto* content = new QWidget;
        auto* layout = new QVBoxLayout(content);
        for (QWidget* w : std::initializer_list<QWidget*>{line, password, box, readOnly, button})
            layout->addWidget(w);
        password->setEchoMode(QLineEdit::Password);
        readOnly->setReadOnly(true);
        readOnly->setPlainText("kia ora");
        window.setCentralWidget(content);
        commands.populate(*window.menuBar());
        window.show();
        // Activation is only asked for here and may arrive later, so the tests wait for the window
        // to become active before they move the focus.
        window.activateWindow();
    }
    QMainWindow window;
    QLineEdit* line = new QLineEdit;
    QLineEdit* password = new QLineEdit;
    QPlainTextEdit* box = new QPlainTextEdit;
    QTextEdit* readOnly = new QTextEdit;
    QPushButton* button = new QPushButton("Go");
};

void focus(QWidget& widget) {
    // Focus given as if by Tab makes a QLineEdit select the text it already holds, so a caller
    // that needs a certain selection sets it after this call.
    widget.setFocus(Qt::TabFocusReason);
    QCoreApplication::processEvents();
}

// Keys as the desktop delivers them: to the window that has the keyboard (an open menu first).
void press(QWidget& window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    // The native window handle exists only once the widget has been shown, so this must not be
    // called on a window still hidden.
    QTest::keyClick(window.windowHandle(), key, modifiers);
    QCoreApplication::processEvents();
}

}  // namespace

// Follows the four editing actions as the focus, the selection and the clipboard change. Each
// state depends on what the step before left on the clipboard, so the order of the blocks matters.
TEST(KorvalaCommands, TheEditMenuCutsCopiesAndPastesTheFocusedText) {
    Router router(false);
    KorvalaCommands commands(router, nullptr);
    TextWindow shown(commands);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&shown.window));
    QClipboard& clipboard = *QGuiApplication::clipboard();
    // With text left on the clipboard by an earlier test, Paste would already be on in the first
    // checks.
    clipboard.clear();
    auto* cut = commands.action(Command::cut);
    auto* copy = commands.action(Command::copy);
    auto* paste = commands.action(Command::paste);
    auto* selectAll = commands.action(Command::selectAll);
    // Read in the order Cut, Copy, Paste, Select All: {false, false, true, false} means only Paste
    // is on.
    const auto enabled = [&] {
        return std::vector<bool>{cut->isEnabled(), copy->isEnabled(), paste->isEnabled(),
                                 selectAll->isEnabled()};
    };
    using States = std::vector<bool>;

    // The platform's items first, then the menu's own.
    QMenu* edit = shown.window.menuBar()->actions().at(1)->menu();
    QStringList items;
    for (QAction* a : edit->actions())
        items << (a->isSeparator() ? "-" : a->text() + " " + a->shortcut().toString());
    EXPECT_EQ(items, (QStringList{"Cut Ctrl+X", "Copy Ctrl+C", "Paste Ctrl+V", "Select All Ctrl+A",
                                  "-", "Search the Dictionary Ctrl+F"}));

    focus(*shown.button);
    EXPECT_EQ(enabled(), (States{false, false, false, false}));
    // An empty line with an empty clipboard offers nothing to select, copy or paste, so it looks
    // the same as the button.
    focus(*shown.line);
    EXPECT_EQ(enabled(), (States{false, false, false, false}));
    // Typing gives Select All something to work on, but nothing is selected yet, so Cut and Copy
    // stay off.
    QTest::keyClicks(shown.line, "grandmother");
    EXPECT_EQ(enabled(), (States{false, false, false, true}));
    selectAll->trigger();
    EXPECT_EQ(shown.line->selectedText(), "grandmother");
    EXPECT_EQ(enabled(), (States{true, true, false, true}));
    // Copying fills the clipboard, and that alone must turn Paste on although focus and selection
    // have not moved.
    copy->trigger();
    EXPECT_EQ(clipboard.text(), "grandmother");
    EXPECT_EQ(enabled(), (States{true, true, true, true}));
    cut->trigger();
    EXPECT_EQ(shown.line->text(), "");
    // The line is empty again after the cut, so only Paste is left, fed by the text just cut.
    EXPECT_EQ(enabled(), (States{false, false, true, false}));
    paste->trigger();
    // The second paste must land after the first. Had the first left its text selected, the second
    // would replace it and the line would hold one word, not two.
    paste->trigger();
    EXPECT_EQ(shown.line->text(), "grandmothergrandmother");

    // The keys do the same in the text itself.
    QTest::keyClick(shown.line, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(shown.line->selectedText(), "grandmothergrandmother");
    QTest::keyClick(shown.line, Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(clipboard.text(), "grandmothergrandmother");
    EXPECT_EQ(enabled(), (States{false, false, true, false}));

    // A plain text box takes the paste; read-only text gives only Copy and Select All; a
    // password is never copied out.
    focus(*shown.box);
    EXPECT_EQ(enabled(), (States{false, false, true, false}));
    paste->trigger();
    EXPECT_EQ(shown.box->toPlainText(), "grandmothergrandmother");
    focus(*shown.readOnly);
    // The clipboard still holds text, so Paste is off here only because the box cannot be changed.
    EXPECT_EQ(enabled(), (States{false, false, false, true}));
    selectAll->trigger();
    EXPECT_EQ(enabled(), (States{false, true, false, true}));
    copy->trigger();
    EXPECT_EQ(clipboard.text(), "kia ora");
    focus(*shown.password);
    QTest::keyClicks(shown.password, "secret");
    selectAll->trigger();
    // All of the password is selected, yet Cut and Copy stay off; Paste and Select All work as in
    // any line.
    EXPECT_EQ(enabled(), (States{false, false, true, true}));
    // Triggering a disabled QAction does nothing, so the clipboard keeps the text from the
    // read-only box.
    copy->trigger();
    EXPECT_EQ(clipboard.text(), "kia ora");

    // The keyboard off every text again greys them, so the keys go to the list or button.
    focus(*shown.button);
    EXPECT_EQ(enabled(), (States{false, false, false, false}));
}

// Opening a menu by keys takes the keyboard away from the text, yet Cut and Copy must still mean
// that text. Both ways of opening run through the same steps.
TEST(KorvalaCommands, TheEditMenuOpenedByKeysActsOnTheTextItLeft) {
    Router router(false);
    KorvalaCommands commands(router, nullptr);
    TextWindow shown(commands);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&shown.window));
    QMenu* edit = shown.window.menuBar()->actions().at(1)->menu();
    struct Way {
        const char* keys;
        std::function<void()> open;
    };
    // Alt+E comes from the mark in "&Edit". F10 puts the keyboard on the menu bar at File, and
    // Right moves one along to Edit.
    const std::vector<Way> ways{
        {"Alt+E", [&] { press(shown.window, Qt::Key_E, Qt::AltModifier); }},
        {"F10, Right",
         [&] {
             press(shown.window, Qt::Key_F10);
             press(shown.window, Qt::Key_Right);
         }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.keys);
        shown.line->setText("pig");
        focus(*shown.line);
        shown.line->selectAll();
        // Cleared on each pass, so the second way cannot succeed on the "pig" that the first one
        // copied.
        QGuiApplication::clipboard()->clear();
        way.open();
        ASSERT_TRUE(QTest::qWaitFor([&] { return edit->isVisible(); }));
        EXPECT_TRUE(commands.action(Command::copy)->isEnabled());
        EXPECT_TRUE(commands.action(Command::cut)->isEnabled());
        // Down to Copy, and Return.
        for (int i = 0; i < 3 && edit->activeAction() != commands.action(Command::copy); ++i)
            press(shown.window, Qt::Key_Down);
        // The loop gives up after three presses, so a Copy that is never reached fails here
        // instead of hanging the test.
        EXPECT_EQ(edit->activeAction(), commands.action(Command::copy));
        press(shown.window, Qt::Key_Return);
        EXPECT_FALSE(edit->isVisible());
        EXPECT_EQ(QGuiApplication::clipboard()->text(), "pig");
        // The keyboard is back in the text, its selection as the learner left it.
        EXPECT_EQ(QApplication::focusWidget(), shown.line);
        EXPECT_EQ(shown.line->selectedText(), "pig");
    }

    // A text left behind in another window is not the one the window in use means.
    shown.line->deselect();
    // This window has no text field at all, so an action that still works must be reaching into
    // the first window.
    QMainWindow other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    EXPECT_FALSE(commands.action(Command::copy)->isEnabled());
    // The line was deselected beforehand, so a selection found afterwards could only come from
    // this trigger.
    commands.action(Command::selectAll)->trigger();
    EXPECT_FALSE(shown.line->hasSelectedText());
}

// Checks the panel's texts and fonts in light colours, then switches the whole application to a
// dark palette and expects both an open panel and a new one to follow.
TEST(AboutPanel, ShowsTheCreditsInOneSmallSecondaryStyle) {
    AboutPanel panel(nullptr, "0.1.0");
    EXPECT_EQ(panel.windowTitle(), "About Korvala");
    EXPECT_EQ(panel.creditsLabel()->text(), aboutCredits());
    EXPECT_EQ(panel.creditsLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(panel.creditsLabel()->font().pointSizeF(),
              systemFont(TextStyle::footnote).pointSizeF());
    EXPECT_FALSE(panel.creditsLabel()->font().bold());
    const auto credits = [](const AboutPanel& p) {
        return p.creditsLabel()->palette().color(QPalette::WindowText);
    };
    // The expected colour is worked out from the label's own palette, because schemeTextOn takes
    // the ground into account as well as the scheme's colour.
    EXPECT_EQ(credits(panel), schemeTextOn(secondaryTextColour(ColourScheme::light),
                                           panel.creditsLabel()->palette()));
    EXPECT_EQ(panel.versionLabel()->text(), "Version 0.1.0");
    EXPECT_FALSE(korvala::testing::saveScreen(panel, "about-panel").isEmpty());

    // The desktop turning dark reaches the credits, and the drawn stand-in for the app icon
    // turns pale; so does a panel opened while it is dark.
    const bool drawnIcon = applicationIcon().isNull();
    if (!drawnIcon) {
        // The application's own icon, as its windows and launcher show it.
        EXPECT_FALSE(panel.iconLabel()->pixmap().isNull());
        // Measured in device-independent units, so the check holds on a screen with any scale
        // factor.
        EXPECT_EQ(panel.iconLabel()->pixmap().deviceIndependentSize(), QSizeF(64, 64));
    }
    const auto ink = [](const AboutPanel& p) {
        return korvala::testing::inkLightness(QIcon(p.iconLabel()->pixmap()), 56).first;
    };
    // Taken before the palette changes, since the open panel's icon is itself redrawn and the
    // light value would be gone.
    const int lightInk = ink(panel);
    // The application palette outlives the test, so the destructor puts it back on every way out,
    // including an early return from a fatal check.
    struct RestoreDesktop {
        QPalette palette = QApplication::palette();
        ~RestoreDesktop() { QApplication::setPalette(palette); }
    } restore;
    QApplication::setPalette(korvala::testing::darkPalette());
    // Lets the palette change reach the open panel before its colours are read.
    QCoreApplication::processEvents();
    AboutPanel dark(nullptr, "0.1.0");
    for (const AboutPanel* shown : {&panel, &dark}) {
        EXPECT_EQ(credits(*shown), schemeTextOn(secondaryTextColour(ColourScheme::dark),
                                                shown->creditsLabel()->palette()));
        if (drawnIcon) {
            // The margin asks for a plainly paler icon, not a rounding difference: a light reading
            // of 60 would need more than 100 here.
            EXPECT_GT(ink(*shown), lightInk + 40);
        }
    }
    EXPECT_FALSE(korvala::testing::saveScreen(dark, "about-panel-dark").isEmpty());
}
