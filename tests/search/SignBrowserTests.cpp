// The browser's middle column over the main dictionary fixture and a store in memory: which
// column each sidebar place gets, what a change of place keeps and what it discards.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QTest>

#include "BrowserApp.hpp"
#include "DictionaryFixtures.hpp"
#include "FakeHttpClient.hpp"
#include "TempDir.hpp"
#include "korvala/keying/KeyedClipCache.hpp"
#include "korvala/platform/Defaults.hpp"
#include "korvala/ui/app/WindowContext.hpp"
#include "korvala/ui/saved/SavedBrowserViews.hpp"
#include "korvala/ui/search/BrowserSearchField.hpp"
#include "korvala/ui/search/DictionaryBrowserList.hpp"
#include "korvala/ui/search/SignBrowser.hpp"

namespace korvala::ui {
namespace {

namespace kt = korvala::testing;

class SignBrowserTest : public ::testing::Test {
  protected:
    kt::TempDir dir;
    ManualExecutor mainThread;
    std::shared_ptr<userdata::UserDataStore> store = userdata::UserDataStore::inMemory();
    std::unique_ptr<AppContext> app =
        kt::browserApp(dir.path(), kt::openFixtureStore(dir.path()), store, mainThread);
    WindowContext window{*app, std::make_unique<Router>(false)};
    MacNavigator& navigator = window.router().mac();

    void settle() {
        for (int i = 0; i < 4; ++i) {
            mainThread.runPending();
            mainThread.advance(DictionaryBrowserColumn::typingPause);
            QApplication::processEvents();
        }
    }
    /// Moves the sidebar as the main window does: the navigator first, then the column.
    void choose(SignBrowser& browser, const MacSidebarItem& item) {
        navigator.setSidebar(item);
        browser.setSource(item);
        settle();
    }
    /// A window with the dictionary's browser and the toolbar's search field beside it.
    struct ToolbarWindow {
        explicit ToolbarWindow(WindowContext& context) {
            auto* layout = new QHBoxLayout(&window);
            browser = new SignBrowser(context, MacSidebarItem::dictionary(), &window);
            field = new BrowserSearchField(*browser, &window);
            layout->addWidget(field);
            layout->addWidget(browser);
            window.show();
            window.activateWindow();
        }
        QWidget window;
        SignBrowser* browser = nullptr;
        BrowserSearchField* field = nullptr;
    };
    static std::vector<std::int64_t> shownSigns(const SignBrowser& browser) {
        std::vector<std::int64_t> ids;
        for (const auto& row : browser.savedColumn()->list()->rows().rows())
            ids.push_back(row.signID);
        return ids;
    }
};

TEST_F(SignBrowserTest, EachPlaceGetsItsOwnColumn) {
    const auto kai = store->createList("Kai");
    struct Case {
        MacSidebarItem item;
        const char* filterPrompt;  // null: the dictionary column; empty: no column at all
    };
    const Case cases[] = {
        {MacSidebarItem::dictionary(), nullptr},
        {MacSidebarItem::recent(), "Filter recent signs"},
        {MacSidebarItem::favourites(), "Filter favourites"},
        {MacSidebarItem::list(kai.uuid), "Filter this list"},
        {MacSidebarItem::today(), ""},
        {MacSidebarItem::challenge(), ""},
        {MacSidebarItem::practice(), ""},
    };
    for (const auto& c : cases) {
        SignBrowser browser(window, c.item);
        SCOPED_TRACE(c.item.title().toStdString());
        if (!c.filterPrompt) {
            ASSERT_TRUE(browser.dictionaryColumn());
            EXPECT_EQ(browser.column(), browser.dictionaryColumn());
            EXPECT_FALSE(browser.savedColumn());
        } else if (*c.filterPrompt == '\0') {
            EXPECT_FALSE(browser.column());
        } else {
            ASSERT_TRUE(browser.savedColumn());
            EXPECT_EQ(browser.column(), browser.savedColumn());
            EXPECT_EQ(browser.savedColumn()->filterField()->placeholderText(), c.filterPrompt);
        }
    }
}

TEST_F(SignBrowserTest, TheDictionaryColumnIsMadeAgainFromTheNavigatorsSearch) {
    navigator.setSearchTerm("tea");
    SignBrowser browser(window, MacSidebarItem::dictionary());
    EXPECT_TRUE(qobject_cast<DictionaryLoadingView*>(browser.dictionaryColumn()->currentContent()));
    browser.show();
    settle();
    ASSERT_TRUE(browser.dictionaryColumn()->column().model());
    EXPECT_EQ(browser.dictionaryColumn()->currentContent(), browser.dictionaryColumn()->results());
    EXPECT_EQ(browser.dictionaryColumn()->results()->rows().rows().size(), 2u);  // two teas

    choose(browser, MacSidebarItem::favourites());
    EXPECT_FALSE(browser.dictionaryColumn());
    ASSERT_TRUE(browser.savedColumn());
    EXPECT_EQ(browser.savedColumn()->emptyState()->kind(), SavedSignsKind::favourites);

    navigator.setSidebar(MacSidebarItem::dictionary());
    browser.setSource(MacSidebarItem::dictionary());
    ASSERT_TRUE(browser.dictionaryColumn());
    EXPECT_FALSE(browser.dictionaryColumn()->column().model());  // a new column, nothing kept
    settle();
    ASSERT_TRUE(browser.dictionaryColumn()->column().model());
    EXPECT_EQ(browser.dictionaryColumn()->searchField()->text(), "tea");
    EXPECT_EQ(browser.dictionaryColumn()->results()->rows().rows().size(), 2u);
}

TEST_F(SignBrowserTest, AnotherListKeepsTheColumnAndAGoneListSaysSo) {
    const auto kai = store->createList("Kai");
    const auto greetings = store->createList("Greetings");
    store->add(2, kai);
    store->add(3, kai);
    store->add(1, greetings);
    SignBrowser browser(window, MacSidebarItem::list(kai.uuid));
    browser.show();
    settle();
    EXPECT_EQ(shownSigns(browser), (std::vector<std::int64_t>{2, 3}));
    browser.savedColumn()->list()->setCurrentIndex(
        browser.savedColumn()->list()->model()->index(1, 0));
    ASSERT_EQ(navigator.history().current, 3);

    SavedBrowserColumn* column = browser.savedColumn();
    choose(browser, MacSidebarItem::list(greetings.uuid));
    EXPECT_EQ(browser.savedColumn(), column);
    EXPECT_EQ(shownSigns(browser), (std::vector<std::int64_t>{1}));
    EXPECT_EQ(navigator.history().current, std::nullopt);
    EXPECT_TRUE(column->list()->selectionModel()->selectedIndexes().isEmpty());

    store->deleteList(greetings);
    settle();
    EXPECT_EQ(column->emptyState()->kind(), SavedSignsKind::listGone);
    choose(browser, MacSidebarItem::list(platform::Uuid::random()));
    EXPECT_EQ(browser.savedColumn()->emptyState()->kind(), SavedSignsKind::listGone);
}

// Return or Down straight after typing, before the typed term's search has settled: the rows
// shown are still the last term's, and acting on them would open a sign the learner did not
// ask for.
TEST_F(SignBrowserTest, ReturnOrDownStraightAfterTypingActOnTheTypedTerm) {
    ToolbarWindow shown(this->window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&shown.window));
    settle();
    BrowserSearchField* field = shown.field;
    const auto typeAfresh = [&](const char* term) {
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, term);
    };
    typeAfresh("kiss");
    settle();  // the rows: kiss

