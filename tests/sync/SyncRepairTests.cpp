// What a real folder does to journals: copies of a store, conflict copies, restored and damaged
// copies of a computer's own journal, a folder that cannot be written, and the cost of a pass.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>

#include "LogRecorder.hpp"
#include "SyncTestSupport.hpp"
#include "korvala/userdata/SyncMonitor.hpp"

namespace korvala::userdata {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::Computer;
using testing::exchange;
using testing::Machine;
using testing::settle;
using testing::signsOf;

std::int64_t count(UserDataStore& store, const std::string& table) {
    return store.readDatabase([&](platform::sql::Database& db) {
        return *db.fetchValue("SELECT count(*) FROM \"" + table + "\"")->integer();
    });
}

bool journalHolds(const fs::path& journal, const std::string& entity, std::int64_t signID) {
    const json j = json::parse(platform::files::readFile(journal));
    for (const auto& r : j["records"]) {
        if (r["entity"] == entity && !r.contains("deleted") && r["attributes"].contains("signID") &&
            r["attributes"]["signID"][0] == signID)
            return true;
    }
    return false;
}

// The identities of a journal's records. The parsed journal is kept in a variable: a range-for
// over a member of a temporary would read it after the temporary is gone.
std::set<std::string> recordIDs(const fs::path& journal) {
    const json j = json::parse(platform::files::readFile(journal));
    std::set<std::string> ids;
    for (const auto& r : j["records"])
        ids.insert(r["id"].get<std::string>());
    return ids;
}

void setTime(const fs::path& file, fs::file_time_type::duration ahead) {
    fs::last_write_time(file, fs::last_write_time(file) + ahead);
}

// ---- A copied store ----

TEST(SyncIdentity, ACopiedStoreTakesANewNameAndCarriesEveryRecordUnderIt) {
    korvala::testing::TempDir dir;
    const Machine first("4f1c2b3a9d8e7f605142332211009988"),
        second("0123456789abcdef0123456789abcdef");
    const auto original = dir / "original.sqlite", copy = dir / "copy.sqlite";
    std::string name;
    {
        Computer a(original, first.options());
        a.store->toggleFavourite(1);
        a.store->add(3, a.store->createList("Kai"));
        a.backend->synchronise();
        name = a.backend->computerID();
    }
    fs::copy_file(original, copy);  // the data folder taken to a new computer, the old one kept
    Computer a(original, first.options());
    Computer b(copy, second.options());
    EXPECT_EQ(a.backend->computerID(), name) << "the machine the store was made on keeps its name";
    EXPECT_NE(b.backend->computerID(), name) << "the copy takes a new one";

    b.backend->synchronise();
    EXPECT_TRUE(journalHolds(b.journal(), "FavouriteSign", 1)) << "every record goes out anew";
    EXPECT_TRUE(journalHolds(b.journal(), "SignListEntry", 3));

    // Each side's changes reach the other; nothing is skipped as "its own".
    a.store->toggleFavourite(2);
    b.store->toggleFavourite(5);
    b.store->add(4, *b.store->list(b.store->lists()[0].uuid));
    ASSERT_TRUE(settle({&a, &b}));
    EXPECT_EQ(a.records(), b.records());
    EXPECT_TRUE(a.store->isFavourite(5));
    EXPECT_TRUE(b.store->isFavourite(2));
    EXPECT_EQ(signsOf(*a.store, "Kai"), (std::vector<std::int64_t>{3, 4}));
    EXPECT_EQ(a.store->favourites().size(), 3u) << "no record twice";

    // The new name stays with the copy on its machine.
    const std::string copyName = b.backend->computerID();
    b.backend.reset();
    EXPECT_EQ(SyncFolderBackend(*b.store, b.defaults, second.options()).computerID(), copyName);

    // The machine's own id is never stored, only its salted hash.
    for (const auto& file : {copy, fs::path(copy.string() + "-wal")}) {
        if (fs::exists(file)) {
            EXPECT_EQ(platform::files::readFile(file).find(second.id), std::string::npos) << file;
        }
    }
}

// Turns the sync tables of this version back into those of an earlier one: a row per attribute
// keyed by text beside records keyed by their identity (with row ids when `rowIDs`).
void toAttributeRows(platform::sql::Database& db, bool rowIDs) {
    std::vector<std::string> triggers;
    for (const auto& r : db.fetchAll("SELECT name FROM sqlite_master WHERE type = 'trigger'"))
        triggers.push_back(*r[0].text());
    for (const auto& t : triggers)
        db.execute("DROP TRIGGER \"" + t + "\"");
    db.executeScript(std::string(R"(
CREATE TABLE "SyncAttribute" ("gid" TEXT NOT NULL, "attribute" TEXT NOT NULL, "value",
                              "time" INTEGER NOT NULL, "origin" TEXT NOT NULL,
                              PRIMARY KEY ("gid", "attribute")))") +
                     (rowIDs ? "" : " WITHOUT ROWID") + R"(;
INSERT INTO "SyncAttribute" SELECT r."gid", j.key, j.value ->> '$[0]', j.value ->> '$[1][0]',
                                   j.value ->> '$[1][1]' FROM "SyncRecord" r, json_each(r."attributes") j;
CREATE INDEX "SyncAttribute_list" ON "SyncAttribute" ("value") WHERE "attribute" = 'list';
CREATE INDEX "SyncAttribute_uuid" ON "SyncAttribute" ("value") WHERE "attribute" = 'uuid';
CREATE TABLE "OldRecord" ("gid" TEXT PRIMARY KEY, "entity" TEXT NOT NULL, "row" INTEGER,
                          "deletedTime" INTEGER, "deletedOrigin" TEXT);
INSERT INTO "OldRecord" SELECT "gid", "entity", "row", "deletedTime", "deletedOrigin" FROM "SyncRecord";
DROP TABLE "SyncRecord";
ALTER TABLE "OldRecord" RENAME TO "SyncRecord";
CREATE UNIQUE INDEX "SyncRecord_row" ON "SyncRecord" ("entity", "row");
)");
}

// A store whose sync tables an earlier version left keeps its name and every record's identity
// (nothing comes twice to the other computer), and its attribute rows become one row per record.
TEST(SyncIdentity, AStoreFromAnEarlierVersionKeepsItsNameAndItsRecords) {
    struct Case {
        const char* name;
        bool machineRecorded;  ///< the version recorded machines and change counters
        bool rowIDs;
    };
    for (const Case c : {Case{"a row per attribute", true, false},
                         Case{"before machines were recorded", false, true}}) {
        korvala::testing::TempDir dir;
        const Machine machine("aaaabbbbccccddddeeeeffff00001111");
        const auto file = dir / "userdata.sqlite";
        std::string name;
        std::set<std::string> identities;
        {
            Computer a(file, machine.options());
            a.store->toggleFavourite(8);
            a.store->toggleFavourite(7);
            a.store->toggleFavourite(7);
            const auto list = a.store->createList("Food");
            a.store->add(20, list);
            a.store->add(21, list);
            a.backend->synchronise();
            name = a.backend->computerID();
            identities = recordIDs(a.journal());
        }
        {
            UserDataStore store(file);
            store.applyMirroredChanges([&](platform::sql::Database& db) {
                toAttributeRows(db, c.rowIDs);
                if (!c.machineRecorded) {
                    for (const char* column : {"machine", "changes", "exportedChanges",
                                               "journalSize", "journalTime", "journalHash"})
                        db.execute(std::string("ALTER TABLE \"SyncMeta\" DROP COLUMN \"") + column +
                                   "\"");
                    db.execute(
                        "CREATE TABLE \"SyncPeer\" (\"computer\" TEXT PRIMARY KEY, \"hash\" TEXT "
                        "NOT NULL)");
                }
                return RecordTypes{};
            });
        }
        Computer a(file, machine.options()), b;
        EXPECT_EQ(a.backend->computerID(), name) << c.name;
        EXPECT_FALSE(a.store->readDatabase([](platform::sql::Database& db) {
            return db.tableExists("SyncAttribute");
        })) << c.name
            << ": the attribute rows moved into the record rows";
        a.store->toggleFavourite(9);
        a.store->add(22, *a.store->lists().begin());
        ASSERT_TRUE(settle({&a, &b})) << c.name;
        const std::set<std::string> after = recordIDs(a.journal());
        EXPECT_TRUE(std::includes(after.begin(), after.end(), identities.begin(), identities.end()))
            << c.name << ": every record keeps its identity";
        std::vector<std::int64_t> favourites;
        for (const auto& f : b.store->favourites())
            favourites.push_back(f.signID);
        std::sort(favourites.begin(), favourites.end());
        EXPECT_EQ(favourites, (std::vector<std::int64_t>{8, 9})) << c.name;
        EXPECT_EQ(b.store->lists().size(), 1u) << c.name;
        EXPECT_EQ(signsOf(*b.store, "Food"), (std::vector<std::int64_t>{20, 21, 22})) << c.name;
    }
}

// ---- Conflict copies ----

// A copy of `journal` under another name, holding one more favourite made by `origin`.
std::string withExtraFavourite(const fs::path& journal, std::int64_t signID,
                               const std::string& gid) {
    json j = json::parse(platform::files::readFile(journal));
    const std::string origin = j["computer"];
    const auto stamp = json::array({j["written"].get<std::int64_t>(), origin});
    j["records"].push_back({{"entity", "FavouriteSign"},
                            {"id", gid},
                            {"attributes",
                             {{"signID", json::array({signID, stamp})},
                              {"dateAdded", json::array({1'700'000'000'000LL, stamp})}}}});
    return j.dump();
}

TEST(SyncConflicts, ConflictCopiesAreMergedAndRemovedByTheComputerTheyCopy) {
    struct Form {
        const char* name;
        std::string (*suffix)();
    };
    const Form forms[] = {
        {"syncthing", [] { return std::string(".sync-conflict-20261218-101112-ABCDEFG.json"); }},
        {"conflicted copy",
         [] { return std::string(" (conflicted copy 2026-12-18 101112).json"); }},
        {"conflict", [] { return std::string(".conflict1.json"); }},
    };
    for (const auto& form : forms) {
        Computer a, b;
        a.store->toggleFavourite(1);
        ASSERT_TRUE(settle({&a, &b}));
        // Another writer under a's name lost to a's own version: the engine kept its file aside,
        // in both folders.
        const std::string copyName = "journal-" + a.backend->computerID() + form.suffix();
        const std::string text =
            withExtraFavourite(a.journal(), 42, "0C0FFEE0-0000-4000-8000-000000000042");
        platform::files::writeAtomically(a.folder / copyName, text);
        platform::files::writeAtomically(b.folder / copyName, text);

        b.backend->synchronise();
        EXPECT_TRUE(b.store->isFavourite(42)) << form.name;
        EXPECT_TRUE(fs::exists(b.folder / copyName)) << form.name << ": only its owner removes it";
        b.backend->synchronise();
        EXPECT_EQ(b.backend->lastPass().journalsRead, 0) << form.name << ": not read again";

        a.backend->synchronise();
        EXPECT_TRUE(a.store->isFavourite(42)) << form.name;
        EXPECT_FALSE(fs::exists(a.folder / copyName)) << form.name << ": merged, then removed";
        EXPECT_TRUE(journalHolds(a.journal(), "FavouriteSign", 42)) << form.name;
        fs::remove(b.folder / copyName);  // the engine carries the removal
        ASSERT_TRUE(settle({&a, &b})) << form.name;
        EXPECT_EQ(a.records(), b.records()) << form.name;
    }
}

TEST(SyncConflicts, TemporariesAndOtherNamesBesideJournalsAreNotRead) {
    Computer a, b;
    a.store->toggleFavourite(1);
    a.backend->synchronise();
    const std::string good = platform::files::readFile(a.journal());
    const std::string name = a.journal().filename().string();
    for (const std::string& other :
         {".syncthing." + name + ".tmp", "~syncthing~" + name + ".tmp", name + ".tmp",
          "." + name + ".tmp-host-1-2-3", name + ".conflict.tmp", name + ".part"}) {
        platform::files::writeAtomically(b.folder / other, good);
    }
    b.backend->synchronise();
    EXPECT_FALSE(b.store->isFavourite(1));
    EXPECT_EQ(b.backend->lastPass().journalsRead, 0);
}

// ---- This computer's own journal ----

TEST(SyncRepair, AComputerRepairsItsOwnJournalWhateverTheFolderDidToIt) {
    struct Damage {
        const char* name;
        void (*apply)(const fs::path& journal, const std::string& older);
        bool logged;  // a journal that cannot be read is named in a warning with its cause
    };
    const Damage damages[] = {
        {"an older copy with a newer time",
         [](const fs::path& j, const std::string& older) {
             platform::files::writeAtomically(j, older);
             setTime(j, std::chrono::seconds(30));
         },
         false},
        {"truncated",
         [](const fs::path& j, const std::string&) {
             const std::string text = platform::files::readFile(j);
             platform::files::writeAtomically(j, text.substr(0, text.size() / 3));
         },
         true},
        {"emptied", [](const fs::path& j, const std::string&) { fs::resize_file(j, 0); }, true},
        {"removed", [](const fs::path& j, const std::string&) { fs::remove(j); }, false},
        {"a FIFO",
         [](const fs::path& j, const std::string&) {
             fs::remove(j);
             ASSERT_EQ(::mkfifo(j.c_str(), 0600), 0);
         },
         true},
    };
    for (const auto& damage : damages) {
        std::optional<korvala::testing::LogRecorder> recorder;
        Computer a, b;
        a.store->toggleFavourite(1);
        a.backend->synchronise();
        const std::string older = platform::files::readFile(a.journal());
        a.store->toggleFavourite(2);
        a.backend->synchronise();
        // The damaged copy is carried to both folders.
        damage.apply(a.journal(), older);
        if (fs::is_regular_file(a.journal()))
            platform::files::copyAtomically(a.journal(), b.folder / a.journal().filename());
        b.backend->synchronise();

        // Only the owner's repair is counted here: the other's refusal is said in its own log.
        auto& log = recorder.emplace();
        a.backend->synchronise();
        ASSERT_TRUE(fs::is_regular_file(a.journal())) << damage.name;
        EXPECT_TRUE(a.backend->lastPass().journalWritten) << damage.name;
        const auto warnings = log.in("korvala.sync");
        ASSERT_EQ(warnings.size(), damage.logged ? 1u : 0u) << damage.name;
        if (damage.logged) {
            EXPECT_EQ(warnings[0].level, platform::log::Level::warning);
            EXPECT_NE(warnings[0].message.find(a.journal().filename().string()), std::string::npos)
                << warnings[0].message;
            EXPECT_NE(warnings[0].message.find("written anew: "), std::string::npos)
                << "with the cause: " << warnings[0].message;
        }
        EXPECT_TRUE(journalHolds(a.journal(), "FavouriteSign", 2)) << damage.name;
        // The other computer gets the repaired journal on a later pass.
        platform::files::copyAtomically(a.journal(), b.folder / a.journal().filename());
        b.backend->synchronise();
        EXPECT_TRUE(b.store->isFavourite(1)) << damage.name;
        EXPECT_TRUE(b.store->isFavourite(2)) << damage.name;
        EXPECT_FALSE(b.events.back().error.has_value()) << damage.name;
    }
}

// The status the saved screens' note shows says so, and the log names the journal and why,
// once while it repeats.
TEST(SyncRepair, AFailedImportIsReportedAndRetriedOnEveryPass) {
    Computer a, b;
    std::ostringstream console;
    SyncMonitor monitor("c", std::shared_ptr<SyncBackend>(b.backend.get(), [](SyncBackend*) {}),
                        &console);
    monitor.startObservingSyncEvents();
    a.store->toggleFavourite(1);
    a.backend->synchronise();
    const std::string text = platform::files::readFile(a.journal());
    platform::files::writeAtomically(b.folder / a.journal().filename(), text.substr(0, 40));
    korvala::testing::LogRecorder log;
    for (int pass = 0; pass < 2; ++pass) {
        b.events.clear();
        b.backend->synchronise();
        EXPECT_EQ(b.backend->lastPass().journalsRead, 1) << pass;
        ASSERT_TRUE(b.events.back().error.has_value()) << pass;
        EXPECT_EQ(b.events.back().type, SyncEvent::importType);
        EXPECT_EQ(monitor.status(),
                  SyncStatus::failed(std::string(SyncFolderBackend::skippedJournalText)));
    }
    const auto warnings = log.in("korvala.sync");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].message.find(a.journal().filename().string() + " skipped: "),
              std::string::npos)
        << warnings[0].message;
    platform::files::writeAtomically(b.folder / a.journal().filename(), text);
    b.backend->synchronise();
    EXPECT_TRUE(b.store->isFavourite(1));
    EXPECT_FALSE(b.events.back().error.has_value());
    EXPECT_EQ(monitor.status(), SyncStatus::upToDate());
}

