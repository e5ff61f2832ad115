#include "StoreFile.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "SchemaSql.hpp"
#include "StoreRows.hpp"
#include "korvala/platform/Files.hpp"
#include "korvala/userdata/UserDataSchema.hpp"
#include "korvala/userdata/UserDataStore.hpp"

namespace korvala::userdata {

using detail::integerOf;
using detail::textOf;
using platform::sql::Database;
using platform::sql::OpenMode;
using platform::sql::SqliteError;

namespace {

// Marks a user-data file, so that another program's SQLite file is never taken for ours.
constexpr std::int64_t kApplicationID = 0x4B525644;  // "KRVD"

// The file exists but this process may not write it.
bool cannotWrite(const SqliteError& e) {
    using platform::sql::ErrorKind;
    return e.kind() == ErrorKind::readOnly || e.kind() == ErrorKind::accessDenied ||
           e.kind() == ErrorKind::cannotOpen;
}

bool isWritable(const std::filesystem::path& file) {
    std::error_code ec;
    auto perms = std::filesystem::status(file, ec).permissions();
    if (ec)
        return false;
    using P = std::filesystem::perms;
    // Root may write any file; a file without any write permission is still read-only to us.
    if ((perms & (P::owner_write | P::group_write | P::others_write)) == P::none)
        return false;
    return ::access(file.c_str(), W_OK) == 0;
}

// Whether `file` starts as every SQLite database does, read as SQLite reads it. A read that
// fails proves nothing of what the file holds: it is thrown as SQLite's own error, and the
// opening says the store cannot be opened now.
bool hasSqliteHeader(const std::filesystem::path& file) {
    static constexpr char kMagic[] = "SQLite format 3";  // with its closing zero: 16 bytes
    const auto start = platform::sql::readFileStart(file, sizeof kMagic);
    if (!start)
        return true;  // the open that follows says why
    return start->size() == sizeof kMagic && std::equal(start->begin(), start->end(), kMagic);
}

constexpr const char* kSideFiles[] = {"-wal", "-shm"};

using C = UserDataStoreError::Case;

[[noreturn]] void refuseForNow(const std::filesystem::path& file, int error) {
    throw UserDataStoreError(C::unavailable, file,
                             error == EIO ? "the disk reported an error" : std::strerror(error));
}

// Why SQLite could not use the side file at `path` (its write-ahead log or index) as it
// stands; nothing when there is none or it is a file of the user's own that can be read and
// written. Only what cannot hold a save (not a file at all) is unusable; a file of the
// learner's that cannot be written, or one of another user's, may hold committed saves and says
// nothing of damage: that is thrown as a store that cannot be opened now, left as it is.
std::optional<std::string> unusableSideFile(const std::filesystem::path& file,
                                            const std::filesystem::path& path) {
    const std::string name = path.filename().string();
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
        if (errno == ENOENT)
            return std::nullopt;
        if (errno == EIO)
            refuseForNow(file, errno);
        throw UserDataStoreError(C::unavailable, file,
                                 name + " cannot be looked at (" + std::strerror(errno) + ")");
    }
    if (!S_ISREG(status.st_mode))
        return "not a file";
    if (status.st_uid != ::getuid())
        throw UserDataStoreError(C::unavailable, file, name + " belongs to another user");
    // As for the main file: one without any write permission is read-only to root too.
    if ((status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        throw UserDataStoreError(C::unavailable, file, name + " is read-only");
    const int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == EIO)
            refuseForNow(file, errno);
        throw UserDataStoreError(C::unavailable, file,
                                 name + " cannot be opened (" + std::strerror(errno) + ")");
    }
    ::close(fd);
    return std::nullopt;
}

std::filesystem::path folderOf(const std::filesystem::path& file) {
    return file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
}

// Whether opening failed because the disk holding `file` has no room left: SQLite says so
// itself, or it reports a failed write or open (growing the shared-memory index, making the
// write-ahead log) while the file system has less free space than one such index, or no file
// left to make (a file system whose count of files is bounded and used up).
bool diskIsFull(const std::filesystem::path& file, const SqliteError& e) {
    using platform::sql::ErrorKind;
    if (e.kind() == ErrorKind::diskFull)
        return true;
    if (file == ":memory:" || (e.kind() != ErrorKind::ioError && e.kind() != ErrorKind::cannotOpen))
        return false;
    struct statvfs space {};
    if (::statvfs(folderOf(file).c_str(), &space) != 0)
        return false;
    const bool noSpace =
        static_cast<unsigned long long>(space.f_bavail) * space.f_frsize < 32 * 1024;
    // A file system that does not count its files reports none at all.
    const bool noFiles = space.f_files > 0 && space.f_favail == 0;
    return noSpace || noFiles;
}

// Whether the folder of `file` is on a file system mounted read-only: nothing there can be
// written, and nothing moved aside.
bool onReadOnlyDisk(const std::filesystem::path& file) {
    struct statvfs space {};
    return ::statvfs(folderOf(file).c_str(), &space) == 0 && (space.f_flag & ST_RDONLY) != 0;
}

// Why SQLite could not open or set up the store, as the learner is told. Only SQLite's finding
// that the file is damaged or no database proves it unusable; a file another program holds, a
// disk that reported an error, a lack of memory or an interruption say nothing of what the file
// holds, and it can be opened once they pass.
[[noreturn]] void refuseOpening(const std::filesystem::path& file, const SqliteError& e) {
    using platform::sql::ErrorKind;
    if (diskIsFull(file, e))
        throw UserDataStoreError(C::diskFull, file, e.what());
    if (cannotWrite(e))
        throw UserDataStoreError(C::readOnlyDatabase, file, e.what());
    switch (e.kind()) {
        case ErrorKind::corrupt:
        case ErrorKind::notADatabase:
            throw UserDataStoreError(C::unusableDatabase, file, e.what());
        case ErrorKind::busy:
            throw UserDataStoreError(C::unavailable, file, "another program holds it");
        case ErrorKind::ioError:
            throw UserDataStoreError(C::unavailable, file, "the disk reported an error");
        default:
            throw UserDataStoreError(C::unavailable, file, e.what());
    }
}

// Refuses a write-ahead log or index SQLite could not use, or one without its main file: opened
// as new, SQLite would delete what it may hold.
void checkSideFiles(const std::filesystem::path& file, bool standsThere) {
    if (!standsThere) {
        for (const char* side : kSideFiles) {
            if (std::filesystem::exists(std::filesystem::symlink_status(file.string() + side)))
                throw UserDataStoreError(C::unusableDatabase, file,
                                         "its write-ahead log or index was found without it");
        }
        return;
    }
    for (const char* side : kSideFiles) {
        const std::filesystem::path sidePath = file.string() + side;
        if (const auto problem = unusableSideFile(file, sidePath))
            throw UserDataStoreError(C::unusableDatabase, sidePath, *problem);
    }
}

// Refuses an existing file that is not a store this process can write; returns whether it is
// empty (a store still to make).
bool checkExistingFile(const std::filesystem::path& file) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) {
        throw UserDataStoreError(C::unusableDatabase, file, "not a file");
    }
    if (!isWritable(file))
        throw UserDataStoreError(C::readOnlyDatabase, file, {});
    const bool fresh = std::filesystem::file_size(file, ec) == 0;
    // Whatever is not an SQLite file is refused before SQLite opens it: on closing it would fold
    // a log beside it into the file, or delete the log.
    bool sqliteFile = true;
    try {
        sqliteFile = fresh || hasSqliteHeader(file);
    } catch (const SqliteError& e) {
        refuseOpening(file, e);
    }
    if (!sqliteFile) {
        throw UserDataStoreError(C::unusableDatabase, file, "not an SQLite database");
    }
    // An empty main file beside a log with something in it is a store whose main file was lost:
    // opened as new, SQLite would drop that log and all it holds.
    const std::filesystem::path log = file.string() + "-wal";
    if (fresh && std::filesystem::exists(log, ec) && std::filesystem::file_size(log, ec) > 0 &&
        !ec) {
        throw UserDataStoreError(C::unusableDatabase, file,
                                 "the main file is empty beside its write-ahead log");
    }
    return fresh;
}

