// What keeping the learner's saved data in step through a sync folder costs, on a store of a
// heavy learner's size: 4,050 records (950 favourites, 50 lists with 2,000 entries, 1,000
// practice results, 50 history rows), in stores on disk as the application opens them.
//
// - FirstImport: a computer with an empty store meets the other computer's journal: one pass
//   (the import, then its own journal written with everything it now holds).
// - ExportOnly: the same pass with no journal to import, for telling the two halves apart.
// - OneTransactionPeer: the same 4,050 rows inserted into the store's tables in one SQLite
//   transaction with prepared statements: the floor an import is measured against.
// - OneTransactionWithMirroringRows: those rows and the mirroring rows beside them (about
//   8,100 rows) in one transaction: the floor of the store's layout.
// - IdlePass: a pass when nothing changed anywhere.
// - PassAfterOneChange: the other computer changed one record; its journal is read and merged.
// - LongestStoreHold: while a journal of 4,050 records is imported, the longest wait of a
//   reader of the store (what a screen waiting on the store would feel).
// - MainThreadWaitsDuringImport: the longest read and write of the main thread while the
//   import runs on a worker.
// - ReadLargeJournal: reading and checking a journal of 60,000 favourites (about 14 MB), the
//   JSON reading alone, with nothing merged.
// - ReadStoredAttributes: reading one record's attributes in the form the sync tables keep
//   them, which a merge does once for every record it touches.
//
// Everything but the last runs on one pinned core, the first of those the program was started on
// (`taskset -c 4-7` runs it on core 4); the background worker of the backend is not started.
#include <benchmark/benchmark.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "korvala/platform/Defaults.hpp"
#include "korvala/platform/Files.hpp"
#include "korvala/platform/Uuid.hpp"
#include "korvala/userdata/SyncFolderBackend.hpp"
#include "korvala/userdata/UserDataStore.hpp"

#include "SyncJournal.hpp"

namespace {

namespace fs = std::filesystem;
using korvala::platform::MemoryDefaults;
using korvala::platform::sql::Database;
using korvala::platform::sql::Value;
using korvala::userdata::Instant;
using korvala::userdata::PracticeResult;
using korvala::userdata::RecordTypes;
using korvala::userdata::SyncFolderBackend;
using korvala::userdata::UserDataStore;

constexpr int kFavourites = 950, kLists = 50, kEntriesPerList = 40, kResults = 1000, kViews = 50;
constexpr int kRecords = kFavourites + kLists + kLists * kEntriesPerList + kResults + kViews;
static_assert(kRecords == 4050);

/// The cores the program was started on (by `taskset`, say), read before any thread is pinned.
const cpu_set_t& givenCores() {
    static const cpu_set_t given = [] {
        cpu_set_t set;
        CPU_ZERO(&set);
        sched_getaffinity(0, sizeof set, &set);
        return set;
    }();
    return given;
}
[[maybe_unused]] const cpu_set_t& kGivenAtStart = givenCores();

/// Pins the calling thread to the `nth` of the cores the program was given (counting from 0,
/// wrapping round when it was given fewer), so a run started on chosen cores stays on them.
void pin(int nth = 0) {
    const cpu_set_t& given = givenCores();
    const int count = CPU_COUNT(&given);
    if (count == 0)
        return;
    int wanted = nth % count;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (!CPU_ISSET(cpu, &given) || wanted-- > 0)
            continue;
        cpu_set_t set;
        CPU_ZERO(&set);
        CPU_SET(cpu, &set);
        sched_setaffinity(0, sizeof set, &set);
        return;
    }
}

// One computer: a store file, a sync folder, a backend.
struct Computer {
    fs::path dir = korvala::platform::files::makeTemporaryDirectory("korvala-bench-sync");
    MemoryDefaults defaults;
    std::unique_ptr<UserDataStore> store;
    std::unique_ptr<SyncFolderBackend> backend;

    Computer() {
        fs::create_directories(dir / "folder");
        defaults.set(std::string(SyncFolderBackend::folderKey), (dir / "folder").string());
        store = std::make_unique<UserDataStore>(dir / "userdata.sqlite");
        backend = std::make_unique<SyncFolderBackend>(*store, defaults);
    }
    ~Computer() {
        backend.reset();
        store.reset();
        korvala::platform::files::removeQuietly(dir);
    }
    fs::path folder() const { return dir / "folder"; }
    fs::path journal() const {
        return folder() / SyncFolderBackend::journalName(backend->computerID());
    }
};

