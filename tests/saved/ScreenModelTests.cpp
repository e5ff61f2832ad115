#include "SavedFixture.hpp"
#include "korvala/ui/saved/RecentScreenModel.hpp"
#include "korvala/ui/saved/SavedScreenModel.hpp"
#include "korvala/ui/saved/SignListScreenModel.hpp"

namespace korvala::ui {
namespace {

using Ids = std::vector<std::int64_t>;
using userdata::SyncStatus;

class SavedScreenTest : public testing::SavedFixture {
  protected:
    std::shared_ptr<userdata::SyncMonitor> monitor = std::make_shared<userdata::SyncMonitor>(
        "c", std::make_shared<userdata::LocalSyncBackend>());
    SyncStatusModel sync{monitor, mainThread};
    Router router{false};

    std::unique_ptr<SavedScreenModel> make(bool withStore = true) {
        return std::make_unique<SavedScreenModel>(
            SavedScreenModel::Parts{withStore ? store.get() : nullptr,
                                    store.get(),
                                    &sync,
                                    &router,
                                    &dictionary,
                                    &mainThread,
                                    &worker,
                                    {}});
    }
    static Ids signs(const std::vector<userdata::FavouriteSign>& rows) {
        Ids out;
        for (const auto& r : rows)
            out.push_back(r.signID);
        return out;
    }
};

TEST_F(SavedScreenTest, SectionsFollowTheFavouritesTheListsAndTheSyncState) {
    auto screen = make();
    EXPECT_TRUE(screen->showsEmptyState());
    EXPECT_FALSE(screen->showsSyncNote());  // the empty state shows its own note

    store->createList("Kai");
    settle();
    EXPECT_FALSE(screen->showsEmptyState());
    ASSERT_EQ(screen->lists().size(), 1u);
    EXPECT_TRUE(screen->favourites().empty());

    insertFavourite(2, -10);
    insertFavourite(2, -5);  // a copy from another computer
    insertFavourite(999, -8);
    store->toggleFavourite(1);
    settle();
    EXPECT_EQ(signs(screen->favourites()), (Ids{1, 999, 2}));  // newest first, one row a sign
    EXPECT_EQ(count("FavouriteSign"), 3);                      // the copy left the store
    settle();
    EXPECT_EQ(screen->resolver().summary(2)->gloss, "tea");
    EXPECT_EQ(screen->resolver().state(999), ResolveSigns::RowState::missing);
}

TEST_F(SavedScreenTest, RemovingFavouritesTakesEveryRowAndNeverSavesAgain) {
    insertFavourite(2, 1);
    insertFavourite(3, 2);
    auto screen = make();
    ASSERT_EQ(signs(screen->favourites()), (Ids{3, 2}));
    // Another computer's copy of sign 2 arrives, and sign 3 goes there, before this screen
    // hears of either.
    insertFavourite(2, 4);
    store->removeFavourite(3);
    screen->removeFavourites({0, 1});
    settle();
    EXPECT_EQ(count("FavouriteSign"), 0);  // a toggle would have saved sign 3 again
    EXPECT_TRUE(screen->showsEmptyState());
}

TEST_F(SavedScreenTest, ListsAreCreatedTrimmedAndAFailedDeleteKeepsTheList) {
    auto screen = make();
    EXPECT_FALSE(screen->createList(" \n "));
    EXPECT_TRUE(screen->createList("  Whānau\n"));
    settle();
    ASSERT_EQ(screen->lists().size(), 1u);
    EXPECT_EQ(screen->lists()[0].name, "Whānau");

    const auto list = screen->lists()[0];
    store->add(2, list);
    failWrites("SignList", "DELETE");
    const auto error = screen->deleteList(list);
    ASSERT_TRUE(error.has_value());
    EXPECT_TRUE(error->contains("disk is full")) << error->toStdString();
    settle();
    ASSERT_EQ(screen->lists().size(), 1u);
    EXPECT_EQ(screen->lists()[0].signs().size(), 1u);
}

TEST_F(SavedScreenTest, TheNewListRequestIsTakenOnceAndOnlyWithAStore) {
    router.setWantsNewList(true);
    auto without = make(false);
    int ignored = 0;
    QObject::connect(without.get(), &SavedScreenModel::newListRequested, [&] { ++ignored; });
    without->appear();
    EXPECT_EQ(ignored, 0);
    EXPECT_TRUE(router.wantsNewList());
    EXPECT_FALSE(without->createList("Kai"));

    auto screen = make();
    int requests = 0;
    QObject::connect(screen.get(), &SavedScreenModel::newListRequested, [&] { ++requests; });
    screen->appear();
    EXPECT_EQ(requests, 1);
    EXPECT_FALSE(router.wantsNewList());
    screen->appear();  // shown again: nothing left to take
    EXPECT_EQ(requests, 1);
    router.setWantsNewList(true);  // the menu command while the screen shows
    EXPECT_EQ(requests, 2);
    EXPECT_FALSE(router.wantsNewList());
}

class RecentScreenTest : public testing::SavedFixture {
  protected:
    std::unique_ptr<RecentScreenModel> make() {
        return std::make_unique<RecentScreenModel>(RecentScreenModel::Parts{
            store.get(), store.get(), &dictionary, &mainThread, &worker, {}});
    }
};

TEST_F(RecentScreenTest, NewestFirstOneRowASignAndRemovalsOfSeveralRows) {
    store->recordView(1);
    store->recordView(2);
    store->recordView(1);
    insertViewed(2, -100);  // an older copy from another computer
    auto screen = make();
    EXPECT_EQ(screen->ids(), (Ids{1, 2}));
    store->recordView(3);
    settle();
    EXPECT_EQ(screen->ids(), (Ids{3, 1, 2}));

    screen->removeRows({0, 2, 7});
    settle();
    EXPECT_EQ(screen->ids(), (Ids{1}));
    EXPECT_EQ(count("ViewedSign"), 1);
}

TEST_F(RecentScreenTest, ClearingEmptiesTheHistoryAndNothingElse) {
    store->toggleFavourite(1);
    store->add(1, store->createList("Kai"));
    store->recordView(1);
    store->recordView(2);
    auto screen = make();
    settle();
    EXPECT_FALSE(screen->isEmpty());
    screen->clearHistory();
    settle();
    EXPECT_TRUE(screen->isEmpty());
    EXPECT_EQ(count("FavouriteSign"), 1);
    EXPECT_EQ(count("SignListEntry"), 1);
}

class SignListScreenTest : public testing::SavedFixture {
  protected:
    userdata::SignList list = store->createList("Kai");
    std::unique_ptr<SignListScreenModel> make(const userdata::Uuid& id, bool withStore = true) {
        return std::make_unique<SignListScreenModel>(SignListScreenModel::Parts{
            id, withStore ? store.get() : nullptr, &dictionary, &mainThread, &worker, {}});
    }
    std::vector<std::int64_t> orders() {
        Ids out;
        for (const auto& e : store->list(list.uuid)->signs())
            out.push_back(e.order);
        return out;
    }
};

TEST_F(SignListScreenTest, StatesTitleAndTheListDeletedWhileShown) {
    using State = SignListScreenModel::State;
    EXPECT_EQ(make(list.uuid, false)->state(), State::unavailable);
    EXPECT_EQ(make(list.uuid, false)->emptyKind(), SavedSignsKind::unavailable);
    EXPECT_EQ(make(userdata::Uuid::random())->state(), State::listGone);
    auto screen = make(list.uuid);
    EXPECT_EQ(screen->state(), State::emptyList);
    EXPECT_EQ(screen->title(), "Kai");
    store->add(2, list);
    store->add(999, list);
    settle();
    EXPECT_EQ(screen->state(), State::entries);
    EXPECT_EQ(screen->ids(), (Ids{2, 999}));
    settle();
    EXPECT_EQ(screen->resolver().state(999), ResolveSigns::RowState::missing);
    store->deleteList(list);
    settle();
    EXPECT_EQ(screen->state(), State::listGone);
    EXPECT_EQ(screen->title(), "");
}

TEST_F(SignListScreenTest, RemovalsRenumberAndADragReorders) {
    for (std::int64_t sign : {1, 2, 3, 4, 5})
        store->add(sign, list);
    auto screen = make(list.uuid);
    screen->remove(screen->entries()[1]);
    settle();
    EXPECT_EQ(screen->ids(), (Ids{1, 3, 4, 5}));
    EXPECT_EQ(orders(), (Ids{0, 1, 2, 3}));

    screen->removeRows({0, 2});  // collected first, whatever each removal renumbers
    settle();
    EXPECT_EQ(screen->ids(), (Ids{3, 5}));

    store->add(6, list);
    settle();
    screen->move({2}, 0);  // the last to the top
    settle();
    EXPECT_EQ(screen->ids(), (Ids{6, 3, 5}));
    EXPECT_EQ(orders(), (Ids{0, 1, 2}));
}

}  // namespace
}  // namespace korvala::ui
