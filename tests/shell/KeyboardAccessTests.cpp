// The windows from the keyboard and through the accessibility interfaces a screen reader uses:
// the sidebar's keys reach every place past the section headers, its cells read whole rows and a
// cell's action selects its place; the search field hands the keyboard to the rows and back; the
// sign pane's Back and Forward follow the Go menu's, and the dictionary keeps its sign while
// another place is shown; Escape and Close shut the secondary windows; Quit has a key on every
// platform theme.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QListView>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <functional>

#include "FocusEvents.hpp"
#include "Palettes.hpp"
#include "ScreenTour.hpp"
#include "ShellFixture.hpp"
#include "korvala/ui/commands/KorvalaCommands.hpp"
#include "korvala/ui/design/FocusRing.hpp"
#include "korvala/ui/rows/GlossChips.hpp"
#include "korvala/ui/rows/RowRoles.hpp"
#include "korvala/ui/saved/SavedBrowserViews.hpp"
#include "korvala/ui/search/BrowserSearchField.hpp"
#include "korvala/ui/search/DictionaryBrowserList.hpp"
#include "korvala/ui/search/DictionaryFilterBar.hpp"
#include "korvala/ui/search/SignBrowser.hpp"
#include "korvala/ui/shell/AboutScreen.hpp"
#include "korvala/ui/shell/MacRootView.hpp"
#include "korvala/ui/shell/PageStack.hpp"
#include "korvala/ui/shell/RootView.hpp"
#include "korvala/ui/shell/WelcomeView.hpp"
#include "korvala/ui/shell/WindowManager.hpp"
#include "korvala/ui/sign/SignPageModel.hpp"
#include "korvala/ui/sign/widgets/MacSignEntry.hpp"
#include "korvala/ui/sign/widgets/SignEntryPane.hpp"
#include "korvala/ui/sign/widgets/SignPage.hpp"
#include "korvala/ui/video/widgets/PlaybackTransportBar.hpp"
#include "korvala/ui/views/EmptyStateView.hpp"

namespace korvala::ui {
namespace {

using Item = MacSidebarItem;

class KeyboardAccessTest : public testing::ShellFixture {
  protected:
    WindowManager& manager() {
        if (!manager_)
            manager_ = std::make_unique<WindowManager>(
                app(), std::make_unique<Router>(false),
                WindowManager::Setup{{}, testing::OfflineScreens::maker(), {}, nullptr});
        return *manager_;
    }
    MacRootView& root() {
        manager().showMainWindow();
        QWidget& window = manager().mainWindow();
        QApplication::setActiveWindow(&window);
        settle();
        return *manager().mainWindow().root();
    }
    Router& router() { return manager().mainRouter(); }

    // Keys typed into the sidebar with the keyboard in it.
    void type(QTreeWidget& list, const std::vector<int>& keys) {
        list.setFocus();
        for (const int key : keys) {
            if (key >= 'a' && key <= 'z')
                QTest::keyClicks(&list, QString(QChar(key)));
            else
                QTest::keyClick(&list, static_cast<Qt::Key>(key));
            settle();
        }
    }

    void TearDown() override { manager_.reset(); }

