// The application's windows offscreen: the main window's two- and three-column layouts and their
// minimum sizes, the page stack of the places of the day, the "New List" prompt, links arriving
// from outside, and sign windows with routers and transports of their own.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QStackedWidget>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>

#include "ScreenTour.hpp"
#include "ShellFixture.hpp"
#include "korvala/ui/commands/AboutPanel.hpp"
#include "korvala/ui/design/FailedToOpenView.hpp"
#include "korvala/ui/search/BrowserSearchField.hpp"
#include "korvala/ui/shell/AboutScreen.hpp"
#include "korvala/ui/shell/KorvalaSettings.hpp"
#include "korvala/ui/shell/MacRootView.hpp"
#include "korvala/ui/shell/PageStack.hpp"
#include "korvala/ui/shell/RootView.hpp"
#include "korvala/ui/shell/WindowManager.hpp"
#include "korvala/ui/sign/widgets/SignEntryPane.hpp"
#include "korvala/ui/sign/widgets/SignPage.hpp"

namespace korvala::ui {
namespace {

using Item = MacSidebarItem;

// Builds the WindowManager on first use and not in a set-up step, so a test can change the router
// or the user data before the first window shows. Each helper goes through manager(), so they all
// work on the same manager until it is reset.
class MainWindowTest : public testing::ShellFixture {
  protected:
    // The flag counts only on the call that builds the manager. After root(false), a call to
    // router() asks with the default true but still gets the manager made without user data, so
    // the call with false has to come first.
    WindowManager& manager(bool withUserData = true) {
        if (!manager_)
            manager_ = std::make_unique<WindowManager>(
                app(withUserData), std::make_unique<Router>(false),
                WindowManager::Setup{{}, testing::OfflineScreens::maker(), {}, nullptr});
        return *manager_;
    }
    // Shows the window and settles it before handing out the view. The view is dereferenced, which
    // holds because manager() passes an empty failure text; with a failure text the window has no
    // root view.
    MacRootView& root(bool withUserData = true) {
        auto& windows = manager(withUserData);
        windows.showMainWindow();
        settle();
        return *windows.mainWindow().root();
    }
    Router& router() { return manager().mainRouter(); }

    // Ends the windows while the fixture they were built over is still whole.
    void TearDown() override { manager_.reset(); }

