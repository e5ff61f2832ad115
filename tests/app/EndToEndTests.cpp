// The application as a learner uses it, offscreen: the composition root on the shipped sample
// dictionary in a private home, the window manager and its real screens, driven through their
// widgets. One session finds "hello", saves it, sees it among the favourites, puts it into a new
// list and opens it in a window of its own, then quits; a second start on the same files finds
// the favourite and the list still there.
#include <gtest/gtest.h>

#include <atomic>
#include <string_view>

#include <QApplication>
#include <QDeadlineTimer>
#include <QInputDialog>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QTest>
#include <QThread>
#include <QToolButton>
#include <QTreeWidget>

#include "FakeHttpClient.hpp"
#include "PrivateHome.hpp"
#include "korvala/app/CompositionRoot.hpp"
#include "korvala/platform/SecretStore.hpp"
#include "korvala/ui/app/SpotlightIndexer.hpp"
#include "korvala/ui/rows/FavouriteButton.hpp"
#include "korvala/ui/saved/SavedBrowserViews.hpp"
#include "korvala/ui/search/BrowserSearchField.hpp"
#include "korvala/ui/search/DictionaryBrowserList.hpp"
#include "korvala/ui/search/SignBrowser.hpp"
#include "korvala/ui/shell/MacRootView.hpp"
#include "korvala/ui/shell/WindowManager.hpp"
#include "korvala/ui/sign/widgets/SignEntryPane.hpp"
#include "korvala/ui/sign/widgets/SignPage.hpp"
#include "korvala/ui/threads/Executor.hpp"

namespace korvala::app {
namespace {

namespace fs = std::filesystem;
namespace kt = korvala::testing;

/// "hello" in the sample dictionary.
constexpr std::int64_t kHello = 6351;
const QString kListName = QStringLiteral("Greetings");

using korvala::testing::eventually;

// The sign rows a browser list shows, in order.
std::vector<std::int64_t> shownSigns(ui::BrowserSignList& list) {
    std::vector<std::int64_t> ids;
    for (const auto& row : list.rows().rows())
        ids.push_back(row.signID);
    return ids;
}

void clickRow(QTreeWidget& sidebar, QTreeWidgetItem* item) {
    ASSERT_TRUE(item);
    sidebar.scrollToItem(item);
    QTest::mouseClick(sidebar.viewport(), Qt::LeftButton, {},
                      sidebar.visualItemRect(item).center());
}

class EndToEndTest : public ::testing::Test {
  protected:
    StartOptions options() const { return home.options(secrets, http); }

    // One run of the application, as the program starts it.
    struct Session {
        explicit Session(const StartOptions& options)
            : root(compose(options, mainThread, 2)),
              store(root.context->userData()),
              windows(*root.context, std::move(root.mainRouter)) {
            windows.showMainWindow();
            windows.mainWindow().resize(1280, 800);
        }
        ~Session() {
            // As the Quit command does: the event loop is asked to end.
            windows.quitAction()->trigger();
            QApplication::processEvents();
        }
        ui::MacRootView& mac() { return *windows.mainWindow().root(); }
        ui::Router& router() { return windows.mainRouter(); }
        void choose(const ui::MacSidebarItem& place) {
            clickRow(*mac().sidebarList(), mac().rowItem(place));
            ASSERT_TRUE(eventually([&] { return router().mac().sidebar() == place; }));
        }
        // The current place's list of the learner's own signs, once it shows `sign`.
        ui::BrowserSignList* savedListShowing(std::int64_t sign) {
            ui::BrowserSignList* list = nullptr;
            eventually([&] {
                auto* browser = mac().signBrowser();
                auto* column = browser ? browser->savedColumn() : nullptr;
                list = column ? column->findChild<ui::BrowserSignList*>() : nullptr;
                if (!list)
                    return false;
                const auto ids = shownSigns(*list);
                return std::find(ids.begin(), ids.end(), sign) != ids.end();
            });
            return list;
        }
        // The entry pane's page, once it shows `sign` ready to use.
        ui::SignPage* pageShowing(std::int64_t sign) {
            ui::SignPage* page = nullptr;
            eventually([&] {
                page = mac().entryPane()->page();
                return page && router().mac().history().current == sign &&
                       page->findChild<ui::FavouriteButton*>();
            });
            return page;
        }

        ui::MainThreadExecutor mainThread;
        Composition root;
        std::shared_ptr<userdata::UserDataStore> store;
        ui::WindowManager windows;
    };