TEST(SyncRepair, AFolderThatCannotBeWrittenStillImportsAndSaysSo) {
    SyncFolderBackend::Options options;
    options.writeFile = [](const fs::path& p, std::string_view) -> platform::files::FileStamp {
        throw fs::filesystem_error("cannot write", p,
                                   std::make_error_code(std::errc::read_only_file_system));
    };
    Computer a(options), b;
    std::ostringstream console;
    SyncMonitor monitor("c", std::shared_ptr<SyncBackend>(a.backend.get(), [](SyncBackend*) {}),
                        &console);
    monitor.startObservingSyncEvents();
    b.store->toggleFavourite(6);
    b.backend->synchronise();
    exchange({&a, &b});
    a.store->toggleFavourite(7);
    a.backend->synchronise();
    EXPECT_TRUE(a.store->isFavourite(6)) << "the import ran";
    EXPECT_EQ(monitor.status(),
              SyncStatus::failed(std::string(SyncFolderBackend::cannotWriteText)));
    EXPECT_EQ(a.events.back().type, SyncEvent::exportType);
    EXPECT_EQ(console.str().rfind("sync export failed: ", 0), 0u) << console.str();
    EXPECT_TRUE(a.store->isFavourite(7)) << "the local store keeps working";
}

// ---- List order ----