void fill(UserDataStore& store) {
    for (int i = 0; i < kFavourites; ++i)
        store.toggleFavourite(1000 + i);
    for (int l = 0; l < kLists; ++l) {
        auto list = store.createList("List " + std::to_string(l));
        for (int e = 0; e < kEntriesPerList; ++e)
            store.add(5000 + l * 100 + e, *store.list(list.uuid));
    }
    for (int r = 0; r < kResults; ++r) {
        store.insertPracticeResult(PracticeResult(
            2000 + r % 300, r % 4, 1 + r % 5, 0, "hosted",
            Instant(std::chrono::milliseconds(1'765'000'000'000LL + r * 60'000LL)), ""));
    }
    for (int v = 0; v < kViews; ++v)
        store.recordView(3000 + v);
}

// The other computer's journal of 4,050 records, made once.
const std::string& fullJournal() {
    static const std::string text = [] {
        Computer source;
        fill(*source.store);
        source.backend->synchronise();
        return korvala::platform::files::readFile(source.journal());
    }();
    return text;
}
const std::string& fullJournalName() {
    static const std::string name = [] {
        const std::string& text = fullJournal();
        const auto at = text.find("\"computer\":\"") + 12;
        return SyncFolderBackend::journalName(text.substr(at, 36));
    }();
    return name;
}

void FirstImport(benchmark::State& state) {
    pin();
    const std::string& text = fullJournal();
    for (auto _ : state) {
        state.PauseTiming();
        auto b = std::make_unique<Computer>();
        korvala::platform::files::writeAtomically(b->folder() / fullJournalName(), text);
        state.ResumeTiming();
        b->backend->synchronise();
        state.PauseTiming();
        if (b->store->favourites().size() != kFavourites)
            state.SkipWithError("records lost");
        b.reset();
        state.ResumeTiming();
    }
    state.counters["records"] = kRecords;
    state.counters["journalBytes"] = static_cast<double>(text.size());
}
BENCHMARK(FirstImport)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

// A store file holding the 4,050 records, never exported, made once.
const fs::path& filledStore() {
    static const fs::path file = [] {
        const fs::path dir = korvala::platform::files::makeTemporaryDirectory("korvala-bench-full");
        {
            UserDataStore store(dir / "userdata.sqlite");
            fill(store);
        }
        return dir / "userdata.sqlite";
    }();
    return file;
}

void ExportOnly(benchmark::State& state) {
    pin();
    for (auto _ : state) {
        state.PauseTiming();
        const fs::path dir =
            korvala::platform::files::makeTemporaryDirectory("korvala-bench-export");
        fs::create_directories(dir / "folder");
        fs::copy_file(filledStore(), dir / "userdata.sqlite");
        MemoryDefaults defaults;
        defaults.set(std::string(SyncFolderBackend::folderKey), (dir / "folder").string());
        auto store = std::make_unique<UserDataStore>(dir / "userdata.sqlite");
        auto backend = std::make_unique<SyncFolderBackend>(*store, defaults);
        state.ResumeTiming();
        backend->synchronise();
        state.PauseTiming();
        backend.reset();
        store.reset();
        korvala::platform::files::removeQuietly(dir);
        state.ResumeTiming();
    }
}
BENCHMARK(ExportOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

// The statements that insert the store's own rows.
struct RowInserts {
    explicit RowInserts(Database& db)
        : favourite(db.prepareStatement(
              "INSERT INTO \"FavouriteSign\" (\"signID\", \"dateAdded\") VALUES (?, ?)")),
          list(db.prepareStatement(
              "INSERT INTO \"SignList\" (\"uuid\", \"name\", \"dateCreated\") VALUES (?, ?, ?)")),
          entry(db.prepareStatement(
              "INSERT INTO \"SignListEntry\" (\"signID\", \"order\", \"list\") VALUES (?, ?, ?)")),
          result(db.prepareStatement(
              "INSERT INTO \"PracticeResult\" (\"signID\", \"displayOrder\", \"machineStars\", "
              "\"selfStars\", \"scorer\", \"date\", \"challengeDay\") VALUES (?, ?, ?, ?, ?, ?, "
              "?)")),
          view(db.prepareStatement(
              "INSERT INTO \"ViewedSign\" (\"signID\", \"dateViewed\") VALUES (?, ?)")) {}
    korvala::platform::sql::Statement favourite, list, entry, result, view;
};

void OneTransactionPeer(benchmark::State& state) {
    pin();
    for (auto _ : state) {
        state.PauseTiming();
        const fs::path dir = korvala::platform::files::makeTemporaryDirectory("korvala-bench-peer");
        auto store = std::make_unique<UserDataStore>(dir / "userdata.sqlite");
        std::vector<std::string> uuids;
        for (int l = 0; l < kLists; ++l)
            uuids.push_back(korvala::platform::Uuid::random().string());
        state.ResumeTiming();
        store->applyMirroredChanges([&uuids](Database& db) {
            RowInserts rows(db);
            auto& [favourite, list, entry, result, view] = rows;
            const long long t = 1'765'000'000'000LL;
            for (int i = 0; i < kFavourites; ++i)
                favourite.execute({Value(1000LL + i), Value(t + i)});
            for (int l = 0; l < kLists; ++l) {
                list.execute({Value(uuids[l]), Value("List " + std::to_string(l)), Value(t + l)});
                const long long row = db.lastInsertRowId();
                for (int e = 0; e < kEntriesPerList; ++e)
                    entry.execute({Value(5000LL + l * 100 + e), Value(static_cast<long long>(e)),
                                   Value(row)});
            }
            for (int r = 0; r < kResults; ++r) {
                result.execute({Value(2000LL + r % 300), Value(static_cast<long long>(r % 4)),
                                Value(1LL + r % 5), Value(0LL), Value(std::string("hosted")),
                                Value(t + r * 60'000LL), Value(std::string())});
            }
            for (int v = 0; v < kViews; ++v)
                view.execute({Value(3000LL + v), Value(t + v)});
            return RecordTypes{};
        });
        state.PauseTiming();
        store.reset();
        korvala::platform::files::removeQuietly(dir);
        state.ResumeTiming();
    }
    state.counters["records"] = kRecords;
}
BENCHMARK(OneTransactionPeer)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor of the store's own layout: the same 4,050 rows with the mirroring row an import
// writes beside each (its identity and its stamped attributes), in one transaction with
// prepared statements.
void OneTransactionWithMirroringRows(benchmark::State& state) {
    pin();
    for (auto _ : state) {
        state.PauseTiming();
        auto b = std::make_unique<Computer>();
        // Identities are made before the clock runs: an import reads them, it makes none.
        std::vector<std::string> identities;
        for (int i = 0; i < kRecords + kLists + 1; ++i)
            identities.push_back(korvala::platform::Uuid::random().string());
        state.ResumeTiming();
        b->store->applyMirroredChanges([&identities](Database& db) {
            std::size_t next = 0;
            db.execute("INSERT INTO \"SyncApplying\" (\"flag\") VALUES (1)");
            auto record = db.prepareStatement(
                "INSERT INTO \"SyncRecord\" (\"gid\", \"entity\", \"row\", \"attributes\", "
                "\"latestTime\", \"latestOrigin\", \"list\", \"uuid\") VALUES (?, ?, ?, ?, ?, ?, "
                "?, "
                "?)");
            RowInserts rows(db);
            auto& [favourite, list, entry, result, view] = rows;
            const std::string origin = identities[next++];
            const long long t = 1'765'000'000'000LL;
            auto mirror = [&](const char* entity,
                              std::vector<std::pair<const char*, Value>> values) {
                const std::string gid = identities[next++];
                Value list, uuid;
                std::string attributes = "{";
                for (auto& [name, value] : values) {
                    if (attributes.size() > 1)
                        attributes += ',';
                    attributes += std::string("\"") + name + "\":[";
                    if (auto i = value.integer()) {
                        attributes += std::to_string(*i);
                    } else {
                        attributes += '"';
                        attributes += *value.text();
                        attributes += '"';
                    }
                    attributes += ",[" + std::to_string(t) + ",\"" + origin + "\"]]";
                    if (std::string_view(name) == "list")
                        list = value;
                    if (std::string_view(name) == "uuid")
                        uuid = value;
                }
                attributes += '}';
                record.execute({Value(gid), Value(std::string(entity)), Value(db.lastInsertRowId()),
                                Value(attributes), Value(t), Value(origin), list, uuid});
                return gid;
            };
            for (int i = 0; i < kFavourites; ++i) {
                favourite.execute({Value(1000LL + i), Value(t + i)});
                mirror("FavouriteSign",
                       {{"signID", Value(1000LL + i)}, {"dateAdded", Value(t + i)}});
            }
            for (int l = 0; l < kLists; ++l) {
                const std::string uuid = identities[next++];
                const std::string name = "List " + std::to_string(l);
                list.execute({Value(uuid), Value(name), Value(t + l)});
                const long long row = db.lastInsertRowId();
                const std::string gid = mirror(
                    "SignList",
                    {{"uuid", Value(uuid)}, {"name", Value(name)}, {"dateCreated", Value(t + l)}});
                for (int e = 0; e < kEntriesPerList; ++e) {
                    entry.execute({Value(5000LL + l * 100 + e), Value(static_cast<long long>(e)),
                                   Value(row)});
                    mirror("SignListEntry", {{"signID", Value(5000LL + l * 100 + e)},
                                             {"order", Value(static_cast<long long>(e))},
                                             {"list", Value(gid)}});
                }
            }
            for (int r = 0; r < kResults; ++r) {
                result.execute({Value(2000LL + r % 300), Value(static_cast<long long>(r % 4)),
                                Value(1LL + r % 5), Value(0LL), Value(std::string("hosted")),
                                Value(t + r * 60'000LL), Value(std::string())});
                mirror("PracticeResult", {{"signID", Value(2000LL + r % 300)},
                                          {"displayOrder", Value(static_cast<long long>(r % 4))},
                                          {"machineStars", Value(1LL + r % 5)},
                                          {"selfStars", Value(0LL)},
                                          {"scorer", Value(std::string("hosted"))},
                                          {"date", Value(t + r * 60'000LL)},
                                          {"challengeDay", Value(std::string())}});
            }
            for (int v = 0; v < kViews; ++v) {
                view.execute({Value(3000LL + v), Value(t + v)});
                mirror("ViewedSign", {{"signID", Value(3000LL + v)}, {"dateViewed", Value(t + v)}});
            }
            db.execute("DELETE FROM \"SyncApplying\"");
            return RecordTypes{};
        });
        state.PauseTiming();
        b.reset();
        state.ResumeTiming();
    }
    state.counters["records"] = kRecords;
}
BENCHMARK(OneTransactionWithMirroringRows)->Unit(benchmark::kMillisecond)->UseRealTime();

// Two computers that have met: each holds all 4,050 records and the other's journal.
struct Settled {
    Computer a, b;
    Settled() {
        fill(*a.store);
        for (int round = 0; round < 2; ++round) {
            a.backend->synchronise();
            b.backend->synchronise();
            korvala::platform::files::copyAtomically(a.journal(),
                                                     b.folder() / a.journal().filename());
            korvala::platform::files::copyAtomically(b.journal(),
                                                     a.folder() / b.journal().filename());
        }
        a.backend->synchronise();
        b.backend->synchronise();
    }
};

void IdlePass(benchmark::State& state) {
    pin();
    Settled pair;
    for (auto _ : state)
        pair.a.backend->synchronise();
    const auto work = pair.a.backend->lastPass();
    state.counters["journalsRead"] = work.journalsRead;
    state.counters["built"] = work.journalBuilt;
}
BENCHMARK(IdlePass)->Unit(benchmark::kMillisecond)->UseRealTime();

void PassAfterOneChange(benchmark::State& state) {
    pin();
    Settled pair;
    int sign = 90'000;
    for (auto _ : state) {
        state.PauseTiming();
        pair.b.store->toggleFavourite(sign++);
        pair.b.backend->synchronise();
        korvala::platform::files::copyAtomically(pair.b.journal(),
                                                 pair.a.folder() / pair.b.journal().filename());
        state.ResumeTiming();
        pair.a.backend->synchronise();
    }
}
BENCHMARK(PassAfterOneChange)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

// The store is held by the import one batch at a time: a reader on another thread waits at
// most that long.
void LongestStoreHold(benchmark::State& state) {
    const std::string& text = fullJournal();
    double longest = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto b = std::make_unique<Computer>();
        korvala::platform::files::writeAtomically(b->folder() / fullJournalName(), text);
        std::atomic<bool> done{false};
        std::atomic<double> worst{0};
        std::thread reader([&] {
            while (!done) {
                const auto start = std::chrono::steady_clock::now();
                benchmark::DoNotOptimize(b->store->isFavourite(1000));
                const double ms = std::chrono::duration<double, std::milli>(
                                      std::chrono::steady_clock::now() - start)
                                      .count();
                if (ms > worst)
                    worst = ms;
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
        state.ResumeTiming();
        b->backend->synchronise();
        state.PauseTiming();
        done = true;
        reader.join();
        longest = std::max(longest, worst.load());
        b.reset();
        state.ResumeTiming();
    }
    state.counters["longestReaderWaitMs"] = longest;
}
BENCHMARK(LongestStoreHold)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// What the main thread feels during a full import running on the backend's worker, as the
// application runs it: the longest a read (the saved screen's list) and a write (saving a
// favourite, then removing it) take meanwhile, beside a write on a store with nothing else
// going on. The worker and the main thread are pinned to cores of their own (the first two the
// program was started on; the same one when it was given only one).
void MainThreadWaitsDuringImport(benchmark::State& state) {
    const std::string& text = fullJournal();
    double longestRead = 0, longestWrite = 0, quietWrite = 0;
    int writes = 0, slowWrites = 0;
    using Clock = std::chrono::steady_clock;
    auto ms = [](Clock::time_point from) {
        return std::chrono::duration<double, std::milli>(Clock::now() - from).count();
    };
    pin(1);
    for (auto _ : state) {
        state.PauseTiming();
        auto b = std::make_unique<Computer>();
        for (int i = 0; i < 5; ++i) {
            const auto start = Clock::now();
            b->store->toggleFavourite(99'000);
            quietWrite = std::max(quietWrite, ms(start));
        }
        korvala::platform::files::writeAtomically(b->folder() / fullJournalName(), text);
        std::atomic<bool> done{false};
        state.ResumeTiming();
        std::thread worker([&] {
            pin(0);
            b->backend->synchronise();
            done = true;
        });
        while (!done) {
            auto start = Clock::now();
            benchmark::DoNotOptimize(b->store->favourites());
            longestRead = std::max(longestRead, ms(start));
            start = Clock::now();
            b->store->toggleFavourite(99'001);
            const double took = ms(start);
            longestWrite = std::max(longestWrite, took);
            ++writes;
            slowWrites += took > 16 ? 1 : 0;
            // A screen's next task comes a frame later.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        worker.join();
        state.PauseTiming();
        if (b->store->favourites().size() < kFavourites)
            state.SkipWithError("records lost");
        b.reset();
        state.ResumeTiming();
    }
    state.counters["longestReadMs"] = longestRead;
    state.counters["longestWriteMs"] = longestWrite;
    state.counters["quietWriteMs"] = quietWrite;
    state.counters["writes"] = writes;
    state.counters["writesOver16ms"] = slowWrites;
}
BENCHMARK(MainThreadWaitsDuringImport)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// A journal of `favourites` records, one computer's, as large journals come.
std::string favouritesJournal(const std::string& computer, int favourites) {
    std::string text = R"({"computer":")" + computer + R"(","format":1,"records":[)";
    for (int i = 0; i < favourites; ++i) {
        char gid[40];
        std::snprintf(gid, sizeof gid, "6C0FFEE0-0000-4000-8000-%012d", i);
        const std::string time = std::to_string(1'765'000'000'000LL + i);
        const std::string stamp = "[" + time + ",\"" + computer + "\"]";
        text += std::string(i ? "," : "") + R"({"attributes":{"dateAdded":[)" + time + "," + stamp +
                R"(],"signID":[)" + std::to_string(i + 1) + "," + stamp +
                R"(]},"entity":"FavouriteSign","id":")" + gid + "\"}";
    }
    text += R"(],"seen":{")" + computer + "\":" + std::to_string(1'765'000'000'000LL + favourites) +
            R"(},"written":1765000000000})";
    return text;
}

void ReadLargeJournal(benchmark::State& state) {
    pin();
    const std::string computer = "5B0C0FFE-0000-4000-8000-00000000000A";
    const std::string text = favouritesJournal(computer, 60'000);
    const std::int64_t now = 1'766'000'000'000LL;
    for (auto _ : state) {
        auto journal = korvala::userdata::detail::readJournal(text, computer, now);
        if (journal.records.size() != 60'000)
            state.SkipWithError("records lost");
        benchmark::DoNotOptimize(journal);
    }
    state.counters["journalBytes"] = static_cast<double>(text.size());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(ReadLargeJournal)->Unit(benchmark::kMillisecond)->UseRealTime();

void ReadStoredAttributes(benchmark::State& state) {
    pin();
    const std::string stamp = ",[1765000000000,\"5B0C0FFE-0000-4000-8000-00000000000A\"]]";
    const std::string text = R"({"challengeDay":["")" + stamp + R"(,"date":[1765000060000)" +
                             stamp + R"(,"displayOrder":[3)" + stamp + R"(,"machineStars":[4)" +
                             stamp + R"(,"scorer":["hosted")" + stamp + R"(,"selfStars":[0)" +
                             stamp + R"(,"signID":[2017)" + stamp + "}";
    for (auto _ : state) {
        auto attributes = korvala::userdata::detail::readAttributesText(text);
        if (attributes.size() != 7)
            state.SkipWithError("attributes lost");
        benchmark::DoNotOptimize(attributes);
    }
}
BENCHMARK(ReadStoredAttributes)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
