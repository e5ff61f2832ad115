#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <thread>

#include "LogRecorder.hpp"
#include "SmallDisk.hpp"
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

TEST(StoreFile, AFullDiskIsNamedAndTheFileIsLeftAsItIs) {
    korvala::testing::TempDir dir;
    // The file system is made and filled in a child process, so this process's mounts stay
    // as they were; the child reports what opening the store gave.
    const auto line = korvala::testing::onASmallDisk(dir.path(), "1m", [&]() -> std::string {
        const auto file = dir / "userdata.sqlite";
        writeStore(file);
        const std::string before = bytesOf(file);
        korvala::testing::fillTheDisk(dir / "filler");
        try {
            UserDataStore store(file);
            return "opened";
        } catch (const UserDataStoreError& e) {
            return std::string(e.kind() == UserDataStoreError::Case::diskFull ? "full" : "other") +
                   (bytesOf(file) == before ? " same " : " changed ") + e.message();
        }
    });
    if (!line)
        GTEST_SKIP() << "no small file system can be mounted here";
    EXPECT_TRUE(line->starts_with("full same ")) << *line;
    EXPECT_NE(line->find("is full"), std::string::npos) << *line;
    EXPECT_NE(line->find((dir / "userdata.sqlite").string()), std::string::npos) << *line;
}

// What opening the store at `file` gave, as one line: "opened", or the error's case, whether the
// file's bytes stayed as they were, and its message.
std::string openingOf(const fs::path& file) {
    const bool there = fs::exists(file);
    const std::string before = there ? bytesOf(file) : std::string();
    try {
        UserDataStore store(file);
        return "opened";
    } catch (const UserDataStoreError& e) {
        using C = UserDataStoreError::Case;
        const char* kind = e.kind() == C::diskFull       ? "full"
                           : e.kind() == C::readOnlyDisk ? "read-only disk"
                                                         : "other";
        const bool same = there ? bytesOf(file) == before : !fs::exists(file);
        return std::string(kind) + (same ? " same " : " changed ") + e.message();
    }
}

// A disk with room for bytes but no file left to make (a log, an index, a new store) is full,
// not read-only.
TEST(StoreFile, ADiskWithNoFileLeftToMakeIsFull) {
    for (const bool existing : {true, false}) {
        SCOPED_TRACE(existing ? "a store there" : "no store yet");
        korvala::testing::TempDir dir;
        const auto line =
            korvala::testing::onASmallDisk(dir.path(), "4m,nr_inodes=64", [&]() -> std::string {
                const auto file = dir / "userdata.sqlite";
                if (existing)
                    writeStore(file);
                korvala::testing::useUpTheFiles(dir / "many");
                return openingOf(file);
            });
        if (!line)
            GTEST_SKIP() << "no small file system can be mounted here";
        EXPECT_TRUE(line->starts_with("full same ")) << *line;
        EXPECT_NE(line->find("is full"), std::string::npos) << *line;
    }
}

// A store on a disk mounted read-only, with or without the log and index an abrupt end left, is
// said to be on a disk that cannot be written to, not a file that is damaged or read-only.
TEST(StoreFile, AStoreOnADiskThatCannotBeWrittenToIsSaidToBeSo) {
    const char* const stands[] = {"a closed store", "a store with its log and index", "no store"};
    for (const std::string stand : stands) {
        SCOPED_TRACE(stand);
        korvala::testing::TempDir dir;
        const auto line = korvala::testing::onASmallDisk(dir.path(), "4m", [&]() -> std::string {
            const auto file = dir / "data" / "userdata.sqlite";
            fs::create_directories(file.parent_path());
            if (stand == "a closed store") {
                writeStore(file);
            } else if (stand == "a store with its log and index") {
                const auto open = dir / "open" / "userdata.sqlite";
                UserDataStore store(open);
                store.toggleFavourite(12);
                for (const char* side : {"", "-wal", "-shm"})
                    fs::copy_file(open.string() + side, file.string() + side);
            }
            if (!korvala::testing::remountReadOnly(dir.path()))
                return "\x01skip";
            return openingOf(file);
        });
        if (!line)
            GTEST_SKIP() << "no small file system can be mounted here";
        EXPECT_TRUE(line->starts_with("read-only disk same ")) << *line;
        EXPECT_NE(line->find("is on a disk that cannot be written to"), std::string::npos) << *line;
    }
}