    std::unique_ptr<WindowManager> manager_;
};

TEST_F(KeyboardAccessTest, TheSidebarKeysReachEveryPlacePastTheHeaders) {
    auto& view = root();
    auto* list = view.sidebarList();
    struct Case {
        const char* what;
        Item start;
        std::vector<int> keys;
        Item reached;
    };
    const std::vector<Case> cases{
        {"Down from the last place of the day",
         Item::practice(),
         {Qt::Key_Down},
         Item::dictionary()},
        {"Down from the dictionary", Item::dictionary(), {Qt::Key_Down}, Item::recent()},
        {"Up into the places of the day", Item::dictionary(), {Qt::Key_Up}, Item::practice()},
        {"Up from the first place stays", Item::today(), {Qt::Key_Up}, Item::today()},
        {"Down from the last place stays", Item::favourites(), {Qt::Key_Down}, Item::favourites()},
        {"Home", Item::favourites(), {Qt::Key_Home}, Item::today()},
        {"End", Item::today(), {Qt::Key_End}, Item::favourites()},
        {"Page Down", Item::today(), {Qt::Key_PageDown}, Item::favourites()},
        {"a letter", Item::today(), {'d'}, Item::challenge()},
        {"the same letter again goes on", Item::today(), {'d', 'd'}, Item::dictionary()},
        {"and round", Item::today(), {'d', 'd', 'd'}, Item::challenge()},
        {"a letter of a later section", Item::today(), {'f'}, Item::favourites()},
    };
    for (const auto& c : cases) {
        router().mac().setSidebar(c.start);
        list->keyboardSearch(QString());  // as after a pause in typing
        settle();
        type(*list, c.keys);
        EXPECT_EQ(router().mac().sidebar().title(), c.reached.title()) << c.what;
        ASSERT_EQ(list->selectedItems().size(), 1) << c.what;
        EXPECT_EQ(list->selectedItems().front(), view.rowItem(c.reached)) << c.what;
    }
}

TEST_F(KeyboardAccessTest, SidebarCellsReadWholeRowsAndTheirActionSelectsThePlace) {
    userData->toggleFavourite(3);
    auto& view = root();
    settle();
    QAccessibleInterface* tree = QAccessible::queryAccessibleInterface(view.sidebarList());
    ASSERT_TRUE(tree);
    QAccessibleInterface* recent = nullptr;
    std::vector<QString> favourites;
    for (int i = 0; i < tree->childCount(); ++i) {
        QAccessibleInterface* cell = tree->child(i);
        if (!cell || cell->role() == QAccessible::ColumnHeader)
            continue;
        const QString name = cell->text(QAccessible::Name);
        EXPECT_FALSE(name.trimmed().isEmpty()) << "cell " << i;
        if (name == QStringLiteral("Recent") && !recent)
            recent = cell;
        if (name.startsWith(QStringLiteral("Favourites")))
            favourites.push_back(name);
    }
    // Both cells of the favourites' row say what the badge counts.
    EXPECT_EQ(favourites, (std::vector<QString>{QStringLiteral("Favourites, 1 sign"),
                                                QStringLiteral("Favourites, 1 sign")}));
    ASSERT_TRUE(recent);
    ASSERT_TRUE(recent->actionInterface());
    recent->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    settle();
    EXPECT_EQ(router().mac().sidebar(), Item::recent());
    ASSERT_EQ(view.sidebarList()->selectedItems().size(), 1);
    EXPECT_EQ(view.sidebarList()->selectedItems().front(), view.rowItem(Item::recent()));
}

TEST_F(KeyboardAccessTest, DownFromTheSearchFieldEntersTheRowsAndUpFromTheFirstComesBack) {
    userData->toggleFavourite(3);
    userData->toggleFavourite(5);
    auto& view = root();
    router().mac().setSidebar(Item::favourites());
    settle();
    BrowserSearchField* field = view.searchField();
    ASSERT_TRUE(field);
    QAbstractItemView* rows = field->rowsView();
    ASSERT_TRUE(rows);
    for (int i = 0; i < 200 && rows->model()->rowCount() < 2; ++i)
        settle();
    ASSERT_GE(rows->model()->rowCount(), 2);
    field->setFocus();
    settle();
    ASSERT_TRUE(field->hasFocus());

    QTest::keyClick(field, Qt::Key_Down);
    settle();
    EXPECT_TRUE(rows->hasFocus());
    ASSERT_TRUE(rows->currentIndex().isValid());
    const int first = rows->currentIndex().row();
    // Down within the rows moves on; Up there moves back up, and from the first row to the field.
    QTest::keyClick(rows, Qt::Key_Down);
    settle();
    EXPECT_TRUE(rows->hasFocus());
    EXPECT_GT(rows->currentIndex().row(), first);
    QTest::keyClick(rows, Qt::Key_Up);
    settle();
    EXPECT_TRUE(rows->hasFocus());
    EXPECT_EQ(rows->currentIndex().row(), first);
    QTest::keyClick(rows, Qt::Key_Up);
    settle();
    EXPECT_TRUE(field->hasFocus());
}

// The browsing places from the keyboard: the sign pane's Back and Forward follow the Go menu's,
// and the dictionary comes back with the row and the sign it was left on.
class BrowsingPlacesTest : public KeyboardAccessTest {
  protected:
    QWidget& window() { return manager().mainWindow(); }
    // Lets the window's work and its short waits (the search's pause) pass until `done`.
    void wait(const std::function<bool()>& done) {
        for (int i = 0; i < 400 && !done(); ++i) {
            settle();
            mainThread.advance(std::chrono::milliseconds(50));
            QTest::qWait(1);
        }
    }
    // Waits for the rows of the column beside the search field.
    QAbstractItemView& rows(MacRootView& view, int atLeast) {
        QAbstractItemView* shown = view.searchField()->rowsView();
        EXPECT_TRUE(shown);
        wait([&] { return !shown || shown->model()->rowCount() >= atLeast; });
        EXPECT_GE(shown->model()->rowCount(), atLeast);
        return *shown;
    }
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : &window();
        QTest::keyClick(target, key, modifiers);
        settle();
    }
};

TEST_F(BrowsingPlacesTest, ThePanesBackAndForwardAreEnabledAsTheGoMenusAre) {
    userData->toggleFavourite(3);
    userData->toggleFavourite(5);
    auto& view = root();
    router().mac().setSidebar(Item::favourites());
    settle();
    auto* bar = view.entryColumn()->findChild<QToolBar*>();
    ASSERT_TRUE(bar);
    QWidget* back = bar->widgetForAction(view.entryPane()->backAction());
    QWidget* forward = bar->widgetForAction(view.entryPane()->forwardAction());
    ASSERT_TRUE(back && forward);
    QAction* menuBack = manager().commands().action(Command::back);
    QAction* menuForward = manager().commands().action(Command::forward);
    auto expectBoth = [&](bool canGoBack, bool canGoForward, const char* step) {
        EXPECT_EQ(back->isEnabled(), canGoBack) << step << ": the pane's Back";
        EXPECT_EQ(menuBack->isEnabled(), canGoBack) << step << ": Go ▸ Back";
        EXPECT_EQ(forward->isEnabled(), canGoForward) << step << ": the pane's Forward";
        EXPECT_EQ(menuForward->isEnabled(), canGoForward) << step << ": Go ▸ Forward";
    };
    expectBoth(false, false, "the list, no sign open");

    // Down from the field opens the first row; a link in its page opens a second sign.
    QAbstractItemView& list = rows(view, 2);
    view.searchField()->setFocus();
    key(Qt::Key_Down);
    ASSERT_TRUE(router().mac().history().current);
    expectBoth(false, false, "one sign open");
    const std::int64_t first = *router().mac().history().current;
    const std::int64_t second = first == 3 ? 5 : 3;
    router().open(AppRoute::sign(second));
    settle();
    expectBoth(true, false, "a second sign open");

    // Alt+Left goes back, as both Backs do, and Forward comes alive.
    list.setFocus();
    key(Qt::Key_Left, Qt::AltModifier);
    EXPECT_EQ(router().mac().history().current, first);
    expectBoth(false, true, "back at the first");
    QTest::mouseClick(forward, Qt::LeftButton);
    settle();
    EXPECT_EQ(router().mac().history().current, second);
    expectBoth(true, false, "forward again");
}

TEST_F(BrowsingPlacesTest, TheDictionaryComesBackWithTheSignItWasLeftOn) {
    auto& view = root();
    router().mac().setSidebar(Item::dictionary());
    settle();
    BrowserSearchField* field = view.searchField();
    ASSERT_TRUE(field);
    field->setFocus();
    QTest::keyClicks(field, QStringLiteral("tea"));
    settle();
    QAbstractItemView& found = rows(view, 1);
    // Return at once opens the typed term's first result, once its search is done.
    key(Qt::Key_Return);
    wait([&] { return router().mac().history().current.has_value(); });
    ASSERT_TRUE(router().mac().history().current);
    const std::int64_t open = *router().mac().history().current;
    ASSERT_TRUE(view.entryPane()->page());
    ASSERT_TRUE(found.currentIndex().isValid());
    const int row = found.currentIndex().row();

    // Another place, then Ctrl+4 back to the dictionary.
    key(Qt::Key_1, Qt::ControlModifier);
    ASSERT_EQ(router().mac().sidebar(), Item::today());
    key(Qt::Key_4, Qt::ControlModifier);
    ASSERT_EQ(router().mac().sidebar(), Item::dictionary());
    EXPECT_EQ(view.searchField()->text(), QStringLiteral("tea"));
    EXPECT_EQ(router().mac().history().current, open);
    QAbstractItemView& again = rows(view, 1);
    wait([&] { return again.currentIndex().isValid(); });
    ASSERT_TRUE(view.entryPane()->page()) << "the pane says \"No sign selected\"";
    EXPECT_EQ(view.entryPane()->page()->model().signID(), open);
    EXPECT_FALSE(view.entryPane()->noSelectionView()->isVisibleTo(view.entryPane()));
    ASSERT_TRUE(again.currentIndex().isValid());
    EXPECT_EQ(again.currentIndex().row(), row);
    EXPECT_TRUE(again.selectionModel()->isSelected(again.currentIndex()));

    // The other places start afresh each time.
    router().mac().setSidebar(Item::recent());
    settle();
    EXPECT_FALSE(router().mac().history().current);
}

// After a Delete the keyboard is on the neighbouring row (the next one, or the one before when
// the last went), and the pane beside the list shows that row's sign, not the removed one; with
// no row left the pane shows no sign, as before one is chosen.
TEST_F(BrowsingPlacesTest, AfterADeleteThePaneShowsTheSignOfTheKeyboardsRow) {
    struct Case {
        const char* name;
        bool list;
        int deleted;            // the row the learner goes down to and deletes
        int neighbour;          // the row the keyboard is on afterwards (-1: no row is left)
        std::size_t count = 3;  // the signs the favourites and the list start with
    };
    const Case cases[] = {
        {"favourites, a middle row", false, 1, 1},     {"favourites, the last row", false, 2, 1},
        {"a list, a middle row", true, 1, 1},          {"a list, the last row", true, 2, 1},
        {"favourites, the only row", false, 0, -1, 1}, {"a list, the only row", true, 0, -1, 1},
    };
    const std::int64_t allSigns[] = {3, 5, 2};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh window over the same three signs in the favourites and in a new list.
        manager_.reset();
        for (const auto& favourite : userData->favourites())
            userData->toggleFavourite(favourite.signID);
        const auto kai = userData->createList(c.name);
        for (std::size_t i = 0; i < c.count; ++i) {
            const std::int64_t sign = allSigns[i];
            userData->toggleFavourite(sign);
            userData->add(sign, kai);
        }
        auto& view = root();
        router().mac().setSidebar(c.list ? Item::list(kai.uuid) : Item::favourites());
        settle();
        const int count = static_cast<int>(c.count);
        QAbstractItemView& list = rows(view, count);
        view.searchField()->setFocus();
        key(Qt::Key_Down);
        for (int r = 0; r < c.deleted; ++r)
            key(Qt::Key_Down);
        ASSERT_EQ(list.currentIndex().row(), c.deleted);
        auto signAt = [&](int row) {
            return list.model()->index(row, 0).data(RowSignIDRole).toLongLong();
        };
        const std::int64_t removed = signAt(c.deleted);
        wait([&] { return view.entryPane()->page() != nullptr; });
        ASSERT_EQ(router().mac().history().current, removed);
        key(Qt::Key_Delete);
        wait([&] { return list.model()->rowCount() == count - 1; });
        ASSERT_EQ(list.model()->rowCount(), count - 1);
        const std::string shot =
            (c.list ? "list-after-delete-" : "favourites-after-delete-") +
            (c.neighbour < 0 ? std::string("only") : std::to_string(c.deleted));
        if (c.neighbour < 0) {
            // The column's empty state stands in the list's place and keeps the keyboard.
            ASSERT_TRUE(QApplication::focusWidget()) << "the keyboard went nowhere";
            EXPECT_FALSE(view.entryPane()->isAncestorOf(QApplication::focusWidget()));
            EXPECT_FALSE(list.currentIndex().isValid());
            EXPECT_FALSE(router().mac().history().current);
            EXPECT_FALSE(view.entryPane()->page()) << "the pane still shows the removed sign";
            const EmptyStateView* none = view.entryPane()->noSelectionView();
            EXPECT_TRUE(none->isVisibleTo(view.entryPane()));
            EXPECT_EQ(none->titleLabel()->text(), QStringLiteral("No sign selected"));
            EXPECT_EQ(none->descriptionLabel()->text(),
                      QStringLiteral("Choose a sign from the list to see it signed."));
            korvala::testing::saveScreen(window(), shot);
            continue;
        }
        ASSERT_TRUE(list.hasFocus());
        ASSERT_EQ(list.currentIndex().row(), c.neighbour);
        const std::int64_t neighbour = signAt(c.neighbour);
        EXPECT_EQ(router().mac().history().current, neighbour);
        ASSERT_TRUE(view.entryPane()->page()) << "the pane says \"No sign selected\"";
        EXPECT_EQ(view.entryPane()->page()->model().signID(), neighbour)
            << "the pane still shows the removed sign " << removed;
        korvala::testing::saveScreen(window(), shot);
    }
}

