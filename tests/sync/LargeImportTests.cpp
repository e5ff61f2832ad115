// A large journal's merge. The store's write-ahead log, sampled by stat() alone as any other
// program sees it, stays under its bound while the program's own screens read the store, is
// held only as long as another program's read lasts, and never past the room the disk has.
// The merge stops between two batches when the program ends.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "LogRecorder.hpp"
#include "SyncTestSupport.hpp"
#include "korvala/userdata/SyncMonitor.hpp"

namespace korvala::userdata {
namespace {

namespace fs = std::filesystem;
using platform::sql::Database;
using platform::sql::OpenMode;
using testing::Computer;
using testing::favouriteCount;

constexpr const char* kOrigin = "5B0C0FFE-0000-4000-8000-00000000000B";
// Large enough that its merge writes several times the log's bound.
constexpr int kRecords = 40000;

std::string journalOf(int favourites) {
    return testing::favouritesJournal(favourites, kOrigin);
}

std::uint64_t sizeOf(const fs::path& file) {
    struct stat s {};
    return ::stat(file.c_str(), &s) == 0 ? static_cast<std::uint64_t>(s.st_size) : 0;
}

// The largest size a file reached while it ran.
class SizeSampler {
  public:
    explicit SizeSampler(fs::path file) : file_(std::move(file)) {
        thread_ = std::thread([this] {
            while (!done_) {
                peak_ = std::max(peak_.load(), sizeOf(file_));
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
    }
    ~SizeSampler() { stop(); }
    std::uint64_t stop() {
        done_ = true;
        if (thread_.joinable())
            thread_.join();
        return peak_;
    }

  private:
    fs::path file_;
    std::atomic<bool> done_{false};
    std::atomic<std::uint64_t> peak_{0};
    std::thread thread_;
};

struct LargeImport {
    korvala::testing::TempDir dir;
    fs::path file = dir / "userdata.sqlite";
    fs::path log = file.string() + "-wal";
    Computer b;
    explicit LargeImport(SyncFolderBackend::Options options = {}, int records = kRecords)
        : b(file, std::move(options)) {
        b.store->toggleFavourite(records + 1);
        platform::files::writeAtomically(b.folder / SyncFolderBackend::journalName(kOrigin),
                                         journalOf(records));
    }
};

// The screens read the store after every batch, as they do while an import runs: none of
// those reads keeps the log from being emptied.
TEST(SyncLogBound, ALargeImportKeepsTheLogUnderItsBoundWhileTheScreensRead) {
    LargeImport i;
    std::atomic<bool> done{false};
    std::thread screens([&] {
        while (!done) {
            i.b.store->favourites();
            i.b.store->lists();
        }
    });
    SizeSampler sampler(i.log);
    i.b.backend->synchronise();
    const auto peak = sampler.stop();
    done = true;
    screens.join();
    EXPECT_EQ(favouriteCount(*i.b.store), kRecords + 1);
    EXPECT_LE(peak, UserDataStore::mirroredLogLimit);
    EXPECT_FALSE(i.b.events.back().error.has_value());
}

// Another program's read (a backup, a database browser) keeps everything after its snapshot
// in the log; once it ends, the log is emptied soon after, with no pass due for an hour (the
// wait is long only so that a loaded machine cannot fail it).
TEST(SyncLogBound, AnOutsideReadHoldsTheLogOnlyWhileItLasts) {
    SyncFolderBackend::Options options;
    options.interval = std::chrono::hours(1);
    LargeImport i(options);
    std::atomic<int> passes{0};
    i.b.backend->addEventObserver([&](const SyncEvent& e) {
        if (e.type == SyncEvent::exportType && e.endDate)
            ++passes;
    });
    auto reader = Database::open(i.file, OpenMode::readOnly);
    reader->execute("BEGIN");
    reader->fetchValue("SELECT count(*) FROM \"FavouriteSign\"");
    i.b.backend->start();
    while (passes == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_GT(sizeOf(i.log), UserDataStore::mirroredLogLimit) << "the read did not hold the log";

    reader->execute("COMMIT");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (sizeOf(i.log) > UserDataStore::mirroredLogLimit &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_LE(sizeOf(i.log), UserDataStore::mirroredLogLimit);
    i.b.backend->stop();
    EXPECT_EQ(favouriteCount(*i.b.store), kRecords + 1);
}

// While such a read holds the log, each batch is checked against the room the disk has left:
// the import stops before the learner's reserve, keeps what it merged, says why, and finishes
// once the read is over.
TEST(SyncLogBound, AnImportWhoseLogIsHeldStopsBeforeTheDiskFills) {
    constexpr int records = 4000;
    SyncFolderBackend::Options options;
    // One record a batch: the held log takes every page each of them writes, many times what
    // the room asked before the journal counts for it.
    options.importBatchTime = std::chrono::microseconds(1);
    const fs::path* log = nullptr;
    std::uint64_t grown = 0;
    const std::uint64_t room = 2 * journalOf(records).size() + UserDataStore::mirroredLogLimit +
                               UserDataStore::mirroredLogLimit / 8;
    options.freeSpace = [&]() -> std::optional<std::uint64_t> {
        const std::uint64_t now = log ? sizeOf(*log) : 0;
        grown = std::max(grown, now);
        const std::uint64_t disk = options.savesReserve + room;
        return now < disk ? disk - now : 0;
    };
    LargeImport i(options, records);
    std::ostringstream console;
    SyncMonitor monitor("c", std::shared_ptr<SyncBackend>(i.b.backend.get(), [](SyncBackend*) {}),
                        &console);
    monitor.startObservingSyncEvents();
    auto reader = Database::open(i.file, OpenMode::readOnly);
    reader->execute("BEGIN");
    reader->fetchValue("SELECT count(*) FROM \"FavouriteSign\"");
    log = &i.log;
    i.b.backend->synchronise();
    EXPECT_LE(grown, room + UserDataStore::mirroredLogLimit / 8) << "far into the reserve";
    const auto merged = favouriteCount(*i.b.store);
    EXPECT_GT(merged, 1);
    EXPECT_LT(merged, records + 1);
    EXPECT_EQ(monitor.status(), SyncStatus::failed(std::string(SyncFolderBackend::noRoomText)));
    EXPECT_NE(console.str().find("another program's read keeps the store's log"), std::string::npos)
        << console.str();

    reader->execute("COMMIT");
    i.b.backend->synchronise();
    EXPECT_EQ(favouriteCount(*i.b.store), records + 1);
    EXPECT_EQ(monitor.status(), SyncStatus::upToDate());
}

// A fold between two batches fails (a full disk, an I/O error): the batches stay in the log,
// the merge goes on, and the fold is tried again after the next batch.
TEST(SyncLogBound, AFoldThatFailsWithinAMergeIsTriedAfterTheNextBatch) {
    constexpr int records = 20000;
    LargeImport i({}, records);
    korvala::testing::LogRecorder log;
    int faulty = 0;  // 1 while the next fold fails, 2 once it has
    i.b.store->addChangeObserver([&](const RecordTypes&) {
        if (faulty == 1) {
            Database::failCheckpointsForTesting(std::nullopt);
            faulty = 2;
        } else if (faulty == 0 && i.b.store->logSize() > UserDataStore::mirroredLogLimit / 2) {
            Database::failCheckpointsForTesting(platform::sql::ErrorKind::diskFull);
            faulty = 1;
        }
    });
    i.b.backend->synchronise();
    Database::failCheckpointsForTesting(std::nullopt);
    ASSERT_EQ(faulty, 2) << "no fold was made to fail";
    EXPECT_EQ(favouriteCount(*i.b.store), records + 1);
    EXPECT_FALSE(i.b.events.back().error.has_value()) << i.b.events.back().error->description();
    const auto warnings = log.in("korvala.sync");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].message.find("could not be folded"), std::string::npos)
        << warnings[0].message;
}

// The program ends (an ending signal quits, and the backend goes) in the middle of a large
// import: the merge stops at its next batch, keeps what it merged, writes no journal, and a
// later pass brings in the rest.
TEST(SyncStop, StoppingInTheMiddleOfALargeImportEndsItBetweenBatches) {
    constexpr int records = 20000;
    SyncFolderBackend::Options options;
    options.importBatch = 500;
    options.interval = std::chrono::hours(1);
    Computer b(options);
    platform::files::writeAtomically(b.folder / SyncFolderBackend::journalName(kOrigin),
                                     journalOf(records));
    std::mutex mutex;
    std::condition_variable merging;
    int batches = 0;
    std::atomic<bool> slowed{true};
    b.store->addChangeObserver([&](const RecordTypes&) {
        {
            std::lock_guard lock(mutex);
            ++batches;
        }
        merging.notify_all();
        // Each batch slowed until the stop, so that the whole merge takes far longer (some
        // 40 s) than the stop can, however loaded the machine.
        if (slowed)
            std::this_thread::sleep_for(std::chrono::seconds(1));
    });
    b.backend->start();
    {
        std::unique_lock lock(mutex);
        merging.wait(lock, [&] { return batches > 0; });
    }
    b.backend->stop();
    slowed = false;
    const auto merged = favouriteCount(*b.store);
    EXPECT_GT(merged, 0);
    EXPECT_LT(merged, records) << "the merge ran on after the stop";
    EXPECT_FALSE(fs::exists(b.journal())) << "the stopping pass wrote its journal";

    b.backend->synchronise();
    EXPECT_EQ(favouriteCount(*b.store), records);
    EXPECT_FALSE(b.events.back().error.has_value());
}

}  // namespace
}  // namespace korvala::userdata