    std::unique_ptr<WindowManager> manager_;
};

TEST_F(MainWindowTest, PlacesThatBrowseSignsShowThreeColumnsAndTheOthersTwo) {
    auto& view = root();
    // Needs the settle after it, so that the sidebar has a row for the list before the loop looks
    // for one.
    const auto list = userData->createList("Animals");
    settle();
    struct Case {
        Item item;
        bool three;
    };
    for (const Case c :
         {Case{Item::dictionary(), true}, Case{Item::today(), false},
          Case{Item::challenge(), false}, Case{Item::recent(), true}, Case{Item::practice(), false},
          Case{Item::favourites(), true}, Case{Item::list(list.uuid), true}}) {
        SCOPED_TRACE(c.item.title().toStdString());
        // Leaves a page on the path before each click, so the check for an empty path further down
        // proves that choosing a place clears it.
        router().mac().setPagePath({AppRoute::topics()});
        // A click on the place's row, as the learner selects it.
        auto* row = view.rowItem(c.item);
        ASSERT_TRUE(row);
        // Scrolled into view first, because the rectangle below is in viewport coordinates and a
        // click on a row outside the viewport would miss.
        view.sidebarList()->scrollToItem(row);
        const QRect at = view.sidebarList()->visualItemRect(row);
        // An item view takes its mouse events on the viewport, not on the view widget itself.
        QTest::mouseClick(view.sidebarList()->viewport(), Qt::LeftButton, {}, at.center());
        settle();
        EXPECT_EQ(router().mac().sidebar(), c.item);
        EXPECT_EQ(view.showsThreeColumns(), c.three);
        // The two sign columns and the detail pane take turns: where one side shows, the other
        // must be hidden.
        EXPECT_EQ(view.browserColumn()->isVisible(), c.three);
        EXPECT_EQ(view.entryColumn()->isVisible(), c.three);
        EXPECT_EQ(view.detail()->isVisible(), !c.three);
        if (c.three) {
            ASSERT_TRUE(view.signBrowser());
            EXPECT_EQ(view.signBrowser()->source(), c.item);
            EXPECT_TRUE(view.searchField() && view.searchField()->isVisible());
        } else {
            ASSERT_TRUE(view.detail()->rootPage());
            EXPECT_EQ(view.detail()->stack()->currentWidget(), view.detail()->rootPage());
        }
        EXPECT_TRUE(router().mac().pagePath().empty());
        EXPECT_TRUE(row->isSelected());
    }
    // The last case selected the list, so the window carries that list's name.
    EXPECT_EQ(manager().mainWindow().windowTitle(), "Animals");
}

TEST_F(MainWindowTest, AClickOnEmptySidebarSpaceKeepsTheSelection) {
    auto& view = root();
    // A place other than the starting one, so that falling back to the start would be noticed.
    router().mac().setSidebar(Item::recent());
    settle();
    auto* viewport = view.sidebarList()->viewport();
    // Four pixels above the lower edge, below the last row: in a viewport 700 high the click lands
    // at y 696. A sidebar with rows down to the edge would break this.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, QPoint(20, viewport->height() - 4));
    settle();
    EXPECT_EQ(router().mac().sidebar(), Item::recent());
    ASSERT_EQ(view.sidebarList()->selectedItems().size(), 1);
    EXPECT_EQ(view.sidebarList()->selectedItems().front(), view.rowItem(Item::recent()));
}

TEST_F(MainWindowTest, TheWindowAndItsColumnsKeepTheirMinimumSizes) {
    auto& view = root();
    auto& window = manager().mainWindow();
    // Asks for less than the minimum; Qt holds a window to its minimum size, so the view must
    // still measure at least 940 by 560.
    window.resize(400, 300);
    settle();
    EXPECT_GE(view.width(), 940);
    EXPECT_GE(view.height(), 560);
    // Half of a 1920-pixel screen (960) holds it with its frame.
    EXPECT_EQ(view.minimumSize(), QSize(940, 560));

    window.resize(1280, 800);
    // A place with three columns, as the checks below need the browser and the sign pane in the
    // splitter.
    router().mac().setSidebar(Item::dictionary());
    settle();
    auto* sidebar = view.columns()->widget(0);
    EXPECT_EQ(sidebar->minimumWidth(), 180);
    EXPECT_EQ(sidebar->maximumWidth(), 280);
    EXPECT_EQ(view.browserColumn()->minimumWidth(), 220);
    EXPECT_EQ(view.browserColumn()->maximumWidth(), 420);
    EXPECT_EQ(view.entryColumn()->minimumWidth(), 340);
    // Index 0 is the sidebar, 1 the browser and 2 the sign pane. Their minimums add up to 740 (180
    // + 220 + 340), so all three fit in the window's minimum width of 940.
    auto sizes = view.columns()->sizes();
    EXPECT_GE(sizes[0], 180);
    EXPECT_LE(sizes[0], 280);
    EXPECT_GE(sizes[1], 220);
    EXPECT_LE(sizes[1], 420);
    EXPECT_GE(sizes[2], 340);

    // Growing the window widens the sign pane; the sidebar and the browser keep their widths.
    window.resize(1600, 900);
    settle();
    // The window is 320 pixels wider than before (1600 less 1280). With the first two columns
    // unchanged, that room has to go to the sign pane.
    const auto wider = view.columns()->sizes();
    EXPECT_EQ(wider[0], sizes[0]);
    EXPECT_EQ(wider[1], sizes[1]);
    EXPECT_GT(wider[2], sizes[2]);
}

TEST_F(MainWindowTest, ThePageStackFollowsThePathWithHomeAndAbout) {
    auto& view = root();
    router().mac().setSidebar(Item::today());
    settle();
    auto* stack = view.detail();
    EXPECT_TRUE(stack->pushed().empty());
    EXPECT_FALSE(stack->homeAction()->isVisible());
    // Back is taken out of the toolbar on the root page, so it is looked for among the toolbar's
    // actions, while Home is judged by its visibility.
    EXPECT_FALSE(stack->toolbar()->actions().contains(stack->backAction()));
    EXPECT_TRUE(stack->toolbar()->actions().contains(stack->aboutAction()));

    router().open(AppRoute::topics());
    router().open(AppRoute::search("hello"));
    settle();
    // Guards the calls below, which need a top page and a page beneath it.
    ASSERT_EQ(stack->pushed().size(), 2u);
    auto* search = stack->topPage();
    ASSERT_TRUE(search);
    EXPECT_EQ(stack->stack()->currentWidget(), search);
    EXPECT_TRUE(stack->homeAction()->isVisible());
    EXPECT_TRUE(stack->toolbar()->actions().contains(stack->aboutAction()));
    // The pushed page names itself beside its way back, which leaves the top page only.
    EXPECT_TRUE(stack->toolbar()->actions().contains(stack->backAction()));
    EXPECT_TRUE(stack->titleLabel()->isVisible());
    EXPECT_EQ(stack->titleLabel()->text(), search->title());
    // Back must shorten the router's path, from topics and search to topics alone, and not just
    // switch the widget shown; the title then has to follow the new top page.
    stack->backAction()->trigger();
    settle();
    ASSERT_EQ(router().mac().pagePath().size(), 1u);
    EXPECT_EQ(router().mac().pagePath()[0], AppRoute::topics());
    EXPECT_EQ(stack->titleLabel()->text(), stack->topPage()->title());
    // Puts a second page back, so the next step replaces the top of a two-page path.
    router().open(AppRoute::search("hello"));
    settle();

    // A topic's page carries the home item but not About; the page below it is kept.
    auto* topics = stack->pushed()[0];
    // Both paths start with topics, so the stack must keep that page's widget and rebuild only
    // what comes after it. Comparing the pointers shows that the page was not made anew.
    router().mac().setPagePath({AppRoute::topics(), AppRoute::topic("Animals")});
    settle();
    EXPECT_EQ(stack->pushed()[0], topics);
    EXPECT_FALSE(stack->toolbar()->actions().contains(stack->aboutAction()));

    stack->homeAction()->trigger();
    settle();
    EXPECT_TRUE(router().mac().pagePath().empty());
    EXPECT_TRUE(stack->pushed().empty());
    EXPECT_FALSE(stack->homeAction()->isVisible());

    // About is asked for through the router's flag, not by pushing a page on the stack.
    stack->aboutAction()->trigger();
    EXPECT_TRUE(router().isShowingAbout());
}

// A sign opened from Sign of the Day is a pushed page: Go ▸ Back, Alt+Left and Escape leave it as
// the stack's own Back does, one page at a time, and Back is off again on the root page.
TEST_F(MainWindowTest, EveryPushedPageAnswersBackFromTheMenuAndTheKeys) {
    auto& view = root();
    router().mac().setSidebar(Item::today());
    settle();
    // The command the menu holds. Its enabled state must follow the path, so it starts off on the
    // root page.
    QAction* back = manager().commands().action(Command::back);
    EXPECT_FALSE(back->isEnabled());
    QWidget& window = manager().mainWindow();
    // Keyboard shortcuts are matched against the active window, so Alt+Left needs this.
    window.activateWindow();
    const std::vector<std::function<void()>> ways{
        [back] { back->trigger(); },
        [&window] { QTest::keyClick(&window, Qt::Key_Left, Qt::AltModifier); },
        [&view] {
            // Sent to the widget that has the focus inside the page, or to the page if none has,
            // because that is where a real key press would arrive.
            QWidget* page = view.detail()->stack()->currentWidget();
            QWidget* target = page->focusWidget() ? page->focusWidget() : page;
            QTest::keyClick(target, Qt::Key_Escape);
        },
    };
    // The ways share one window, so each has to end on the root page with an empty path for the
    // next to start from.
    for (std::size_t way = 0; way < ways.size(); ++way) {
        SCOPED_TRACE(way);
        router().open(AppRoute::topics());
        router().open(AppRoute::sign(4));
        settle();
        ASSERT_EQ(view.detail()->pushed().size(), 2u);
        EXPECT_TRUE(back->isEnabled());
        // Used twice in a row: from topics and sign 4 to topics, then from topics to the root
        // page. A way that jumped straight home would fail after the first use.
        ways[way]();
        settle();
        ASSERT_EQ(router().mac().pagePath().size(), 1u);
        EXPECT_EQ(router().mac().pagePath()[0], AppRoute::topics());
        ways[way]();
        settle();
        EXPECT_TRUE(router().mac().pagePath().empty());
        EXPECT_FALSE(back->isEnabled());
    }
}

TEST_F(MainWindowTest, ANewListRequestMadeBeforeTheWindowShowsOpensThePrompt) {
    auto& windows = manager();
    // Set while no window exists to answer it, so the request has to wait in the router until the
    // main window shows.
    router().setWantsNewList(true);  // the File menu, before any window
    windows.showMainWindow();
    settle();
    auto* view = windows.mainWindow().root();
    QInputDialog* prompt = view->newListPrompt();
    ASSERT_TRUE(prompt);
    // Opening the prompt uses the request up; left set, it would stay as a request already
    // answered.
    EXPECT_FALSE(router().wantsNewList());
    EXPECT_EQ(prompt->windowTitle(), "New List");
    EXPECT_EQ(prompt->okButtonText(), "Create");
    // Its title also heads it, as the field's label, and it is wide enough for the title.
    EXPECT_EQ(prompt->labelText(), "New List");
    auto* label = prompt->findChild<QLabel*>();
    ASSERT_TRUE(label);
    // The buddy ties the label to the field, which gives the field its name for assistive tools.
    EXPECT_EQ(label->buddy(), prompt->findChild<QLineEdit*>());
    EXPECT_GE(prompt->width(), MacRootView::newListPromptMinimumWidth);
    // The blanks at both ends must not reach the stored name.
    prompt->setTextValue("  Animals  ");
    prompt->accept();
    settle();
    const auto lists = userData->lists();
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_EQ(lists[0].name, "Animals");
    // A new list becomes the chosen place at once, with a row of its own in the sidebar.
    EXPECT_EQ(router().mac().sidebar(), Item::list(lists[0].uuid));
    EXPECT_TRUE(view->showsThreeColumns());
    EXPECT_TRUE(view->rowItem(Item::list(lists[0].uuid)));

    // The sidebar's button asks again; the prompt opens while the window shows.
    QTest::mouseClick(view->newListButton(), Qt::LeftButton);
    settle();
    ASSERT_TRUE(view->newListPrompt());
    // Rejecting must create nothing, so the list made before stays the only one.
    view->newListPrompt()->reject();
    settle();
    EXPECT_EQ(userData->lists().size(), 1u);
}

TEST_F(MainWindowTest, WithoutUserDataTheButtonIsOffAndARequestWaits) {
    // Has to be the first use of the fixture's manager, or it would be built with user data.
    auto& view = root(false);
    EXPECT_FALSE(view.newListButton()->isEnabled());
    EXPECT_EQ(view.newListButton()->toolTip(), "New List (Ctrl+Shift+N)");
    router().setWantsNewList(true);
    settle();
    EXPECT_FALSE(view.newListPrompt());
    // The request is kept and not dropped when there is nowhere to create a list.
    EXPECT_TRUE(router().wantsNewList());
}

TEST_F(MainWindowTest, DeleteListFromTheRowsMenu) {
    auto& view = root();
    const auto list = userData->createList("Animals");
    settle();
    router().mac().setSidebar(Item::list(list.uuid));
    settle();
    // Fixed places have no menu: makeRowMenu gives null for their rows, so a caller must check
    // before using it.
    EXPECT_FALSE(view.makeRowMenu(view.rowItem(Item::recent())));
    // The menu is built but not shown, and it belongs to the caller here, who deletes it at the
    // end.
    QMenu* menu = view.makeRowMenu(view.rowItem(Item::list(list.uuid)));
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions()[0]->text(), "Delete List");
    menu->actions()[0]->trigger();
    settle();
    EXPECT_TRUE(userData->lists().empty());
    // The deleted list was the chosen place, so the sidebar has to move on, to the favourites.
    EXPECT_EQ(router().mac().sidebar(), Item::favourites());
    EXPECT_FALSE(view.rowItem(Item::list(list.uuid)));
    delete menu;
}

TEST_F(MainWindowTest, LinksArriveAtTheirRoutes) {
    root();
    // Built from the first host the routes accept, so the test does not fix a host name of its
    // own.
    const std::string web = "https://" + *AppRoute::webHosts().begin();
    struct Case {
        std::string url;
        bool taken;
        Item place;
        // The sign expected to be open afterwards, or nullopt for none.
        std::optional<std::int64_t> sign;
    };
    // The first three are taken: one in the app's own scheme and two on an accepted web host. The
    // others have a foreign host, a foreign scheme or no route at all; they must return false and
    // leave the place as it was.
    for (const Case& c : {Case{"korvala://sign/3700", true, Item::dictionary(), 3700},
                          Case{web + "/challenge", true, Item::challenge(), std::nullopt},
                          Case{web + "/sign/42", true, Item::dictionary(), 42},
                          Case{"https://example.com/challenge", false, Item::today(), std::nullopt},
                          Case{"mailto:someone@example.com", false, Item::today(), std::nullopt},
                          Case{"korvala://", false, Item::today(), std::nullopt}}) {
        SCOPED_TRACE(c.url);
        // Back to the starting place before each link, so a refused one is seen to change nothing.
        // The challenge case expects no current sign although the case before opened 3700, so a
        // change of place must not carry that sign along.
        router().mac().setSidebar(Item::today());
        EXPECT_EQ(manager().mainWindow().openURL(QString::fromStdString(c.url)), c.taken);
        EXPECT_EQ(router().mac().sidebar(), c.place);
        EXPECT_EQ(router().mac().history().current, c.sign);
    }
    // In the dictionary a second sign goes over the first, which goes onto the back list.
    router().mac().setSidebar(Item::dictionary());
    // Emptied first, so that the back list holds just what the two links below put there.
    router().mac().setHistory({});
    manager().mainWindow().openURL("korvala://sign/3700");
    manager().mainWindow().openURL("korvala://sign/3701");
    EXPECT_EQ(router().mac().history().back, std::vector<std::int64_t>{3700});
    EXPECT_EQ(router().mac().history().current, 3701);
}

TEST_F(MainWindowTest, TheMainWindowComesBackAfterItIsClosed) {
    auto& windows = manager();
    windows.showMainWindow();
    // Kept to compare addresses later: the window must come back as the same object, with its
    // state, and not as a new one.
    auto* window = &windows.mainWindow();
    // Differs from the starting place, so that a window rebuilt from scratch would show it.
    router().mac().setSidebar(Item::practice());
    window->close();
    settle();
    EXPECT_FALSE(window->isVisible());
    ASSERT_TRUE(windows.mainWindowAction());
    EXPECT_EQ(windows.mainWindowAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_N));
    windows.mainWindowAction()->trigger();
    EXPECT_EQ(&windows.mainWindow(), window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(router().mac().sidebar(), Item::practice());
}

TEST_F(MainWindowTest, TheMainWindowComesBackAtTheSizeAndPlaceItWasLeftAt) {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // Starts 60 pixels right and 40 down from the corner of the usable area. The area must
    // therefore be at least 1658 by 1010 (60 + 1598 and 40 + 970), or the test is skipped, since a
    // smaller screen could not hold the window there.
    const QRect left(area.topLeft() + QPoint(60, 40), QSize(1598, 970));
    if (!area.contains(left))
        GTEST_SKIP() << "the screen (" << area.width() << 'x' << area.height()
                     << ") is smaller than the place to keep; korvala_shell_tests."
                        "MainWindowPlacementOnALargeScreen runs this on a larger one";
    {
        // The reference stays inside its block, because the reset that follows destroys the
        // manager it names.
        auto& windows = manager();
        windows.showMainWindow();
        settle();
        EXPECT_EQ(windows.mainWindow().size(), QSize(1280, 800));  // the first start
        windows.mainWindow().setGeometry(left);
        settle();
        windows.mainWindow().close();
        settle();
    }
    // The program ends, and starts again over the same defaults.
    manager_.reset();
    {
        auto& windows = manager();
        windows.showMainWindow();
        settle();
        EXPECT_EQ(windows.mainWindow().geometry(), left);
        // A program that ends with its window open keeps the place too.
        windows.mainWindow().resize(1400, 900);
        settle();
    }
    manager_.reset();
    // The manager before this one was destroyed with its window still open, so the size must have
    // been saved without a close.
    manager().showMainWindow();
    settle();
    EXPECT_EQ(manager().mainWindow().size(), QSize(1400, 900));
}

TEST_F(MainWindowTest, OneSettingsWindowHoldsTheSettings) {
    auto& windows = manager();
    windows.showMainWindow();
    EXPECT_EQ(windows.settingsAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Comma));
    windows.settingsAction()->trigger();
    QWidget* settings = windows.settingsWindow();
    ASSERT_TRUE(settings);
    EXPECT_TRUE(settings->isVisible());
    // The settings sit inside the window as a child, so they are searched for and not cast from
    // it.
    auto* content = settings->findChild<KorvalaSettings*>();
    ASSERT_TRUE(content);
    EXPECT_EQ(content->width(), KorvalaSettings::fixedWidth);
    settings->close();
    // Closing only hides this window: asking again must give the same pointer back, visible.
    EXPECT_EQ(windows.showSettings(), settings);
    EXPECT_TRUE(settings->isVisible());
}