// A word chip of an example, reached by Tab and pressed by Return, opens its sign with the
// keyboard on the opened sign's page, told to a screen reader once: Down and Tab go on from
// there. A link to the sign (korvala://sign/N) followed while the keyboard is in the page lands
// it in the same place, with the same one event.
TEST_F(BrowsingPlacesTest, AWordChipOpensItsSignWithTheKeyboardOnItsPage) {
    struct Case {
        const char* name;
        std::function<void()> open;  // opens "coffee" while the keyboard is on its chip
        const char* shot = nullptr;  // the tour's picture of the opened sign
    };
    const Case cases[] = {
        {"a word chip by Return", [&] { key(Qt::Key_Return); }, "sign-opened-by-a-word-chip"},
        {"a link to the sign",
         [&] { EXPECT_TRUE(manager().mainWindow().openURL(QStringLiteral("korvala://sign/3"))); }},
    };
    auto& view = root();
    window().resize(MacRootView::minimumWindowSize);  // the page is longer than the window
    router().mac().setSidebar(Item::dictionary());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        router().mac().setHistory(SignHistory(2));  // "tea": "Tea or coffee?" names coffee
        QAbstractButton* chip = nullptr;
        wait([&] {
            for (auto* chips : view.entryPane()->findChildren<GlossChips*>())
                for (QWidget* word : chips->chips())
                    if (word->accessibleName() == QStringLiteral("coffee, open this sign") &&
                        word->isVisible())
                        chip = static_cast<QAbstractButton*>(word);
            return chip != nullptr;
        });
        ASSERT_TRUE(chip);
        chip->setFocus(Qt::TabFocusReason);
        settle();
        korvala::testing::FocusEvents events;
        c.open();
        wait([&] {
            return view.entryPane()->page() && view.entryPane()->page()->model().signID() == 3 &&
                   view.entryPane()->page()->entry();
        });
        EXPECT_EQ(router().mac().history().current, 3);
        ASSERT_TRUE(view.entryPane()->page());
        // The pane that shows the sign has it, from the moment the sign is asked for.
        EXPECT_EQ(QApplication::focusWidget(), view.entryPane());
        EXPECT_EQ(events.seen(), std::vector<QWidget*>{view.entryPane()})
            << events.describe().toStdString();
        if (events.hearing()) {
            EXPECT_EQ(events.heard(), std::vector<QWidget*>{view.entryPane()})
                << events.describe().toStdString();
        }
        if (c.shot)
            korvala::testing::saveScreen(window(), c.shot);
        // Down scrolls the sign's page; Tab goes on into it.
        MacSignEntry* entry = view.entryPane()->page()->entry();
        ASSERT_TRUE(entry);
        ASSERT_GT(entry->verticalScrollBar()->maximum(), 0) << "the page has room to scroll";
        const int top = entry->verticalScrollBar()->value();
        key(Qt::Key_Down);
        EXPECT_GT(entry->verticalScrollBar()->value(), top);
        key(Qt::Key_Tab);
        ASSERT_TRUE(QApplication::focusWidget());
        EXPECT_TRUE(view.entryPane()->page()->isAncestorOf(QApplication::focusWidget()));
    }
}