TEST(StoreFile, AFolderInPlaceOfTheFileIsRefused) {
    korvala::testing::TempDir dir;
    fs::create_directories(dir / "userdata.sqlite");
    EXPECT_THROW(UserDataStore(dir / "userdata.sqlite"), UserDataStoreError);
}

}  // namespace
}  // namespace korvala::userdata

namespace korvala::userdata {
namespace {

// A copy of the main file alone, as a log-out, a crash or a backup that missed the log leaves.
fs::path mainFileAlone(const fs::path& file, const fs::path& copy) {
    fs::copy_file(file, copy, fs::copy_options::overwrite_existing);
    return copy;
}

}  // namespace

TEST(StoreFile, TheMainFileAloneHoldsEveryCommittedChangeWhileTheStoreIsOpen) {
    korvala::testing::TempDir dir;
    const auto file = dir / "userdata.sqlite";
    UserDataStore store(file);
    store.toggleFavourite(12);
    const auto list = store.createList("Food");
    store.add(3, list);
    store.recordView(12);
    // The store stays open: nothing closed it, as when the session was killed.
    UserDataStore copy(mainFileAlone(file, dir / "copy.sqlite"));
    EXPECT_TRUE(copy.isFavourite(12));
    ASSERT_TRUE(copy.list(list.uuid));
    EXPECT_EQ(copy.list(list.uuid)->entries.size(), 1u);
    EXPECT_EQ(copy.recentlyViewed(5).size(), 1u);

    // And after a spoilt log beside it.
    store.toggleFavourite(13);
    mainFileAlone(file, dir / "spoilt.sqlite");
    platform::files::writeAtomically(dir / "spoilt.sqlite-wal", std::string(8192, '\x5a'));
    UserDataStore spoilt(dir / "spoilt.sqlite");
    EXPECT_TRUE(spoilt.isFavourite(12));
    EXPECT_TRUE(spoilt.isFavourite(13));

    // Also what the mirroring layer writes through its own connection, once its pass settles
    // it; before that the main file alone is still a whole store, one batch behind.
    store.applyMirroredChanges([](Database& db) {
        db.execute("INSERT INTO \"FavouriteSign\" (\"signID\", \"dateAdded\") VALUES (14, 0)");
        return RecordTypes{RecordType::favouriteSign};
    });
    {
        UserDataStore behind(mainFileAlone(file, dir / "behind.sqlite"));
        EXPECT_TRUE(behind.isFavourite(13));
    }
    store.settleMirroredChanges();
    UserDataStore mirrored(mainFileAlone(file, dir / "mirrored.sqlite"));
    EXPECT_TRUE(mirrored.isFavourite(14));
}

// The mirroring layer's read (the journal built from one snapshot) holds the log open: a save
// made meanwhile is kept from the main file while it reads, and is in it as soon as the read
// ends, with nothing else done after it.
TEST(StoreFile, TheMainFileAloneHoldsASaveMadeWhileAReaderWasOpenOnceTheReadEnds) {
    korvala::testing::TempDir dir;
    const auto file = dir / "userdata.sqlite";
    UserDataStore store(file);
    store.toggleFavourite(1);
    bool heldBack = false;
    store.readDatabase([&](Database& db) {
        db.execute("BEGIN");
        db.fetchValue("SELECT count(*) FROM \"FavouriteSign\"");
        store.toggleFavourite(2);
        store.recordView(2);
        {
            UserDataStore during(mainFileAlone(file, dir / "during.sqlite"));
            heldBack = !during.isFavourite(2);
        }
        db.execute("COMMIT");
    });
    EXPECT_TRUE(heldBack) << "the reader did not hold the save back (the test shows nothing)";
    UserDataStore after(mainFileAlone(file, dir / "after.sqlite"));
    EXPECT_TRUE(after.isFavourite(2));
    EXPECT_EQ(after.recentlyViewed(5).size(), 1u);
}

// The copy into the main file fails after a save committed (a full disk, an I/O error): the
// save stands and is reported as made, the observers hear of it, and the failure is logged once
// while it repeats, so that the learner's retry does not take a saved sign back.
TEST(StoreFile, ASaveWhoseFoldFailsStandsAndIsReportedAsMade) {
    using platform::sql::ErrorKind;
    struct Fault {
        explicit Fault(ErrorKind kind) { Database::failCheckpointsForTesting(kind); }
        ~Fault() { Database::failCheckpointsForTesting(std::nullopt); }
    };
    for (const auto kind : {ErrorKind::diskFull, ErrorKind::ioError}) {
        SCOPED_TRACE(std::string(platform::sql::describe(kind)));
        korvala::testing::TempDir dir;
        UserDataStore store(dir / "userdata.sqlite");
        int told = 0;
        store.addChangeObserver([&](const RecordTypes&) { ++told; });
        korvala::testing::LogRecorder log;
        {
            Fault fault(kind);
            EXPECT_TRUE(store.toggleFavourite(7));
            EXPECT_NO_THROW(store.recordView(7));
        }
        EXPECT_EQ(told, 2);
        EXPECT_TRUE(store.isFavourite(7));
        const auto warnings = log.in("korvala.userdata");
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_NE(warnings[0].message.find("cannot fold"), std::string::npos)
            << warnings[0].message;
        store.toggleFavourite(8);
        EXPECT_EQ(log.in("korvala.userdata").size(), 1u) << "the next fold worked";
    }
}

// A merge holds its transaction on a connection of its own: a screen's read goes on beside it
// (seeing what was committed), and a save made meanwhile waits for it, then goes in.
TEST(StoreFile, ReadsGoOnBesideAMirroringTransactionAndSavesWaitForIt) {
    korvala::testing::TempDir dir;
    UserDataStore store(dir / "userdata.sqlite");
    store.toggleFavourite(5);
    std::promise<void> inside;
    std::atomic<bool> read{false}, saved{false};
    bool readWhileHeld = false, savedWhileHeld = true;
    std::thread merge([&] {
        store.applyMirroredChanges([&](Database& db) {
            db.execute("INSERT INTO \"FavouriteSign\" (\"signID\", \"dateAdded\") VALUES (6, 0)");
            inside.set_value();
            // Held until the read is done, or for long enough to tell that it waited (a read
            // on a loaded machine under a sanitizer takes far less than this).
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (!read && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            readWhileHeld = read;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            savedWhileHeld = saved;
            return RecordTypes{RecordType::favouriteSign};
        });
    });
    inside.get_future().wait();
    const auto seen = store.favourites();
    read = true;
    store.toggleFavourite(7);
    saved = true;
    merge.join();
    EXPECT_TRUE(readWhileHeld) << "the read waited for the merge";
    EXPECT_EQ(seen.size(), 1u) << "the read saw only what was committed";
    EXPECT_FALSE(savedWhileHeld) << "the save went in while the merge held the store";
    EXPECT_TRUE(store.isFavourite(6));
    EXPECT_TRUE(store.isFavourite(7));
}

TEST(StoreFile, AMainFileLostOrOverwrittenBesideItsLogIsRefusedAndBothKept) {
    const std::pair<const char*, std::function<void(const fs::path&)>> damages[] = {
        {"emptied", [](const fs::path& f) { fs::resize_file(f, 0); }},
        {"overwritten",
         [](const fs::path& f) { platform::files::writeAtomically(f, std::string(8192, 'x')); }},
    };
    for (const auto& [what, damage] : damages) {
        korvala::testing::TempDir dir;
        const auto file = dir / "userdata.sqlite";
        {
            UserDataStore store(file);
            store.toggleFavourite(12);
        }
        // The log of an earlier session, with the main file lost.
        platform::files::writeAtomically(file.string() + "-wal", std::string(4096, '\x01'));
        damage(file);
        const std::string before = bytesOf(file);
        try {
            UserDataStore reopened(file);
            ADD_FAILURE() << what << ": opened as a store";
        } catch (const UserDataStoreError& error) {
            EXPECT_EQ(error.kind(), UserDataStoreError::Case::unusableDatabase) << what;
        }
        EXPECT_EQ(bytesOf(file), before) << what;
        EXPECT_EQ(bytesOf(file.string() + "-wal"), std::string(4096, '\x01')) << what;
    }
}

TEST(StoreFile, TheStoreAndItsFolderAreTheUsersAlone) {
    korvala::testing::TempDir dir;
    const auto file = dir / "made" / "userdata.sqlite";
    const mode_t previous = ::umask(0);
    {
        UserDataStore store(file);
        store.toggleFavourite(12);
        EXPECT_EQ(fs::status(file.string() + "-wal").permissions(), fs::perms(0600));
    }
    ::umask(previous);
    EXPECT_EQ(fs::status(file.parent_path()).permissions(), fs::perms(0700));
    EXPECT_EQ(fs::status(file).permissions(), fs::perms(0600));
}

}  // namespace korvala::userdata
