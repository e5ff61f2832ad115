/*
 * Exercises a UserDataStore kept in memory: favourites, lists, viewing history and practice
 * results. The StoreTest fixture gives each test a new store on a controlled clock and records the
 * change notices it sends. Tests change data through the store's methods, or put rows straight
 * into the database to imitate mirrored copies, then check both the rows left and the notices.
 * Direct writes send no notice, so the recorded ones come from the store's own saves. The last
 * test runs on the system clock instead, to check the order of changes made in quick succession.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <new>
#include <stdexcept>

#include "LogRecorder.hpp"
#include "UserDataTestSupport.hpp"
#include "korvala/platform/WriteStop.hpp"
#include "korvala/userdata/UserDataStore.hpp"

namespace korvala::userdata {
namespace {

using platform::sql::Database;
using testing::SteppingClock;
using testing::utc;

class StoreTest : public ::testing::Test {
  protected:
    // Declared before store because store's initializer calls clock.clock(), and members are
    // initialized in the order of their declaration.
    SteppingClock clock;
    std::unique_ptr<UserDataStore> store = UserDataStore::inMemory(clock.clock());
    // One entry for each announced save, holding the record types it touched. Tests clear it after
    // their preparations so that the checks see just the step under test.
    std::vector<RecordTypes> notices;

    void SetUp() override {
        store->addChangeObserver(
            [this](const RecordTypes& changed) { notices.push_back(changed); });
    }

    // Rows put in directly, as copies mirrored from another computer would arrive.
    void insertFavourite(std::int64_t sign, Instant added) {
        // Writes through readDatabase to go round the store's own saving. That allows two rows for
        // one sign, which toggleFavourite would not make, and leaves notices untouched.
        store->readDatabase([&](Database& db) {
            db.execute("INSERT INTO FavouriteSign (signID, dateAdded) VALUES (?, ?)",
                       {sign, static_cast<long long>(added.time_since_epoch().count())});
        });
    }
    void insertViewed(std::int64_t sign, Instant viewed) {
        store->readDatabase([&](Database& db) {
            db.execute("INSERT INTO ViewedSign (signID, dateViewed) VALUES (?, ?)",
                       {sign, static_cast<long long>(viewed.time_since_epoch().count())});
        });
    }
    std::int64_t count(const char* table) {
        // The table name is joined into the text because an SQL parameter can stand for a value
        // but not for a table.
        return store->readDatabase([&](Database& db) {
            return *db.fetchValue(std::string("SELECT count(*) FROM ") + table)->integer();
        });
    }
    std::vector<std::int64_t> listSigns(const Uuid& uuid) {
        std::vector<std::int64_t> out;
        // The list must exist, since the optional is dereferenced unchecked. Reading by uuid gets
        // the stored state, not the caller's copy, which add leaves as it was.
        for (const auto& e : store->list(uuid)->signs())
            out.push_back(e.signID);
        return out;
    }
    std::vector<std::int64_t> listOrders(const Uuid& uuid) {
        std::vector<std::int64_t> out;
        for (const auto& e : store->list(uuid)->signs())
            out.push_back(e.order);
        return out;
    }
    std::vector<std::int64_t> historySigns() {
        std::vector<std::int64_t> out;
        // A limit of 0 asks for the whole history, newest first.
        for (const auto& v : store->recentlyViewed(0))
            out.push_back(v.signID);
        return out;
    }
};

// Once another instance holds the store, no save of any kind is made and none is announced.
TEST_F(StoreTest, OnceWritesStopNothingIsSaved) {
    // Saved before the stop, so there is a favourite to unsave and a list to add to. Their notices
    // are cleared to leave the final check to the refused saves.
    const SignList list = store->createList("Kai");
    store->toggleFavourite(1);
    notices.clear();
    namespace writes = platform::writes;
    // The checks that follow are EXPECT and not ASSERT, so a failed one does not return early and
    // the test still gets to resumeForTests.
    writes::stop();
    // Sign 2 would be saved and sign 1 unsaved, so both directions of the toggle are covered.
    EXPECT_THROW(store->toggleFavourite(2), writes::Stopped);
    EXPECT_THROW(store->toggleFavourite(1), writes::Stopped);
    EXPECT_THROW(store->add(3, list), writes::Stopped);
    EXPECT_THROW(store->recordView(4), writes::Stopped);
    EXPECT_THROW(store->createList("Wai"), writes::Stopped);
    EXPECT_THROW(store->applyMirroredChanges([](Database& db) {
        db.execute("INSERT INTO FavouriteSign (signID, dateAdded) VALUES (5, 0)");
        return RecordTypes{};
    }),
                 writes::Stopped);
    // Lifted so that the stop does not outlast this test.
    writes::resumeForTests();
    // The one row is sign 1 from before the stop. A row for sign 2, or for sign 5 from the
    // mirrored change, would raise the count.
    EXPECT_EQ(count("FavouriteSign"), 1);
    EXPECT_TRUE(store->isFavourite(1));
    EXPECT_EQ(count("SignListEntry"), 0);
    EXPECT_EQ(count("ViewedSign"), 0);
    EXPECT_EQ(store->lists().size(), 1u);
    EXPECT_TRUE(notices.empty());
}

TEST_F(StoreTest, ToggleSavesAndUnsavesEveryRowOfTheSign) {
    // The result is the state after the call: true when the sign was saved, false when it was
    // unsaved.
    EXPECT_TRUE(store->toggleFavourite(7));
    EXPECT_TRUE(store->isFavourite(7));
    EXPECT_EQ(count("FavouriteSign"), 1);
    EXPECT_FALSE(store->toggleFavourite(7));
    EXPECT_FALSE(store->isFavourite(7));
    insertFavourite(8, utc(2026, 1, 1));
    insertFavourite(8, utc(2026, 1, 2));
    // Both rows have to go in one toggle. If one stayed, the sign would still be a favourite after
    // being unsaved.
    EXPECT_FALSE(store->toggleFavourite(8));
    EXPECT_EQ(count("FavouriteSign"), 0);
    // Three toggles, three notices: the direct inserts add none, and removing two rows at once is
    // announced once.
    EXPECT_EQ(notices.size(), 3u);
    EXPECT_EQ(notices.back(), RecordTypes{RecordType::favouriteSign});
}

TEST_F(StoreTest, RemovingAFavouriteTakesEveryRowAndNeverSavesIt) {
    insertFavourite(8, utc(2026, 1, 1));
    insertFavourite(8, utc(2026, 1, 2));
    insertFavourite(9, utc(2026, 1, 3));
    // The result counts deleted rows, not signs, so the two rows of sign 8 give 2.
    EXPECT_EQ(store->removeFavourite(8), 2);
    EXPECT_FALSE(store->isFavourite(8));
    EXPECT_TRUE(store->isFavourite(9));
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices.back(), RecordTypes{RecordType::favouriteSign});
    // Gone already (removed on another computer): nothing is saved again, nobody is told.
    EXPECT_EQ(store->removeFavourite(8), 0);
    EXPECT_FALSE(store->isFavourite(8));
    EXPECT_EQ(count("FavouriteSign"), 1);
    EXPECT_EQ(notices.size(), 1u);
}

TEST_F(StoreTest, DuplicatesAndDisplayableKeepTheEarliestRowOfEachSign) {
    auto row = [](std::int64_t id, std::int64_t sign, int hour) {
        FavouriteSign f(sign, utc(2026, 3, 1, hour));
        // Set by hand, since these rows are not stored and the expectations below name them by row
        // number.
        f.id.row = id;
        return f;
    };
    const std::vector<FavouriteSign> rows{row(1, 7, 10), row(2, 7, 12), row(3, 9, 11)};
    auto ids = [](const std::vector<FavouriteSign>& fs) {
        std::vector<std::int64_t> out;
        for (const auto& f : fs)
            out.push_back(f.id.row);
        return out;
    };
    // Sign 7 has rows at 10:00 and 12:00, so row 2 is the duplicate. The kept rows come newest
    // first: row 3 at 11:00, then row 1 at 10:00.
    EXPECT_EQ(ids(UserDataStore::duplicates(rows)), (std::vector<std::int64_t>{2}));
    EXPECT_EQ(ids(UserDataStore::displayable(rows)), (std::vector<std::int64_t>{3, 1}));
    // Equal dates keep their given order: the first given row of the sign counts.
    const std::vector<FavouriteSign> tied{row(5, 4, 9), row(4, 4, 9)};
    // Row 5 is kept although 4 is the lower number, so the row number does not break the tie.
    EXPECT_EQ(ids(UserDataStore::duplicates(tied)), (std::vector<std::int64_t>{4}));
    EXPECT_TRUE(UserDataStore::duplicates({}).empty());

    // Rows made but never stored (as a live query's fresh objects or a caller's own) are told
    // apart by their own identities too.
    const std::vector<FavouriteSign> fresh{FavouriteSign(7, utc(2026, 3, 1, 10)),
                                           FavouriteSign(7, utc(2026, 3, 1, 12)),
                                           FavouriteSign(9, utc(2026, 3, 1, 11))};
    const auto shown = UserDataStore::displayable(fresh);
    ASSERT_EQ(shown.size(), 2u);
    // Sign 9 at 11:00 comes before the 10:00 row of sign 7, and the 12:00 row of sign 7 is left
    // out as the duplicate.
    EXPECT_EQ(shown[0], fresh[2]);
    EXPECT_EQ(shown[1], fresh[0]);
    EXPECT_EQ(UserDataStore::duplicates(fresh), (std::vector<FavouriteSign>{fresh[1]}));
}

TEST_F(StoreTest, DeduplicationDeletesLaterRowsAndSavesOnlyWhenItDid) {
    insertFavourite(3, utc(2026, 1, 1));
    // A single row has no duplicate, so nothing is deleted and no notice is sent.
    EXPECT_EQ(store->deduplicateFavourites(), 0);
    EXPECT_TRUE(notices.empty());
    // The later dates go in out of order, which shows that the date decides which row is kept.
    insertFavourite(3, utc(2026, 1, 3));
    insertFavourite(3, utc(2026, 1, 2));
    insertFavourite(4, utc(2026, 1, 5));
    // Signs 3 and 4 have four rows between them. The two later rows of sign 3 go, and both
    // deletions share one notice.
    EXPECT_EQ(store->deduplicateFavourites(), 2);
    EXPECT_EQ(notices.size(), 1u);
    const auto all = store->favourites();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].signID, 4);
    EXPECT_EQ(all[1].signID, 3);
    EXPECT_EQ(all[1].dateAdded, utc(2026, 1, 1));
}

TEST_F(StoreTest, AddingGivesTheNextOrderAndNeverTwice) {
    auto list = store->createList("  Family ");
    // The name is stored as given, with its outer spaces.
    EXPECT_EQ(store->list(list.uuid)->name, "  Family ");
    store->add(5, list);
    EXPECT_EQ(listOrders(list.uuid), (std::vector<std::int64_t>{0}));
    notices.clear();
    store->add(5, list);
    EXPECT_TRUE(notices.empty()) << "adding a sign already there changes nothing";
    EXPECT_EQ(listSigns(list.uuid), (std::vector<std::int64_t>{5}));

    // Orders 0, 1, 5 (as another computer might leave them): the next is 6.
    store->add(6, list);
    // The column name order needs quotes because it is an SQL keyword. The list column holds the
    // row number of the list, not its uuid.
    store->readDatabase([&](Database& db) {
        db.execute("INSERT INTO SignListEntry (signID, \"order\", list) VALUES (9, 5, ?)",
                   {static_cast<long long>(list.id.row)});
    });
    store->add(10, list);
    // The next order is the highest plus one, 5 + 1 = 6. Counting the three entries would give 3,
    // which would sort sign 10 before sign 9.
    EXPECT_EQ(listOrders(list.uuid), (std::vector<std::int64_t>{0, 1, 5, 6}));

    // Removing the middle of 0, 1, 5 renumbers the rest without gaps.
    const auto entries = store->list(list.uuid)->signs();
    // Taken from a fresh read, because remove needs an entry that is stored in this list. This one
    // is sign 6; the orders 0, 5 and 6 that remain become 0, 1 and 2.
    store->remove(entries[1], list);
    EXPECT_EQ(listSigns(list.uuid), (std::vector<std::int64_t>{5, 9, 10}));
    EXPECT_EQ(listOrders(list.uuid), (std::vector<std::int64_t>{0, 1, 2}));
}

TEST_F(StoreTest, MoveFollowsTheListEditingRule) {
    struct Case {
        // Indexes into the list as it stands before the move, as is destination, which names the
        // gap to insert at and may equal the size. Moving {0} to 3 in a b c d puts a in front of d
        // and gives b c a d. Moved entries keep their relative order: {0, 2} to 4 gives b d a c.
        std::set<std::size_t> positions;
        std::size_t destination;
        std::vector<std::int64_t> expected;  // 1 = a, 2 = b, 3 = c, 4 = d
    };
    const std::vector<Case> cases{
        {{0}, 3, {2, 3, 1, 4}},          {{3}, 0, {4, 1, 2, 3}},    {{0, 2}, 4, {2, 4, 1, 3}},
        {{1}, 1, {1, 2, 3, 4}},          {{1}, 2, {1, 2, 3, 4}},    {{}, 2, {1, 2, 3, 4}},
        {{0, 1, 2, 3}, 0, {1, 2, 3, 4}}, {{1, 3}, 0, {2, 4, 1, 3}},
    };
    for (const auto& c : cases) {
        // Each case has its own list, so an earlier move cannot affect a later one. The same signs
        // may stand in several lists.
        auto list = store->createList("abcd");
        for (std::int64_t s : {1, 2, 3, 4})
            store->add(s, list);
        store->move(list, c.positions, c.destination);
        EXPECT_EQ(listSigns(list.uuid), c.expected) << "to " << c.destination;
        // Orders run from 0 without gaps after each case, including those that change nothing.
        EXPECT_EQ(listOrders(list.uuid), (std::vector<std::int64_t>{0, 1, 2, 3}));
    }
}

TEST_F(StoreTest, BadPositionsAndGoneRecordsThrowAndChangeNothing) {
    auto list = store->createList("abc");
    for (std::int64_t s : {1, 2, 3})
        store->add(s, list);
    auto other = store->createList("other");
    store->add(8, other);
    struct Case {
        const char* name;
        // Held as a function so that the call happens inside the try block and not while the table
        // is built.
        std::function<void()> operation;
        UserDataStoreError::Case expected;
    };
    // With three entries the valid positions are 0 to 2 and the valid destinations 0 to 3, so 3
    // and 4 are the first values outside. The entry of the other list does exist in the store, yet
    // it must not be removed through this list.
    const std::vector<Case> cases{
        {"position past the end", [&] { store->move(list, {3}, 0); },
         UserDataStoreError::Case::invalidPositions},
        {"destination past the end", [&] { store->move(list, {0}, 4); },
         UserDataStoreError::Case::invalidPositions},
        {"entry of another list",
         [&] { store->remove(store->list(other.uuid)->entries.front(), list); },
         UserDataStoreError::Case::entryNotFound},
        {"entry never stored", [&] { store->remove(SignListEntry(1, 0), list); },
         UserDataStoreError::Case::entryNotFound},
    };
    for (const auto& c : cases) {
        notices.clear();
        try {
            c.operation();
            // Reached when the operation returns normally, which would otherwise pass unnoticed.
            ADD_FAILURE() << c.name << " did not throw";
        } catch (const UserDataStoreError& e) {
            EXPECT_EQ(e.kind(), c.expected) << c.name;
            EXPECT_FALSE(e.message().empty());
        }
        EXPECT_EQ(listSigns(list.uuid), (std::vector<std::int64_t>{1, 2, 3})) << c.name;
        EXPECT_TRUE(notices.empty()) << c.name;
    }
    // The variable other stays behind as a copy of a record that is gone, which is what the two
    // operations below are given.
    store->deleteList(other);
    // A missing list is reported as such, ahead of any complaint about positions: moving {0} in it
    // gives listNotFound, not invalidPositions.
    for (auto operation : std::vector<std::function<void()>>{[&] { store->add(4, other); },
                                                             [&] { store->move(other, {0}, 0); }}) {
        try {
            operation();
            ADD_FAILURE() << "a deleted list was accepted";
        } catch (const UserDataStoreError& e) {
            EXPECT_EQ(e.kind(), UserDataStoreError::Case::listNotFound);
        }
    }
    // The three entries of abc. Sign 8 went with its list, and the refused add left no entry
    // without a list.
    EXPECT_EQ(count("SignListEntry"), 3);
}

TEST_F(StoreTest, DeletingAListTakesItsEntriesAndNothingElse) {
    auto a = store->createList("a");
    auto b = store->createList("b");
    for (std::int64_t s : {1, 2, 3})
        store->add(s, a);
    store->add(4, b);
    notices.clear();
    store->deleteList(a);
    EXPECT_FALSE(store->list(a.uuid).has_value());
    EXPECT_EQ(count("SignListEntry"), 1);
    // One notice names both record types, because the list and its entries are deleted in a single
    // save.
    EXPECT_EQ(notices,
              (std::vector<RecordTypes>{{RecordType::signList, RecordType::signListEntry}}));
    const auto lists = store->lists();
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_EQ(lists[0].entries.size(), 1u);
    // An unknown uuid gives an empty optional and does not throw.
    EXPECT_FALSE(store->list(Uuid::random()).has_value());
}

TEST_F(StoreTest, ListsAreNewestFirstAndASharedUuidAnswersWithTheFirstStored) {
    auto first = store->createList("first");
    auto second = store->createList("second");
    const auto lists = store->lists();
    ASSERT_EQ(lists.size(), 2u);
    EXPECT_EQ(lists[0].name, "second");
    // Forces two lists to share a uuid by writing to the table directly.
    store->readDatabase([&](Database& db) {
        db.execute("UPDATE SignList SET uuid = ? WHERE id = ?",
                   {first.uuid.string(), static_cast<long long>(second.id.row)});
    });
    // The second list is newer and comes first in lists(), yet the uuid lookup answers with the
    // one stored earlier.
    EXPECT_EQ(store->list(first.uuid)->name, "first");
}

TEST_F(StoreTest, HistoryRefreshesMergesAndKeepsFifty) {
    store->recordView(1);
    store->recordView(2);
    // Viewing sign 1 again renews its date instead of adding a row, which moves it in front of
    // sign 2.
    store->recordView(1);
    EXPECT_EQ(historySigns(), (std::vector<std::int64_t>{1, 2}));

    // Two rows for one sign become one, the lowest row being the one kept.
    insertViewed(2, utc(2020, 1, 1));
    // Sign 2 now has row 2 and the inserted row 3. Recording the view leaves row 2 with the new
    // date, so the old date of the other row does not pull the sign back.
    store->recordView(2);
    EXPECT_EQ(historySigns(), (std::vector<std::int64_t>{2, 1}));
    EXPECT_EQ(store->recentlyViewed(0).front().id.row, 2);

    // Signs 3 to 50 add 48 rows to the two already there, which fills the history to exactly
    // fifty.
    for (std::int64_t s = 3; s <= 50; ++s)
        store->recordView(s);
    EXPECT_EQ(count("ViewedSign"), 50);
    // The fifty-first sign pushes out the one with the oldest view. That is sign 1, since sign 2
    // was viewed again after it.
    store->recordView(51);
    EXPECT_EQ(count("ViewedSign"), 50);
    EXPECT_EQ(historySigns().back(), 2) << "sign 1, least recently viewed, is gone";
    const auto three = store->recentlyViewed(3);
    ASSERT_EQ(three.size(), 3u);
    EXPECT_EQ(three[0].signID, 51);
    EXPECT_EQ(three[2].signID, 49);
}

TEST_F(StoreTest, RemovingHistorySucceedsAlsoWhenThereIsNone) {
    // Neither call may throw for an unknown sign or an empty history; an exception here would fail
    // the test.
    store->removeFromHistory(99);
    store->clearHistory();
    for (std::int64_t s : {1, 2, 3})
        store->recordView(s);
    store->removeFromHistory(2);
    EXPECT_EQ(historySigns(), (std::vector<std::int64_t>{3, 1}));
    store->clearHistory();
    EXPECT_TRUE(historySigns().empty());
}

TEST_F(StoreTest, PracticeResultsReadNewestFirstAndByChallengeDay) {
    // The returned record is kept because deletePracticeResult needs it later to find the row.
    const auto older =
        store->insertPracticeResult(PracticeResult(1, 0, 4, 0, "hosted", utc(2026, 12, 1), ""));
    store->insertPracticeResult(
        PracticeResult(2, 1, 0, 5, "selfAssessment", utc(2026, 12, 3), "2026-12-03"));
    store->insertPracticeResult(PracticeResult(3, 0, 0, 2, "", utc(2026, 12, 2), "2026-12-03"));
    const auto all = store->practiceResults();
    ASSERT_EQ(all.size(), 3u);
    // Sorted by date and not by insertion: 3 December was stored second but comes first.
    EXPECT_EQ(all[0].signID, 2);
    EXPECT_EQ(all[2].scorer, "hosted");
    // Signs 2 and 3 both carry this day text. The row of sign 3 is dated 2 December, so the lookup
    // goes by the text and not by the date.
    EXPECT_EQ(store->challengeResult("2026-12-03")->signID, 2) << "the first stored answers";
    EXPECT_FALSE(store->challengeResult("2026-12-04").has_value());
    const auto summary =
        store->practiceSummary(platform::Calendar("UTC", "en_NZ"), utc(2026, 12, 3, 12));
    EXPECT_EQ(summary.sentencesPractised, 3);
    // The results fall on 1, 2 and 3 December, three days in a row up to the day passed as now.
    EXPECT_EQ(summary.bestStreak, 3);
    // The three results count 4, 5 and 2 stars, an average of 11 / 3.
    EXPECT_EQ(summary.averageStars, (4.0 + 5 + 2) / 3);
    store->deletePracticeResult(older);
    EXPECT_EQ(store->practiceResults().size(), 2u);
    EXPECT_EQ(notices.back(), RecordTypes{RecordType::practiceResult});
}

TEST_F(StoreTest, DeletingAChallengeDayTakesEveryRowOfThatDayOnly) {
    // Two rows for one day, as when two computers each stored today's result.
    store->insertPracticeResult(
        PracticeResult(1, 0, 3, 0, "remote", utc(2026, 12, 2), "2026-12-02"));
    store->insertPracticeResult(
        PracticeResult(2, 0, 4, 0, "remote", utc(2026, 12, 3), "2026-12-03"));
    store->insertPracticeResult(PracticeResult(2, 0, 0, 5, "", utc(2026, 12, 3, 1), "2026-12-03"));
    store->insertPracticeResult(PracticeResult(4, 0, 2, 0, "remote", utc(2026, 12, 3, 2), ""));
    notices.clear();

    // Two of the four rows go. The row of sign 4 is also dated 3 December but stays, because rows
    // are matched by their day text.
    EXPECT_EQ(store->deleteChallengeResults("2026-12-03"), 2);
    EXPECT_FALSE(store->challengeResult("2026-12-03").has_value());
    EXPECT_TRUE(store->challengeResult("2026-12-02").has_value());
    EXPECT_EQ(store->practiceResults().size(), 2u);
    EXPECT_EQ(notices, (std::vector<RecordTypes>{{RecordType::practiceResult}}));

    // Nothing left of that day, and no day at all: nothing deleted, no one told.
    EXPECT_EQ(store->deleteChallengeResults("2026-12-03"), 0);
    EXPECT_EQ(store->deleteChallengeResults(""), 0);
    EXPECT_EQ(store->practiceResults().size(), 2u);
    EXPECT_EQ(notices.size(), 1u);
}

TEST_F(StoreTest, ObserversAreToldAfterCommitAndCanBeRemoved) {
    std::vector<std::int64_t> seen;
    // The id is what removeChangeObserver takes to end this registration.
    auto id = store->addChangeObserver([&](const RecordTypes&) {
        // The change is already committed and readable when the observer runs.
        seen.push_back(store->isFavourite(3) ? 1 : 0);
    });
    store->toggleFavourite(3);
    store->removeChangeObserver(id);
    store->toggleFavourite(3);
    // The single entry comes from the first toggle, with sign 3 already saved. Had the observer
    // still been registered for the second toggle, a 0 would follow.
    EXPECT_EQ(seen, (std::vector<std::int64_t>{1}));
}

// Observers are told after the commit: one that throws cannot turn a save into a failure, the
// observers after it are still told, and its failure is logged once while it repeats.
TEST_F(StoreTest, AnObserverThatThrowsLeavesTheSaveDoneAndTheOthersTold) {
    struct Case {
        const char* name;
        std::function<void()> fail;
    };
    // The last case throws an int, which a handler for std::exception would not catch, so the
    // store has to stop anything thrown.
    const Case cases[] = {
        {"an error", [] { throw std::runtime_error("the observer broke"); }},
        {"no memory", [] { throw std::bad_alloc(); }},
        {"not an exception", [] { throw 42; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        korvala::testing::LogRecorder log;
        // Registered before the counter, so the count shows that the observers after the failing
        // one were still called.
        auto thrower = store->addChangeObserver([&](const RecordTypes&) { c.fail(); });
        int after = 0;
        auto counter = store->addChangeObserver([&](const RecordTypes&) { ++after; });
        // Starts as false so that the check below proves the toggle's result came back to the
        // caller.
        bool saved = false;
        EXPECT_NO_THROW(saved = store->toggleFavourite(5));
        EXPECT_TRUE(saved);
        EXPECT_TRUE(store->isFavourite(5));
        SignList list;
        EXPECT_NO_THROW(list = store->createList("kept"));
        EXPECT_EQ(list.name, "kept");
        EXPECT_NO_THROW(store->toggleFavourite(5));
        EXPECT_FALSE(store->isFavourite(5));
        // Three saves were made: a toggle, a new list and a second toggle.
        EXPECT_EQ(after, 3);
        // The observer failed three times in a row but left one line. With a new recorder and a
        // new observer, the next case expects one line again.
        EXPECT_EQ(log.in("korvala.userdata").size(), 1u);
        // Both must go before the next round: the old thrower would fail there too, and the
        // counter holds a reference to after, which ends with this one.
        store->removeChangeObserver(thrower);
        store->removeChangeObserver(counter);
    }
}

}  // namespace
}  // namespace korvala::userdata

namespace korvala::userdata {
namespace {

// On the system clock, changes made in quick succession (well within one millisecond) still
// come out newest first.
TEST(StoreOnTheSystemClock, QuickSuccessiveChangesSortNewestFirst) {
    // Repeated because the outcome depends on how closely the calls happen to follow each other.
    for (int round = 0; round < 20; ++round) {
        // No clock is passed, so the store takes its dates from the system clock.
        auto store = UserDataStore::inMemory();
        store->recordView(1);
        store->recordView(2);
        store->recordView(1);
        const auto history = store->recentlyViewed(0);
        ASSERT_EQ(history.size(), 2u);
        EXPECT_EQ(history[0].signID, 1) << "round " << round;
        // Strictly earlier: equal dates would leave the order of the two rows undecided.
        EXPECT_LT(history[1].dateViewed, history[0].dateViewed);

        store->createList("first");
        store->createList("second");
        // Lists and favourites need the same distinct dates, as they too are sorted newest first.
        EXPECT_EQ(store->lists().front().name, "second") << "round " << round;

        store->toggleFavourite(3);
        store->toggleFavourite(4);
        EXPECT_EQ(store->favourites().front().signID, 4) << "round " << round;
    }
}

}  // namespace
}  // namespace korvala::userdata
