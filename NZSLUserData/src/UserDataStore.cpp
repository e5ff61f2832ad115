#include "korvala/userdata/UserDataStore.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "SchemaSql.hpp"
#include "korvala/platform/Files.hpp"
#include "korvala/userdata/UserDataSchema.hpp"

namespace korvala::userdata {

using platform::sql::Arguments;
using platform::sql::Database;
using platform::sql::OpenMode;
using platform::sql::Row;
using platform::sql::SqliteError;
using platform::sql::Value;

namespace {

// Marks a user-data file, so that another program's SQLite file is never taken for ours.
constexpr std::int64_t kApplicationID = 0x4B525644;  // "KRVD"

// The file exists but this process may not write it.
bool cannotWrite(const SqliteError& e) {
    using platform::sql::ErrorKind;
    return e.kind() == ErrorKind::readOnly || e.kind() == ErrorKind::accessDenied ||
           e.kind() == ErrorKind::cannotOpen;
}

std::int64_t integerOf(const Value& v) {
    return v.integer().value_or(0);
}
std::string textOf(const Value& v) {
    return v.text().value_or(std::string());
}
Instant instantOf(const Value& v) {
    return Instant(std::chrono::milliseconds(integerOf(v)));
}
Value valueOf(Instant t) {
    return Value(static_cast<long long>(t.time_since_epoch().count()));
}

FavouriteSign favouriteOf(const Row& r) {
    FavouriteSign f(integerOf(r["signID"]), instantOf(r["dateAdded"]));
    f.id = {RecordType::favouriteSign, integerOf(r["id"])};
    return f;
}

ViewedSign viewedOf(const Row& r) {
    ViewedSign v(integerOf(r["signID"]), instantOf(r["dateViewed"]));
    v.id = {RecordType::viewedSign, integerOf(r["id"])};
    return v;
}

SignListEntry entryOf(const Row& r) {
    SignListEntry e(integerOf(r["signID"]), integerOf(r["order"]));
    e.id = {RecordType::signListEntry, integerOf(r["id"])};
    if (!r["list"].isNull())
        e.list = PersistentIdentifier{RecordType::signList, integerOf(r["list"])};
    return e;
}

SignList listOf(const Row& r) {
    SignList l(textOf(r["name"]), instantOf(r["dateCreated"]),
               Uuid::parse(textOf(r["uuid"])).value_or(Uuid()));
    l.id = {RecordType::signList, integerOf(r["id"])};
    return l;
}

PracticeResult resultOf(const Row& r) {
    PracticeResult p(integerOf(r["signID"]), integerOf(r["displayOrder"]),
                     integerOf(r["machineStars"]), integerOf(r["selfStars"]), textOf(r["scorer"]),
                     instantOf(r["date"]), textOf(r["challengeDay"]));
    p.id = {RecordType::practiceResult, integerOf(r["id"])};
    return p;
}

constexpr const char* kFavouriteColumns = "\"id\", \"signID\", \"dateAdded\"";
constexpr const char* kViewedColumns = "\"id\", \"signID\", \"dateViewed\"";
constexpr const char* kListColumns = "\"id\", \"uuid\", \"name\", \"dateCreated\"";
constexpr const char* kResultColumns =
    "\"id\", \"signID\", \"displayOrder\", \"machineStars\", \"selfStars\", \"scorer\", \"date\", "
    "\"challengeDay\"";

std::string select(const char* columns, const char* table, const std::string& rest) {
    return std::string("SELECT ") + columns + " FROM \"" + table + "\" " + rest;
}

// The one order of a list's entries on every computer: by order, then by the entry's identity.
// Once the store is mirrored the identity is the one every computer shares (two computers that
// each added an entry while apart give both the same order); before that it is the row.
std::string entriesSql(Database& db, const std::string& where) {
    const bool mirrored = db.tableExists("SyncRecord");
    return std::string(
               "SELECT e.\"id\", e.\"signID\", e.\"order\", e.\"list\" FROM "
               "\"SignListEntry\" e ") +
           (mirrored ? "LEFT JOIN \"SyncRecord\" r ON r.\"entity\" = 'SignListEntry' AND "
                       "r.\"row\" = e.\"id\" "
                     : "") +
           where + " ORDER BY e.\"order\", " + (mirrored ? "r.\"gid\", " : "") + "e.\"id\"";
}

std::vector<SignListEntry> entriesInOrder(Database& db, std::int64_t listRow) {
    std::vector<SignListEntry> out;
    for (const auto& r : db.fetchAll(entriesSql(db, "WHERE e.\"list\" = ?"),
                                     {Value(static_cast<long long>(listRow))})) {
        out.push_back(entryOf(r));
    }
    return out;
}

bool listExists(Database& db, std::int64_t listRow) {
    return db
        .fetchValue("SELECT 1 FROM \"SignList\" WHERE \"id\" = ?",
                    {Value(static_cast<long long>(listRow))})
        .has_value();
}

// Loads the entries of the given lists, each list's entries in their one order.
void attachEntries(Database& db, std::vector<SignList>& lists) {
    if (lists.empty())
        return;
    std::unordered_map<std::int64_t, std::size_t> byRow;
    for (std::size_t i = 0; i < lists.size(); ++i)
        byRow[lists[i].id.row] = i;
    db.forEachRow(entriesSql(db, "WHERE e.\"list\" IS NOT NULL"), {}, [&](const Row& r) {
        auto it = byRow.find(integerOf(r["list"]));
        if (it != byRow.end())
            lists[it->second].entries.push_back(entryOf(r));
        return true;
    });
}

void writeOrders(Database& db, const std::vector<SignListEntry>& inOrder) {
    for (std::size_t i = 0; i < inOrder.size(); ++i) {
        if (inOrder[i].order == static_cast<std::int64_t>(i))
            continue;
        db.execute(
            "UPDATE \"SignListEntry\" SET \"order\" = ? WHERE \"id\" = ?",
            {Value(static_cast<long long>(i)), Value(static_cast<long long>(inOrder[i].id.row))});
    }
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

bool hasSqliteHeader(const std::filesystem::path& file) {
    static constexpr char kMagic[] = "SQLite format 3";  // with its closing zero: 16 bytes
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return true;  // the open that follows says why
    char header[sizeof kMagic] = {};
    const ssize_t n = ::pread(fd, header, sizeof header, 0);
    ::close(fd);
    return n == static_cast<ssize_t>(sizeof header) &&
           std::equal(header, header + sizeof header, kMagic);
}

constexpr const char* kSideFiles[] = {"-wal", "-shm"};

// Why SQLite could not use the side file at `path` (its write-ahead log or index); nothing when
// there is none or it is a file of the user's own that can be read and written.
std::optional<std::string> unusableSideFile(const std::filesystem::path& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0)
        return errno == ENOENT ? std::nullopt : std::optional<std::string>(std::strerror(errno));
    if (!S_ISREG(status.st_mode))
        return "not a file";
    if (status.st_uid != ::getuid())
        return "it belongs to another user";
    const int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::string(std::strerror(errno));
    ::close(fd);
    return std::nullopt;
}

// Whether opening failed because the disk holding `file` has no room left: SQLite says so
// itself, or it reports a failed write or open (growing the shared-memory index, making the
// write-ahead log) while the file system has less free space than one such index.
bool diskIsFull(const std::filesystem::path& file, const SqliteError& e) {
    using platform::sql::ErrorKind;
    if (e.kind() == ErrorKind::diskFull)
        return true;
    if (file == ":memory:" || (e.kind() != ErrorKind::ioError && e.kind() != ErrorKind::cannotOpen))
        return false;
    struct statvfs space {};
    const auto folder = file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
    return ::statvfs(folder.c_str(), &space) == 0 &&
           static_cast<unsigned long long>(space.f_bavail) * space.f_frsize < 32 * 1024;
}

std::shared_ptr<Database> openChecked(const std::filesystem::path& file) {
    using C = UserDataStoreError::Case;
    const bool inMemory = file == ":memory:";
    bool fresh = true;
    if (!inMemory) {
        std::error_code ec;
        const bool exists = std::filesystem::exists(file, ec);
        const bool standsThere = exists || std::filesystem::is_symlink(file, ec);
        if (!standsThere) {
            // A log or index without its main file may hold what was saved: opened as new,
            // SQLite would delete it.
            for (const char* side : kSideFiles) {
                if (std::filesystem::exists(std::filesystem::symlink_status(file.string() + side)))
                    throw UserDataStoreError(C::unusableDatabase, file,
                                             "its write-ahead log or index was found without it");
            }
        } else {
            for (const char* side : kSideFiles) {
                const std::filesystem::path sidePath = file.string() + side;
                if (const auto problem = unusableSideFile(sidePath))
                    throw UserDataStoreError(C::unusableDatabase, sidePath, *problem);
            }
        }
        if (exists) {
            if (!std::filesystem::is_regular_file(file, ec)) {
                throw UserDataStoreError(C::unusableDatabase, file, "not a file");
            }
            if (!isWritable(file))
                throw UserDataStoreError(C::readOnlyDatabase, file, {});
            fresh = std::filesystem::file_size(file, ec) == 0;
            // Whatever is not an SQLite file is refused before SQLite opens it: on closing it
            // would fold a log beside it into the file, or delete the log.
            if (!fresh && !hasSqliteHeader(file)) {
                throw UserDataStoreError(C::unusableDatabase, file, "not an SQLite database");
            }
            // An empty main file beside a log with something in it is a store whose main file
            // was lost: opened as new, SQLite would drop that log and all it holds.
            const std::filesystem::path log = file.string() + "-wal";
            if (fresh && std::filesystem::exists(log, ec) &&
                std::filesystem::file_size(log, ec) > 0 && !ec) {
                throw UserDataStoreError(C::unusableDatabase, file,
                                         "the main file is empty beside its write-ahead log");
            }
        } else if (file.has_parent_path()) {
            try {
                platform::files::createPrivateDirectories(file.parent_path());
            } catch (const std::filesystem::filesystem_error& e) {
                if (e.code() == std::errc::no_space_on_device)
                    throw UserDataStoreError(C::diskFull, file, e.what());
                throw;
            }
        }
        // SQLite gives its side files the main file's mode.
        platform::files::createPrivateFile(file);
    }
    std::shared_ptr<Database> db;
    try {
        db = Database::open(file, inMemory
                                      ? OpenMode::readWriteCreate
                                      : (fresh ? OpenMode::readWriteCreate : OpenMode::readWrite));
    } catch (const SqliteError& e) {
        if (diskIsFull(file, e))
            throw UserDataStoreError(C::diskFull, file, e.what());
        if (cannotWrite(e)) {
            throw UserDataStoreError(C::readOnlyDatabase, file, e.what());
        }
        throw UserDataStoreError(C::unusableDatabase, file, e.what());
    } catch (const UserDataStoreError&) {
        throw;
    } catch (const std::exception& e) {
        throw UserDataStoreError(C::unusableDatabase, file, e.what());
    }
    if (db->isReadOnly()) {
        throw UserDataStoreError(C::readOnlyDatabase, file, {});
    }

    // Look before writing anything: a file that is not ours, or not whole, stays untouched.
    std::int64_t version = 0, application = 0, tables = 0;
    try {
        version = integerOf(db->fetchValue("PRAGMA user_version").value_or(Value()));
        application = integerOf(db->fetchValue("PRAGMA application_id").value_or(Value()));
        tables = integerOf(db->fetchValue("SELECT count(*) FROM sqlite_master").value_or(Value()));
        if (!fresh) {
            auto check = db->fetchAll("PRAGMA quick_check");
            if (check.empty() || textOf(check.front()[0]) != "ok") {
                throw UserDataStoreError(C::unusableDatabase, file,
                                         check.empty() ? "damaged" : textOf(check.front()[0]));
            }
        }
    } catch (const SqliteError& e) {
        if (diskIsFull(file, e))
            throw UserDataStoreError(C::diskFull, file, e.what());
        throw UserDataStoreError(C::unusableDatabase, file, e.what());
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

    try {
        if (!inMemory) {
            auto mode = textOf(db->fetchValue("PRAGMA journal_mode = WAL").value_or(Value()));
            if (mode != "wal")
                throw UserDataStoreError(C::unusableDatabase, file, "no WAL journal");
            db->execute("PRAGMA synchronous = FULL");
            // Every commit is copied into the main file at once, so that a write-ahead log lost
            // or spoilt after an abrupt end (a log-out, a crash, a copy of the folder without
            // it) costs nothing saved. The copy stops at the oldest open reader's snapshot: a
            // save made while the mirroring layer reads reaches the main file as that read
            // ends; one made while another program holds a read open, at the store's next
            // save or mirroring read after it.
            db->execute("PRAGMA wal_autocheckpoint = 1");
        }
        if (version == 0) {
            db->write([&](Database& d) {
                d.executeScript(detail::createTablesSql(UserDataSchema::schema()));
                d.execute("PRAGMA application_id = " + std::to_string(kApplicationID));
                d.execute("PRAGMA user_version = " +
                          std::to_string(UserDataStore::databaseVersion));
            });
        } else {
            for (const auto& entity : UserDataSchema::schema().entities) {
                if (!db->tableExists(entity.name)) {
                    throw UserDataStoreError(C::unusableDatabase, file,
                                             "table " + entity.name + " missing");
                }
            }
        }
    } catch (const SqliteError& e) {
        if (diskIsFull(file, e))
            throw UserDataStoreError(C::diskFull, file, e.what());
        if (cannotWrite(e)) {
            throw UserDataStoreError(C::readOnlyDatabase, file, e.what());
        }
        throw UserDataStoreError(C::unusableDatabase, file, e.what());
    }
    return db;
}

}  // namespace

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

UserDataStore::UserDataStore(const std::filesystem::path& file, Clock clock)
    : UserDataStore(openChecked(file), file, std::move(clock)) {}

UserDataStore::UserDataStore(std::shared_ptr<Database> db, std::filesystem::path file, Clock clock)
    : file_(std::move(file)), db_(std::move(db)), clock_(std::move(clock)) {}

UserDataStore::~UserDataStore() = default;

std::unique_ptr<UserDataStore> UserDataStore::inMemory(Clock clock) {
    return std::make_unique<UserDataStore>(":memory:", std::move(clock));
}

std::unique_ptr<UserDataStore> UserDataStore::opened() {
    return std::make_unique<UserDataStore>(defaultFile());
}

Instant UserDataStore::now() const {
    if (clock_)
        return clock_();
    const std::int64_t wall = currentInstant().time_since_epoch().count();
    std::int64_t last = lastSystemMs_.load();
    std::int64_t next = 0;
    do {
        next = std::max(wall, last + 1);
    } while (!lastSystemMs_.compare_exchange_weak(last, next));
    return Instant(std::chrono::milliseconds(next));
}

void UserDataStore::WriteGate::lock(Priority priority) {
    std::unique_lock lock(mutex_);
    if (priority == Priority::first) {
        ++waitingFirst_;
        changed_.wait(lock, [&] { return !held_; });
        --waitingFirst_;
    } else {
        changed_.wait(lock, [&] { return !held_ && waitingFirst_ == 0; });
    }
    held_ = true;
}

void UserDataStore::WriteGate::unlock() {
    {
        std::lock_guard lock(mutex_);
        held_ = false;
    }
    changed_.notify_all();
}

class UserDataStore::GateHold {
  public:
    GateHold(WriteGate& gate, WriteGate::Priority priority) : gate_(&gate) { gate.lock(priority); }
    ~GateHold() { unlock(); }
    GateHold(GateHold&& other) noexcept : gate_(std::exchange(other.gate_, nullptr)) {}
    GateHold(const GateHold&) = delete;
    GateHold& operator=(const GateHold&) = delete;
    GateHold& operator=(GateHold&&) = delete;
    void unlock() {
        if (gate_)
            std::exchange(gate_, nullptr)->unlock();
    }

