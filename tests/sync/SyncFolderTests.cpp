#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "SyncTestSupport.hpp"
#include "korvala/platform/WriteStop.hpp"
#include "korvala/userdata/SyncMonitor.hpp"

namespace korvala::userdata {
namespace {

namespace fs = std::filesystem;
using testing::Computer;
using testing::exchange;
using testing::settle;
using testing::signsOf;

TEST(SyncFolder, RecordsMadeOnOneComputerAppearOnTheOther) {
    Computer a, b;
    a.store->toggleFavourite(7);
    auto list = a.store->createList("Kai");
    a.store->add(3, list);
    a.store->add(4, list);
    a.store->recordView(9);
    a.store->insertPracticeResult(PracticeResult(
        5, 2, 4, 0, "hosted", Instant(std::chrono::milliseconds(1000)), "2026-12-18"));
    ASSERT_TRUE(settle({&a, &b}));
    EXPECT_EQ(a.records(), b.records());
    EXPECT_TRUE(b.store->isFavourite(7));
    EXPECT_EQ(b.store->list(list.uuid)->name, "Kai");
    EXPECT_EQ(signsOf(*b.store, "Kai"), (std::vector<std::int64_t>{3, 4}));
    EXPECT_EQ(b.store->challengeResult("2026-12-18")->machineStars, 4);
    EXPECT_EQ(b.store->recentlyViewed(0).size(), 1u);
}

// Texts of every kind travel whole, also through a third computer and after the record is
// merged again (the sync tables keep them in their journal form).
TEST(SyncFolder, TextsOfEveryKindTravelWhole) {
    const std::vector<std::string> names{"Kai \"kōrero\" \\ / end", "tab\there\nnew line\x01",
                                         "Ngā mihi 😀", ""};
    Computer a, b, c;
    for (const auto& name : names)
        a.store->createList(name);
    ASSERT_TRUE(settle({&a, &b}));
    // a changes something else: b merges a's whole journal again, then c meets b's.
    a.store->toggleFavourite(3);
    ASSERT_TRUE(settle({&a, &b}));
    ASSERT_TRUE(settle({&b, &c}));
    for (auto* computer : {&b, &c}) {
        std::vector<std::string> seen;
        for (const auto& l : computer->store->lists())
            seen.push_back(l.name);
        std::sort(seen.begin(), seen.end());
        auto expected = names;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(seen, expected);
        ASSERT_FALSE(computer->events.empty());
        for (const auto& e : computer->events)
            EXPECT_FALSE(e.error.has_value()) << e.error->description();
    }
    EXPECT_TRUE(c.store->isFavourite(3));
}

TEST(SyncFolder, StoreObserversHearOfImportedChanges) {
    Computer a, b;
    std::vector<RecordTypes> heard;
    b.store->addChangeObserver([&](const RecordTypes& t) { heard.push_back(t); });
    a.store->toggleFavourite(1);
    a.backend->synchronise();
    exchange({&a, &b});
    b.backend->synchronise();
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0], RecordTypes{RecordType::favouriteSign});
}

TEST(SyncFolder, AListDeletedOnOneSideTakesItsEntriesOnTheOther) {
    Computer a, b;
    auto list = a.store->createList("Colours");
    for (int s : {1, 2, 3})
        a.store->add(s, list);
    ASSERT_TRUE(settle({&a, &b}));
    // While apart, a deletes the list and b adds to it and reorders it.
    a.store->deleteList(list);
    auto onB = *b.store->list(list.uuid);
    b.store->add(8, onB);
    b.store->move(*b.store->list(list.uuid), {0}, 4);
    ASSERT_TRUE(settle({&a, &b}));
    for (auto* c : {&a, &b}) {
        EXPECT_FALSE(c->store->list(list.uuid).has_value());
        EXPECT_TRUE(c->store->lists().empty());
        EXPECT_EQ(c->store->readDatabase([](platform::sql::Database& db) {
            return *db.fetchValue("SELECT count(*) FROM SignListEntry")->integer();
        }),
                  0);
    }
}