TEST_F(MainWindowTest, SecondaryWindowsOpenOverTheMainWindowAndOnTheScreen) {
    auto& windows = manager();
    windows.showMainWindow();
    auto& main = windows.mainWindow();
    settle();
    const QRect screen = main.screen()->availableGeometry();
    QWidget* settings = windows.showSettings();
    SignWindow* sign = windows.openSignWindow(3);
    settle();
    // The list needs one element type, hence the cast of the sign window to its base.
    for (QWidget* window : {settings, static_cast<QWidget*>(sign)}) {
        ASSERT_TRUE(window);
        // The frame counts the title bar and borders too, which geometry() would leave out.
        const QRect frame = window->frameGeometry();
        EXPECT_TRUE(screen.contains(frame.topLeft())) << window->windowTitle().toStdString();
        // A window larger than the screen cannot lie wholly on it, so for such a one only the top
        // left corner is required to be there.
        if (frame.width() <= screen.width() && frame.height() <= screen.height()) {
            EXPECT_TRUE(screen.contains(frame))
                << window->windowTitle().toStdString() << " at " << frame.x() << ',' << frame.y()
                << ' ' << frame.width() << 'x' << frame.height() << " on " << screen.width() << 'x'
                << screen.height();
        }
        EXPECT_TRUE(main.frameGeometry().intersects(frame));
    }
    // Shown again, a window stays where the learner left it.
    settings->move(10, 10);
    settings->close();
    windows.showSettings();
    // move() and pos() both count from the frame's corner, so the values can be compared directly.
    EXPECT_EQ(settings->pos(), QPoint(10, 10));
}

