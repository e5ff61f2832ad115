/*
 * Checks that user data survives a killed process or a failed statement with each operation wholly
 * done or not done at all. The first test forks a child that applies a fixed stream of operations
 * to a store on disk, kills it, and compares the reopened store with an in-memory model fed the
 * same stream. The second makes one SQL statement fail through a trigger and compares text dumps
 * of the tables before and after. The stream repeats exactly because sign ids come from the
 * operation's number, and child and model each start their own stepping clock.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>

#include "TempDir.hpp"
#include "UserDataTestSupport.hpp"
#include "korvala/userdata/UserDataSchema.hpp"
#include "korvala/userdata/UserDataStore.hpp"

namespace korvala::userdata {
namespace {

using platform::sql::Database;
using platform::sql::OpenMode;
using testing::SteppingClock;

// Every row of every user-data table, as text.
std::string snapshot(UserDataStore& store) {
    // Rows go in id order so that two dumps compare as plain strings. Row ids and dates are
    // included, so a row deleted and inserted again under another id shows up as a change.
    return store.readDatabase([](Database& db) {
        std::ostringstream out;
        for (const auto& entity : UserDataSchema::schema().entities) {
            out << entity.name << ":";
            for (const auto& row :
                 db.fetchAll("SELECT * FROM \"" + entity.name + "\" ORDER BY id")) {
                out << " (";
                for (const auto& v : row.values()) {
                    if (auto i = v.integer())
                        out << *i << ",";
                    else if (auto t = v.text())
                        out << '"' << *t << "\",";
                    else
                        out << "null,";
                }
                out << ")";
            }
            out << "\n";
        }
        return out.str();
    });
}

// Operation `i` of a fixed stream that touches every kind of change, several of them
// multi-statement (renumbering, refreshing and trimming history).
void applyOperation(UserDataStore& store, int i) {
    // Operation 0 has to come first, since the later ones take the front list it creates.
    if (i == 0) {
        store.createList("stream");
        return;
    }
    const SignList list = store.lists().front();
    // The number picks both the kind of change and its sign, and the remainders bring signs round
    // again: operation 31 toggles sign 3 as operation 3 did, and operation 62 views sign 2 again
    // after operation 2.
    switch (i % 4) {
        case 1:
            store.add(i, list);
            break;
        case 2:
            store.recordView(i % 60);
            break;
        case 3:
            store.toggleFavourite(i % 7);
            break;
        default: {
            const auto signs = list.signs();
            if (!signs.empty())
                store.remove(signs[signs.size() / 2], list);
            break;
        }
    }
}

// What a reader cares about: the records, not their row numbers or dates.
std::string state(UserDataStore& store) {
    std::ostringstream out;
    for (const auto& f : store.favourites())
        out << "f" << f.signID << " ";
    for (const auto& l : store.lists()) {
        for (const auto& e : l.signs())
            out << "e" << e.signID << "@" << e.order << " ";
    }
    for (const auto& v : store.recentlyViewed(0))
        out << "v" << v.signID << " ";
    return out.str();
}

TEST(CrashSafety, KilledMidStreamKeepsEveryCommittedOperationAndNoPartialOne) {
    for (int killAfter : {25, 90, 160}) {
        korvala::testing::TempDir dir;
        const auto file = dir / "userdata.sqlite";
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        // The store is opened after the fork, in the child, because an SQLite connection must not
        // be carried across one. The parent opens the file only once the child is dead.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(fds[0]);
            try {
                SteppingClock clock;
                UserDataStore store(file, clock.clock());
                for (int i = 0;; ++i) {
                    applyOperation(store, i);
                    // Reported only once the operation has committed.
                    if (::write(fds[1], &i, sizeof i) != sizeof i)
                        ::_exit(3);
                }
            } catch (...) {
                ::_exit(2);
            }
        }
        ::close(fds[1]);
        int committed = -1, value = 0;
        while (committed < killAfter && ::read(fds[0], &value, sizeof value) == sizeof value)
            committed = value;
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        // More operations may have been reported before the signal landed. The child has been
        // waited for, so no further report can come, and with both write ends closed the loop ends
        // instead of blocking.
        while (::read(fds[0], &value, sizeof value) == sizeof value)
            committed = value;
        ::close(fds[0]);
        ASSERT_TRUE(WIFSIGNALED(status))
            << "the child stopped by itself with " << WEXITSTATUS(status);
        // A child that crashed on a signal of its own passes the check above but can fall short
        // here.
        ASSERT_GE(committed, killAfter);

        UserDataStore reopened(file);
        EXPECT_EQ(reopened.readDatabase([](Database& db) {
            return *db.fetchValue("PRAGMA integrity_check")->text();
        }),
                  "ok");
        const std::string found = state(reopened);

        // The same stream on a fresh store: after the reported operations, or one more that
        // committed before its report was written.
        SteppingClock clock;
        auto model = UserDataStore::inMemory(clock.clock());
        for (int i = 0; i <= committed; ++i)
            applyOperation(*model, i);
        const std::string afterReported = state(*model);
        applyOperation(*model, committed + 1);
        // With 90 as the last report, the store may hold operations 0 to 90, or 0 to 91 if the
        // kill fell between that commit and its write. Anything else means a lost or half-done
        // operation.
        const std::string afterOneMore = state(*model);
        EXPECT_TRUE(found == afterReported || found == afterOneMore)
            << "killed after " << committed << "\nfound:    " << found
            << "\nexpected: " << afterReported;
    }
}

// One operation to break in the middle. The trigger text is only the timing, table and condition;
// the test adds the name and the failing body.
struct Injection {
    const char* name;
    std::function<void(UserDataStore&)> prepare;
    const char* trigger;  // makes one statement in the middle of the operation fail
    std::function<void(UserDataStore&)> operation;
};

TEST(CrashSafety, AFailureInsideAnOperationLeavesTheDataAsBefore) {
    auto listOf = [](UserDataStore& s) { return s.lists().front(); };
    const std::vector<Injection> cases{
        {"remove fails while renumbering",
         [](UserDataStore& s) {
             auto l = s.createList("l");
             for (int i : {1, 2, 3})
                 s.add(i, l);
         },
         "BEFORE UPDATE OF \"order\" ON SignListEntry",
         [&](UserDataStore& s) { s.remove(listOf(s).signs().front(), listOf(s)); }},
        {"move fails after some orders were written",
         [](UserDataStore& s) {
             // The condition lets the rows of signs 2 to 4 be written and stops at sign 1, the
             // entry being moved from the front to the end.
             auto l = s.createList("l");
             for (int i : {1, 2, 3, 4})
                 s.add(i, l);
         },
         "BEFORE UPDATE OF \"order\" ON SignListEntry WHEN NEW.signID = 1",
         [&](UserDataStore& s) { s.move(listOf(s), {0}, 4); }},
        {"recording a view fails while trimming",
         [](UserDataStore& s) {
             for (int i = 1; i <= 50; ++i)
                 s.recordView(i);
         },
         "BEFORE DELETE ON ViewedSign", [](UserDataStore& s) { s.recordView(51); }},
        {"refreshing a view fails while merging rows",
         [](UserDataStore& s) {
             s.recordView(4);
             s.readDatabase([](Database& db) {
                 db.execute("INSERT INTO ViewedSign (signID, dateViewed) VALUES (4, 1)");
             });
         },
         "BEFORE DELETE ON ViewedSign", [](UserDataStore& s) { s.recordView(4); }},
        {"toggling fails on the second duplicate",
         [](UserDataStore& s) {
             s.toggleFavourite(6);
             // The hand-made duplicate carries date 1, which lets the trigger fail on that row
             // alone while the other can be deleted.
             s.readDatabase([](Database& db) {
                 db.execute("INSERT INTO FavouriteSign (signID, dateAdded) VALUES (6, 1)");
             });
         },
         "BEFORE DELETE ON FavouriteSign WHEN OLD.dateAdded = 1",
         [](UserDataStore& s) { s.toggleFavourite(6); }},
        {"deleting a list fails in its entries",
         [](UserDataStore& s) {
             auto l = s.createList("l");
             for (int i : {1, 2, 3})
                 s.add(i, l);
         },
         "BEFORE DELETE ON SignListEntry WHEN OLD.signID = 3",
         [&](UserDataStore& s) { s.deleteList(listOf(s)); }},
        {"deduplicating fails on the last duplicate",
         [](UserDataStore& s) {
             // favourites() deletes repeated rows as it reads, so a read can fail half way too.
             // The trigger waits for the date 5 row of sign 5, leaving the repeats of sign 2 free
             // to go first.
             s.readDatabase([](Database& db) {
                 db.executeScript(
                     "INSERT INTO FavouriteSign (signID, dateAdded) VALUES (2, 1), (2, 2), (2, 3), "
                     "(5, 4), (5, 5)");
             });
         },
         "BEFORE DELETE ON FavouriteSign WHEN OLD.dateAdded = 5",
         [](UserDataStore& s) { s.favourites(); }},
    };
    for (const auto& c : cases) {
        korvala::testing::TempDir dir;
        const auto file = dir / "userdata.sqlite";
        UserDataStore store(file);
        c.prepare(store);
        int notices = 0;
        store.addChangeObserver([&](const RecordTypes&) { ++notices; });
        const std::string before = snapshot(store);
        auto other = Database::open(file, OpenMode::readWrite);
        // RAISE(ABORT) undoes the failing statement alone and keeps the transaction open with its
        // earlier statements, so an unchanged dump shows that the store rolled the rest back.
        other->execute(std::string("CREATE TRIGGER injected ") + c.trigger +
                       " BEGIN SELECT RAISE(ABORT, 'injected failure'); END");
        EXPECT_THROW(c.operation(store), platform::sql::SqliteError) << c.name;
        EXPECT_EQ(snapshot(store), before) << c.name;
        EXPECT_EQ(notices, 0) << c.name;
        // A later operation commits only its own change: nothing of the failed one was left
        // pending.
        other->execute("DROP TRIGGER injected");
        store.toggleFavourite(999);
        // The second toggle takes out sign 999, which no case uses, so the dump must return to
        // what it was.
        store.toggleFavourite(999);
        EXPECT_EQ(snapshot(store), before) << c.name;
        UserDataStore reopened(file);
        EXPECT_EQ(snapshot(reopened), before) << c.name;
    }
}

}  // namespace
}  // namespace korvala::userdata
