// The store's own saves go before the mirroring layer's batches, and the mirroring layer sleeps
// while it waits.
#include <gtest/gtest.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "TempDir.hpp"
#include "korvala/userdata/UserDataStore.hpp"

namespace korvala::userdata {
namespace {

using platform::sql::Database;
using platform::sql::OpenMode;
using namespace std::chrono_literals;

std::chrono::nanoseconds threadCpuTime() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

// A merge of many small batches and 100 saves made together: no save waits for more than the
// batch under way when it came. Each batch notes, inside the store's hold, how many saves it
// sees committed; a save waited for the batches that began after it came and saw it not yet.
// Returns the longest such wait.
int longestWaitOfASave(const std::filesystem::path& file) {
    UserDataStore store(file);
    std::atomic<int> begun{0};
    std::vector<std::int64_t> savesSeen;  // by the merge thread alone until it is joined
    std::atomic<bool> saving{true};
    std::thread merge([&] {
        for (int i = 0; saving || i < 50; ++i) {
            store.applyMirroredChanges([&](Database& db) {
                ++begun;
                savesSeen.push_back(
                    *db.fetchValue("SELECT count(*) FROM \"FavouriteSign\"")->integer());
                db.execute("INSERT INTO \"ViewedSign\" (\"signID\", \"dateViewed\") VALUES (?, 0)",
                           {platform::sql::Value(100000 + i)});
                return RecordTypes{};
            });
        }
    });
    std::vector<int> begunBefore;
    for (int i = 0; i < 100; ++i) {
        begunBefore.push_back(begun.load());
        store.toggleFavourite(i);
    }
    saving = false;
    merge.join();
    int longest = 0;
    for (int i = 0; i < 100; ++i) {
        int waited = 0;
        for (std::size_t b = static_cast<std::size_t>(begunBefore[i]); b < savesSeen.size(); ++b)
            waited += savesSeen[b] < i + 1 ? 1 : 0;
        longest = std::max(longest, waited);
    }
    EXPECT_EQ(store.favourites().size(), 100u);
    EXPECT_GE(savesSeen.size(), 50u);
    return longest;
}

// A save "comes" when the test reads the batch count, a moment before it reaches the gate; a
// thread descheduled in between (a loaded machine, a sanitizer's slower threads) lets batches
// begin that the save never waited for. A gate that does not put saves first makes them wait
// for many batches in every round, so one round in three with no such wait shows the order.
TEST(WriteGate, NoSaveWaitsForMoreThanOneBatchOfAMerge) {
    korvala::testing::TempDir dir;
    std::vector<int> rounds;
    for (int round = 0; round < 3; ++round) {
        rounds.push_back(
            longestWaitOfASave(dir / ("userdata-" + std::to_string(round) + ".sqlite")));
        if (rounds.back() <= 1)
            break;
    }
    EXPECT_LE(rounds.back(), 1) << "a save waited for batches that began after it, in every round";
}

// While the store's saves hold the gate (one held up in SQLite's lock by another program, one
// queued behind it), the merge waiting for them uses no processor time.
TEST(WriteGate, AWaitingMergeSleeps) {
    korvala::testing::TempDir dir;
    const auto file = dir / "userdata.sqlite";
    UserDataStore store(file);
    store.applyMirroredChanges([](Database&) { return RecordTypes{}; });  // its connection opens
    auto other = Database::open(file, OpenMode::readWrite);
    other->execute("BEGIN IMMEDIATE");
    std::thread first([&] { store.toggleFavourite(1); });
    std::this_thread::sleep_for(100ms);
    std::thread second([&] { store.toggleFavourite(2); });
    std::this_thread::sleep_for(100ms);
    std::chrono::nanoseconds spent{};
    std::thread merge([&] {
        const auto start = threadCpuTime();
        store.applyMirroredChanges([&](Database&) {
            spent = threadCpuTime() - start;
            return RecordTypes{};
        });
    });
    std::this_thread::sleep_for(1500ms);
    other->execute("COMMIT");
    first.join();
    second.join();
    merge.join();
    // Spinning takes the whole wait (or what share of a core the machine gives it); sleeping
    // takes next to nothing, however loaded the machine.
    EXPECT_LT(spent, 150ms) << "the merge spun while it waited";
    EXPECT_TRUE(store.isFavourite(1));
    EXPECT_TRUE(store.isFavourite(2));
}

}  // namespace
}  // namespace korvala::userdata