TEST(SyncFolder, LatestChangeWinsPerAttributeAndDeletionBeatsOlderChanges) {
    Computer a, b;
    auto list = a.store->createList("L");
    for (int s : {1, 2, 3})
        a.store->add(s, list);
    a.store->recordView(5);
    a.store->recordView(6);
    ASSERT_TRUE(settle({&a, &b}));

    // "Later" is a few milliseconds later, as separate edits by a person always are.
    auto later = [] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); };
    // a removes sign 5 from its history; later b views it again: the newer view wins.
    a.store->removeFromHistory(5);
    later();
    b.store->recordView(5);
    // b removes sign 6 after a viewed it: the newer deletion wins.
    later();
    a.store->recordView(6);
    later();
    b.store->removeFromHistory(6);
    // Reorders on both: the later one wins for every entry it touched.
    later();
    a.store->move(*a.store->list(list.uuid), {2}, 0);  // 3, 1, 2
    later();
    b.store->move(*b.store->list(list.uuid), {0}, 3);  // 2, 3, 1
    ASSERT_TRUE(settle({&a, &b}));
    EXPECT_EQ(a.records(), b.records());
    std::vector<std::int64_t> history;
    for (const auto& v : a.store->recentlyViewed(0))
        history.push_back(v.signID);
    EXPECT_EQ(history, (std::vector<std::int64_t>{5}));
    EXPECT_EQ(signsOf(*a.store, "L"), (std::vector<std::int64_t>{2, 3, 1}));
}

TEST(SyncFolder, DuplicatesThatMeetKeepOneFavouriteRowAndTheStoresOwnHistoryRules) {
    Computer a, b;
    a.store->toggleFavourite(4);
    b.store->toggleFavourite(4);
    a.store->recordView(2);
    b.store->recordView(2);
    ASSERT_TRUE(settle({&a, &b}));
    EXPECT_EQ(a.store->readDatabase([](platform::sql::Database& db) {
        return *db.fetchValue("SELECT count(*) FROM FavouriteSign")->integer();
    }),
              1)
        << "the merge keeps one row per sign";
    EXPECT_EQ(a.store->recentlyViewed(0).size(), 2u) << "and both history rows";
    EXPECT_EQ(a.store->favourites().size(), 1u);
    a.store->recordView(2);  // the store merges history rows
    ASSERT_TRUE(settle({&a, &b}));
    EXPECT_EQ(b.store->favourites().size(), 1u);
    EXPECT_EQ(b.store->recentlyViewed(0).size(), 1u);
    EXPECT_EQ(a.records(), b.records());
}

TEST(SyncFolder, DuplicatesAddedAtTheSameMomentKeepTheSameCopyEverywhere) {
    // Both computers save sign 4 at the same instant; each meets its own row first.
    const auto clock = [] { return Instant(std::chrono::milliseconds(1'700'000'000'000)); };
    Computer a({}, clock), b({}, clock);
    a.store->toggleFavourite(4);
    b.store->toggleFavourite(4);
    ASSERT_TRUE(settle({&a, &b}));
    EXPECT_EQ(a.store->favourites().size(), 1u);
    EXPECT_EQ(b.store->favourites().size(), 1u);
    ASSERT_TRUE(settle({&a, &b}));
    EXPECT_TRUE(a.store->isFavourite(4)) << "each kept a copy the other deleted";
    EXPECT_TRUE(b.store->isFavourite(4));
    EXPECT_EQ(a.records(), b.records());
}

TEST(SyncFolder, AJournalListWithAnExistingListsUuidIsRefused) {
    using nlohmann::json;
    Computer a, b;
    const auto kai = a.store->createList("Kai");
    a.store->add(3, kai);
    ASSERT_TRUE(settle({&a, &b}));
    json j = json::parse(platform::files::readFile(a.journal()));
    json second;
    for (const auto& r : j["records"]) {
        if (r["entity"] == "SignList")
            second = r;
    }
    ASSERT_FALSE(second.is_null());
    second["id"] = "0C0FFEE0-0000-4000-8000-000000000001";
    second["attributes"]["name"][0] = "Impostor";
    second["attributes"]["uuid"][0] = kai.uuid.string();
    j["records"].push_back(second);
    platform::files::writeAtomically(b.folder / a.journal().filename(), j.dump());
    b.backend->synchronise();
    const auto lists = b.store->lists();
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_EQ(lists[0].name, "Kai");
    EXPECT_EQ(signsOf(*b.store, "Kai"), (std::vector<std::int64_t>{3}));
    ASSERT_TRUE(b.events.back().error.has_value());
    EXPECT_NE(b.events.back().error->description().find("second list"), std::string::npos);
}