TEST_F(MainWindowTest, EachSignHasOneWindowWithItsOwnRouterAndTransport) {
    auto& windows = manager();
    windows.showMainWindow();
    SignWindow* first = windows.openSignWindow(3);
    SignWindow* again = windows.openSignWindow(3);
    SignWindow* other = windows.openSignWindow(5);
    settle();
    ASSERT_TRUE(first);
    // Asking twice for sign 3 gives the window already open, while sign 5 gets another.
    EXPECT_EQ(first, again);
    EXPECT_NE(first, other);
    EXPECT_EQ(first->minimumSize(), QSize(480, 520));
    // Below the minimum on purpose: 200 by 200 must end up as at least 480 by 520.
    first->resize(200, 200);
    EXPECT_GE(first->width(), 480);
    EXPECT_GE(first->height(), 520);

    EXPECT_EQ(first->context().router().mac().history().current, 3);
    EXPECT_EQ(other->context().router().mac().history().current, 5);
    EXPECT_EQ(first->windowTitle().toStdString(), testing::sharedDictionary()->sign(3)->gloss);
    EXPECT_FALSE(first->context().router().usesTabs());
    EXPECT_NE(&first->context().router(), &other->context().router());
    EXPECT_NE(&first->context().router(), &windows.mainRouter());
    // Opening sign windows must leave the main window's history without a sign.
    EXPECT_FALSE(windows.mainRouter().mac().history().current);

    auto& mainTransport = windows.mainContext().playbackTransport();
    auto& firstTransport = first->context().playbackTransport();
    auto& otherTransport = other->context().playbackTransport();
    first->entryPane()->setFocus();
    // Space stops playback in the first window alone. The other two transports are expected to go
    // on playing, which would fail if any of them shared state with this one.
    QTest::keyClick(first->entryPane(), Qt::Key_Space);
    firstTransport.setMirrored(true);
    EXPECT_FALSE(firstTransport.isPlaying());
    EXPECT_TRUE(otherTransport.isPlaying());
    EXPECT_TRUE(mainTransport.isPlaying());
    EXPECT_FALSE(otherTransport.isMirrored());
    mainTransport.step(1);
    // The step made on the main transport must not be counted in the sign windows, so both still
    // report serial 0.
    EXPECT_TRUE(firstTransport.step().serial == 0 && otherTransport.step().serial == 0);

    // A sign reached inside the window stays when the window shows again.
    first->context().router().open(AppRoute::sign(7));
    first->hide();
    first->show();
    EXPECT_EQ(first->context().router().mac().history().current, 7);
    // Sign 3 went onto the back list when 7 opened, so hiding and showing must not send the window
    // back to its first sign.
    EXPECT_EQ(first->context().router().mac().history().back, std::vector<std::int64_t>{3});

    // A closed window goes; opening its sign again makes a new one that starts at its sign.
    first->close();
    // Lets the closed window be destroyed before it is looked up. The pointer first must not be
    // used after this.
    settle();
    EXPECT_FALSE(windows.signWindow(3));
    SignWindow* fresh = windows.openSignWindow(3);
    settle();
    EXPECT_EQ(fresh->context().router().mac().history().current, 3);
    EXPECT_TRUE(fresh->context().router().mac().history().back.empty());
}