    typeAfresh("tea");
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(navigator.history().current, std::nullopt);  // not kiss, still shown
    settle();
    EXPECT_EQ(navigator.history().current, 2);
    EXPECT_FALSE(field->hasFocus());

    navigator.setHistory(SignHistory());
    typeAfresh("kiss");
    QTest::keyClick(field, Qt::Key_Return);
    typeAfresh("tea");  // typed on: the Return is for a term no longer asked for
    settle();
    EXPECT_EQ(navigator.history().current, std::nullopt);
    EXPECT_TRUE(field->hasFocus());

    QTest::keyClick(field, Qt::Key_Down);  // settled: at once
    EXPECT_TRUE(field->rowsView()->hasFocus());
    const QModelIndex teaRow = field->rowsView()->currentIndex();
    field->rowsView()->setCurrentIndex(QModelIndex());
    typeAfresh("kiss");
    QTest::keyClick(field, Qt::Key_Down);
    EXPECT_TRUE(field->hasFocus());  // waits for kiss's rows
    settle();
    EXPECT_TRUE(field->rowsView()->hasFocus());
    ASSERT_TRUE(field->rowsView()->currentIndex().isValid());
    EXPECT_EQ(field->rowsView()->currentIndex().data(), QVariant(QStringLiteral("kiss")))
        << teaRow.data().toString().toStdString();
}