TEST(SyncFolder, RecordsStoredBeforeMirroringBeganAreExported) {
    korvala::testing::TempDir dir;
    const auto file = dir / "userdata.sqlite";
    {
        UserDataStore store(file);
        store.toggleFavourite(11);
        store.createList("Before");
    }
    Computer b;
    UserDataStore store(file);
    platform::MemoryDefaults defaults;
    defaults.set("sync.folder", b.folder.path().string());
    SyncFolderBackend backend(store, defaults);
    backend.synchronise();
    b.backend->synchronise();
    EXPECT_TRUE(b.store->isFavourite(11));
    ASSERT_EQ(b.store->lists().size(), 1u);
    EXPECT_EQ(b.store->lists()[0].name, "Before");
    // The identity is kept across reopening: a second backend writes the same journal name.
    const std::string computer = backend.computerID();
    EXPECT_EQ(SyncFolderBackend(store, defaults).computerID(), computer);
}

// Merges are not synced batch by batch, so each pass folds them into the main file at its
// end: a session killed afterwards, its log lost, still has what the pass brought in.
TEST(SyncFolder, APassLeavesWhatItMergedInTheMainFile) {
    korvala::testing::TempDir dir;
    const auto file = dir / "userdata.sqlite";
    Computer a;
    Computer b(file, {});
    a.store->toggleFavourite(21);
    a.store->add(4, a.store->createList("Kai"));
    ASSERT_TRUE(settle({&a, &b}));
    const auto alone = dir / "alone.sqlite";
    fs::copy_file(file, alone);
    UserDataStore copy(alone);
    EXPECT_TRUE(copy.isFavourite(21));
    EXPECT_EQ(signsOf(copy, "Kai"), (std::vector<std::int64_t>{4}));
}

TEST(SyncFolder, NeverWritesAnotherComputersJournal) {
    Computer a, b;
    a.store->toggleFavourite(1);
    a.backend->synchronise();
    exchange({&a, &b});
    const auto copy = b.folder / a.journal().filename();
    const std::string before = platform::files::readFile(copy);
    b.store->toggleFavourite(2);
    b.backend->synchronise();
    b.backend->synchronise();
    EXPECT_EQ(platform::files::readFile(copy), before);
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(b.folder.path()))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    std::vector<std::string> expected{a.journal().filename().string(),
                                      b.journal().filename().string()};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected) << "no temporary files are left";
}

// Once another instance holds the store, a pass writes no journal of this computer's and merges
// nothing from the others' into the store.
TEST(SyncFolder, OnceWritesStopAPassWritesNothing) {
    Computer a, b;
    a.store->toggleFavourite(1);
    a.backend->synchronise();
    b.store->toggleFavourite(9);
    b.backend->synchronise();
    exchange({&a, &b});
    a.store->toggleFavourite(2);
    const std::string journal = platform::files::readFile(a.journal());
    platform::writes::stop();
    try {
        a.backend->synchronise();
    } catch (const platform::writes::Stopped&) {
        // said by the pass's own failure, where it passes one on
    }
    platform::writes::resumeForTests();
    EXPECT_EQ(platform::files::readFile(a.journal()), journal);
    EXPECT_FALSE(a.store->isFavourite(9));
}

TEST(SyncFolder, JournalsAreCompactedOnceEveryComputerHasSeenADeletion) {
    SyncFolderBackend::Options options;
    options.deletionLifetime = std::chrono::milliseconds(0);
    Computer a(options), b(options);
    auto size = [&] { return fs::file_size(a.journal()); };
    a.store->toggleFavourite(1);
    ASSERT_TRUE(settle({&a, &b}));
    const auto small = size();
    for (int i = 0; i < 60; ++i)
        a.store->toggleFavourite(100 + i % 5);
    for (int i = 0; i < 5; ++i) {
        if (a.store->isFavourite(100 + i))
            a.store->toggleFavourite(100 + i);
    }
    // Each deletion is forgotten once its time has passed (change stamps of quick successive
    // edits run a little ahead of the clock) and the other computer's journal shows it was
    // seen, which takes a few rounds of passes.
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    for (int round = 0; round < 4; ++round) {
        a.backend->synchronise();
        b.backend->synchronise();
        exchange({&a, &b});
    }
    a.backend->synchronise();
    EXPECT_LE(size(), small + 64) << "60 toggles that cancel out leave the journal as it was";
    EXPECT_TRUE(b.store->isFavourite(1));
    EXPECT_EQ(b.store->favourites().size(), 1u);
}