// Tab in the dictionary follows what is drawn: the search field heading the browser, its
// filters, the results, then the sign; never back to the field before the sign.
TEST_F(BrowsingPlacesTest, TabInTheDictionaryGoesFromTheSearchFieldThroughWhatIsDrawn) {
    auto& view = root();
    window().resize(1280, 800);
    router().mac().setSidebar(Item::dictionary());
    router().mac().setHistory(SignHistory(2));
    settle();
    BrowserSearchField* field = view.searchField();
    ASSERT_TRUE(field);
    field->setFocus(Qt::TabFocusReason);
    QTest::keyClicks(field, QStringLiteral("tea"));
    settle();
    QAbstractItemView& found = rows(view, 1);
    wait([&] { return view.entryPane()->page() != nullptr; });
    DictionaryBrowserList* column = view.signBrowser()->dictionaryColumn();
    ASSERT_TRUE(column);
    DictionaryFilterBar* filters = column->filterBar();
    using Picker = DictionaryFilterBar::Picker;
    std::vector<QWidget*> walk;
    for (int presses = 0; presses < 60; ++presses) {
        key(Qt::Key_Tab);
        QWidget* focused = QApplication::focusWidget();
        ASSERT_TRUE(focused);
        if (focused == field)
            break;
        walk.push_back(focused);
    }
    auto at = [&](const QWidget* w) {
        return std::find(walk.begin(), walk.end(), w) - walk.begin();
    };
    auto describe = [&] {
        std::string out;
        for (QWidget* w : walk)
            out += std::string(w->metaObject()->className()) + " \"" +
                   w->accessibleName().toStdString() + "\" → ";
        return out;
    };
    // The field's own Clear, while it has text, comes with it.
    if (!walk.empty() && field->isAncestorOf(walk.front()))
        walk.erase(walk.begin());
    ASSERT_GE(walk.size(), 5u) << describe();
    auto isControl = [&](const QWidget* w, Picker picker) {
        const QWidget* control = filters->control(picker);
        return w == control || control->isAncestorOf(w);
    };
    EXPECT_TRUE(isControl(walk[0], Picker::handshape)) << describe();
    EXPECT_TRUE(isControl(walk[1], Picker::location)) << describe();
    EXPECT_TRUE(isControl(walk[2], Picker::topic)) << describe();
    EXPECT_EQ(walk[3], &found) << describe();
    // Then the sign: the pane, its page's controls, and out through the sidebar back to the
    // field.
    const QWidget* entry = view.entryColumn();
    ASSERT_GT(walk.size(), 4u);
    EXPECT_TRUE(entry->isAncestorOf(walk[4])) << describe();
    const auto pageStops = std::count_if(walk.begin(), walk.end(), [&](QWidget* w) {
        return view.entryPane()->page()->isAncestorOf(w);
    });
    EXPECT_GT(pageStops, 0) << describe();
    bool sidebarReached = false;
    for (std::size_t i = 4; i < walk.size(); ++i) {
        const bool inSidebar = view.sidebarList() == walk[i] || view.newListButton() == walk[i];
        if (inSidebar)
            sidebarReached = true;
        else
            EXPECT_FALSE(sidebarReached) << "after the sidebar: " << describe();
        EXPECT_FALSE(column->isAncestorOf(walk[i]) && i > static_cast<std::size_t>(at(&found)))
            << describe();
    }
    EXPECT_TRUE(sidebarReached) << describe();
}