TEST(SyncLists, ListsConvergeOnOneOrderAndOneEntryPerSign) {
    Computer a, b;
    const auto list = a.store->createList("Kai");
    a.store->add(1, list);
    ASSERT_TRUE(settle({&a, &b}));
    // While apart, both append (each gives its entry order 1) and both add sign 7.
    a.store->add(5, *a.store->list(list.uuid));
    b.store->add(6, *b.store->list(list.uuid));
    a.store->add(7, *a.store->list(list.uuid));
    b.store->add(7, *b.store->list(list.uuid));
    ASSERT_TRUE(settle({&a, &b}));
    const auto onA = signsOf(*a.store, "Kai");
    EXPECT_EQ(onA, signsOf(*b.store, "Kai")) << "one order on both computers";
    EXPECT_EQ(onA.size(), 4u) << "one entry per sign";
    EXPECT_EQ(onA.front(), 1);
    EXPECT_EQ(std::count(onA.begin(), onA.end(), 7), 1);
    EXPECT_EQ(a.records(), b.records());
    // A local add after the merge still goes last, and a move renumbers the merged entries.
    b.store->add(9, *b.store->list(list.uuid));
    b.store->move(*b.store->list(list.uuid), {0}, 5);
    ASSERT_TRUE(settle({&a, &b}));
    auto expected = std::vector<std::int64_t>(onA.begin() + 1, onA.end());
    expected.push_back(9);
    expected.push_back(1);
    EXPECT_EQ(signsOf(*a.store, "Kai"), expected);
}