// Help ▸ "About Korvala" shows the About panel, with the version the program carries; the
// windows' own "About" items show the About screen.
TEST_F(MainWindowTest, AboutKorvalaShowsTheAboutPanelWithTheVersion) {
    // The version belongs to the whole process, so the old one is kept here and put back at the
    // end for the tests that run later.
    const QString version = QCoreApplication::applicationVersion();
    QCoreApplication::setApplicationVersion(QStringLiteral("3.2.1"));
    auto& windows = manager();
    windows.showMainWindow();
    windows.commands().action(Command::about)->trigger();
    settle();
    // This panel is separate from the About screen that the router's flag opens, so neither the
    // flag nor that screen may appear.
    EXPECT_FALSE(windows.mainRouter().isShowingAbout());
    EXPECT_FALSE(windows.mainWindow().findChild<AboutScreen*>());
    AboutPanel* panel = windows.aboutPanel();
    ASSERT_TRUE(panel);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->versionLabel()->text(), "Version 3.2.1");
    EXPECT_TRUE(panel->creditsLabel()->text().startsWith("Korvala is an independent app"));
    windows.commands().action(Command::about)->trigger();  // the same panel comes forward
    EXPECT_EQ(windows.aboutPanel(), panel);
    panel->close();
    settle();
    // An object given to deleteLater waits for its event loop, which a test does not return to.
    // Sending the deferred deletes by hand makes the panel go before the check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(windows.aboutPanel());
    QCoreApplication::setApplicationVersion(version);
}

