#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QThreadPool>
#include <filesystem>
#include <memory>

#include "FakeDictionary.hpp"
#include "Palettes.hpp"
#include "ScreenTour.hpp"
#include "TempDir.hpp"
#include "korvala/data/DictionaryStore.hpp"
#include "korvala/ui/search/DictionarySearchScreen.hpp"

using namespace korvala;
using namespace korvala::ui;
using namespace std::chrono_literals;
using Content = DictionarySearchScreen::Content;

namespace {

/// Diagrams load on the thread pool and arrive through the event loop.
[[maybe_unused]] void settleDiagrams() {
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
}

/// The shipped sample dictionary, installed into a temporary folder.
std::shared_ptr<data::DictionaryStore> sampleDictionary(const std::filesystem::path& folder) {
    return data::DictionaryStore::installing(
        std::filesystem::path(KORVALA_BUILD_SHARE_DIR) / "nzsl.db",
        data::DatabaseLocation(folder / "Dictionary"));
}

class SearchScreenTest : public ::testing::Test {
  protected:
    void open(std::shared_ptr<data::DictionaryStore> store, QString term = {}) {
        handle.set(std::move(store));
        RowContext rows;
        rows.queryContainer = emptyUserDataContainer();
        rows.mainThread = &executor;
        rows.illustrations = media::IllustrationStore::bundled(KORVALA_BUILD_SHARE_DIR);
        SearchEnvironment environment{executor, worker, handle, &router, {}, rows};
        environment.warmClips = [this] { ++warmUps; };
        screen = std::make_unique<DictionarySearchScreen>(environment, term);
        screen->resize(420, 560);
        screen->show();
        screen->activateWindow();
        [[maybe_unused]] const bool active = QTest::qWaitForWindowActive(screen.get());
        executor.runPending();
    }
    void type(const QString& text) {
        QTest::keyClicks(screen->searchField(), text);
        executor.advance(150ms);
        executor.runPending();
    }
    /// Lets the event loop lay the screen out (new buttons, the list's rows, the thumbnails),
    /// then saves it, on a light and on a dark desktop.
    void snap(const char* name) {
        settleDiagrams();
        screen->grab();  // paints the rows on screen, which sends for their thumbnails
        settleDiagrams();
        korvala::testing::saveScreen(*screen, name);
        const QPalette light = screen->palette();
        screen->setPalette(korvala::testing::darkPalette());
        settleDiagrams();
        korvala::testing::saveScreen(*screen, std::string(name) + "-dark");
        screen->setPalette(light);
        settleDiagrams();
    }
    QString firstGloss() const {
        auto& results = screen->resultsList()->results();
        for (int row = 0; row < results.rowCount(); ++row)
            if (results.kind(row) == SignResultsListModel::RowKind::sign)
                return results.index(row).data().toString();
        return {};
    }