TEST_F(SignBrowserTest, TheToolbarFieldServesTheColumnBesideIt) {
    store->toggleFavourite(2);
    store->toggleFavourite(1);
    ToolbarWindow shown(this->window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&shown.window));
    settle();
    SignBrowser* browser = shown.browser;
    BrowserSearchField* field = shown.field;
    EXPECT_EQ(field->placeholderText(), "Search in English or te reo Māori");
    EXPECT_TRUE(browser->dictionaryColumn()->searchField()->isHidden());

    QTest::keyClicks(field, "kiss");
    EXPECT_EQ(navigator.searchTerm(), "kiss");
    settle();
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(navigator.history().current, 6);
    EXPECT_FALSE(field->hasFocus());  // the keyboard went to the results

    for (int request = 0; request < 2; ++request) {  // again after the learner moved away
        this->window.router().setWantsSearchFocus(true);
        EXPECT_TRUE(field->hasFocus()) << request;
        EXPECT_FALSE(this->window.router().wantsSearchFocus());
        browser->dictionaryColumn()->results()->setFocus();
        ASSERT_FALSE(field->hasFocus());
    }
    navigator.setSearchTerm("tea");  // from a route or a look-up
    EXPECT_EQ(field->text(), "tea");

    choose(*browser, MacSidebarItem::favourites());
    EXPECT_TRUE(field->isEnabled());
    EXPECT_EQ(field->placeholderText(), "Filter favourites");
    EXPECT_EQ(field->text(), "");
    EXPECT_TRUE(browser->savedColumn()->filterField()->isHidden());
    ASSERT_EQ(shownSigns(*browser).size(), 2u);
    QTest::keyClicks(field, "TEA");
    EXPECT_EQ(browser->savedColumn()->filterField()->text(), "TEA");
    EXPECT_EQ(shownSigns(*browser), (std::vector<std::int64_t>{2}));
    EXPECT_EQ(navigator.searchTerm(), "tea");  // the dictionary's term is left alone

    choose(*browser, MacSidebarItem::practice());
    EXPECT_FALSE(field->isEnabled());
    EXPECT_EQ(field->text(), "");
    choose(*browser, MacSidebarItem::dictionary());
    EXPECT_EQ(field->text(), "tea");
}

TEST_F(SignBrowserTest, EachListThatComesOnScreenWarmsTheClipCacheUp) {
    kt::FakeHttpClient http;
    platform::MemoryDefaults defaults;
    platform::NotificationCenter centre;
    keying::NetworkCostMonitor network(centre);
    network.pathChanged({true, false, false});  // a free network
    keying::KeyParameters parameters;
    keying::KeyedVideoStore videos({dir.path() / "KeyedVideos", &parameters, [] { return false; },
                                    keying::KeyingServices::shared()});
    auto now = std::chrono::steady_clock::time_point(std::chrono::hours(1000));
    keying::KeyedClipCache::Options options;
    options.http = &http;
    options.defaults = &defaults;
    options.store = &videos;
    options.network = &network;
    options.downloadFolder = dir.path() / "KeyedClips";
    options.posterLoader = [](const std::string&) { return std::optional<platform::Image>(); };
    options.now = [&] { return now; };
    options.parameters = &parameters;
    options.services = keying::KeyingServices::shared();
    keying::KeyedClipCache clips(std::move(options));
    auto app = kt::browserApp(dir.path(), kt::openFixtureStore(dir.path() / "own"), store,
                              mainThread, &clips);
    WindowContext window(*app, std::make_unique<Router>(false));
    auto warmUps = [&] {
        clips.waitForBackgroundWork();
        return http.requestsFor("https://" + clips.mediaHost() + "/").size();
    };

    SignBrowser browser(window, MacSidebarItem::recent());
    EXPECT_EQ(warmUps(), 0u);  // not on screen yet
    store->recordView(2);
    browser.show();
    settle();
    EXPECT_EQ(warmUps(), 1u);
    now += std::chrono::seconds(20);
    window.router().mac().setSidebar(MacSidebarItem::dictionary());
    browser.setSource(MacSidebarItem::dictionary());
    settle();
    EXPECT_EQ(warmUps(), 2u);  // the dictionary's results came on screen
}

TEST_F(SignBrowserTest, TheToolbarFieldMovesToEachNewBrowser) {
    BrowserSearchField field(navigator);
    EXPECT_FALSE(field.isEnabled());
    navigator.setSearchTerm("tea");
    auto dictionary = std::make_unique<SignBrowser>(window, MacSidebarItem::dictionary());
    field.setBrowser(dictionary.get());
    EXPECT_TRUE(field.isEnabled());
    EXPECT_EQ(field.text(), "tea");

    // The window makes a new browser for the next place and drops the old one.
    auto favourites = std::make_unique<SignBrowser>(window, MacSidebarItem::favourites());
    field.setBrowser(favourites.get());
    dictionary.reset();
    QApplication::processEvents();
    EXPECT_EQ(field.placeholderText(), "Filter favourites");
    QTest::keyClicks(&field, "ha");
    EXPECT_EQ(favourites->savedColumn()->filterField()->text(), "ha");
    EXPECT_EQ(navigator.searchTerm(), "tea");

    favourites.reset();
    QApplication::processEvents();
    EXPECT_FALSE(field.isEnabled());
    EXPECT_EQ(field.text(), "");
    QTest::keyClicks(&field, "x");  // typing into a field beside nothing changes nothing
    EXPECT_EQ(navigator.searchTerm(), "tea");
}

}  // namespace
}  // namespace korvala::ui
