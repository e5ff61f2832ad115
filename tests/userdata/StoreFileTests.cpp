#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "TempDir.hpp"
#include "UserDataTestSupport.hpp"
#include "korvala/platform/Files.hpp"
#include "korvala/userdata/UserDataStore.hpp"

namespace korvala::userdata {
namespace {

namespace fs = std::filesystem;
using platform::sql::Database;
using platform::sql::OpenMode;

std::string bytesOf(const fs::path& p) {
    return platform::files::readFile(p);
}

// A helper that sets an environment variable for one test and puts it back afterwards.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name))
            old_ = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

  private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(StoreFile, DataPersistsAcrossOpeningsInWalMode) {
    korvala::testing::TempDir dir;
    const auto file = dir / "nested" / "userdata.sqlite";
    Uuid uuid;
    {
        UserDataStore store(file);
        store.toggleFavourite(12);
        auto list = store.createList("Food");
        uuid = list.uuid;
        store.add(3, list);
        store.recordView(12);
    }
    UserDataStore store(file);
    EXPECT_TRUE(store.isFavourite(12));
    EXPECT_EQ(store.list(uuid)->entries.size(), 1u);
    EXPECT_EQ(store.recentlyViewed(5).size(), 1u);
    store.readDatabase([](Database& db) {
        EXPECT_EQ(db.fetchValue("PRAGMA journal_mode")->text(), "wal");
        EXPECT_EQ(db.fetchValue("PRAGMA foreign_keys")->integer(), 1);
        EXPECT_EQ(db.fetchValue("PRAGMA user_version")->integer(), UserDataStore::databaseVersion);
    });
}

TEST(StoreFile, DefaultFileIsUnderTheDataHome) {
    korvala::testing::TempDir dir;
    {
        ScopedEnv data("XDG_DATA_HOME", dir.path().c_str());
        EXPECT_EQ(UserDataStore::defaultFile(), dir / "korvala" / "userdata.sqlite");
        auto store = UserDataStore::opened();
        store->toggleFavourite(1);
        EXPECT_TRUE(fs::exists(dir / "korvala" / "userdata.sqlite"));
    }
    {
        ScopedEnv data("XDG_DATA_HOME", nullptr);
        ScopedEnv home("HOME", (dir / "home").c_str());
        EXPECT_EQ(UserDataStore::defaultFile(),
                  dir / "home" / ".local" / "share" / "korvala" / "userdata.sqlite");
    }
    {
        ScopedEnv data("XDG_DATA_HOME", "relative/ignored");
        ScopedEnv home("HOME", nullptr);
        try {
            UserDataStore::defaultFile();
            ADD_FAILURE() << "no folder was accepted";
        } catch (const UserDataStoreError& e) {
            EXPECT_EQ(e.kind(), UserDataStoreError::Case::noDataFolder);
        }
    }
}

TEST(StoreFile, InMemoryContainersHaveTheSchemaAndShareNothing) {
    auto a = UserDataStore::inMemory();
    auto b = UserDataStore::inMemory();
    a->toggleFavourite(1);
    EXPECT_FALSE(b->isFavourite(1));
    EXPECT_TRUE(b->favourites().empty());
}

// Files the store must refuse, each left byte for byte as it was.
struct BadFile {
    const char* name;
    std::function<void(const fs::path&)> make;
    UserDataStoreError::Case expected;
};

void writeStore(const fs::path& file) {
    UserDataStore store(file);
    for (int i = 0; i < 60; ++i)
        store.recordView(i % 40), store.toggleFavourite(i);
}

TEST(StoreFile, UnusableFilesGiveAClearErrorAndAreNeverOverwritten) {
    const std::vector<BadFile> cases{
        {"text, not a database",
         [](const fs::path& f) { platform::files::writeAtomically(f, std::string(8192, 'x')); },
         UserDataStoreError::Case::unusableDatabase},
        {"damaged pages",
         [](const fs::path& f) {
             writeStore(f);
             std::string bytes = bytesOf(f);
             ASSERT_GT(bytes.size(), 8192u);
             for (std::size_t i = 4096 + 100; i < bytes.size(); i += 7)
                 bytes[i] = static_cast<char>(0xA5);
             platform::files::writeAtomically(f, bytes);
         },
         UserDataStoreError::Case::unusableDatabase},
        {"another program's database",
         [](const fs::path& f) {
             Database::open(f, OpenMode::readWriteCreate)
                 ->execute("CREATE TABLE notes (text TEXT)");
         },
         UserDataStoreError::Case::unusableDatabase},
        {"a newer schema",
         [](const fs::path& f) {
             writeStore(f);
             auto db = Database::open(f, OpenMode::readWrite);
             db->execute("PRAGMA journal_mode = DELETE");
             db->execute("PRAGMA user_version = 2");
         },
         UserDataStoreError::Case::newerSchema},
        {"read-only",
         [](const fs::path& f) {
             writeStore(f);
             Database::open(f, OpenMode::readWrite)->execute("PRAGMA journal_mode = DELETE");
             fs::permissions(
                 f, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
         },
         UserDataStoreError::Case::readOnlyDatabase},
    };
    for (const auto& c : cases) {
        korvala::testing::TempDir dir;
        const auto file = dir / "userdata.sqlite";
        c.make(file);
        const std::string before = bytesOf(file);
        try {
            UserDataStore store(file);
            ADD_FAILURE() << c.name << " was opened";
        } catch (const UserDataStoreError& e) {
            EXPECT_EQ(e.kind(), c.expected) << c.name << ": " << e.message();
            EXPECT_NE(e.message().find(file.string()), std::string::npos) << e.message();
        }
        EXPECT_EQ(bytesOf(file), before) << c.name << " was changed";
        EXPECT_FALSE(fs::exists(dir / "userdata.sqlite-wal") &&
                     fs::file_size(dir / "userdata.sqlite-wal") > 0)
            << c.name;
    }
}

TEST(StoreFile, AFolderInPlaceOfTheFileIsRefused) {
    korvala::testing::TempDir dir;
    fs::create_directories(dir / "userdata.sqlite");
    EXPECT_THROW(UserDataStore(dir / "userdata.sqlite"), UserDataStoreError);
}

}  // namespace
}  // namespace korvala::userdata
