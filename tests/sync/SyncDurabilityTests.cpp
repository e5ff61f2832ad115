// What a pass may take for done: the stamp of the journal it wrote, and a conflict copy removed
// only once the store is the safe home of what it held.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

#include "SmallDisk.hpp"
#include "SyncTestSupport.hpp"
#include "korvala/userdata/SyncMonitor.hpp"

namespace korvala::userdata {
namespace {

namespace fs = std::filesystem;
using platform::sql::Database;
using platform::sql::OpenMode;
using testing::Computer;
using testing::favouriteCount;

// The engine puts another file under this computer's name right after the rename: the pass
// keeps the stamp of what it wrote, so the next pass sees the change and writes its own again.
TEST(SyncDurability, AJournalReplacedRightAfterTheWriteIsSeenByTheNextPass) {
    SyncFolderBackend::Options options;
    bool replace = true;
    options.writeFile = [&](const fs::path& p, std::string_view text) {
        const auto written =
            platform::files::writeAtomically(p, text, platform::files::MissingFolder::fail);
        if (replace) {
            replace = false;
            platform::files::writeAtomically(p, R"({"format":1,"foreign":true})");
        }
        return written;
    };
    Computer a(options);
    a.store->toggleFavourite(4);
    a.backend->synchronise();
    ASSERT_NE(platform::files::readFile(a.journal()).find("foreign"), std::string::npos);
    a.backend->synchronise();
    EXPECT_TRUE(a.backend->lastPass().journalWritten) << "the foreign file was taken for ours";
    EXPECT_EQ(platform::files::readFile(a.journal()).find("foreign"), std::string::npos);
}

// A reader of an older snapshot holds the mirrored batches in the log (not yet synced): a
// conflict copy of this computer's journal stays until they are in the main file.
TEST(SyncDurability, AnOwnConflictCopyStaysWhileAReaderHoldsTheLogOpen) {
    korvala::testing::TempDir dir;
    const auto file = dir / "userdata.sqlite";
    Computer a(file, {});
    a.store->toggleFavourite(1);
    a.backend->synchronise();
    const fs::path copy = a.folder / ("journal-" + a.backend->computerID() +
                                      ".sync-conflict-20261218-101112-ABCDEFG.json");
    fs::copy_file(a.journal(), copy);

    auto reader = Database::open(file, OpenMode::readOnly);
    reader->execute("BEGIN");
    reader->fetchValue("SELECT count(*) FROM \"FavouriteSign\"");
    a.store->toggleFavourite(2);  // after the reader's snapshot: the log holds it past the reader
    a.backend->synchronise();
    EXPECT_TRUE(fs::exists(copy)) << "removed while its changes could still be lost";

    reader->execute("COMMIT");
    a.backend->synchronise();
    EXPECT_FALSE(fs::exists(copy)) << "the owner removes it once the store is settled";
    EXPECT_FALSE(a.events.back().error.has_value());
}

// ---- Room on the store's disk ----

constexpr const char* kOrigin = "5B0C0FFE-0000-4000-8000-00000000000A";

// Another computer's journal of `favourites` records, as its export writes them.
std::string journalOf(int favourites) {
    return testing::favouritesJournal(favourites, kOrigin);
}

// A disk without room for a journal's merge: nothing is started, the note says why, the
// learner's own saves still go in; once there is room, everything arrives.
TEST(SyncRoom, AnImportWithoutRoomIsNotStartedAndSaysWhy) {
    std::uint64_t free = 1 << 20;
    SyncFolderBackend::Options options;
    options.freeSpace = [&] { return std::optional<std::uint64_t>(free); };
    Computer b(options);
    std::ostringstream console;
    SyncMonitor monitor("c", std::shared_ptr<SyncBackend>(b.backend.get(), [](SyncBackend*) {}),
                        &console);
    monitor.startObservingSyncEvents();
    platform::files::writeAtomically(b.folder / SyncFolderBackend::journalName(kOrigin),
                                     journalOf(300));
    b.backend->synchronise();
    EXPECT_EQ(favouriteCount(*b.store), 0);
    EXPECT_EQ(monitor.status(), SyncStatus::failed(std::string(SyncFolderBackend::noRoomText)));
    b.store->toggleFavourite(9000);
    EXPECT_TRUE(b.store->isFavourite(9000));

    free = std::uint64_t(1) << 40;
    b.backend->synchronise();
    EXPECT_EQ(favouriteCount(*b.store), 301);
    EXPECT_EQ(monitor.status(), SyncStatus::upToDate());
}

// The disk fills while a merge runs: it stops between batches, keeps what it merged, leaves
// the reserve to the learner's saves, and finishes on a later pass.
TEST(SyncRoom, AnImportThatRunsOutOfRoomKeepsWhatItMergedAndFinishesLater) {
    std::uint64_t free = std::uint64_t(1) << 40;
    int looks = 0;
    SyncFolderBackend::Options options;
    options.importBatch = 20;
    options.importBatchTime = std::chrono::hours(1);
    options.freeSpace = [&] {
        ++looks;
        return std::optional<std::uint64_t>(looks > 6 ? options.savesReserve - 1 : free);
    };
    Computer b(options);
    platform::files::writeAtomically(b.folder / SyncFolderBackend::journalName(kOrigin),
                                     journalOf(400));
    b.backend->synchronise();
    const auto merged = favouriteCount(*b.store);
    EXPECT_GT(merged, 0);
    EXPECT_LT(merged, 400);
    ASSERT_TRUE(b.events.back().error.has_value());
    EXPECT_EQ(b.events.back().error->localisedDescription(), SyncFolderBackend::noRoomText);
    looks = -1000;
    b.backend->synchronise();
    EXPECT_EQ(favouriteCount(*b.store), 400);
    EXPECT_FALSE(b.events.back().error.has_value());
}

// A large import keeps the log near its bound instead of many times the journal's size.
TEST(SyncRoom, ALargeImportKeepsTheLogBounded) {
    korvala::testing::TempDir dir;
    Computer b(dir / "userdata.sqlite", {});
    std::uint64_t largest = 0;
    b.store->addChangeObserver(
        [&](const RecordTypes&) { largest = std::max(largest, b.store->logSize()); });
    const std::string text = journalOf(20000);
    platform::files::writeAtomically(b.folder / SyncFolderBackend::journalName(kOrigin), text);
    b.backend->synchronise();
    EXPECT_EQ(favouriteCount(*b.store), 20000);
    EXPECT_LT(largest, 2 * UserDataStore::mirroredLogLimit)
        << "journal " << text.size() << " bytes, main file "
        << fs::file_size(dir / "userdata.sqlite");
}

// The whole story on a real small disk: a 60,000-record journal, whose merge once left a log
// of several times its size, goes in whole on a disk that holds the store and a bounded log,
// and the learner's save after it still commits.
TEST(SyncRoom, ASixtyThousandRecordImportFitsASmallDiskAndSavesStillGoIn) {
    korvala::testing::TempDir dir, folder;
    const std::string text = journalOf(60000);
    platform::files::writeAtomically(folder / SyncFolderBackend::journalName(kOrigin), text);
    const auto line = korvala::testing::onASmallDisk(dir.path(), "64m", [&]() -> std::string {
        Computer b(dir / "userdata.sqlite", {});
        b.defaults.set(std::string(SyncFolderBackend::folderKey), folder.path().string());
        b.backend->synchronise();
        const bool failed = b.events.back().error.has_value();
        std::string saved = "saved";
        try {
            b.store->toggleFavourite(70000);
        } catch (const std::exception& e) {
            saved = e.what();
        }
        return std::to_string(favouriteCount(*b.store)) + (failed ? " failed " : " ok ") + saved;
    });
    if (!line)
        GTEST_SKIP() << "no small file system can be mounted here";
    EXPECT_EQ(*line, "60001 ok saved");
}

}  // namespace
}  // namespace korvala::userdata