void makeFolderOf(const std::filesystem::path& file) {
    try {
        platform::files::createPrivateDirectories(file.parent_path());
    } catch (const std::filesystem::filesystem_error& e) {
        if (e.code() == std::errc::no_space_on_device)
            throw UserDataStoreError(C::diskFull, file, e.what());
        if (e.code() == std::errc::read_only_file_system)
            throw UserDataStoreError(C::readOnlyDisk, file, e.what());
        throw;
    }
}

// Checks the file on disk before SQLite touches it, and makes it (and its folder) when it is
// not there; returns whether the store is still to make.
bool prepareFile(const std::filesystem::path& file) {
    if (onReadOnlyDisk(file))
        throw UserDataStoreError(C::readOnlyDisk, file, {});
    std::error_code ec;
    const bool exists = std::filesystem::exists(file, ec);
    const bool standsThere = exists || std::filesystem::is_symlink(file, ec);
    checkSideFiles(file, standsThere);
    bool fresh = true;
    if (exists)
        fresh = checkExistingFile(file);
    else if (file.has_parent_path())
        makeFolderOf(file);
    // SQLite gives its side files the main file's mode.
    platform::files::createPrivateFile(file);
    return fresh;
}

std::shared_ptr<Database> openDatabase(const std::filesystem::path& file, bool fresh) {
    std::shared_ptr<Database> db;
    try {
        db = Database::open(file, fresh ? OpenMode::readWriteCreate : OpenMode::readWrite);
    } catch (const SqliteError& e) {
        refuseOpening(file, e);
    } catch (const UserDataStoreError&) {
        throw;
    } catch (const std::exception& e) {
        throw UserDataStoreError(C::unavailable, file, e.what());  // out of memory, say
    }
    if (db->isReadOnly()) {
        throw UserDataStoreError(C::readOnlyDatabase, file, {});
    }
    return db;
}