// ---- Cost ----

TEST(SyncCost, APassDoesWorkOnlyForWhatChanged) {
    Computer a, b;
    for (int i = 0; i < 20; ++i)
        a.store->toggleFavourite(i);
    b.store->recordView(3);
    ASSERT_TRUE(settle({&a, &b}));

    a.backend->synchronise();
    EXPECT_EQ(a.backend->lastPass().journalsRead, 0);
    EXPECT_FALSE(a.backend->lastPass().journalBuilt) << "nothing changed, nothing rebuilt";

    // The engine touched the other's journal without changing it: read once, not merged.
    setTime(a.folder / b.journal().filename(), std::chrono::seconds(5));
    a.backend->synchronise();
    EXPECT_EQ(a.backend->lastPass().journalsRead, 1);
    EXPECT_EQ(a.backend->lastPass().journalsMerged, 0);
    EXPECT_FALSE(a.backend->lastPass().journalBuilt);
    a.backend->synchronise();
    EXPECT_EQ(a.backend->lastPass().journalsRead, 0);

    // A local change rebuilds the journal; a changed journal is read and merged.
    a.store->toggleFavourite(100);
    b.store->toggleFavourite(200);
    b.backend->synchronise();
    exchange({&a, &b});
    a.backend->synchronise();
    EXPECT_EQ(a.backend->lastPass().journalsRead, 1);
    EXPECT_EQ(a.backend->lastPass().journalsMerged, 1);
    EXPECT_TRUE(a.backend->lastPass().journalWritten);
    EXPECT_TRUE(a.store->isFavourite(200));
}

