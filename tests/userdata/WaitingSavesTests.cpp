// While another program holds the store in a write transaction, the learner's saves return at
// once, show in the reads, and are all made, in the order they were asked for, once it lets go.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "TempDir.hpp"
#include "UserDataTestSupport.hpp"
#include "korvala/userdata/UserDataStore.hpp"

namespace korvala::userdata {
namespace {

using platform::sql::Database;
using platform::sql::OpenMode;
using namespace std::chrono_literals;

// Another program's connection holding the store's write lock until it lets go.
class Holder {
  public:
    explicit Holder(const std::filesystem::path& file)
        : db_(Database::open(file, OpenMode::readWrite)) {
        db_->execute("BEGIN EXCLUSIVE");
    }
    ~Holder() { letGo(); }
    void letGo() {
        if (holding_)
            db_->execute("ROLLBACK");
        holding_ = false;
    }
    bool holding() const { return holding_; }
    /// What the store holds as this program sees it (its own transaction changed nothing).
    std::int64_t count(const char* table) {
        return *db_->fetchValue(std::string("SELECT count(*) FROM \"") + table + "\"")->integer();
    }

  private:
    std::shared_ptr<Database> db_;
    bool holding_ = true;
};

std::vector<std::int64_t> column(const std::filesystem::path& file, const std::string& sql) {
    auto db = Database::open(file, OpenMode::readOnly);
    std::vector<std::int64_t> out;
    for (const auto& row : db->fetchAll(sql))
        out.push_back(*row[0].integer());
    return out;
}

// Waits for the queue to make every waiting save: how long that takes is the machine's
// business (a loaded disk syncs slowly), and a queue that never does is the test's timeout.
bool madeSoon(UserDataStore& store) {
    while (!store.waitingSaves().waitUntilMade(std::chrono::steady_clock::now() + 1s)) {
    }
    return true;
}

struct Told {
    std::mutex mutex;
    std::set<RecordType> types;
};

TEST(WaitingSaves, SavesAskedForWhileAnotherProgramHoldsTheStoreAreAllMadeInOrderAfterIt) {
    korvala::testing::TempDir dir;
    const auto file = dir / "userdata.sqlite";
    testing::SteppingClock clock;
    UserDataStore store(file, clock.clock());
    const SignList list = store.createList("Animals");
    auto told = std::make_shared<Told>();
    store.addChangeObserver([told](const RecordTypes& types) {
        std::lock_guard lock(told->mutex);
        told->types.insert(types.begin(), types.end());
    });

    Holder holder(file);
    // Each call returns while the other program still holds the store, with what the learner
    // sees: the saves are kept, none is written yet.
    EXPECT_TRUE(store.toggleFavourite(7));
    EXPECT_TRUE(store.toggleFavourite(9));
    EXPECT_TRUE(store.toggleFavourite(11));
    EXPECT_FALSE(store.toggleFavourite(11));  // turned back: made after the one before
    store.add(7, list);
    store.add(9, list);
    store.move(list, {1}, 0);  // 9 before 7: only right when made after both adds
    store.recordView(7);
    store.recordView(9);
    store.recordView(7);
    ASSERT_TRUE(holder.holding());
    EXPECT_EQ(store.waitingSaves().waiting(), 10u);
    EXPECT_EQ(holder.count("FavouriteSign"), 0);
    EXPECT_EQ(holder.count("SignListEntry"), 0);
    EXPECT_EQ(holder.count("ViewedSign"), 0);

    // The reads show the waiting saves as they will be.
    EXPECT_TRUE(store.isFavourite(7));
    EXPECT_FALSE(store.isFavourite(11));
    std::vector<std::int64_t> favourites;
    for (const auto& f : store.favourites())
        favourites.push_back(f.signID);
    EXPECT_EQ(favourites, (std::vector<std::int64_t>{9, 7}));
    std::vector<std::int64_t> history;
    for (const auto& v : store.recentlyViewed(10))
        history.push_back(v.signID);
    EXPECT_EQ(history, (std::vector<std::int64_t>{7, 9}));
    EXPECT_EQ(store.recentlyViewed(1).size(), 1u);

    // Held past SQLite's own wait of a statement (5 s), when a save used to be dropped.
    std::this_thread::sleep_for(6s);
    ASSERT_EQ(store.waitingSaves().waiting(), 10u);
    holder.letGo();
    ASSERT_TRUE(madeSoon(store));

    EXPECT_EQ(column(file, "SELECT \"signID\" FROM \"FavouriteSign\" ORDER BY \"dateAdded\""),
              (std::vector<std::int64_t>{7, 9}));
    EXPECT_EQ(column(file, "SELECT \"signID\" FROM \"SignListEntry\" ORDER BY \"order\""),
              (std::vector<std::int64_t>{9, 7}));
    EXPECT_EQ(column(file, "SELECT \"signID\" FROM \"ViewedSign\" ORDER BY \"dateViewed\" DESC"),
              (std::vector<std::int64_t>{7, 9}));
    std::lock_guard lock(told->mutex);
    EXPECT_EQ(told->types,
              (std::set<RecordType>{RecordType::favouriteSign, RecordType::signListEntry,
                                    RecordType::viewedSign}));
}

TEST(WaitingSaves, ASaveMadeWhileOthersWaitGoesBehindThemAndAFailedOneHoldsNoneBack) {
    korvala::testing::TempDir dir;
    const auto file = dir / "userdata.sqlite";
    testing::SteppingClock clock;
    UserDataStore store(file, clock.clock());
    const SignList gone = store.createList("Gone");
    {
        Holder holder(file);
        const SignList made = store.createList("Made while held");  // no row yet
        store.add(3, made);                                         // found by its UUID
        store.deleteList(gone);
        store.add(4, gone);  // fails as it is made: the list is deleted by then
        store.recordView(5);
        holder.letGo();
        // Saves asked for once the store is free still go behind the waiting ones.
        store.removeFromHistory(5);
        ASSERT_TRUE(madeSoon(store));
    }
    EXPECT_EQ(column(file, "SELECT \"signID\" FROM \"SignListEntry\""),
              (std::vector<std::int64_t>{3}));
    EXPECT_EQ(column(file, "SELECT count(*) FROM \"SignList\""), (std::vector<std::int64_t>{1}));
    EXPECT_TRUE(store.recentlyViewed(0).empty());
    ASSERT_TRUE(store.list(store.lists().front().uuid));
    EXPECT_EQ(store.lists().front().name, "Made while held");
}

TEST(WaitingSaves, AStoreEndingWithSavesWaitingTriesThemOnceMore) {
    korvala::testing::TempDir dir;
    const auto file = dir / "userdata.sqlite";
    {
        UserDataStore store(file);
        Holder holder(file);
        store.toggleFavourite(1);
        EXPECT_EQ(store.waitingSaves().waiting(), 1u);
        holder.letGo();
        // Destroyed at once: the last try makes what the queue had not yet.
    }
    EXPECT_EQ(column(file, "SELECT \"signID\" FROM \"FavouriteSign\""),
              (std::vector<std::int64_t>{1}));
}

// A change of the mirroring layer (a merge's batch) that meets another program's lock waits for
// it without holding the learner's saves back: a save made meanwhile returns while the other
// program still holds, and once it lets go both are made. (The pause only lets the batch reach
// its wait first; where it does not, the save has nothing to wait behind and the test shows
// less, never a false fault.)
TEST(WaitingSaves, ASaveMadeWhileAMirroredChangeWaitsForAnotherProgramReturnsAtOnce) {
    korvala::testing::TempDir dir;
    const auto file = dir / "userdata.sqlite";
    UserDataStore store(file);
    Holder holder(file);
    std::atomic<bool> mirrored = false;
    std::thread merge([&] {
        try {
            store.applyMirroredChanges([](Database& db) {
                db.execute("CREATE TABLE \"MirroredProbe\" (\"x\")");
                return RecordTypes{};
            });
            mirrored = true;
        } catch (const std::exception& e) {
            ADD_FAILURE() << "the mirrored change gave up: " << e.what();
        }
    });
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(store.toggleFavourite(7));
    // Only let go once the save has returned: a save held behind the batch would return only
    // after the batch gave up.
    ASSERT_TRUE(holder.holding());
    holder.letGo();
    merge.join();
    EXPECT_TRUE(mirrored);
    ASSERT_TRUE(madeSoon(store));
    EXPECT_EQ(column(file, "SELECT \"signID\" FROM \"FavouriteSign\""),
              (std::vector<std::int64_t>{7}));
    EXPECT_EQ(column(file, "SELECT count(*) FROM \"MirroredProbe\""),
              (std::vector<std::int64_t>{0}));
}

}  // namespace
}  // namespace korvala::userdata