// The one number a query gives; 0 when it gives none.
std::int64_t integerAt(Database& db, std::string_view sql) {
    const auto value = db.fetchValue(sql);
    return value ? integerOf(*value) : 0;
}

// Refuses a file that is not ours, not whole, or of a newer schema, writing nothing to it;
// returns its schema version (0 for a store still to make).
std::int64_t checkedVersion(Database& db, const std::filesystem::path& file, bool fresh) {
    std::int64_t version = 0, application = 0, tables = 0;
    try {
        version = integerAt(db, "PRAGMA user_version");
        application = integerAt(db, "PRAGMA application_id");
        tables = integerAt(db, "SELECT count(*) FROM sqlite_master");
        if (!fresh) {
            auto check = db.fetchAll("PRAGMA quick_check");
            if (check.empty() || textOf(check.front()[0]) != "ok") {
                throw UserDataStoreError(C::unusableDatabase, file,
                                         check.empty() ? "damaged" : textOf(check.front()[0]));
            }
        }
    } catch (const SqliteError& e) {
        refuseOpening(file, e);
    }
    if (version > UserDataStore::databaseVersion) {
        throw UserDataStoreError(C::newerSchema, file, "version " + std::to_string(version));
    }
    if (version == 0 && tables > 0) {
        throw UserDataStoreError(C::unusableDatabase, file, "not a Korvala saved-data file");
    }
    if (version != 0 && application != kApplicationID) {
        throw UserDataStoreError(C::unusableDatabase, file, "not a Korvala saved-data file");
    }
    return version;
}

void useWriteAheadLog(Database& db, const std::filesystem::path& file) {
    // A journal mode that cannot be set says nothing of what the store holds (a file system
    // without shared memory, another program's setting): it is left as it is.
    const auto mode = db.fetchValue("PRAGMA journal_mode = WAL");
    if (!mode || textOf(*mode) != "wal")
        throw UserDataStoreError(C::unavailable, file,
                                 "its journal cannot be set to write-ahead logging");
    db.execute("PRAGMA synchronous = FULL");
    // Every commit is copied into the main file at once, so that a write-ahead log lost or
    // spoilt after an abrupt end (a log-out, a crash, a copy of the folder without it) costs
    // nothing saved. The copy stops at the oldest open reader's snapshot: a save made while the
    // mirroring layer reads reaches the main file as that read ends; one made while another
    // program holds a read open, at the store's next save or mirroring read after it.
    db.execute("PRAGMA wal_autocheckpoint = 1");
}

// Makes the tables of a new store, or checks that a store of ours has every one.
void makeOrCheckTables(Database& db, const std::filesystem::path& file, std::int64_t version) {
    if (version == 0) {
        db.write([&](Database& d) {
            d.executeScript(detail::createTablesSql(UserDataSchema::schema()));
            d.execute("PRAGMA application_id = " + std::to_string(kApplicationID));
            d.execute("PRAGMA user_version = " + std::to_string(UserDataStore::databaseVersion));
        });
        return;
    }
    for (const auto& entity : UserDataSchema::schema().entities) {
        if (!db.tableExists(entity.name)) {
            throw UserDataStoreError(C::unusableDatabase, file,
                                     "table " + entity.name + " missing");
        }
    }
}

}  // namespace

namespace detail {

std::shared_ptr<Database> openChecked(const std::filesystem::path& file) {
    const bool inMemory = file == ":memory:";
    const bool fresh = inMemory || prepareFile(file);
    std::shared_ptr<Database> db = openDatabase(file, fresh);
    // Look before writing anything: a file that is not ours, or not whole, stays untouched.
    const std::int64_t version = checkedVersion(*db, file, fresh);
    try {
        if (!inMemory)
            useWriteAheadLog(*db, file);
        makeOrCheckTables(*db, file, version);
    } catch (const SqliteError& e) {
        refuseOpening(file, e);
    }
    return db;
}

}  // namespace detail

std::filesystem::path UserDataStore::defaultFile() {
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    std::filesystem::path base;
    if (dataHome && *dataHome && std::filesystem::path(dataHome).is_absolute()) {
        base = dataHome;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || !*home)
            throw UserDataStoreError(UserDataStoreError::Case::noDataFolder, {}, {});
        base = std::filesystem::path(home) / ".local" / "share";
    }
    return base / "korvala" / fileName;
}

}  // namespace korvala::userdata