// However the batches grow or shrink toward the time they may hold the store, every record
// arrives, once.
TEST(SyncCost, ALargeJournalIsMergedInBatchesWithEveryRecord) {
    struct Case {
        const char* name;
        std::size_t batch;
        std::chrono::microseconds time;
    };
    for (const Case c :
         {Case{"a few records a batch", 7, std::chrono::milliseconds(5)},
          Case{"batches that grow", 1000, std::chrono::hours(1)},
          Case{"batches that shrink to one record", 1000, std::chrono::microseconds(1)}}) {
        SyncFolderBackend::Options options;
        options.importBatch = c.batch;
        options.importBatchTime = c.time;
        Computer a, b(options);
        std::vector<SignList> lists;
        for (int l = 0; l < 5; ++l) {
            lists.push_back(a.store->createList("list " + std::to_string(l)));
            for (int s = 0; s < 6; ++s)
                a.store->add(l * 10 + s, lists.back());
        }
        for (int i = 0; i < 60; ++i)
            a.store->toggleFavourite(i);
        std::vector<RecordTypes> heard;
        b.store->addChangeObserver([&](const RecordTypes& t) { heard.push_back(t); });
        ASSERT_TRUE(settle({&a, &b})) << c.name;
        EXPECT_EQ(a.records(), b.records()) << c.name;
        EXPECT_EQ(count(*b.store, "SignListEntry"), 30) << c.name;
        EXPECT_EQ(count(*b.store, "FavouriteSign"), 60) << c.name;
        EXPECT_GT(heard.size(), 2u) << c.name << ": the store was let go between batches";
    }
}