// A screen reader hears nothing new when Add to List ▸ a list leaves the keyboard where it
// was: no control in the window takes it while the menu closes, and the sidebar, whose list's
// count changes, keeps its current row (an item view tells the accessibility bus of its current
// cell as the focus each time it is set, wherever the keyboard is).
TEST_F(BrowsingPlacesTest, AddToAListLeavesTheKeyboardOnAddToListUnannounced) {
    const auto kai = userData->createList("Kai");
    auto& view = root();
    router().mac().setSidebar(Item::dictionary());
    router().mac().setHistory(SignHistory(2));
    QToolButton* button = nullptr;
    wait([&] {
        button = view.entryPane()->findChild<QToolButton*>(QStringLiteral("addToListButton"));
        return button && button->isVisible();
    });
    ASSERT_TRUE(button);
    button->setFocus(Qt::TabFocusReason);
    settle();
    ASSERT_TRUE(button->hasFocus());
    korvala::testing::FocusEvents events;
    int sidebarCurrent = 0;
    QObject::connect(view.sidebarList()->selectionModel(), &QItemSelectionModel::currentChanged,
                     [&] { ++sidebarCurrent; });
    bool chosen = false;
    QTimer::singleShot(0, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        for (QAction* action : menu->actions())
            if (action->text().contains(QStringLiteral("Kai")))
                menu->setActiveAction(action);
        chosen = menu->activeAction() != nullptr;
        QTest::keyClick(menu, Qt::Key_Return);
    });
    QTest::keyClick(button, Qt::Key_Space);
    settle();
    wait([&] { return !userData->lists().empty() && !userData->lists().front().signs().empty(); });
    // The window is active again once the menu has gone, as the window manager makes it (the
    // offscreen platform leaves that to the test).
    QApplication::setActiveWindow(&window());
    settle();
    ASSERT_TRUE(chosen);
    ASSERT_EQ(userData->lists().front().signs().size(), 1u);
    EXPECT_EQ(QApplication::focusWidget(), button) << events.describe().toStdString();
    for (QWidget* seen : events.seen())
        EXPECT_EQ(seen, button) << events.describe().toStdString();
    EXPECT_LE(events.seen().size(), 1u) << events.describe().toStdString();
    // The bus hears of the menu's items while it is open, and of nothing else but the button.
    for (QWidget* heard : events.heard())  // none where nothing hears
        EXPECT_TRUE(heard == button || qobject_cast<QMenu*>(heard))
            << events.describe().toStdString();
    EXPECT_EQ(sidebarCurrent, 0) << "the sidebar's current row was set again";
    // The list's row shows its new count.
    const QTreeWidgetItem* row = view.rowItem(Item::list(kai.uuid));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->text(1), QStringLiteral("1"));
}