  private:
    WriteGate* gate_;
};

namespace {

// Copies what the log holds into the main file without waiting for anyone (the file is synced
// once the copy is complete, at any `synchronous` level but off). True when nothing is left
// behind: a reader of an older snapshot stops the copy at that snapshot.
bool checkpointWhole(Database& db) {
    int logFrames = -1, copied = -1;
    const int rc = sqlite3_wal_checkpoint_v2(db.handle(), nullptr, SQLITE_CHECKPOINT_PASSIVE,
                                             &logFrames, &copied);
    if (rc == SQLITE_BUSY)
        return false;
    if (rc != SQLITE_OK)
        throw std::runtime_error(std::string("cannot fold the write-ahead log into the store: ") +
                                 sqlite3_errmsg(db.handle()));
    return logFrames >= 0 && copied == logFrames;
}

}  // namespace

void UserDataStore::checkpointSaves() {
    if (file_ == ":memory:")
        return;
    db_->read([&](Database& db) {
        // The commit's own automatic copy has run already; this one only reports how it went.
        if (!checkpointWhole(db))
            checkpointOwed_ = true;
    });
}

void UserDataStore::foldOwedCheckpoint() noexcept {
    if (!checkpointOwed_.load())
        return;
    try {
        db_->read([&](Database& db) {
            // Under the connection's lock, so that a save's own report cannot be lost between
            // the copy and the flag.
            if (checkpointOwed_.exchange(false) && !checkpointWhole(db))
                checkpointOwed_ = true;
        });
    } catch (...) {
        checkpointOwed_ = true;  // tried again after the next read
    }
}

template <typename F>
auto UserDataStore::change(F&& body) {
    RecordTypes changed;
    using P = WriteGate::Priority;
    if constexpr (std::is_void_v<decltype(body(std::declval<Database&>(), changed))>) {
        {
            GateHold gate(writeGate_, P::first);
            db_->write([&](Database& db) { body(db, changed); });
            checkpointSaves();
        }
        notify(changed);
    } else {
        GateHold gate(writeGate_, P::first);
        auto result = db_->write([&](Database& db) { return body(db, changed); });
        checkpointSaves();
        gate.unlock();
        notify(changed);
        return result;
    }
}

Database& UserDataStore::mirroring() {
    std::lock_guard lock(mirroringMutex_);
    if (!mirroring_) {
        if (file_ == ":memory:") {
            mirroring_ = db_;
        } else {
            mirroring_ = Database::open(file_, OpenMode::readWrite);
            // Merged rows come from journals that stay in the sync folder, and each batch
            // records what it has merged in the same transaction: a batch lost with the log
            // (a power cut, a deleted -wal) is merged again by the next pass. So the batches
            // are not synced one by one; the pass folds them into the main file once at its
            // end (`settleMirroredChanges`), which keeps an import's commits cheap.
            mirroring_->execute("PRAGMA synchronous = NORMAL");
            mirroring_->execute("PRAGMA wal_autocheckpoint = 0");
            // A log folded whole is cut back when the next batch starts it again, so that a
            // large import never keeps many times its size on the disk.
            mirroring_->execute("PRAGMA journal_size_limit = " + std::to_string(mirroredLogLimit));
        }
    }
    return *mirroring_;
}

std::uint64_t UserDataStore::logSize() const {
    if (file_ == ":memory:")
        return 0;
    struct stat status {};
    const std::string log = file_.string() + "-wal";
    return ::stat(log.c_str(), &status) == 0 ? static_cast<std::uint64_t>(status.st_size) : 0;
}

void UserDataStore::notify(const RecordTypes& changed) {
    if (!changed.empty())
        observers_.tell(changed);
}

UserDataStore::ObserverID UserDataStore::addChangeObserver(ChangeObserver observer) {
    return observers_.add(std::move(observer));
}

void UserDataStore::removeChangeObserver(ObserverID id) {
    observers_.remove(id);
}

void UserDataStore::applyMirroredChanges(const std::function<RecordTypes(Database&)>& body) {
    Database& connection = mirroring();
    RecordTypes changed;
    {
        // A change of the store's own waiting for the gate goes first.
        GateHold gate(writeGate_, WriteGate::Priority::yielding);
        connection.write([&](Database& db) { changed = body(db); });
    }
    notify(changed);
}

bool UserDataStore::settleMirroredChanges() {
    if (file_ == ":memory:")
        return true;
    Database& connection = mirroring();
    GateHold gate(writeGate_, WriteGate::Priority::yielding);
    // The mirrored commits were not synced one by one (`synchronous = NORMAL`); a copy that
    // completes syncs the log before it and the main file after it, so only a whole copy makes
    // them safe. A reader of an older snapshot is never waited for: it would hold every save
    // behind this copy for as long as it reads.
    return connection.read([](Database& db) { return checkpointWhole(db); });
}

// ---- Favourites ----

std::vector<FavouriteSign> UserDataStore::duplicates(const std::vector<FavouriteSign>& rows) {
    std::vector<FavouriteSign> sorted = rows;
    std::stable_sort(
        sorted.begin(), sorted.end(),
        [](const FavouriteSign& a, const FavouriteSign& b) { return a.dateAdded < b.dateAdded; });
    std::unordered_set<std::int64_t> seen;
    std::vector<FavouriteSign> out;
    for (const auto& row : sorted) {
        if (!seen.insert(row.signID).second)
            out.push_back(row);
    }
    return out;
}

std::vector<FavouriteSign> UserDataStore::displayable(const std::vector<FavouriteSign>& rows) {
    std::unordered_set<PersistentIdentifier> duplicated;
    for (const auto& d : duplicates(rows))
        duplicated.insert(d.id);
    std::vector<FavouriteSign> kept;
    for (const auto& row : rows) {
        if (!duplicated.contains(row.id))
            kept.push_back(row);
    }
    std::stable_sort(kept.begin(), kept.end(), [](const FavouriteSign& a, const FavouriteSign& b) {
        return a.dateAdded > b.dateAdded;
    });
    return kept;
}

std::int64_t UserDataStore::deduplicateFavourites() {
    return change([&](Database& db, RecordTypes& changed) -> std::int64_t {
        // Rows added at the same moment are ordered by their sync identity when the data is
        // mirrored: row ids follow the order a computer met the records, so two computers
        // ordering by them would each keep a different copy and delete the other's.
        const bool mirrored = db.fetchValue(
                                    "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = "
                                    "'SyncRecord'")
                                  .has_value();
        const std::string query =
            mirrored ? "SELECT f.\"id\", f.\"signID\", f.\"dateAdded\" FROM \"FavouriteSign\" f "
                       "LEFT JOIN \"SyncRecord\" r ON r.\"entity\" = 'FavouriteSign' AND "
                       "r.\"row\" = f.\"id\" ORDER BY f.\"dateAdded\", r.\"gid\" IS NULL, "
                       "r.\"gid\", f.\"id\""
                     : select(kFavouriteColumns, "FavouriteSign", "ORDER BY \"dateAdded\", \"id\"");
        std::vector<FavouriteSign> rows;
        for (const auto& r : db.fetchAll(query))
            rows.push_back(favouriteOf(r));
        std::int64_t deleted = 0;
        for (const auto& d : duplicates(rows)) {
            deleted += db.execute("DELETE FROM \"FavouriteSign\" WHERE \"id\" = ?",
                                  {Value(static_cast<long long>(d.id.row))});
        }
        if (deleted > 0)
            changed.insert(RecordType::favouriteSign);
        return deleted;
    });
}

std::vector<FavouriteSign> UserDataStore::favourites() {
    // Only a sign saved twice (two computers saving it while apart) needs the write, which
    // would wait for a merge under way; the read alone never does.
    if (db_->fetchValue("SELECT 1 FROM \"FavouriteSign\" GROUP BY \"signID\" HAVING count(*) > 1 "
                        "LIMIT 1"))
        deduplicateFavourites();
    std::vector<FavouriteSign> out;
    for (const auto& r : db_->fetchAll(
             select(kFavouriteColumns, "FavouriteSign", "ORDER BY \"dateAdded\" DESC, \"id\""))) {
        out.push_back(favouriteOf(r));
    }
    return out;
}

bool UserDataStore::isFavourite(std::int64_t signID) {
    return db_
        ->fetchValue("SELECT 1 FROM \"FavouriteSign\" WHERE \"signID\" = ? LIMIT 1",
                     {Value(static_cast<long long>(signID))})
        .has_value();
}

bool UserDataStore::toggleFavourite(std::int64_t signID) {
    const Instant at = now();
    return change([&](Database& db, RecordTypes& changed) {
        changed.insert(RecordType::favouriteSign);
        const int deleted = db.execute("DELETE FROM \"FavouriteSign\" WHERE \"signID\" = ?",
                                       {Value(static_cast<long long>(signID))});
        if (deleted > 0)
            return false;
        db.execute("INSERT INTO \"FavouriteSign\" (\"signID\", \"dateAdded\") VALUES (?, ?)",
                   {Value(static_cast<long long>(signID)), valueOf(at)});
        return true;
    });
}

std::int64_t UserDataStore::removeFavourite(std::int64_t signID) {
    return change([&](Database& db, RecordTypes& changed) -> std::int64_t {
        const int deleted = db.execute("DELETE FROM \"FavouriteSign\" WHERE \"signID\" = ?",
                                       {Value(static_cast<long long>(signID))});
        if (deleted > 0)
            changed.insert(RecordType::favouriteSign);
        return deleted;
    });
}

// ---- Lists ----

std::vector<SignList> UserDataStore::lists() {
    return db_->read([&](Database& db) {
        std::vector<SignList> out;
        for (const auto& r : db.fetchAll(
                 select(kListColumns, "SignList", "ORDER BY \"dateCreated\" DESC, \"id\""))) {
            out.push_back(listOf(r));
        }
        attachEntries(db, out);
        return out;
    });
}

std::optional<SignList> UserDataStore::list(const Uuid& uuid) {
    return db_->read([&](Database& db) -> std::optional<SignList> {
        // Two lists can share a UUID once copies meet; the earliest stored one answers.
        auto row = db.fetchOne(
            select(kListColumns, "SignList", "WHERE upper(\"uuid\") = ? ORDER BY \"id\" LIMIT 1"),
            {Value(uuid.string())});
        if (!row)
            return std::nullopt;
        std::vector<SignList> found{listOf(*row)};
        attachEntries(db, found);
        return found.front();
    });
}

SignList UserDataStore::createList(const std::string& name) {
    SignList list(name, now(), Uuid::random());
    return change([&](Database& db, RecordTypes& changed) {
        db.execute(
            "INSERT INTO \"SignList\" (\"uuid\", \"name\", \"dateCreated\") VALUES (?, ?, ?)",
            {Value(list.uuid.string()), Value(list.name), valueOf(list.dateCreated)});
        list.id = {RecordType::signList, db.lastInsertRowId()};
        changed.insert(RecordType::signList);
        return list;
    });
}

void UserDataStore::add(std::int64_t signID, const SignList& list) {
    change([&](Database& db, RecordTypes& changed) {
        if (!listExists(db, list.id.row)) {
            throw UserDataStoreError(UserDataStoreError::Case::listNotFound, {}, {});
        }
        const auto entries = entriesInOrder(db, list.id.row);
        for (const auto& e : entries) {
            if (e.signID == signID)
                return;
        }
        const std::int64_t order = entries.empty() ? 0 : entries.back().order + 1;
        db.execute(
            "INSERT INTO \"SignListEntry\" (\"signID\", \"order\", \"list\") VALUES (?, ?, ?)",
            {Value(static_cast<long long>(signID)), Value(static_cast<long long>(order)),
             Value(static_cast<long long>(list.id.row))});
        changed.insert(RecordType::signListEntry);
    });
}

void UserDataStore::remove(const SignListEntry& entry, const SignList& list) {
    change([&](Database& db, RecordTypes& changed) {
        auto owner = db.fetchValue("SELECT \"list\" FROM \"SignListEntry\" WHERE \"id\" = ?",
                                   {Value(static_cast<long long>(entry.id.row))});
        if (!owner || owner->integer() != list.id.row) {
            throw UserDataStoreError(UserDataStoreError::Case::entryNotFound, {}, {});
        }
        db.execute("DELETE FROM \"SignListEntry\" WHERE \"id\" = ?",
                   {Value(static_cast<long long>(entry.id.row))});
        writeOrders(db, entriesInOrder(db, list.id.row));
        changed.insert(RecordType::signListEntry);
    });
}

void UserDataStore::move(const SignList& list, const std::set<std::size_t>& positions,
                         std::size_t destination) {
    change([&](Database& db, RecordTypes& changed) {
        using C = UserDataStoreError::Case;
        if (!listExists(db, list.id.row))
            throw UserDataStoreError(C::listNotFound, {}, {});
        auto entries = entriesInOrder(db, list.id.row);
        const std::size_t n = entries.size();
        if (!positions.empty() && *positions.rbegin() >= n) {
            throw UserDataStoreError(C::invalidPositions, {},
                                     "position " + std::to_string(*positions.rbegin()) +
                                         " is outside a list of " + std::to_string(n));
        }
        if (destination > n) {
            throw UserDataStoreError(C::invalidPositions, {},
                                     "destination " + std::to_string(destination) +
                                         " is outside a list of " + std::to_string(n));
        }
        std::vector<SignListEntry> moved, rest;
        std::size_t before = 0;
        for (std::size_t i = 0; i < n; ++i) {
            if (positions.contains(i)) {
                moved.push_back(entries[i]);
                if (i < destination)
                    ++before;
            } else {
                rest.push_back(entries[i]);
            }
        }
        rest.insert(rest.begin() + static_cast<std::ptrdiff_t>(destination - before), moved.begin(),
                    moved.end());
        writeOrders(db, rest);
        changed.insert(RecordType::signListEntry);
    });
}

void UserDataStore::deleteList(const SignList& list) {
    change([&](Database& db, RecordTypes& changed) {
        const auto entries =
            integerOf(db.fetchValue("SELECT count(*) FROM \"SignListEntry\" WHERE \"list\" = ?",
                                    {Value(static_cast<long long>(list.id.row))})
                          .value_or(Value()));
        if (db.execute("DELETE FROM \"SignList\" WHERE \"id\" = ?",
                       {Value(static_cast<long long>(list.id.row))}) > 0) {
            changed.insert(RecordType::signList);
            if (entries > 0)
                changed.insert(RecordType::signListEntry);
        }
    });
}

// ---- History ----

void UserDataStore::recordView(std::int64_t signID) {
    const Instant at = now();
    change([&](Database& db, RecordTypes& changed) {
        changed.insert(RecordType::viewedSign);
        // The lowest row id is "the first row": the same row is refreshed on every computer.
        auto first = db.fetchValue(
            "SELECT \"id\" FROM \"ViewedSign\" WHERE \"signID\" = ? ORDER BY \"id\" LIMIT 1",
            {Value(static_cast<long long>(signID))});
        if (first) {
            db.execute("UPDATE \"ViewedSign\" SET \"dateViewed\" = ? WHERE \"id\" = ?",
                       {valueOf(at), *first});
            db.execute("DELETE FROM \"ViewedSign\" WHERE \"signID\" = ? AND \"id\" <> ?",
                       {Value(static_cast<long long>(signID)), *first});
        } else {
            db.execute("INSERT INTO \"ViewedSign\" (\"signID\", \"dateViewed\") VALUES (?, ?)",
                       {Value(static_cast<long long>(signID)), valueOf(at)});
        }
        db.execute(
            "DELETE FROM \"ViewedSign\" WHERE \"id\" IN (SELECT \"id\" FROM \"ViewedSign\" "
            "ORDER BY \"dateViewed\" DESC, \"id\" DESC LIMIT -1 OFFSET ?)",
            {Value(static_cast<long long>(historyLimit))});
    });
}

std::vector<ViewedSign> UserDataStore::recentlyViewed(std::int64_t limit) {
    std::vector<ViewedSign> out;
    for (const auto& r : db_->fetchAll(select(kViewedColumns, "ViewedSign",
                                              "ORDER BY \"dateViewed\" DESC, \"id\" DESC LIMIT ?"),
                                       {Value(static_cast<long long>(limit > 0 ? limit : -1))})) {
        out.push_back(viewedOf(r));
    }
    return out;
}

void UserDataStore::removeFromHistory(std::int64_t signID) {
    change([&](Database& db, RecordTypes& changed) {
        if (db.execute("DELETE FROM \"ViewedSign\" WHERE \"signID\" = ?",
                       {Value(static_cast<long long>(signID))}) > 0) {
            changed.insert(RecordType::viewedSign);
        }
    });
}

void UserDataStore::clearHistory() {
    change([&](Database& db, RecordTypes& changed) {
        if (db.execute("DELETE FROM \"ViewedSign\"") > 0)
            changed.insert(RecordType::viewedSign);
    });
}

// ---- Practice results ----

std::vector<PracticeResult> UserDataStore::practiceResults() {
    std::vector<PracticeResult> out;
    for (const auto& r : db_->fetchAll(
             select(kResultColumns, "PracticeResult", "ORDER BY \"date\" DESC, \"id\""))) {
        out.push_back(resultOf(r));
    }
    return out;
}

PracticeSummary UserDataStore::practiceSummary(const platform::Calendar& calendar, Instant at) {
    return PracticeSummary(practiceResults(), calendar, at);
}

std::optional<PracticeResult> UserDataStore::challengeResult(const std::string& day) {
    auto row = db_->fetchOne(select(kResultColumns, "PracticeResult",
                                    "WHERE \"challengeDay\" = ? ORDER BY \"id\" LIMIT 1"),
                             {Value(day)});
    if (!row)
        return std::nullopt;
    return resultOf(*row);
}

PracticeResult UserDataStore::insertPracticeResult(const PracticeResult& result) {
    return change([&](Database& db, RecordTypes& changed) {
        db.execute(
            "INSERT INTO \"PracticeResult\" (\"signID\", \"displayOrder\", \"machineStars\", "
            "\"selfStars\", \"scorer\", \"date\", \"challengeDay\") VALUES (?, ?, ?, ?, ?, ?, ?)",
            {Value(static_cast<long long>(result.signID)),
             Value(static_cast<long long>(result.displayOrder)),
             Value(static_cast<long long>(result.machineStars)),
             Value(static_cast<long long>(result.selfStars)), Value(result.scorer),
             valueOf(result.date), Value(result.challengeDay)});
        PracticeResult stored = result;
        stored.id = {RecordType::practiceResult, db.lastInsertRowId()};
        changed.insert(RecordType::practiceResult);
        return stored;
    });
}

void UserDataStore::deletePracticeResult(const PracticeResult& result) {
    change([&](Database& db, RecordTypes& changed) {
        if (db.execute("DELETE FROM \"PracticeResult\" WHERE \"id\" = ?",
                       {Value(static_cast<long long>(result.id.row))}) > 0) {
            changed.insert(RecordType::practiceResult);
        }
    });
}

std::int64_t UserDataStore::deleteChallengeResults(const std::string& day) {
    if (day.empty())
        return 0;  // practice rows carry no day; they are never challenge results
    return change([&](Database& db, RecordTypes& changed) {
        const auto deleted = static_cast<std::int64_t>(
            db.execute("DELETE FROM \"PracticeResult\" WHERE \"challengeDay\" = ?", {Value(day)}));
        if (deleted > 0)
            changed.insert(RecordType::practiceResult);
        return deleted;
    });
}

}  // namespace korvala::userdata