TEST_F(MainWindowTest, ATextForTheLearnerComesOverTheMainWindow) {
    auto& windows = manager();
    windows.showMainWindow();
    // Closed first, so that tell() has to bring the window back before it can put a box over it.
    windows.mainWindow().close();
    // Returns with the box still open and does not wait for an answer, which lets the test inspect
    // it and accept it afterwards.
    QMessageBox* box = windows.tell("Select a word to look up in Korvala.");
    ASSERT_TRUE(box);
    EXPECT_TRUE(windows.mainWindow().isVisible());
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->parentWidget(), &windows.mainWindow());
    EXPECT_EQ(box->text(), "Select a word to look up in Korvala.");
    box->accept();
}

// A banner stays across the top of the main window, out of the learner's reach to hide, and
// the same text is never shown twice.
TEST_F(MainWindowTest, ABannerStaysOnTheMainWindowAndIsShownOnce) {
    auto& windows = manager();
    const QString text = QStringLiteral("The saved data was moved while Korvala was running.");
    // No window has been shown yet in this test, so showing a banner must also bring up the main
    // window.
    QLabel* banner = windows.showBanner(text);
    ASSERT_TRUE(banner);
    EXPECT_TRUE(windows.mainWindow().isVisible());
    EXPECT_EQ(banner->text(), text);
    // The same text gives back the label already there and not a second one.
    EXPECT_EQ(windows.showBanner(text), banner);
    auto* bar = qobject_cast<QToolBar*>(banner->parentWidget());
    ASSERT_TRUE(bar);
    EXPECT_FALSE(bar->isMovable());
    // A main window's context menu offers these toggle actions to hide its toolbars. A hidden
    // action leaves the banner out of that menu.
    EXPECT_FALSE(bar->toggleViewAction()->isVisible());
    windows.mainWindow().close();
    windows.showMainWindow();
    settle();
    EXPECT_TRUE(banner->isVisible());
    // Counted by object name before the second banner below is added, so exactly one is expected
    // even after closing and showing again.
    EXPECT_EQ(windows.mainWindow().findChildren<QLabel*>(QStringLiteral("banner")).size(), 1);

    // A banner that offers a way on shows it as a button beside its text.
    QLabel* lost =
        windows.showBanner(QStringLiteral("Another Korvala has taken over."), windows.quitAction());
    ASSERT_TRUE(lost);
    settle();
    auto* lostBar = qobject_cast<QToolBar*>(lost->parentWidget());
    ASSERT_TRUE(lostBar);
    // The toolbar makes a button of its own for an action added to it; this finds that button so
    // its visibility can be checked.
    auto* quit = qobject_cast<QToolButton*>(lostBar->widgetForAction(windows.quitAction()));
    ASSERT_TRUE(quit);
    EXPECT_TRUE(quit->isVisible());
    EXPECT_EQ(quit->defaultAction(), windows.quitAction());
    korvala::testing::saveScreen(windows.mainWindow(), "main-window-banner-with-quit");
}

