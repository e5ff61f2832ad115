// What a pass may take for done: the stamp of the journal it wrote, and a conflict copy removed
// only once the store is the safe home of what it held.
#include <gtest/gtest.h>

#include <string>

#include "SyncTestSupport.hpp"

namespace korvala::userdata {
namespace {

namespace fs = std::filesystem;
using platform::sql::Database;
using platform::sql::OpenMode;
using testing::Computer;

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

}  // namespace
}  // namespace korvala::userdata