// ---- Older journals ----

// A journal as an earlier version wrote it: no fields beyond these.
std::string olderJournal() {
    return R"({"computer":"6A1F0C2E-3B4D-4E5F-8A6B-7C8D9E0F1A2B","format":1,)"
           R"("records":[{"attributes":{"dateCreated":[1765000000000,)"
           R"([1765000000001,"6A1F0C2E-3B4D-4E5F-8A6B-7C8D9E0F1A2B"]],)"
           R"("name":["Kai",[1765000000001,"6A1F0C2E-3B4D-4E5F-8A6B-7C8D9E0F1A2B"]],)"
           R"("uuid":["1B2C3D4E-5F60-4718-9A2B-3C4D5E6F7A8B",)"
           R"([1765000000001,"6A1F0C2E-3B4D-4E5F-8A6B-7C8D9E0F1A2B"]]},)"
           R"("entity":"SignList","id":"2C3D4E5F-6071-4829-8B3C-4D5E6F7A8B9C"},)"
           R"({"attributes":{"list":["2C3D4E5F-6071-4829-8B3C-4D5E6F7A8B9C",)"
           R"([1765000000002,"6A1F0C2E-3B4D-4E5F-8A6B-7C8D9E0F1A2B"]],)"
           R"("order":[0,[1765000000002,"6A1F0C2E-3B4D-4E5F-8A6B-7C8D9E0F1A2B"]],)"
           R"("signID":[31,[1765000000002,"6A1F0C2E-3B4D-4E5F-8A6B-7C8D9E0F1A2B"]]},)"
           R"("entity":"SignListEntry","id":"3D4E5F60-7182-493A-9C4D-5E6F7A8B9CAD"},)"
           R"({"attributes":{"signID":[12,[1765000000003,"6A1F0C2E-3B4D-4E5F-)"
           R"(8A6B-7C8D9E0F1A2B"]]},"deleted":[1765000000004,"6A1F0C2E-3B4D-4E5F-)"
           R"(8A6B-7C8D9E0F1A2B"],"entity":"FavouriteSign","id":"4E5F6071-8293-4A4B-)"
           R"(8D5E-6F7A8B9CADBE"}],"seen":{"6A1F0C2E-3B4D-4E5F-8A6B-7C8D9E0F1A2B":)"
           R"(1765000000004},"written":1765000000005})";
}