TEST_F(KeyboardAccessTest, EscapeAndCloseShutTheSecondaryWindows) {
    const QKeySequence ctrlW(Qt::ControlModifier | Qt::Key_W);
    for (const QKeySequence& keys : {QKeySequence(Qt::Key_Escape), ctrlW}) {
        auto& windows = manager();
        windows.showMainWindow();

        QPointer<SignWindow> sign = windows.openSignWindow(3);
        ASSERT_TRUE(sign);
        QApplication::setActiveWindow(sign);
        settle();
        QTest::keySequence(sign, keys);
        settle();
        EXPECT_TRUE(!sign || !sign->isVisible()) << keys.toString().toStdString();

        QWidget* settings = windows.showSettings();
        QApplication::setActiveWindow(settings);
        settle();
        QTest::keySequence(settings, keys);
        settle();
        EXPECT_FALSE(settings->isVisible()) << keys.toString().toStdString();

        windows.showMainWindow();
        router().setShowingAbout(true);
        settle();
        auto* about = windows.mainWindow().findChild<AboutScreen*>();
        ASSERT_TRUE(about);
        QApplication::setActiveWindow(about);
        settle();
        QTest::keySequence(about, keys);
        settle();
        EXPECT_FALSE(router().isShowingAbout()) << keys.toString().toStdString();
    }
}

TEST_F(KeyboardAccessTest, QuitAndCloseHaveKeysWhereThePlatformGivesNone) {
    auto& windows = manager();
    // The offscreen platform's theme gives Quit no key, as some desktop themes do.
    const auto platform = QKeySequence::keyBindings(QKeySequence::Quit);
    const auto keys = windows.quitAction()->shortcuts();
    if (platform.isEmpty())
        EXPECT_EQ(keys, QList<QKeySequence>{QKeySequence(Qt::ControlModifier | Qt::Key_Q)});
    else
        EXPECT_EQ(keys, platform);
    SignWindow* sign = windows.openSignWindow(3);
    ASSERT_TRUE(sign);
    QList<QKeySequence> close;
    for (const QAction* action : sign->actions())
        if (action->shortcuts().contains(QKeySequence(Qt::Key_Escape)))
            close = action->shortcuts();
    EXPECT_FALSE(close.isEmpty());
    const auto platformClose = QKeySequence::keyBindings(QKeySequence::Close);
    for (const QKeySequence& key :
         platformClose.isEmpty()
             ? QList<QKeySequence>{QKeySequence(Qt::ControlModifier | Qt::Key_W)}
             : platformClose)
        EXPECT_TRUE(close.contains(key)) << key.toString().toStdString();
}

