/*
 * Checks how a practice pool is loaded from a dictionary store: which examples are taken, how a
 * topic narrows them, and how a database error reaches the caller. Each test opens a fixture in
 * its own temporary directory, so one of them can damage its database freely.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "DictionaryFixtures.hpp"
#include "TempDir.hpp"
#include "korvala/data/DictionaryStoreError.hpp"
#include "korvala/platform/Sqlite.hpp"
#include "korvala/practice/PracticePool.hpp"

namespace korvala::practice {
namespace {

std::vector<data::SignExample::ID> sortedIDs(const PracticePool& pool) {
    std::vector<data::SignExample::ID> ids;
    for (const auto& item : pool.items())
        ids.push_back(item.id);
    // Compares the numbers in pairs, sign first, so {2, 2} comes before {2, 10}.
    std::sort(ids.begin(), ids.end(), [](const auto& a, const auto& b) {
        return std::pair(a.signID, a.displayOrder) < std::pair(b.signID, b.displayOrder);
    });
    return ids;
}

TEST(PracticePoolLoad, TakesEveryPractisableExampleInTheStoreOrder) {
    // Declared before the store so that it is destroyed after it, once the store no longer needs
    // the directory.
    testing::TempDir dir;
    auto store = testing::openFixtureStore(dir.path());
    const auto pool = PracticePool::load(*store, std::nullopt);
    // Examples without a translation or a video are left out.
    const std::vector<data::SignExample::ID> expected{{1, 1}, {2, 2}, {2, 10}, {3, 2}};
    EXPECT_EQ(sortedIDs(pool), expected);
    // The sorted IDs above say nothing about order, so this repeats the conversion by hand and
    // compares the sequences item by item.
    std::vector<PracticeItem> direct;
    for (const auto& e : store->practiceExamples(std::nullopt)) {
        if (auto item = PracticeItem::fromExample(e))
            direct.push_back(*item);
    }
    EXPECT_EQ(pool.items(), direct);
    for (const auto& item : pool.items())
        EXPECT_EQ(item.signID, item.id.signID);
}

TEST(PracticePoolLoad, FiltersByTopic) {
    testing::TempDir dir;
    auto store = testing::openFixtureStore(dir.path());
    const std::vector<data::SignExample::ID> food{{2, 2}, {2, 10}, {3, 2}};
    EXPECT_EQ(sortedIDs(PracticePool::load(*store, "Food and drink")), food);
    EXPECT_TRUE(PracticePool::load(*store, "Numbers").isEmpty());  // its example has no video
    EXPECT_TRUE(PracticePool::load(*store, "No such topic").isEmpty());
}

TEST(PracticePoolLoad, DatabaseFailuresReachTheCallerUnchanged) {
    testing::TempDir dir;
    const auto location = testing::installFixture(dir.path());
    auto store = data::DictionaryStore::openingExistingAt(location);
    // Shows that loading works first, so the later errors can be put down to the dropped table.
    ASSERT_FALSE(PracticePool::load(*store, std::nullopt).isEmpty());
    {
        // A second handle drops the table while the store stays open. The inner scope lets go of
        // it before the store is asked again.
        auto db = platform::sql::Database::open(location.databaseURL(),
                                                platform::sql::OpenMode::readWrite);
        db->execute("DROP TABLE examples");
    }
    EXPECT_THROW(PracticePool::load(*store, std::nullopt), platform::sql::SqliteError);
    EXPECT_THROW(PracticePool::load(*store, "Food and drink"), platform::sql::SqliteError);
}

}  // namespace
}  // namespace korvala::practice