TEST(SyncJournalFormat, AJournalAsEarlierVersionsWroteItIsRead) {
    const std::string older = olderJournal();
    // A later version's fields beside the known ones are passed over.
    json later = json::parse(older);
    later["machine"] = "9f86d081884c7d659a2feaa0c55ad015";
    later["records"][0]["kept"] = true;
    later["records"][1]["notes"] = {{"nested", json::array({1, {{"deeper", json::array({2})}}})}};
    // And one written with other spacing, its fields in another order.
    std::string spaced = older;
    spaced.replace(spaced.find(R"("records":[{)"), 12,
                   "\n  \"records\" : [ { \"id\" : \"2C3D4E5F-6071-4829-8B3C-4D5E6F7A8B9C\" ,\n"
                   "  \"entity\":\"SignList\", ");
    const std::string tail = R"(,"entity":"SignList","id":"2C3D4E5F-6071-4829-8B3C-4D5E6F7A8B9C"})";
    spaced.replace(spaced.find(tail), tail.size(), " }");
    for (const std::string& text : {older, later.dump(), spaced}) {
        Computer b;
        platform::files::writeAtomically(
            b.folder / "journal-6A1F0C2E-3B4D-4E5F-8A6B-7C8D9E0F1A2B.json", text);
        b.backend->synchronise();
        EXPECT_FALSE(b.events.back().error.has_value())
            << (b.events.back().error ? b.events.back().error->description() : "");
        EXPECT_EQ(signsOf(*b.store, "Kai"), (std::vector<std::int64_t>{31}));
        EXPECT_FALSE(b.store->isFavourite(12)) << "the deletion is kept";
    }
}

