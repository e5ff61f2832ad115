/*
 * Checks the logic under the browser's saved columns, without widgets: filtering rows, choosing
 * and moving them, and building the removal of one. The first two tests work on rows made by hand
 * and a navigator. ListColumnTest adds a stored list and a screen model, and fills the column
 * through showList, showRecent or showFavourites, which take the screen and the filter text.
 * Stored changes reach the list screen in settle(), so its ids are read back after that call.
 */
#include "SavedFixture.hpp"
#include "korvala/ui/saved/SavedBrowserColumns.hpp"

namespace korvala::ui {
namespace {

using Ids = std::vector<std::int64_t>;

data::SignSummary summary(std::int64_t id, std::string gloss, std::optional<std::string> minor,
                          std::optional<std::string> maori) {
    data::SignSummary s;
    s.id = id;
    s.gloss = std::move(gloss);
    s.minorGloss = std::move(minor);
    s.maoriGloss = std::move(maori);
    return s;
}

Ids signsOf(const std::vector<BrowserRow>& rows) {
    Ids out;
    for (const auto& r : rows)
        out.push_back(r.signID);
    return out;
}

// Row 3 has no summary, so it survives a blank filter but matches no text. "e" finds 1 and 2 in
// their glosses and 4 in "house"; "whare " is trimmed first, and "ti" reaches "tī" with the macron
// ignored.
TEST(BrowserRowFilter, NormalisedSubstringsOfAnyGlossAndOnlyResolvedRows) {
    const std::vector<BrowserRow> rows{
        {"a", 1, summary(1, "Hello", "hi", "kia ora")},
        {"b", 2, summary(2, "tea", std::nullopt, "tī")},
        {"c", 3, std::nullopt},
        {"d", 4, summary(4, "house", std::nullopt, "whare")},
    };
    struct Case {
        std::string filter;
        Ids signs;
    };
    const Case cases[] = {
        {"", {1, 2, 3, 4}}, {"  \n", {1, 2, 3, 4}}, {"HEL", {1}},    {"ORA", {1}}, {"TĪ", {2}},
        {"ti", {2}},        {"e", {1, 2, 4}},       {"whare ", {4}}, {"zzz", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(signsOf(filtered(rows, c.filter)), c.signs) << "filter '" << c.filter << "'";
}

TEST(BrowserSignList, SelectionFollowsTheHistoryAndTheChosenCopy) {
    MacNavigator navigator;
    BrowserSignListModel list;
    list.setRows(
        {{"entry:1", 5, std::nullopt}, {"entry:2", 7, std::nullopt}, {"entry:3", 5, std::nullopt}});
    EXPECT_EQ(list.selectedRow(navigator), std::nullopt);

    SignHistory walked;
    walked.start(1);
    walked.follow(2);
    navigator.setHistory(walked);
    list.choose(2, navigator);  // the second copy of sign 5
    // Choosing begins a new history: 1 was behind 2 before the call, yet nothing lies behind or
    // ahead of 5 afterwards.
    EXPECT_EQ(navigator.history().current, 5);
    EXPECT_FALSE(navigator.history().canGoBack() || navigator.history().canGoForward());
    EXPECT_EQ(list.selectedRow(navigator), 2u);  // that copy alone, not the first too

    navigator.setHistory([] {  // a link in the pane leads outside the list
        SignHistory h;
        h.start(9);
        return h;
    }());
    EXPECT_EQ(list.selectedRow(navigator), std::nullopt);
    list.choose(1, navigator);
    EXPECT_EQ(list.selectedRow(navigator), 1u);
}

class ListColumnTest : public testing::SavedFixture {
  protected:
    // Members are built in declaration order, so kept must stand before screen, which reads its
    // uuid.
    userdata::SignList kept = store->createList("Kai");
    SignListScreenModel screen{{kept.uuid, store.get(), &dictionary, &mainThread, &worker, {}}};
    BrowserSignListModel column;

    void SetUp() override {
        for (std::int64_t sign : {1, 2, 3})
            store->add(sign, kept);
        // Tea again, as a copy of the list from another computer brings it.
        store->readDatabase([&](platform::sql::Database& db) {
            db.execute("INSERT INTO SignListEntry (signID, \"order\", list) VALUES (2, 3, ?)",
                       {static_cast<long long>(kept.id.row)});
        });
        store->add(4, kept);  // a change the live read hears of
        // Sign 4 was just added at the end, so it is the one taken out, and the tests start from
        // 1, 2, 3, 2.
        store->remove(store->list(kept.uuid)->signs().back(), kept);
        settle();
    }
};

TEST_F(ListColumnTest, RemovingUnderAFilterTakesThatRowsOwnEntry) {
    showList(column, screen, "TEA");
    // The two rows sit at 0 and 1 here but at 1 and 3 in the list. Taking 1 as a list position
    // would remove the wrong tea and leave 1, 3, 2.
    ASSERT_EQ(signsOf(column.rows()), (Ids{2, 2}));
    EXPECT_FALSE(column.canMove());
    auto removal = column.removal(1);  // the second copy of tea
    ASSERT_TRUE(removal);
    EXPECT_EQ(removal->title, "Remove from List");
    removal->action();
    settle();
    EXPECT_EQ(screen.ids(), (Ids{1, 2, 3}));  // the first copy stays where it was
}

TEST_F(ListColumnTest, OnlyAnEmptyFilterMovesRows) {
    showList(column, screen, " ");  // keeps every row, but positions might not be the list's
    EXPECT_EQ(column.rows().size(), 4u);
    EXPECT_FALSE(column.canMove());
    column.move({3}, 0);
    settle();
    EXPECT_EQ(screen.ids(), (Ids{1, 2, 3, 2}));

    showList(column, screen, "");
    ASSERT_TRUE(column.canMove());
    // The last row goes to the front: 1, 2, 3, 2 becomes 2, 1, 2, 3.
    column.move({3}, 0);
    settle();
    EXPECT_EQ(screen.ids(), (Ids{2, 1, 2, 3}));
}

TEST_F(ListColumnTest, RecentRowsAreOneASignAndFavouritesRemoveEveryCopy) {
    store->recordView(1);
    store->recordView(2);
    insertViewed(1, -50);  // an older copy from another computer
    RecentScreenModel recent({store.get(), store.get(), &dictionary, &mainThread, &worker, {}});
    showRecent(column, recent, "");
    const auto rows = column.rows();
    ASSERT_EQ(signsOf(rows), (Ids{2, 1}));
    EXPECT_NE(rows[0].id, rows[1].id);

    auto monitor = std::make_shared<userdata::SyncMonitor>(
        "c", std::make_shared<userdata::LocalSyncBackend>());
    SyncStatusModel sync(monitor, mainThread);
    Router router(false);
    // Two stored copies of sign 3 make one row, and its removal must clear both from the table.
    insertFavourite(3, -3);
    insertFavourite(3, -2);
    SavedScreenModel saved(
        {store.get(), store.get(), &sync, &router, &dictionary, &mainThread, &worker, {}});
    showFavourites(column, saved, "");
    ASSERT_EQ(signsOf(column.rows()), (Ids{3}));
    column.removal(0)->action();
    EXPECT_EQ(count("FavouriteSign"), 0);
}

}  // namespace
}  // namespace korvala::ui