TEST_F(MainWindowTest, AboutOpensWindowModalOverItsOwnWindow) {
    auto& windows = manager();
    windows.showMainWindow();
    windows.commands().openSignWindow(4);  // the Sign menu's "Open in New Window"
    SignWindow* sign = windows.signWindow(4);
    ASSERT_TRUE(sign);
    // Closed before the main window's About is tested; the same sign is opened afresh further
    // down.
    sign->close();
    settle();

    windows.showAbout();  // the toolbar's "About"
    settle();
    EXPECT_TRUE(windows.mainRouter().isShowingAbout());
    auto* about = windows.mainWindow().findChild<AboutScreen*>();
    ASSERT_TRUE(about);
    EXPECT_TRUE(about->isVisible());
    // Window modal blocks just the window it belongs to, so other windows stay usable while it is
    // open.
    EXPECT_EQ(about->windowModality(), Qt::WindowModal);
    about->reject();
    settle();
    // Dismissing the screen has to clear the router's flag as well, or the flag would still say
    // that About is showing.
    EXPECT_FALSE(windows.mainRouter().isShowingAbout());

    // A sign window has an About of its own, over it and bound to its own router.
    sign = windows.openSignWindow(4);
    sign->context().router().setShowingAbout(true);
    settle();
    ASSERT_TRUE(sign->findChild<AboutScreen*>());
    EXPECT_FALSE(windows.mainRouter().isShowingAbout());
    // Every window carries the same menus, with the window commands in File.
    auto* file = sign->menuBar()->actions().front()->menu();
    EXPECT_TRUE(file->actions().contains(windows.mainWindowAction()));
    EXPECT_TRUE(file->actions().contains(windows.settingsAction()));
}

}  // namespace
}  // namespace korvala::ui