TEST_F(KeyboardAccessTest, TheSettingsWindowIsAWindowOnTheBus) {
    auto& windows = manager();
    QWidget* settings = windows.showSettings();
    settle();
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(settings);
    ASSERT_TRUE(iface);
    EXPECT_EQ(iface->role(), QAccessible::Window);
    EXPECT_EQ(iface->text(QAccessible::Name), QStringLiteral("Settings"));
}

TEST_F(KeyboardAccessTest, TheSignPagesControlsShowTheKeyboardInLightAndDark) {
    for (const bool dark : {false, true}) {
        SignWindow* window = manager().openSignWindow(3);
        ASSERT_TRUE(window);
        window->setPalette(dark ? korvala::testing::darkPalette() : QPalette());
        window->resize(900, 700);
        QApplication::setActiveWindow(window);
        settle();
        // The page's flat buttons, where the style itself draws at most a faint tint.
        for (const char* name : {"shareButton", "addToListButton", "detailsButton"}) {
            auto* button = window->findChild<QWidget*>(QString::fromLatin1(name));
            ASSERT_TRUE(button) << name;
            button->setFocus(Qt::TabFocusReason);
            settle();
            ASSERT_TRUE(button->hasFocus()) << name;
            EXPECT_EQ(FocusRing::install().target(), button) << name;
            ASSERT_TRUE(FocusRing::install().ring());
            EXPECT_TRUE(FocusRing::install().ring()->isVisible()) << name;
        }
        window->findChild<QWidget*>(QStringLiteral("shareButton"))->setFocus(Qt::TabFocusReason);
        settle();
        korvala::testing::saveScreen(*window,
                                     dark ? "sign-page-focus-dark" : "sign-page-focus-light");
        window->close();
        settle();
    }
}

// Whether Tab, pressed again and again from the window's first control, comes to `target`.
bool tabReaches(QWidget& window, QWidget* target) {
    window.activateWindow();
    QApplication::setActiveWindow(&window);
    window.setFocus(Qt::TabFocusReason);
    QTest::keyClick(&window, Qt::Key_Tab);
    QWidget* first = QApplication::focusWidget();
    for (int presses = 0; presses < 300; ++presses) {
        QWidget* focused = QApplication::focusWidget();
        if (focused == target)
            return true;
        if (!focused)
            return false;
        QTest::keyClick(focused, Qt::Key_Tab);
        if (presses > 0 && QApplication::focusWidget() == first)
            return false;  // round the whole window
    }
    return false;
}

TEST_F(KeyboardAccessTest, TabReachesEveryControlAndReturnDoesWhatSpaceDoes) {
    auto& view = root();
    QWidget& window = manager().mainWindow();
    window.resize(1280, 800);
    settle();

    // The toolbar's About button, on Sign of the Day.
    router().mac().setSidebar(Item::today());
    settle();
    QWidget* about = view.detail()->toolbar()->widgetForAction(view.detail()->aboutAction());
    ASSERT_TRUE(about && about->isVisible());
    EXPECT_TRUE(tabReaches(window, about));
    about->setFocus(Qt::TabFocusReason);
    QTest::keyClick(about, Qt::Key_Return);
    settle();
    auto* aboutScreen = window.findChild<AboutScreen*>();
    ASSERT_TRUE(aboutScreen && aboutScreen->isVisible()) << "Return opens About as a click does";
    aboutScreen->reject();
    settle();

    // The search field's Clear, while there is text to clear.
    router().mac().setSidebar(Item::dictionary());
    router().mac().setHistory(SignHistory(2));  // "tea", filmed
    settle();
    auto* field = view.searchField();
    ASSERT_TRUE(field);
    field->setFocus();
    QTest::keyClicks(field, "he");
    settle();
    QToolButton* clear = nullptr;
    for (auto* button : field->findChildren<QToolButton*>())
        if (button->isVisible())
            clear = button;
    ASSERT_TRUE(clear);
    EXPECT_EQ(clear->accessibleName(), "Clear");
    EXPECT_TRUE(tabReaches(window, clear));
    clear->setFocus(Qt::TabFocusReason);
    QTest::keyClick(clear, Qt::Key_Return);
    EXPECT_TRUE(field->text().isEmpty());

    // The sign's transport: its three buttons, the speed choice and the mirror.
    PlaybackTransportBar* bar = nullptr;
    for (int round = 0; round < 50 && !(bar && bar->isVisible()); ++round) {
        settle();
        bar = window.findChild<PlaybackTransportBar*>();
    }
    ASSERT_TRUE(bar && bar->isVisible());
    QToolButton* chosenSpeed = nullptr;
    for (auto* segment : bar->speedSegments())
        if (segment->isChecked())
            chosenSpeed = segment;
    ASSERT_TRUE(chosenSpeed);
    for (QWidget* control :
         {static_cast<QWidget*>(bar->previousFrameButton()),
          static_cast<QWidget*>(bar->playPauseButton()),
          static_cast<QWidget*>(bar->nextFrameButton()), static_cast<QWidget*>(chosenSpeed),
          static_cast<QWidget*>(bar->mirrorButton())})
        EXPECT_TRUE(tabReaches(window, control)) << control->accessibleName().toStdString();
    PlaybackTransport& transport = manager().mainContext().playbackTransport();
    const bool playing = transport.isPlaying();
    bar->playPauseButton()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(bar->playPauseButton(), Qt::Key_Return);
    EXPECT_NE(transport.isPlaying(), playing);
    // The arrows on the speed choice move the choice, not the frame.
    const float rate = transport.rate();
    const auto steps = transport.step().serial;
    chosenSpeed->setFocus(Qt::TabFocusReason);
    QTest::keyClick(chosenSpeed, Qt::Key_Left);
    EXPECT_LT(transport.rate(), rate);
    EXPECT_EQ(transport.step().serial, steps);
}