    korvala::testing::TempDir dir;
    int warmUps = 0;
    ManualExecutor executor;
    Worker worker{0};
    DictionaryHandle handle;
    Router router{false};
    std::unique_ptr<DictionarySearchScreen> screen;
};

TEST_F(SearchScreenTest, TypingOverTheSampleDictionaryShowsHelloFirst) {
    open(sampleDictionary(dir.path()));
    EXPECT_EQ(screen->content(), Content::introduction);
    EXPECT_TRUE(screen->countLine()->isVisible());
    EXPECT_TRUE(screen->countLine()->text().endsWith(QStringLiteral(" signs")));
    EXPECT_TRUE(screen->searchField()->hasFocus());
    snap("search-idle");

    QTest::keyClicks(screen->searchField(), QStringLiteral("hel"));
    EXPECT_EQ(screen->content(), Content::blank);  // the first search from an empty field
    snap("search-typing");
    executor.advance(150ms);
    executor.runPending();
    EXPECT_EQ(screen->content(), Content::results);
    type(QStringLiteral("lo"));
    EXPECT_EQ(screen->searchField()->text(), QStringLiteral("hello"));
    EXPECT_EQ(firstGloss(), QStringLiteral("hello"));
    snap("search-results");
    // The results came on screen once, and warmed the clip cache up as they did.
    EXPECT_EQ(warmUps, 1);

    const auto searches = screen->model()->generation();
    screen->searchField()->selectAll();
    QTest::keyClick(screen->searchField(), Qt::Key_Backspace);
    EXPECT_EQ(screen->content(), Content::introduction);
    executor.advance(150ms);
    executor.runPending();
    EXPECT_EQ(screen->model()->generation(), searches);
}

TEST_F(SearchScreenTest, ATypoShowsTheCorrectionNoticeWithTheCorrectedTerm) {
    open(sampleDictionary(dir.path()));
    type(QStringLiteral("helllo"));
    ASSERT_EQ(screen->model()->phase().kind, SearchModel::Phase::Kind::corrected);
    const QString used = QString::fromStdString(screen->model()->phase().text);
    EXPECT_EQ(used, QStringLiteral("hello"));
    auto& results = screen->resultsList()->results();
    ASSERT_GT(results.rowCount(), 1);
    EXPECT_EQ(results.kind(0), SignResultsListModel::RowKind::correction);
    EXPECT_EQ(results.index(0).data().toString(), QStringLiteral("No signs for “helllo”"));
    EXPECT_EQ(results.index(0).data(RowSecondRole).toString(),
              QStringLiteral("Showing results for “hello”"));
    snap("search-corrected");
}

TEST_F(SearchScreenTest, NoMatchesNamesTheTrimmedTermAndOffersTheCommunitySite) {
    open(sampleDictionary(dir.path()));
    type(QStringLiteral("  qqqqzx  "));
    ASSERT_EQ(screen->content(), Content::noMatches);
    EXPECT_EQ(screen->noMatchesPanel()->titleLabel()->text(), QStringLiteral("No signs found"));
    EXPECT_EQ(screen->noMatchesPanel()->descriptionLabel()->text(),
              QStringLiteral("The dictionary has no sign for “qqqqzx”."));
    ASSERT_EQ(screen->noMatchesPanel()->actionButtons().size(), 1u);
    EXPECT_EQ(screen->noMatchesPanel()->actionButtons()[0]->text(),
              QStringLiteral("Try NZSL Share"));
    snap("search-no-matches");
}

TEST_F(SearchScreenTest, OpenedWithATermWaitsForTheDictionaryThenSearchesAfterThePause) {
    open(nullptr, QStringLiteral("hello"));
    EXPECT_EQ(screen->content(), Content::loading);
    EXPECT_FALSE(screen->searchField()->hasFocus());
    EXPECT_EQ(screen->model(), nullptr);
    handle.set(sampleDictionary(dir.path()));
    executor.runPending();
    ASSERT_NE(screen->model(), nullptr);
    EXPECT_TRUE(screen->model()->isSearching());
    executor.advance(150ms);
    executor.runPending();
    EXPECT_EQ(firstGloss(), QStringLiteral("hello"));
}

TEST_F(SearchScreenTest, AFocusRequestIsServedAndLowered) {
    router.setWantsSearchFocus(true);
    open(sampleDictionary(dir.path()), QStringLiteral("tea"));
    EXPECT_FALSE(router.wantsSearchFocus());
    EXPECT_TRUE(screen->searchField()->hasFocus());
}

TEST_F(SearchScreenTest, TheDictionaryStepMakesTheModelOnceAndReadsTheCountUntilKnown) {
    auto fake = std::make_shared<korvala::testing::FakeDictionary>();
    fake->failSignCount = true;
    handle.set(sampleDictionary(dir.path()));
    SearchEnvironment environment{executor, worker, handle, &router, {}, {}};
    environment.reader = [fake](auto) { return fake; };
    screen = std::make_unique<DictionarySearchScreen>(environment);
    screen->show();
    executor.runPending();
    EXPECT_FALSE(screen->countLine()->isVisible());  // a failed count hides the line
    auto* model = screen->model();
    ASSERT_NE(model, nullptr);
    fake->failSignCount = false;
    for (int i = 0; i < 2; ++i) {
        screen->hide();
        screen->show();
        executor.runPending();
    }
    EXPECT_EQ(fake->signCountCalls, 2);
    EXPECT_EQ(screen->model(), model);
    EXPECT_EQ(screen->countLine()->text(), QStringLiteral("1,234 signs"));
}

TEST_F(SearchScreenTest, AFailedSearchShowsItsDescriptionVerbatim) {
    auto fake = std::make_shared<korvala::testing::FakeDictionary>();
    fake->failSearch = true;
    handle.set(sampleDictionary(dir.path()));
    SearchEnvironment environment{executor, worker, handle, &router, {}, {}};
    environment.reader = [fake](auto) { return fake; };
    screen = std::make_unique<DictionarySearchScreen>(environment);
    screen->resize(420, 560);
    screen->show();
    executor.runPending();
    type(QStringLiteral("hello"));
    ASSERT_EQ(screen->content(), Content::failed);
    EXPECT_EQ(screen->failurePanel()->titleLabel()->text(),
              QStringLiteral("Search stopped working"));
    EXPECT_EQ(screen->failurePanel()->descriptionLabel()->text(),
              QStringLiteral("The dictionary could not be read."));
    snap("search-failed");
}

}  // namespace