// ---- The folder as the account ----

TEST(SyncFolder, MonitorFollowsTheFolder) {
    Computer a;
    std::ostringstream console;
    auto shared = std::shared_ptr<SyncBackend>(a.backend.get(), [](SyncBackend*) {});
    SyncMonitor monitor("iCloud.quorrind.Korvala", shared, &console);
    monitor.startObservingSyncEvents();
    std::vector<SyncStatus> heard;
    monitor.setStatusObserver([&](const SyncStatus& s) { heard.push_back(s); });

    a.defaults.remove("sync.folder");
    monitor.refreshAccountStatus();
    EXPECT_EQ(monitor.status(), SyncStatus::notSignedIn()) << "none set";
    EXPECT_EQ(a.backend->synchronise(), SyncFolderBackend::Outcome::noFolder);

    a.defaults.set("sync.folder", a.folder.path().string());
    monitor.refreshAccountStatus();
    EXPECT_EQ(monitor.status(), SyncStatus::starting()) << "available";
    heard.clear();
    EXPECT_EQ(a.backend->synchronise(), SyncFolderBackend::Outcome::synchronised);
    EXPECT_EQ(heard, (std::vector<SyncStatus>{SyncStatus::upToDate()}))
        << "import and export each run and succeed";
    ASSERT_EQ(a.events.size(), 4u);
    EXPECT_EQ(a.events[0].type, SyncEvent::importType);
    EXPECT_EQ(a.events[1].type, SyncEvent::exportType);

    // A journal that cannot be read: a failed import event and its console line.
    platform::files::writeAtomically(a.folder / "journal-0A1B2C3D-0000-4000-8000-000000000001.json",
                                     "{\"format\": 1,");
    a.backend->synchronise();
    EXPECT_EQ(monitor.status().kind(), SyncStatus::Case::failed);
    EXPECT_EQ(
        console.str().rfind(
            "sync import failed: journal-0A1B2C3D-0000-4000-8000-000000000001.json skipped", 0),
        0u)
        << console.str();
    fs::remove(a.folder / "journal-0A1B2C3D-0000-4000-8000-000000000001.json");
    a.backend->synchronise();
    EXPECT_EQ(monitor.status(), SyncStatus::upToDate());
}

TEST(SyncFolder, AFullDiskGivesTheQuotaCase) {
    SyncFolderBackend::Options options;
    bool full = true;
    options.writeFile = [&](const fs::path& p, std::string_view text) {
        if (full)
            throw fs::filesystem_error("cannot write", p,
                                       std::make_error_code(std::errc::no_space_on_device));
        return platform::files::writeAtomically(p, text);
    };
    Computer a(options);
    std::ostringstream console;
    SyncMonitor monitor("c", std::shared_ptr<SyncBackend>(a.backend.get(), [](SyncBackend*) {}),
                        &console);
    monitor.startObservingSyncEvents();
    a.store->toggleFavourite(3);
    a.backend->synchronise();
    // The export failure is the last word: the import before it hides nothing.
    ASSERT_EQ(a.events.size(), 4u);
    EXPECT_EQ(a.events.back().type, SyncEvent::exportType);
    ASSERT_TRUE(a.events.back().error.has_value());
    EXPECT_EQ(a.events.back().error->serviceCode(), SyncError::quotaExceededCode);
    EXPECT_EQ(console.str().rfind("sync export failed: ", 0), 0u);
    EXPECT_FALSE(a.events[2].error.has_value()) << "the import ran and succeeded";
    EXPECT_EQ(monitor.status(), SyncStatus::quotaExceeded());
    EXPECT_TRUE(a.store->isFavourite(3)) << "the local store keeps working";
    full = false;
    a.backend->synchronise();
    EXPECT_TRUE(fs::exists(a.journal())) << "the failed write is retried";
    EXPECT_EQ(monitor.status(), SyncStatus::upToDate());
}