TEST_F(KeyboardAccessTest, TheVideoMenuShowsTheKeysThatWorkAndLeavesThemToTextFields) {
    auto& view = root();
    router().mac().setSidebar(Item::dictionary());
    router().mac().setHistory(SignHistory(3));
    settle();
    struct Case {
        Command command;
        const char* key;
    };
    for (const auto& c : {Case{Command::playPause, "Space"}, Case{Command::previousFrame, "Left"},
                          Case{Command::nextFrame, "Right"}}) {
        QAction* action = manager().commands().action(c.command);
        EXPECT_EQ(action->shortcut().toString(QKeySequence::PortableText), c.key);
    }
    PlaybackTransport& transport = manager().mainContext().playbackTransport();
    const bool playing = transport.isPlaying();
    auto* field = view.searchField();
    field->setFocus();
    QTest::keyClicks(field, "a b");
    QTest::keyClick(field, Qt::Key_Left);
    EXPECT_EQ(field->text(), "a b");
    EXPECT_EQ(field->cursorPosition(), 2);
    EXPECT_EQ(transport.isPlaying(), playing);
    EXPECT_EQ(transport.step().serial, 0);
    // Away from a text field the keys reach the transport, through the pane.
    view.entryPane()->setFocus();
    QTest::keyClick(view.entryPane(), Qt::Key_Space);
    EXPECT_NE(transport.isPlaying(), playing);
    QTest::keyClick(view.entryPane(), Qt::Key_Right);
    EXPECT_EQ(transport.step().serial, 1);
}

// Keys as the desktop delivers them: to the window that has the keyboard.
void press(QWidget& window, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(window.windowHandle(), static_cast<Qt::Key>(key), modifiers);
    QCoreApplication::processEvents();
}

TEST_F(KeyboardAccessTest, AltAndALetterOpenEachMenuAndF10TheFirst) {
    root();
    for (QMainWindow* window : {static_cast<QMainWindow*>(&manager().mainWindow()),
                                static_cast<QMainWindow*>(manager().openSignWindow(3))}) {
        ASSERT_TRUE(window);
        window->activateWindow();
        QApplication::setActiveWindow(window);
        settle();
        const auto menus = window->menuBar()->actions();
        ASSERT_EQ(menus.size(), 6);
        struct Case {
            int key;
            int menu;
        };
        for (const Case c : {Case{Qt::Key_F, 0}, Case{Qt::Key_E, 1}, Case{Qt::Key_G, 2},
                             Case{Qt::Key_V, 3}, Case{Qt::Key_S, 4}, Case{Qt::Key_H, 5}}) {
            press(*window, c.key, Qt::AltModifier);
            EXPECT_EQ(QApplication::activePopupWidget(), menus.at(c.menu)->menu())
                << "Alt+" << QKeySequence(c.key).toString().toStdString();
            if (QWidget* open = QApplication::activePopupWidget())
                press(*open, Qt::Key_Escape);
            settle();
        }
        press(*window, Qt::Key_F10);
        QWidget* open = QApplication::activePopupWidget();
        EXPECT_EQ(open, menus.front()->menu()) << "F10";
        if (open)
            korvala::testing::saveScreen(*window, "menu-by-keyboard");
        while (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
        settle();
    }
}

}  // namespace
}  // namespace korvala::ui