namespace korvala::ui {
namespace {

TEST_F(MainWindowTest, ADictionaryThatWillNotOpenIsSaidInPlaceOfThePlaces) {
    // A manager of its own, because the fixture's one is made with an empty failure text. The
    // third field of the setup carries the message, and a text there puts the failure view in
    // place of the root view.
    WindowManager windows(app(), std::make_unique<Router>(false),
                          {{}, testing::OfflineScreens::maker(), "the file is damaged", nullptr});
    windows.showMainWindow();
    auto* failed = qobject_cast<FailedToOpenView*>(windows.mainWindow().centralWidget());
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->message(), "the file is damaged");
    EXPECT_FALSE(windows.mainWindow().root());
    // Links still reach the router, for when the window can show them.
    EXPECT_TRUE(windows.mainWindow().openURL("korvala://sign/3700"));
}

}  // namespace
}  // namespace korvala::ui

namespace korvala::ui {
namespace {

TEST_F(MainWindowTest, TheGoCommandsBringTheClosedMainWindowBack) {
    auto& windows = manager();
    windows.showMainWindow();
    // A sign window stays open, so the main window is closed while the program still has another
    // one from which the command could be given.
    windows.openSignWindow(3);
    windows.mainWindow().close();
    // The command has to do two things: show the closed main window again and move its router to
    // the favourites.
    windows.commands().action(Command::goFavourites)->trigger();
    EXPECT_TRUE(windows.mainWindow().isVisible());
    EXPECT_EQ(router().mac().sidebar(), Item::favourites());
}

}  // namespace
}  // namespace korvala::ui

namespace korvala::ui {
namespace {

TEST_F(MainWindowTest, AStartOpensOnTheSignOfTheDayUnlessALinkCameFirst) {
    auto& view = root();
    EXPECT_EQ(router().mac().sidebar(), Item::today());
    EXPECT_EQ(view.detail()->stack()->currentWidget(), view.detail()->rootPage());
    EXPECT_EQ(view.detail()->rootPage()->title(), "Sign of the Day");

    // Separate from the fixture's manager, whose window has already started on its default place.
    WindowManager linked(app(), std::make_unique<Router>(false),
                         {{}, testing::OfflineScreens::maker(), {}, nullptr});
    // Has to come before the window shows: the start must then keep the place and sign the link
    // chose and not replace them with the Sign of the Day.
    linked.mainRouter().arrive(AppRoute::sign(3700));
    linked.showMainWindow();
    EXPECT_EQ(linked.mainRouter().mac().sidebar(), Item::dictionary());
    EXPECT_EQ(linked.mainRouter().mac().history().current, 3700);
}

}  // namespace
}  // namespace korvala::ui
