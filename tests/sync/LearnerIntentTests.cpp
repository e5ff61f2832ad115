// What the learner did on one computer is what every computer ends up with: a favourite saved
// again is not lost to a screen that reads while a merge is half done, and the renumbering a
// store makes by itself never brings back an entry another computer removed. Journals are
// carried by hand, in the order that shows each case.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "SyncTestSupport.hpp"

namespace korvala::userdata {
namespace {

using testing::Computer;
using testing::exchange;
using testing::favouriteCount;
using testing::settle;
using testing::signsOf;

// The identity of the favourite row the store shows for `sign`, or empty.
std::string favouriteGid(UserDataStore& store, std::int64_t sign) {
    return store.readDatabase([&](platform::sql::Database& db) {
        auto v = db.fetchValue(
            "SELECT r.gid FROM FavouriteSign f JOIN SyncRecord r ON r.entity = 'FavouriteSign' "
            "AND r.row = f.id WHERE f.signID = ?",
            {platform::sql::Value(static_cast<long long>(sign))});
        return v && v->text() ? *v->text() : std::string();
    });
}

// Carries `from`'s journal to `to` alone and lets `to` merge it.
void carry(Computer& from, Computer& to) {
    from.backend->synchronise();
    platform::files::copyAtomically(from.journal(), to.syncFolder() / from.journal().filename());
    to.backend->synchronise();
}

// A screen on `c` that reads the favourites whenever the store tells of a change, that is after
// every batch a merge commits (reading them de-duplicates them).
void readAfterEveryBatch(Computer& c, int& reads) {
    c.store->addChangeObserver([&c, &reads](const RecordTypes&) {
        ++reads;
        c.store->favourites();
        c.store->lists();
    });
}

SyncFolderBackend::Options recordByRecord() {
    SyncFolderBackend::Options o;
    o.importBatch = 1;
    return o;
}

TEST(LearnerIntent, AFavouriteSavedAgainSurvivesAReaderBetweenTheBatchesOfItsMerge) {
    Computer a, b(recordByRecord());
    a.store->toggleFavourite(7);
    ASSERT_TRUE(settle({&a, &b}));
    const std::string first = favouriteGid(*a.store, 7);
    ASSERT_FALSE(first.empty());
    // Removed and saved again on a, until the new record sorts before the old one: a merge in
    // the order of identities then meets the new record before the old one's deletion.
    std::string again;
    for (int i = 0; i < 64 && (again.empty() || again > first); ++i) {
        ASSERT_FALSE(a.store->toggleFavourite(7));
        ASSERT_TRUE(a.store->toggleFavourite(7));
        again = favouriteGid(*a.store, 7);
    }
    ASSERT_LT(again, first);

    int reads = 0;
    readAfterEveryBatch(b, reads);
    carry(a, b);
    EXPECT_GT(reads, 0);
    EXPECT_TRUE(b.store->isFavourite(7));
    ASSERT_TRUE(settle({&a, &b}));
    for (auto* c : {&a, &b}) {
        EXPECT_TRUE(c->store->isFavourite(7));
        EXPECT_EQ(favouriteGid(*c->store, 7), again);
        EXPECT_EQ(favouriteCount(*c->store), 1);
    }
}

// c has a's favourite; b saves the same sign without having met either; a removes its own
// before it hears of b's. c meets b's save first: for a moment the sign is there twice on c,
// and only the earlier row shows. b's save is the learner's last word on its record.
TEST(LearnerIntent, ASaveMadeElsewhereOutlivesTheDuplicateItOnceWas) {
    Computer a, b, c;
    a.store->toggleFavourite(7);
    ASSERT_TRUE(settle({&a, &c}));
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    b.store->toggleFavourite(7);
    a.store->toggleFavourite(7);
    ASSERT_FALSE(a.store->isFavourite(7));
    const std::string saved = favouriteGid(*b.store, 7);

    int reads = 0;
    readAfterEveryBatch(c, reads);
    carry(b, c);
    EXPECT_EQ(favouriteCount(*c.store), 1) << "one row for the sign";
    carry(a, c);
    ASSERT_TRUE(settle({&a, &b, &c}));
    for (auto* computer : {&a, &b, &c}) {
        EXPECT_TRUE(computer->store->isFavourite(7));
        EXPECT_EQ(favouriteGid(*computer->store, 7), saved);
        EXPECT_EQ(favouriteCount(*computer->store), 1);
    }
}

// Two computers that saved one sign while apart keep one row, the earlier-added one, and a
// later removal on either removes the sign everywhere.
TEST(LearnerIntent, TwoSavesOfOneSignShowTheEarlierAndGoTogether) {
    Computer a, b;
    a.store->toggleFavourite(4);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    b.store->toggleFavourite(4);
    const std::string earlier = favouriteGid(*a.store, 4);
    ASSERT_TRUE(settle({&a, &b}));
    for (auto* c : {&a, &b}) {
        EXPECT_EQ(favouriteCount(*c->store), 1);
        EXPECT_EQ(favouriteGid(*c->store, 4), earlier);
        EXPECT_EQ(c->store->favourites().size(), 1u);
    }
    ASSERT_FALSE(b.store->toggleFavourite(4));
    ASSERT_TRUE(settle({&a, &b}));
    EXPECT_FALSE(a.store->isFavourite(4));
    EXPECT_FALSE(b.store->isFavourite(4));
}

// List S holds 1, 2, 3 on both computers; while apart each does its part, in the order given,
// a few milliseconds apart as a person's edits are.
struct ApartCase {
    const char* name;
    std::vector<std::pair<char, std::string>> steps;  // computer, "remove N" or "front N"
    std::vector<std::int64_t> expected;
};

TEST(LearnerIntent, ARemovalStaysRemovedWhateverTheOtherComputerRenumbers) {
    const std::vector<ApartCase> cases{
        {"b removes the last, then a the first", {{'b', "remove 3"}, {'a', "remove 1"}}, {2}},
        {"a removes the first, then b the last", {{'a', "remove 1"}, {'b', "remove 3"}}, {2}},
        {"a removes the last, then b the middle", {{'a', "remove 3"}, {'b', "remove 2"}}, {1}},
        {"b removes the first, then a the second", {{'b', "remove 1"}, {'a', "remove 2"}}, {3}},
        // A move the learner made is a change to the entry: the later of it and a removal
        // wins, as for any other change.
        {"b removes 3, then a moves it to the front",
         {{'b', "remove 3"}, {'a', "front 3"}},
         {3, 1, 2}},
        {"a moves 3 to the front, then b removes it",
         {{'a', "front 3"}, {'b', "remove 3"}},
         {1, 2}},
        {"a moves 2 to the front, then b removes 3", {{'a', "front 2"}, {'b', "remove 3"}}, {2, 1}},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.name);
        Computer a, b;
        auto list = a.store->createList("S");
        for (int s : {1, 2, 3})
            a.store->add(s, list);
        ASSERT_TRUE(settle({&a, &b}));
        for (const auto& [who, step] : t.steps) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            Computer& c = who == 'a' ? a : b;
            const auto onC = *c.store->list(list.uuid);
            const std::int64_t sign = std::stoll(step.substr(step.find(' ') + 1));
            const auto signs = onC.signs();
            std::size_t at = 0;
            while (signs[at].signID != sign)
                ++at;
            if (step.starts_with("remove"))
                c.store->remove(signs[at], onC);
            else
                c.store->move(onC, {at}, 0);
        }
        ASSERT_TRUE(settle({&a, &b}));
        EXPECT_EQ(signsOf(*a.store, "S"), t.expected);
        EXPECT_EQ(signsOf(*b.store, "S"), t.expected);
        EXPECT_EQ(a.records(), b.records());
    }
}

}  // namespace
}  // namespace korvala::userdata
