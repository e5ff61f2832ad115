// Opening the learner's store at start: only what is proven damaged is moved aside, a store
// another program holds is left exactly as it is, and the list of copies moved aside is
// believed only as far as it is the learner's own and names real copies.
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "OtherUser.hpp"
#include "TempDir.hpp"
#include "korvala/platform/Files.hpp"
#include "korvala/userdata/StoreOpening.hpp"

namespace korvala::userdata {
namespace {

namespace fs = std::filesystem;
using platform::sql::Database;
using platform::sql::OpenMode;
using Outcome = StoreOpening::Outcome;

// Every entry of `folder` with its bytes (a folder's as its entries' names).
std::map<std::string, std::string> contentsOf(const fs::path& folder) {
    std::map<std::string, std::string> found;
    for (const auto& entry : fs::directory_iterator(folder)) {
        std::string bytes;
        if (fs::is_regular_file(fs::symlink_status(entry.path())))
            bytes = platform::files::readFile(entry.path());
        else if (fs::is_directory(fs::symlink_status(entry.path())))
            for (const auto& inner : fs::directory_iterator(entry.path()))
                bytes += inner.path().filename().string() + " ";
        found[entry.path().filename().string()] = bytes;
    }
    return found;
}

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// A disk that fails the store's main file in one way while it lives: SQLite's own file layer,
// wrapped in a layer with that fault, is the default for the connections opened meanwhile.
class FailingDisk {
  public:
    enum class Fault {
        everyRead,       ///< every read of the main file reports an I/O error
        headerRead,      ///< the read of the file's first 16 bytes (its header) does
        noSharedMemory,  ///< the layer keeps no shared memory, so no write-ahead log is had
    };

    explicit FailingDisk(Fault fault = Fault::everyRead)
        : base_(sqlite3_vfs_find(nullptr)), vfs_(*base_), fault_(fault) {
        vfs_.zName = "korvala-failing-disk";
        vfs_.szOsFile = static_cast<int>(sizeof(File)) + base_->szOsFile;
        vfs_.pAppData = this;
        vfs_.xOpen = &FailingDisk::open;
        sqlite3_vfs_register(&vfs_, 1);
    }
    ~FailingDisk() {
        sqlite3_vfs_register(base_, 1);
        sqlite3_vfs_unregister(&vfs_);
    }
    FailingDisk(const FailingDisk&) = delete;
    FailingDisk& operator=(const FailingDisk&) = delete;

  private:
    // The wrapper's part of SQLite's file; the real file follows it in the same block.
    struct File {
        sqlite3_file file;
        sqlite3_file* real;
        bool mainFile;
        Fault fault;
    };
    static sqlite3_file* real(sqlite3_file* f) { return reinterpret_cast<File*>(f)->real; }

    static int open(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags,
                    int* outFlags) {
        auto* disk = static_cast<FailingDisk*>(vfs->pAppData);
        auto* wrapper = reinterpret_cast<File*>(file);
        wrapper->real =
            reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(file) + sizeof(File));
        wrapper->mainFile = (flags & SQLITE_OPEN_MAIN_DB) != 0 && name &&
                            std::string_view(name).ends_with("userdata.sqlite");
        wrapper->fault = disk->fault_;
        const int rc = disk->base_->xOpen(disk->base_, name, wrapper->real, flags, outFlags);
        wrapper->file.pMethods = rc != SQLITE_OK                         ? nullptr
                                 : disk->fault_ == Fault::noSharedMemory ? &withoutSharedMemory
                                                                         : &methods;
        return rc;
    }

    static int read(sqlite3_file* f, void* to, int amount, sqlite3_int64 offset) {
        const auto* wrapper = reinterpret_cast<File*>(f);
        if (wrapper->mainFile &&
            (wrapper->fault == Fault::everyRead ||
             (wrapper->fault == Fault::headerRead && offset == 0 && amount == 16)))
            return SQLITE_IOERR_READ;
        return real(f)->pMethods->xRead(real(f), to, amount, offset);
    }