// Only strict JSON is read: what a careless editor or a damaged copy makes of a journal is
// refused whole, and what any JSON writer may write is read as the text it means.
TEST(SyncJournalFormat, OnlyStrictJsonIsReadAndEscapesMeanWhatTheySay) {
    struct Case {
        const char* name;
        std::string from, to;
        const char* listName;  ///< the list's name once read, or null when refused
    };
    const std::vector<Case> cases{
        {"a comma after the last record", R"(}],"seen")", R"(},],"seen")", nullptr},
        {"a comma after the last field", R"(005})", R"(005,})", nullptr},
        {"a leading zero", R"("signID":[31,)", R"("signID":[031,)", nullptr},
        {"a number without digits after its point", R"("signID":[31,)", R"("signID":[31.,)",
         nullptr},
        {"NaN", R"("signID":[31,)", R"("signID":[NaN,)", nullptr},
        {"a lone high surrogate", R"("Kai")", R"("K\ud800ai")", nullptr},
        {"a lone low surrogate", R"("Kai")", R"("K\udc00ai")", nullptr},
        {"an overlong UTF-8 sequence", R"("Kai")",
         "\"K\xC0\xAF"
         "ai\"",
         nullptr},
        {"a surrogate encoded in UTF-8", R"("Kai")",
         "\"K\xED\xA0\x80"
         "ai\"",
         nullptr},
        {"a cut UTF-8 sequence", R"("Kai")", "\"K\xE2\x82\"", nullptr},
        {"a raw control character", R"("Kai")",
         "\"K\x01"
         "ai\"",
         nullptr},
        {"an unknown escape", R"("Kai")", R"("K\xai")", nullptr},
        {"single quotes", R"("Kai")", R"('Kai')", nullptr},
        {"a comment", R"({"computer")", R"({/* edited */"computer")", nullptr},
        {"text after the journal", R"(005})", R"(005}x)", nullptr},
        {"a second journal after the journal", R"(005})", R"(005}{})", nullptr},
        // A field no reader of this version wants is still read as strictly.
        {"a lone surrogate where nothing is wanted", R"({"computer")",
         R"({"note":"\ud800","computer")", nullptr},
        {"a leading zero where nothing is wanted", R"({"computer")",
         R"({"note":[{"n":007}],"computer")", nullptr},
        {"a broken word where nothing is wanted", R"({"computer")", R"({"note":tru,"computer")",
         nullptr},
        {"a comma after the last element where nothing is wanted", R"({"computer")",
         R"({"note":[1,],"computer")", nullptr},
        {"a surrogate pair", R"("Kai")", R"("Kai \ud83d\ude00")", "Kai 😀"},
        {"escapes of every kind", R"("Kai")", R"("K\u0101i \"\\\/\b\f\n\r\t")",
         "Kāi \"\\/\b\f\n\r\t"},
        {"a byte-order mark and spacing", R"({"computer")", "\xEF\xBB\xBF {\n\t\"computer\"",
         "Kai"},
    };
    for (const auto& c : cases) {
        std::string text = olderJournal();
        const auto at = text.find(c.from);
        ASSERT_NE(at, std::string::npos) << c.name;
        text.replace(at, c.from.size(), c.to);
        Computer b;
        platform::files::writeAtomically(
            b.folder / "journal-6A1F0C2E-3B4D-4E5F-8A6B-7C8D9E0F1A2B.json", text);
        b.backend->synchronise();
        std::optional<SyncError> failure;
        for (const auto& e : b.events) {
            if (e.error)
                failure = e.error;
        }
        if (!c.listName) {
            ASSERT_TRUE(failure.has_value()) << c.name;
            EXPECT_NE(failure->description().find("not a whole journal"), std::string::npos)
                << c.name << ": " << failure->description();
            EXPECT_TRUE(b.store->lists().empty()) << c.name;
            continue;
        }
        EXPECT_FALSE(failure.has_value()) << c.name << ": " << failure->description();
        EXPECT_EQ(signsOf(*b.store, c.listName), (std::vector<std::int64_t>{31})) << c.name;
    }
}

}  // namespace
}  // namespace korvala::userdata