    kt::PrivateHome home{"korvala-e2e"};
    std::shared_ptr<platform::MemorySecretStore> secrets =
        std::make_shared<platform::MemorySecretStore>();
    std::shared_ptr<kt::FakeHttpClient> http = std::make_shared<kt::FakeHttpClient>();
};

TEST_F(EndToEndTest, ASavedSignAndANewListOutliveARestart) {
    {
        Session app(options());
        ASSERT_TRUE(app.store);
        // The start greets with today's sign; the learner goes to the dictionary.
        EXPECT_EQ(app.router().mac().sidebar(), ui::MacSidebarItem::today());
        app.choose(ui::MacSidebarItem::dictionary());
        ASSERT_TRUE(app.mac().showsThreeColumns());

        // Search "hello" and open the first result.
        auto* field = app.mac().searchField();
        ASSERT_TRUE(field);
        QTest::keyClicks(field, "hello");
        auto* dictionary = app.mac().signBrowser()->dictionaryColumn();
        ASSERT_TRUE(dictionary);
        ASSERT_TRUE(eventually([&] {
            const auto ids = shownSigns(*dictionary->results());
            return !ids.empty() && ids.front() == kHello;
        }));
        QTest::keyClick(field, Qt::Key_Return);
        auto* page = app.pageShowing(kHello);
        ASSERT_TRUE(page);

        // Save it, and see it among the favourites.
        QTest::mouseClick(page->findChild<ui::FavouriteButton*>(), Qt::LeftButton);
        ASSERT_TRUE(eventually([&] { return app.store->isFavourite(kHello); }));
        app.choose(ui::MacSidebarItem::favourites());
        auto* favourites = app.savedListShowing(kHello);
        ASSERT_TRUE(favourites);

        // Make a new list from the sidebar.
        QTest::mouseClick(app.mac().newListButton(), Qt::LeftButton);
        ASSERT_TRUE(eventually([&] { return app.mac().newListPrompt() != nullptr; }));
        auto* prompt = app.mac().newListPrompt();
        auto* name = prompt->findChild<QLineEdit*>();
        ASSERT_TRUE(name);
        QTest::keyClicks(name, kListName);
        QTest::keyClick(name, Qt::Key_Return);
        ASSERT_TRUE(eventually([&] {
            const auto lists = app.store->lists();
            return lists.size() == 1 && lists.front().name == kListName.toStdString();
        }));

        // Back among the favourites, pick the sign and put it into the list.
        if (app.router().mac().sidebar() != ui::MacSidebarItem::favourites())
            app.choose(ui::MacSidebarItem::favourites());
        favourites = app.savedListShowing(kHello);
        ASSERT_TRUE(favourites);
        const auto index = favourites->model()->index(0, 0);
        QTest::mouseClick(favourites->viewport(), Qt::LeftButton, {},
                          favourites->visualRect(index).center());
        page = app.pageShowing(kHello);
        ASSERT_TRUE(page);
        auto* addToList = page->findChild<QToolButton*>(QStringLiteral("addToListButton"));
        ASSERT_TRUE(addToList && addToList->menu());
        QAction* entry = nullptr;
        ASSERT_TRUE(eventually([&] {
            for (auto* action : addToList->menu()->actions()) {
                if (action->text() == kListName && action->isEnabled())
                    entry = action;
            }
            return entry != nullptr;
        }));
        entry->trigger();
        ASSERT_TRUE(eventually([&] {
            const auto lists = app.store->lists();
            return lists.size() == 1 && lists.front().signs().size() == 1 &&
                   lists.front().signs().front().signID == kHello;
        }));

        // Open it in a window of its own: Ctrl+Return on its row (Return keeps it in the pane).
        favourites->setFocus();
        QTest::keyClick(favourites, Qt::Key_Return);
        EXPECT_FALSE(app.windows.signWindow(kHello));
        QTest::keyClick(favourites, Qt::Key_Return, Qt::ControlModifier);
        ASSERT_TRUE(eventually([&] {
            auto* window = app.windows.signWindow(kHello);
            return window && window->isVisible() && window->entryPane()->page() &&
                   window->context().router().mac().history().current == kHello;
        }));
        EXPECT_NE(&app.windows.signWindow(kHello)->context().router(), &app.router());
    }

    // Start again on the same files.
    Session again(options());
    EXPECT_TRUE(again.store->isFavourite(kHello));
    again.choose(ui::MacSidebarItem::favourites());
    EXPECT_TRUE(again.savedListShowing(kHello));
    const auto lists = again.store->lists();
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_EQ(lists.front().name, kListName.toStdString());
    auto* row = again.mac().rowItem(ui::MacSidebarItem::list(lists.front().uuid));
    ASSERT_TRUE(row);
    EXPECT_TRUE(row->text(0).contains(kListName));
    again.choose(ui::MacSidebarItem::list(lists.front().uuid));
    EXPECT_TRUE(again.savedListShowing(kHello));
}

// A keyring that answers nothing and counts every call made to it.
class RecordingKeyring final : public platform::SecretStore {
  public:
    platform::SecretLookup read(const platform::SecretItem&) override {
        ++calls;
        return {platform::SecretLookup::Status::notFound, {}};
    }
    bool save(const platform::SecretItem&, std::string_view,
              platform::SecretAccessibility) override {
        ++calls;
        return true;
    }
    platform::SecretRemoval remove(const platform::SecretItem&) override {
        ++calls;
        return platform::SecretRemoval::notFound;
    }
    std::atomic<int> calls = 0;
};

TEST_F(EndToEndTest, AStartAndAWalkThroughTheDictionaryLeaveTheKeyringAlone) {
    // A keyring without a default collection asks for a new password on its first use: only
    // something the learner does that needs it (a hosted score, the key settings) may use it.
    auto keyring = std::make_shared<RecordingKeyring>();
    Session app(home.options(keyring, http));
    ASSERT_TRUE(app.root.signIndex);
    // The start's background work runs in order on one worker; the sign index comes last.
    ASSERT_TRUE(eventually([&] {
        return !app.root.signIndex->identifiers(ui::SpotlightIndexer::domainIdentifier).empty();
    }));
    app.choose(ui::MacSidebarItem::dictionary());
    auto* field = app.mac().searchField();
    ASSERT_TRUE(field);
    QTest::keyClicks(field, "hello");
    auto* dictionary = app.mac().signBrowser()->dictionaryColumn();
    ASSERT_TRUE(eventually([&] { return !shownSigns(*dictionary->results()).empty(); }));
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(app.pageShowing(kHello));
    eventually([] { return false; }, 300);
    EXPECT_EQ(keyring->calls, 0);
}

}  // namespace
}  // namespace korvala::app
