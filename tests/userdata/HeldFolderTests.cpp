#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "TempDir.hpp"
#include "korvala/userdata/UserDataStore.hpp"

namespace korvala::userdata {
namespace {

namespace fs = std::filesystem;
using platform::sql::Database;
using platform::sql::OpenMode;

constexpr int kRestoredRows = 200;

// A copy of a store taken while it ran (a backup), whose rows are in its log alone: signs 1000
// to 1000 + kRestoredRows - 1 are favourites there.
void makeRestoredCopy(const fs::path& dir, const fs::path& copy) {
    const fs::path running = dir / "running";
    fs::create_directories(running);
    const fs::path file = running / UserDataStore::fileName;
    { UserDataStore schema(file); }
    auto db = Database::open(file, OpenMode::readWrite);
    db->execute("PRAGMA wal_autocheckpoint = 0");
    for (int i = 0; i < kRestoredRows; ++i) {
        db->execute("INSERT INTO \"FavouriteSign\" (\"signID\", \"dateAdded\") VALUES (?, 0)",
                    {1000 + i});
    }
    fs::create_directories(copy);
    fs::copy_file(file, copy / UserDataStore::fileName);
    fs::copy_file(file.string() + "-wal", copy / (std::string(UserDataStore::fileName) + "-wal"));
}

}  // namespace

// The data folder swapped in place while the store is open (a restore from a backup): the store
// goes on with the folder it opened. Its mirroring connection, opened after the swap, writes
// there, its log size is that folder's, and the restored copy, with rows in its log alone, keeps
// every one of them through the store's close.
TEST(UserDataStore, AfterTheFolderIsSwappedItGoesOnWithTheFolderItOpened) {
    korvala::testing::TempDir dir;
    const fs::path folder = dir / "korvala";
    fs::create_directories(folder);
    makeRestoredCopy(dir.path(), dir / "backup");
    const fs::path wal = std::string(UserDataStore::fileName) + "-wal";
    {
        UserDataStore store(folder / UserDataStore::fileName);
        store.toggleFavourite(1);
        fs::rename(folder, dir / "korvala.held");
        fs::rename(dir / "backup", folder);
        const auto restoredLog = fs::file_size(folder / wal);
        ASSERT_GT(restoredLog, 0u);

        store.applyMirroredChanges([](Database& db) {
            db.execute("INSERT INTO \"FavouriteSign\" (\"signID\", \"dateAdded\") VALUES (14, 0)");
            return RecordTypes{RecordType::favouriteSign};
        });
        EXPECT_EQ(store.logSize(), fs::file_size(dir / "korvala.held" / wal));
        store.settleMirroredChanges();
        EXPECT_EQ(store.logSize(), fs::file_size(dir / "korvala.held" / wal));
        EXPECT_TRUE(store.isFavourite(14));
        EXPECT_EQ(fs::file_size(folder / wal), restoredLog);
    }
    UserDataStore restored(folder / UserDataStore::fileName);
    for (int i = 0; i < kRestoredRows; ++i)
        ASSERT_TRUE(restored.isFavourite(1000 + i)) << i;
    EXPECT_FALSE(restored.isFavourite(1));
    EXPECT_FALSE(restored.isFavourite(14));
    UserDataStore held(dir / "korvala.held" / UserDataStore::fileName);
    EXPECT_TRUE(held.isFavourite(1));
    EXPECT_TRUE(held.isFavourite(14));
}

}  // namespace korvala::userdata