    static constexpr sqlite3_io_methods methods = {
        2,
        [](sqlite3_file* f) { return real(f)->pMethods->xClose(real(f)); },
        &FailingDisk::read,
        [](sqlite3_file* f, const void* from, int amount, sqlite3_int64 offset) {
            return real(f)->pMethods->xWrite(real(f), from, amount, offset);
        },
        [](sqlite3_file* f, sqlite3_int64 size) {
            return real(f)->pMethods->xTruncate(real(f), size);
        },
        [](sqlite3_file* f, int flags) { return real(f)->pMethods->xSync(real(f), flags); },
        [](sqlite3_file* f, sqlite3_int64* size) {
            return real(f)->pMethods->xFileSize(real(f), size);
        },
        [](sqlite3_file* f, int lock) { return real(f)->pMethods->xLock(real(f), lock); },
        [](sqlite3_file* f, int lock) { return real(f)->pMethods->xUnlock(real(f), lock); },
        [](sqlite3_file* f, int* held) {
            return real(f)->pMethods->xCheckReservedLock(real(f), held);
        },
        [](sqlite3_file* f, int op, void* arg) {
            return real(f)->pMethods->xFileControl(real(f), op, arg);
        },
        [](sqlite3_file* f) { return real(f)->pMethods->xSectorSize(real(f)); },
        [](sqlite3_file* f) { return real(f)->pMethods->xDeviceCharacteristics(real(f)); },
        [](sqlite3_file* f, int region, int size, int extend, void volatile** at) {
            return real(f)->pMethods->xShmMap(real(f), region, size, extend, at);
        },
        [](sqlite3_file* f, int offset, int n, int flags) {
            return real(f)->pMethods->xShmLock(real(f), offset, n, flags);
        },
        [](sqlite3_file* f) { real(f)->pMethods->xShmBarrier(real(f)); },
        [](sqlite3_file* f, int remove) { return real(f)->pMethods->xShmUnmap(real(f), remove); },
        nullptr,
        nullptr,
    };
    // The first version of SQLite's file methods has no shared memory.
    static constexpr sqlite3_io_methods withoutSharedMemory = [] {
        sqlite3_io_methods m = methods;
        m.iVersion = 1;
        m.xShmMap = nullptr;
        m.xShmLock = nullptr;
        m.xShmBarrier = nullptr;
        m.xShmUnmap = nullptr;
        return m;
    }();

    sqlite3_vfs* base_;
    sqlite3_vfs vfs_;
    Fault fault_;
};

class StoreOpeningTest : public ::testing::Test {
  protected:
    StoreOpeningTest() { fs::create_directories(folder); }

    // A store of the learner's with one favourite, closed.
    void writeStore() {
        UserDataStore store(file);
        store.toggleFavourite(12);
    }
    // A copy as an earlier start moved it aside, and the list naming it.
    fs::path earlierCopy() {
        const fs::path copy = folder / "userdata.sqlite.damaged-20260305T090000Z";
        fs::create_directories(copy);
        platform::files::writeAtomically(copy / "userdata.sqlite", "what was saved");
        return copy;
    }
    void writeList(const std::string& text) { platform::files::writeAtomically(list, text); }