TEST(SyncFolder, AFolderThatDisappearsIsRetriedWhileTheStoreKeepsWorking) {
    Computer a, b;
    const fs::path mount = a.folder / "mount";
    fs::create_directories(mount);
    a.defaults.set("sync.folder", mount.string());
    a.store->toggleFavourite(1);
    EXPECT_EQ(a.backend->synchronise(), SyncFolderBackend::Outcome::synchronised);

    fs::remove_all(mount);  // unmounted
    EXPECT_EQ(a.backend->accountStatus(), AccountStatus::temporarilyUnavailable);
    const auto eventsBefore = a.events.size();
    a.store->toggleFavourite(2);
    a.store->recordView(2);
    EXPECT_EQ(a.backend->synchronise(), SyncFolderBackend::Outcome::unavailable);
    EXPECT_EQ(a.events.size(), eventsBefore) << "no events while the folder is away";
    EXPECT_FALSE(fs::exists(mount)) << "the mount point is not re-created";

    fs::create_directories(mount);  // back again
    EXPECT_EQ(a.backend->accountStatus(), AccountStatus::available);
    EXPECT_EQ(a.backend->synchronise(), SyncFolderBackend::Outcome::synchronised);
    platform::files::copyAtomically(mount / a.journal().filename(),
                                    b.folder / a.journal().filename());
    b.backend->synchronise();
    EXPECT_TRUE(b.store->isFavourite(1));
    EXPECT_TRUE(b.store->isFavourite(2));
    EXPECT_EQ(b.store->recentlyViewed(0).size(), 1u);
}

TEST(SyncFolder, BackgroundPassesFollowLocalChanges) {
    SyncFolderBackend::Options options;
    options.interval = std::chrono::hours(1);
    Computer a(options);
    a.backend->start();
    a.store->toggleFavourite(5);
    // The first pass runs as soon as the worker starts and may write its journal before
    // the save is made, so wait for the save itself, not for any journal.
    auto exported = [&] {
        return fs::exists(a.journal()) &&
               platform::files::readFile(a.journal()).find("FavouriteSign") != std::string::npos;
    };
    // However long a loaded machine takes; an hour's interval is what is ruled out.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!exported() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    a.backend->stop();
    EXPECT_TRUE(exported()) << "the save was exported without an hour's wait";
}

// ---- Journals that must be refused whole ----

struct Hostile {
    const char* name;
    std::function<std::string(std::string good)> make;
};

TEST(SyncFolder, UnreadableOrHostileJournalsAreSkippedAndChangeNothing) {
    using nlohmann::json;
    auto edit = [](std::function<void(json&)> change) {
        return [change](std::string good) {
            json j = json::parse(good);
            change(j);
            return j.dump();
        };
    };
    auto firstRecord = [](json& j) -> json& { return j["records"][0]; };
    const std::string big(5000, 'x');
    const std::vector<Hostile> cases{
        {"truncated", [](std::string good) { return good.substr(0, good.size() / 2); }},
        {"empty", [](std::string) { return std::string(); }},
        {"not JSON", [](std::string) { return std::string("\x89PNG\r\n binary"); }},
        {"a newer format", edit([](json& j) { j["format"] = 2; })},
        {"another computer's name",
         edit([](json& j) { j["computer"] = "11111111-2222-4333-8444-555555555555"; })},
        {"a path for a name", edit([](json& j) { j["computer"] = "../../etc/passwd"; })},
        {"an identity that is a path",
         edit([&](json& j) { firstRecord(j)["id"] = "../../../home/learner/.bashrc"; })},
        {"an unknown entity", edit([&](json& j) { firstRecord(j)["entity"] = "sqlite_master"; })},
        {"an unknown attribute", edit([&](json& j) {
             firstRecord(j)["attributes"]["id); DROP TABLE SignList; --"] =
                 json::array({1, json::array({1, "11111111-2222-4333-8444-555555555555"})});
         })},
        {"a huge text", edit([&](json& j) {
             for (auto& r : j["records"]) {
                 if (r["entity"] == "SignList")
                     r["attributes"]["name"][0] = big;
             }
         })},
        {"an id out of range", edit([&](json& j) {
             for (auto& r : j["records"]) {
                 if (r["entity"] == "FavouriteSign")
                     r["attributes"]["signID"][0] = 18446744073709551615ull;
             }
         })},
        {"a fractional id", edit([&](json& j) {
             for (auto& r : j["records"]) {
                 if (r["entity"] == "FavouriteSign")
                     r["attributes"]["signID"][0] = 1.5;
             }
         })},
        {"a stamp far in the future", edit([&](json& j) {
             firstRecord(j)["attributes"].begin().value()[1][0] = 4102444800000LL * 10;
         })},
        {"a negative stamp",
         edit([&](json& j) { firstRecord(j)["attributes"].begin().value()[1][0] = -5; })},
        {"a record twice", edit([&](json& j) { j["records"].push_back(firstRecord(j)); })},
        {"nesting without end",
         [](std::string) { return std::string(100000, '[') + std::string(100000, ']'); }},
        {"records not a list", edit([](json& j) { j["records"] = "all of them"; })},
    };
    // Each is refused for its own reason, not by accident.
    const std::map<std::string, std::string> reasons{
        {"truncated", "not a whole journal"},
        {"empty", "not a whole journal"},
        {"not JSON", "not a whole journal"},
        {"a newer format", "format 2"},
        {"another computer's name", "another computer's name"},
        {"a path for a name", "computer is not an identity"},
        {"an identity that is a path", "identity is not an identity"},
        {"an unknown entity", "unknown entity"},
        {"an unknown attribute", "unknown attribute"},
        {"a huge text", "too long"},
        {"an id out of range", "out of range"},
        {"a fractional id", "not an integer"},
        {"a stamp far in the future", "change time is out of range"},
        {"a negative stamp", "change time is out of range"},
        {"a record twice", "appears twice"},
        {"nesting without end", "nested too deeply"},
        {"records not a list", "malformed records"},
    };
    for (const auto& c : cases) {
        Computer a, b;
        a.store->toggleFavourite(1);
        a.store->createList("List");
        a.backend->synchronise();
        b.store->recordView(4);
        const std::string before = b.records();
        const std::string bad = c.make(platform::files::readFile(a.journal()));
        platform::files::writeAtomically(b.folder / a.journal().filename(), bad);
        b.events.clear();
        b.backend->synchronise();
        EXPECT_EQ(b.records(), before) << c.name;
        ASSERT_EQ(b.events.size(), 4u) << c.name;
        EXPECT_EQ(b.events[3].type, SyncEvent::importType) << c.name;
        ASSERT_TRUE(b.events[3].error.has_value()) << c.name;
        EXPECT_NE(b.events[3].error->description().find("skipped"), std::string::npos) << c.name;
        EXPECT_NE(b.events[3].error->description().find(reasons.at(c.name)), std::string::npos)
            << c.name << ": " << b.events[3].error->description();
        EXPECT_EQ(platform::files::readFile(b.folder / a.journal().filename()), bad)
            << c.name << ": left as it is";
    }
}

TEST(SyncFolder, FilesThatAreNotJournalsAreNotRead) {
    Computer a, b;
    a.store->toggleFavourite(1);
    a.backend->synchronise();
    const std::string good = platform::files::readFile(a.journal());
    // A journal name that points elsewhere, a folder with a journal's name, another name.
    korvala::testing::TempDir outside;
    platform::files::writeAtomically(outside / "secret.json", good);
    fs::create_symlink(outside / "secret.json", b.folder / a.journal().filename());
    fs::create_directories(b.folder / "journal-22222222-2222-4222-8222-222222222222.json");
    platform::files::writeAtomically(b.folder / ("old-" + a.journal().filename().string()), good);
    b.backend->synchronise();
    EXPECT_FALSE(b.store->isFavourite(1));
    ASSERT_TRUE(b.events.back().error.has_value());
    EXPECT_NE(b.events.back().error->description().find("not a plain file"), std::string::npos);
}

TEST(SyncFolder, AJournalThatRetypesAKnownRecordIsRefusedWhole) {
    using nlohmann::json;
    Computer a, b;
    a.store->toggleFavourite(1);
    ASSERT_TRUE(settle({&a, &b}));
    a.store->toggleFavourite(2);
    a.backend->synchronise();
    json j = json::parse(platform::files::readFile(a.journal()));
    for (auto& r : j["records"]) {
        if (r["attributes"]["signID"][0] == 1) {
            r["entity"] = "ViewedSign";
            r["attributes"] = {{"signID", r["attributes"]["signID"]},
                               {"dateViewed", r["attributes"]["dateAdded"]}};
        }
    }
    platform::files::writeAtomically(b.folder / a.journal().filename(), j.dump());
    const std::string before = b.records();
    b.backend->synchronise();
    EXPECT_EQ(b.records(), before) << "not even the new favourite of the same journal is taken";
    ASSERT_TRUE(b.events.back().error.has_value());
    EXPECT_NE(b.events.back().error->description().find("changes its type"), std::string::npos);
}

}  // namespace
}  // namespace korvala::userdata