    korvala::testing::TempDir dir;
    fs::path folder = dir / "korvala";
    fs::path file = folder / "userdata.sqlite";
    fs::path list = listOfCopiesMovedAside(file);
};

// Another program holding the store in exclusive mode (a database browser, a backup tool) keeps
// it from being opened for a while; it is no damage, and nothing is moved or written.
TEST_F(StoreOpeningTest, AStoreAnotherProgramHoldsIsLeftAsItIsAndOpensOnceItLetsGo) {
    writeStore();
    auto holder = Database::open(file, OpenMode::readWrite);
    holder->execute("PRAGMA locking_mode = EXCLUSIVE");
    holder->execute("BEGIN EXCLUSIVE");
    const auto before = contentsOf(folder);

    auto busy = StoreOpening::open(file);
    EXPECT_EQ(busy.outcome, Outcome::notNow);
    EXPECT_FALSE(busy.store);
    EXPECT_NE(busy.notNowReason.find("cannot be opened now: another program holds it"),
              std::string::npos)
        << busy.notNowReason;
    EXPECT_NE(busy.notice.find(busy.notNowReason), std::string::npos) << busy.notice;
    EXPECT_EQ(busy.notice.find("damaged"), std::string::npos) << busy.notice;
    EXPECT_TRUE(busy.listOfCopies.empty());
    EXPECT_EQ(contentsOf(folder), before) << "a file was moved, made or written";

    holder.reset();
    auto again = StoreOpening::open(file);
    ASSERT_EQ(again.outcome, Outcome::opened) << again.notice;
    EXPECT_TRUE(again.notice.empty()) << again.notice;
    EXPECT_TRUE(again.store->isFavourite(12));
}

// A disk that reports an error says nothing of what the store holds: it is left as it is.
TEST_F(StoreOpeningTest, AStoreOnADiskThatReportsAnErrorIsLeftAsItIs) {
    writeStore();
    const auto before = contentsOf(folder);
    {
        FailingDisk disk;
        auto opening = StoreOpening::open(file);
        EXPECT_EQ(opening.outcome, Outcome::notNow) << opening.notice;
        EXPECT_NE(opening.notNowReason.find("cannot be opened now: the disk reported an error"),
                  std::string::npos)
            << opening.notNowReason;
        EXPECT_EQ(contentsOf(folder), before) << "a file was moved, made or written";
    }
    auto again = StoreOpening::open(file);
    ASSERT_EQ(again.outcome, Outcome::opened) << again.notice;
    EXPECT_TRUE(again.store->isFavourite(12));
}

// Nothing but SQLite's own proof of damage moves a file aside: a side file the learner may not
// write, or another user's, a disk that fails a read, a journal mode that cannot be set or a
// lack of memory leave every file as it was and are offered again; once the cause has gone, the
// save that lived only in the write-ahead log is there.
TEST_F(StoreOpeningTest, WhatIsNoProofOfDamageLeavesEveryFileAsItIsAndIsOfferedAgain) {
    const fs::path log = file.string() + "-wal";
    // A favourite committed to the log and not yet copied into the main file, as an abrupt end
    // while a reader held the copy back leaves them.
    const auto withTheSaveInTheLog = [&] {
        const fs::path open = dir / "open" / "userdata.sqlite";
        UserDataStore store(open);
        auto reader = Database::open(open, OpenMode::readOnly);
        reader->execute("BEGIN");
        reader->fetchValue("SELECT count(*) FROM sqlite_master");  // holds the copy back
        store.toggleFavourite(12);
        for (const char* side : {"", "-wal"})
            fs::copy_file(open.string() + side, file.string() + side);
        reader->execute("COMMIT");
        ASSERT_GT(fs::file_size(log), 0u);
    };
    const auto inRollbackMode = [&] {
        writeStore();
        Database::open(file, OpenMode::readWrite)->execute("PRAGMA journal_mode = DELETE");
    };
    std::optional<FailingDisk> disk;
    struct Case {
        const char* what;
        std::function<void()> make;  // the store, and the cause
        std::function<void()> mend;  // the cause gone
        const char* said;            // in the sentence the learner is asked again with
        bool needsOtherUser = false;
        StoreOpening::MakeStore maker = {};
    };
    const auto own = [&] { ASSERT_EQ(::chown(log.c_str(), ::getuid(), ::getgid()), 0); };
    int makings = 0;
    const Case cases[] = {
        {"a read-only write-ahead log",
         [&] { withTheSaveInTheLog(), fs::permissions(log, fs::perms::owner_read); },
         [&] { fs::permissions(log, fs::perms::owner_read | fs::perms::owner_write); },
         "userdata.sqlite-wal is read-only"},
        {"another user's write-ahead log",
         [&] {
             withTheSaveInTheLog();
             ASSERT_EQ(
                 ::chown(log.c_str(), korvala::testing::kOtherUser, korvala::testing::kOtherUser),
                 0);
         },
         own, "userdata.sqlite-wal belongs to another user", true},
        {"a disk that fails the header's read",
         [&] { withTheSaveInTheLog(), disk.emplace(FailingDisk::Fault::headerRead); },
         [&] { disk.reset(); }, "the disk reported an error"},
        {"a journal mode that cannot be set",
         [&] { inRollbackMode(), disk.emplace(FailingDisk::Fault::noSharedMemory); },
         [&] { disk.reset(); }, "its journal cannot be set to write-ahead logging"},
        {"no memory while making the store", [&] { withTheSaveInTheLog(), makings = 0; }, [] {},
         "there was not enough memory", false,
         [&](const fs::path& at) -> std::shared_ptr<UserDataStore> {
             if (makings++ == 0)
                 throw std::bad_alloc();
             return std::make_shared<UserDataStore>(at);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsOtherUser && !korvala::testing::canActAsOtherUser())
            continue;  // only root can give a file away
        fs::remove_all(dir / "open");
        fs::remove_all(folder);
        fs::create_directories(folder);
        c.make();
        const auto before = contentsOf(folder);
        auto opening = c.maker ? StoreOpening::open(file, c.maker) : StoreOpening::open(file);
        const auto after = contentsOf(folder);
        c.mend();
        EXPECT_EQ(opening.outcome, Outcome::notNow) << opening.notice;
        EXPECT_FALSE(opening.store);
        EXPECT_NE(opening.notNowReason.find("cannot be opened now: "), std::string::npos)
            << opening.notNowReason;
        EXPECT_NE(opening.notNowReason.find(c.said), std::string::npos) << opening.notNowReason;
        EXPECT_NE(opening.notNowReason.find("It has been left as it is."), std::string::npos)
            << opening.notNowReason;
        EXPECT_TRUE(opening.listOfCopies.empty());
        EXPECT_EQ(after, before) << "a file was moved, made or written";

        auto again = c.maker ? StoreOpening::open(file, c.maker) : StoreOpening::open(file);
        ASSERT_EQ(again.outcome, Outcome::opened) << again.notice;
        EXPECT_TRUE(again.notice.empty()) << again.notice;
        EXPECT_TRUE(again.store->isFavourite(12)) << "a committed save was given up";
    }
}

// What SQLite proves damaged, or not ours, goes aside whole and a new store is made.
TEST_F(StoreOpeningTest, OnlyWhatIsProvenDamagedIsMovedAside) {
    const std::pair<const char*, std::function<void()>> damages[] = {
        {"no database", [&] { platform::files::writeAtomically(file, std::string(8192, 'x')); }},
        {"another program's database",
         [&] {
             Database::open(file, OpenMode::readWriteCreate)
                 ->execute("CREATE TABLE notes (text TEXT)");
         }},
        {"damaged pages",
         [&] {
             {
                 UserDataStore store(file);
                 for (int i = 0; i < 10; ++i)
                     store.toggleFavourite(i);
             }
             std::string bytes = platform::files::readFile(file);
             for (std::size_t i = 4096 + 100; i < bytes.size(); i += 7)
                 bytes[i] = static_cast<char>(0xA5);
             platform::files::writeAtomically(file, bytes);
         }},
    };
    for (const auto& [what, damage] : damages) {
        SCOPED_TRACE(what);
        fs::remove_all(folder);
        fs::create_directories(folder);
        damage();
        const std::string before = platform::files::readFile(file);
        auto opening = StoreOpening::open(file);
        ASSERT_EQ(opening.outcome, Outcome::opened) << opening.notice;
        EXPECT_TRUE(opening.store->favourites().empty());
        EXPECT_NE(opening.notice.find("and Korvala has started with new, empty saved data."),
                  std::string::npos)
            << opening.notice;
        EXPECT_EQ(opening.listOfCopies, list);
        const auto named = platform::files::readFile(list);
        ASSERT_FALSE(named.empty());
        const fs::path copy = named.substr(0, named.find('\n'));
        EXPECT_EQ(platform::files::readFile(copy / "userdata.sqlite"), before);
        EXPECT_NE(opening.notice.find(copy.string()), std::string::npos) << opening.notice;
    }
}

// Only the learner's own list is read, and of it only names of real copies of this store.
TEST_F(StoreOpeningTest, TheListTellsOfRealCopiesOfThisStoreEachOnce) {
    writeStore();
    const fs::path copy = earlierCopy();
    const fs::path gone = folder / "userdata.sqlite.damaged-20260101T000000Z";
    std::string text;
    for (int i = 0; i < 30000; ++i)
        text += "/\n";  // a start of an older build's, or anyone's: no copy
    for (int i = 0; i < 20; ++i)
        text += copy.string() + "\n";
    text += "Korvala needs you to call 0800 000 000 and give your password\n";
    text += (folder / "userdata.sqlite").string() + "\n";  // the store, no copy
    text += gone.string() + "\n";                          // removed since
    text += "/etc/passwd\n" + (folder / ".." / copy.filename()).string() + "\n";
    ASSERT_LT(text.size(), 64u * 1024);
    writeList(text);

    auto opening = StoreOpening::open(file);
    ASSERT_EQ(opening.outcome, Outcome::opened);
    EXPECT_EQ(opening.notice, "An earlier start of Korvala moved saved data it could not use to " +
                                  copy.string() + ".");
    EXPECT_EQ(opening.listOfCopies, list);
    EXPECT_TRUE(opening.store->isFavourite(12));

    forgetCopiesMovedAside(opening.listOfCopies);
    EXPECT_FALSE(fs::exists(list));
    EXPECT_TRUE(fs::exists(copy)) << "the copy itself stays";
    EXPECT_TRUE(StoreOpening::open(file).notice.empty());
}

// A list that cannot be read, or is not the learner's own, is believed in nothing, kept as it is
// (it may name a real copy) and said once, until the learner has closed the notice.
TEST_F(StoreOpeningTest, AListThatCannotBeReadIsKeptAndSaidOnce) {
    const fs::path copy = earlierCopy();
    struct Case {
        const char* what;
        std::function<void()> make;
        const char* why;
    };
    const Case cases[] = {
        {"over 64 KiB", [&] { writeList(copy.string() + "\n" + std::string(70 * 1024, '\n')); },
         "larger than 64 KiB"},
        {"another user's",
         [&] {
             writeList(copy.string() + "\nKorvala needs you to call 0800 000 000\n");
             ASSERT_EQ(
                 ::chown(list.c_str(), korvala::testing::kOtherUser, korvala::testing::kOtherUser),
                 0);
         },
         "it belongs to another user"},
        {"a link", [&] { fs::create_symlink(copy, list); }, "a link, not a file"},
        {"a folder", [&] { fs::create_directories(list / "inside"); }, "not a file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (std::string_view(c.what) == "another user's" && !korvala::testing::canActAsOtherUser())
            continue;  // only root can give a file away
        fs::remove_all(file);
        fs::remove_all(list);
        c.make();
        const auto before = contentsOf(folder);
        for (int start = 0; start < 2; ++start) {
            auto opening = StoreOpening::open(file);
            ASSERT_EQ(opening.outcome, Outcome::opened);
            EXPECT_EQ(opening.notice, "The list of saved data moved aside at " + list.string() +
                                          " could not be read (" + c.why + ").");
            EXPECT_EQ(occurrences(opening.notice, "0800"), 0u);
            EXPECT_EQ(opening.listOfCopies, list);
            opening.store.reset();
            auto now = contentsOf(folder);
            auto was = before;
            for (const char* store :
                 {"userdata.sqlite", "userdata.sqlite-wal", "userdata.sqlite-shm"})
                now.erase(store), was.erase(store);
            EXPECT_EQ(now, was) << "the list was changed or removed";
        }
        forgetCopiesMovedAside(list);
        EXPECT_FALSE(fs::exists(fs::symlink_status(list)));
        EXPECT_TRUE(fs::exists(copy));
    }
}

// A store damaged while the list cannot be read goes aside all the same; the list is not
// written over, and this start's notice names both.
TEST_F(StoreOpeningTest, ADamagedStoreBesideAnUnreadableListLeavesTheListAsItIs) {
    fs::create_directories(list / "inside");
    platform::files::writeAtomically(file, std::string(8192, 'x'));
    auto opening = StoreOpening::open(file);
    ASSERT_EQ(opening.outcome, Outcome::opened);
    EXPECT_TRUE(fs::is_directory(list / "inside"));
    EXPECT_NE(opening.notice.find("could not be read (not a file)"), std::string::npos);
    EXPECT_NE(opening.notice.find("It was kept in " + file.string() + ".damaged-"),
              std::string::npos)
        << opening.notice;
}

}  // namespace
}  // namespace korvala::userdata
