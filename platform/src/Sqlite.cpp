/*
 * Wraps a SQLite connection, its prepared statements and its transactions. A query passes through
 * prepare, bind and step, and a failed SQLite call goes to fail, which turns its code into an
 * Error of a portable kind. The connection's mutex is held for a whole query, row callbacks
 * included, and for the life of a Transaction. It is taken again by the same thread in nested
 * calls, so it has to be recursive. Rows own copies of their values, while a Cursor reads the
 * statement's current row in place.
 */
#include "korvala/platform/Sqlite.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cerrno>

namespace korvala::platform::sql {

// The typed getters do not convert: integer() on a stored 2.0 gives nullopt, as does a null value.
std::optional<std::int64_t> Value::integer() const {
    if (auto* v = std::get_if<std::int64_t>(&data_))
        return *v;
    return std::nullopt;
}
std::optional<double> Value::real() const {
    if (auto* v = std::get_if<double>(&data_))
        return *v;
    return std::nullopt;
}
std::optional<std::string> Value::text() const {
    if (auto* v = std::get_if<std::string>(&data_))
        return *v;
    return std::nullopt;
}
std::optional<Blob> Value::blob() const {
    if (auto* v = std::get_if<Blob>(&data_))
        return *v;
    return std::nullopt;
}

namespace {
// Returned by reference for a column that is not there, so it has to outlive the rows.
const Value kNull{};
const std::vector<std::string> kNoNames{};

// Statements are finalised however the caller leaves.
struct StatementGuard {
    sqlite3_stmt* stmt;
    ~StatementGuard() { sqlite3_finalize(stmt); }
};

ErrorKind kindOf(int extendedCode, int systemErrno) noexcept {
    // The low byte of an extended code is its primary code: 266, a failed read, is 10 + 256 and
    // lands on SQLITE_IOERR. The timedOut kind does not come from here but from fail, since SQLite
    // reports a timeout as an interrupt.
    switch (extendedCode & 0xff) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return ErrorKind::busy;
        case SQLITE_INTERRUPT:
            return ErrorKind::interrupted;
        case SQLITE_NOTADB:
            return ErrorKind::notADatabase;
        case SQLITE_CORRUPT:
            return ErrorKind::corrupt;
        case SQLITE_READONLY:
            return ErrorKind::readOnly;
        case SQLITE_PERM:
        case SQLITE_AUTH:
            return ErrorKind::accessDenied;
        case SQLITE_CANTOPEN:
            return ErrorKind::cannotOpen;
        case SQLITE_FULL:
            return ErrorKind::diskFull;
        case SQLITE_IOERR:
            // A write that ran out of space can surface as an I/O error of another name (a
            // truncation, the shared-memory file); the system's own error names the full disk.
            return systemErrno == ENOSPC || systemErrno == EDQUOT ? ErrorKind::diskFull
                                                                  : ErrorKind::ioError;
        case SQLITE_CONSTRAINT:
            return ErrorKind::constraint;
        case SQLITE_ERROR:
        case SQLITE_SCHEMA:
            return ErrorKind::schemaError;
        case SQLITE_RANGE:
        case SQLITE_MISUSE:
        case SQLITE_TOOBIG:
            return ErrorKind::misuse;
        default:
            return ErrorKind::other;
    }
}

Error makeError(int extendedCode, int systemErrno, const std::string& message) {
    return Error(kindOf(extendedCode, systemErrno), extendedCode & 0xff, extendedCode, message);
}

// How long a statement waits for another connection's lock before it fails as busy.
constexpr int kBusyTimeoutMs = 5000;

// The SQLite code every checkpoint fails with for tests (0: none).
std::atomic<int> checkpointFault{0};
}  // namespace

// Makes one quoted full-text phrase, in which words such as OR or NEAR and signs such as * lose
// their meaning as operators. Inner quotes are doubled: say "hi" becomes "say ""hi""".
std::string fullTextPhrase(std::string_view text, bool prefix) {
    std::string phrase = "\"";
    phrase.reserve(text.size() + 4);
    for (char c : text) {
        if (c == '"') {
            phrase += "\"\"";
        } else if (c == '\0') {
            // A zero byte would end the query text early, so it becomes a separator.
            phrase += ' ';
        } else {
            phrase += c;
        }
    }
    phrase += '"';
    // The star has to stand outside the quotes to ask for a prefix match: "kor"* finds korvala.
    if (prefix)
        phrase += '*';
    return phrase;
}

// The texts are literals, so the returned view stays valid. A kind without a text of its own gets
// the general one at the end.
std::string_view describe(ErrorKind kind) noexcept {
    switch (kind) {
        case ErrorKind::busy:
            return "the database is busy";
        case ErrorKind::timedOut:
            return "the query took too long";
        case ErrorKind::interrupted:
            return "the query was interrupted";
        case ErrorKind::notADatabase:
            return "the file is not a database";
        case ErrorKind::corrupt:
            return "the database is damaged";
        case ErrorKind::readOnly:
            return "the database is read-only";
        case ErrorKind::accessDenied:
            return "access to the database was denied";
        case ErrorKind::cannotOpen:
            return "the database cannot be opened";
        case ErrorKind::diskFull:
            return "the disk is full";
        case ErrorKind::ioError:
            return "the database could not be read or written";
        case ErrorKind::constraint:
            return "a constraint refused the change";
        case ErrorKind::schemaError:
            return "the query does not fit the database";
        case ErrorKind::misuse:
            return "the query was given arguments it does not take";
        case ErrorKind::other:
            break;
    }
    return "the database failed";
}

// A missing column reads as null, just like a stored NULL; hasColumn tells them apart. If two
// columns share a name, the first wins. The reference may point into this row, so the row must
// outlive it.
const Value& Row::operator[](std::string_view column) const {
    if (!names_)
        return kNull;
    for (std::size_t i = 0; i < names_->size() && i < values_.size(); ++i) {
        if ((*names_)[i] == column)
            return values_[i];
    }
    return kNull;
}

bool Row::hasColumn(std::string_view column) const {
    return names_ && std::find(names_->begin(), names_->end(), column) != names_->end();
}

const std::vector<std::string>& Row::columnNames() const {
    return names_ ? *names_ : kNoNames;
}

std::shared_ptr<Database> Database::open(const std::filesystem::path& path, OpenMode mode) {
    // A reader's calls are all serialised by this layer's own mutex, so SQLite's mutex around
    // every call of its own (each step and each column read) is left out.
    int flags = mode == OpenMode::readOnly ? SQLITE_OPEN_NOMUTEX : SQLITE_OPEN_FULLMUTEX;
    switch (mode) {
        case OpenMode::readOnly:
            flags |= SQLITE_OPEN_READONLY;
            break;
        case OpenMode::readWrite:
            flags |= SQLITE_OPEN_READWRITE;
            break;
        case OpenMode::readWriteCreate:
            flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
            break;
    }
    sqlite3* db = nullptr;
    const std::string name = path.string();
    int rc = sqlite3_open_v2(name.c_str(), &db, flags, nullptr);
    // SQLite usually hands back a handle even when opening fails, and it holds the details of the
    // error. They are copied out before the handle is closed. Without a handle, only the return
    // code is left to describe.
    if (rc != SQLITE_OK) {
        std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        int extended = db ? sqlite3_extended_errcode(db) : rc;
        int systemErrno = db ? sqlite3_system_errno(db) : 0;
        sqlite3_close_v2(db);
        throw makeError(extended, systemErrno, "cannot open " + name + ": " + message);
    }
    // From here on calls return extended codes, which is why codes are masked with 0xff before
    // they are compared by primary code.
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    std::shared_ptr<Database> result(new Database(path, mode, db));
    // SQLite keeps this setting per connection, so it is made at each open.
    result->execute("PRAGMA foreign_keys = ON");
    if (mode == OpenMode::readOnly) {
        // A file only read (the dictionary) is mapped rather than copied page by page out of
        // the kernel's cache, and its pages read once stay in the connection's cache. A mapped
        // file cut short or rewritten in place faults the reader (SIGBUS) where a read would
        // give an error: the installer only ever replaces the dictionary by a rename, which
        // leaves the mapped file as it was.
        result->execute("PRAGMA mmap_size = 268435456");
        // A negative size counts KiB instead of pages: 16 MiB.
        result->execute("PRAGMA cache_size = -16384");
    }
    return result;
}

Database::Database(std::filesystem::path path, OpenMode mode, sqlite3* db)
    : path_(std::move(path)), mode_(mode), db_(db) {}

Database::~Database() {
    // The cached transaction statements go first, because a connection with unfinalised statements
    // stays half open after sqlite3_close_v2. Entries not yet used are null, which finalize
    // ignores.
    for (auto* stmt : control_)
        sqlite3_finalize(stmt);
    sqlite3_close_v2(db_);
}

// With a timeout of 0 SQLite does not wait, so a lock held by another connection is reported at
// once as busy.
void Database::failWhenBusy(bool fail) {
    std::lock_guard lock(mutex_);
    sqlite3_busy_timeout(db_, fail ? 0 : kBusyTimeoutMs);
}

// Copies the write-ahead log into the database file. Passive mode copies what it can without
// waiting; truncate mode waits up to the given time and then cuts the log to nothing. Being
// blocked is an ordinary result with emptied false, while other failures throw.
Database::CheckpointResult Database::checkpoint(CheckpointMode mode,
                                                std::chrono::milliseconds wait) {
    std::lock_guard lock(mutex_);
    if (const int fault = checkpointFault.load())
        throw makeError(fault, 0,
                        "cannot fold the write-ahead log into the store: a fault of the test");
    CheckpointResult result;
    const bool truncate = mode == CheckpointMode::truncate;
    // Only the readers and writers of this moment are waited for, and only as long as asked.
    if (truncate)
        sqlite3_busy_timeout(db_, static_cast<int>(wait.count()));
    const int rc = sqlite3_wal_checkpoint_v2(
        db_, nullptr, truncate ? SQLITE_CHECKPOINT_TRUNCATE : SQLITE_CHECKPOINT_PASSIVE,
        &result.logFrames, &result.copied);
    if (truncate)
        sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED)
        return result;
    if (rc != SQLITE_OK)
        fail(rc, "cannot fold the write-ahead log into the store");
    // A passive checkpoint that succeeds may still leave frames in the log, so only truncate mode
    // reports it as emptied.
    result.emptied = truncate;
    return result;
}

// nullopt ends the fault. A kind other than diskFull comes out of checkpoint as ioError, since it
// maps to SQLITE_IOERR with no system error. The fault is one value for the whole process, not for
// one connection.
void Database::failCheckpointsForTesting(std::optional<ErrorKind> kind) noexcept {
    int code = 0;
    if (kind == ErrorKind::diskFull)
        code = SQLITE_FULL;
    else if (kind)
        code = SQLITE_IOERR;
    checkpointFault = code;
}

void Database::run(Control control) {
    // Indexed by the value of Control, so the order here must match the enum's. Each text is
    // prepared on first use and kept until the connection closes.
    static constexpr const char* texts[] = {"BEGIN", "BEGIN IMMEDIATE", "COMMIT", "ROLLBACK"};
    const auto index = static_cast<std::size_t>(control);
    auto*& stmt = control_[index];
    if (!stmt)
        stmt = prepare(texts[index], {});
    const int rc = step(stmt);
    // Reset before the failure check, so the cached statement can run again even after an error.
    sqlite3_reset(stmt);
    if (rc != SQLITE_DONE)
        fail(rc, "statement failed");
}

// Throws on each path. It reads the connection's last error, so no other call on the connection
// may replace that error first.
void Database::fail(int code, std::string_view context) const {
    std::string message(context);
    message += ": ";
    message += sqlite3_errmsg(db_);
    int extended = sqlite3_extended_errcode(db_);
    // The connection's extended code is used only if it belongs to the same primary code;
    // otherwise the code the caller saw is kept.
    if ((extended & 0xff) != (code & 0xff))
        extended = code;
    // An interrupt is reported as a timeout only if onProgress raised it.
    if ((code & 0xff) == SQLITE_INTERRUPT && timedOut_) {
        throw Error(ErrorKind::timedOut, SQLITE_INTERRUPT, extended,
                    message + " (ran longer than " + std::to_string(timeLimit_.count()) + " ms)");
    }
    throw makeError(extended, sqlite3_system_errno(db_), message);
}

// SQLite calls this from inside a running statement; a non-zero return makes that statement end
// with SQLITE_INTERRUPT.
int Database::onProgress(void* self) {
    auto* db = static_cast<Database*>(self);
    if (std::chrono::steady_clock::now() < db->deadline_)
        return 0;
    db->timedOut_ = true;
    return 1;
}

// Applies to statements started afterwards. Zero or less removes the limit.
void Database::setTimeLimit(std::chrono::milliseconds limit) {
    std::lock_guard lock(mutex_);
    timeLimit_ = limit;
    if (limit.count() > 0) {
        // Checked every few thousand virtual-machine steps: cheap, and fine enough to stop a
        // runaway query well within a second of its limit.
        sqlite3_progress_handler(db_, 4000, &Database::onProgress, this);
    } else {
        sqlite3_progress_handler(db_, 0, nullptr, nullptr);
    }
}

int Database::step(sqlite3_stmt* stmt) {
    // A statement is not busy before its first step, so the deadline is set once per run and
    // covers it as a whole, including time spent in row callbacks. Setting it at every step would
    // let a long result run on without end.
    if (timeLimit_.count() > 0 && !sqlite3_stmt_busy(stmt)) {
        deadline_ = std::chrono::steady_clock::now() + timeLimit_;
        timedOut_ = false;
    }
    return sqlite3_step(stmt);
}

bool Database::isReadOnly() {
    std::lock_guard lock(mutex_);
    // Asks SQLite rather than mode_, because a file opened for writing becomes read-only when its
    // permissions do not allow more.
    return sqlite3_db_readonly(db_, "main") == 1;
}

// Compiles the first statement of the text and binds its arguments; text after that statement is
// ignored, and executeScript is there for several. The caller owns the result. The caller also
// holds the mutex.
sqlite3_stmt* Database::prepare(std::string_view sql, const Arguments& args) {
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
    if (rc != SQLITE_OK)
        fail(rc, "cannot prepare statement");
    ++statementCount_;
    // bind may throw, and the guard then finalises the statement. Clearing it afterwards hands the
    // statement to the caller.
    StatementGuard guard{stmt};
    bind(stmt, args);
    guard.stmt = nullptr;
    return stmt;
}

void Database::bind(sqlite3_stmt* stmt, const Arguments& args) {
    auto bindOne = [&](int index, const Value& value) {
        int r = SQLITE_OK;
        switch (value.storageClass()) {
            case StorageClass::null:
                r = sqlite3_bind_null(stmt, index);
                break;
            case StorageClass::integer:
                r = sqlite3_bind_int64(stmt, index, *value.integer());
                break;
            case StorageClass::real:
                r = sqlite3_bind_double(stmt, index, *value.real());
                break;
            case StorageClass::text: {
                auto t = *value.text();
                // SQLITE_TRANSIENT makes SQLite copy the bytes, which it must, since t is gone at
                // the end of this case.
                r = sqlite3_bind_text(stmt, index, t.data(), static_cast<int>(t.size()),
                                      SQLITE_TRANSIENT);
                break;
            }
            case StorageClass::blob: {
                auto b = *value.blob();
                r = sqlite3_bind_blob(stmt, index, b.data(), static_cast<int>(b.size()),
                                      SQLITE_TRANSIENT);
                break;
            }
        }
        if (r != SQLITE_OK)
            fail(r, "cannot bind argument");
    };
    // Parameters without an argument stay NULL; giving fewer arguments than parameters is not an
    // error.
    if (args.empty())
        return;
    const auto& positional = args.positional();
    if (static_cast<int>(positional.size()) > sqlite3_bind_parameter_count(stmt)) {
        throw Error(ErrorKind::misuse, SQLITE_RANGE, SQLITE_RANGE,
                    "too many arguments for statement");
    }
    // SQLite numbers parameters from 1, so positional[0] goes to index 1.
    for (std::size_t i = 0; i < positional.size(); ++i)
        bindOne(static_cast<int>(i + 1), positional[i]);
    for (const auto& [name, value] : args.namedValues()) {
        int index = 0;
        // A name may carry its sign or leave it out: id is tried as :id, then @id, then $id, and
        // the first that the statement knows is used.
        if (!name.empty() && (name[0] == ':' || name[0] == '@' || name[0] == '$')) {
            index = sqlite3_bind_parameter_index(stmt, name.c_str());
        } else {
            for (const char* prefix : {":", "@", "$"}) {
                index = sqlite3_bind_parameter_index(stmt, (prefix + name).c_str());
                if (index != 0)
                    break;
            }
        }
        // SQLite gives index 0 for an unknown name. Failing here keeps a misspelt name from
        // silently leaving its parameter NULL.
        if (index == 0) {
            throw Error(ErrorKind::misuse, SQLITE_RANGE, SQLITE_RANGE,
                        "no parameter named " + name);
        }
        bindOne(index, value);
    }
}

namespace {
Value columnValue(sqlite3_stmt* stmt, int i) {
    // The type is read before the value, because reading a column in another form may convert it
    // and make its type undefined.
    switch (sqlite3_column_type(stmt, i)) {
        case SQLITE_INTEGER:
            return Value(static_cast<long long>(sqlite3_column_int64(stmt, i)));
        case SQLITE_FLOAT:
            return Value(sqlite3_column_double(stmt, i));
        case SQLITE_TEXT: {
            // The text is fetched before its length: fetching may convert it to UTF-8, and the
            // byte count has to be that of the converted form.
            auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
            return Value(std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt, i))));
        }
        case SQLITE_BLOB: {
            // An empty blob comes back as a null pointer with length 0, which gives an empty
            // range.
            auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt, i));
            int n = sqlite3_column_bytes(stmt, i);
            return Value(Blob(p, p + n));
        }
        default:
            return Value();
    }
}
}  // namespace

// Hands over rows until onRow returns false or the result ends; the guard finalises the statement
// either way, also when onRow throws. Other threads wait for the connection meanwhile, so a slow
// callback holds them up.
void Database::forEachRow(std::string_view sql, const Arguments& args,
                          const std::function<bool(const Row&)>& onRow) {
    std::lock_guard lock(mutex_);
    StatementGuard guard{prepare(sql, args)};
    sqlite3_stmt* stmt = guard.stmt;
    const int columns = sqlite3_column_count(stmt);
    // One list of names is shared by the rows of this query instead of being copied into each.
    auto names = std::make_shared<std::vector<std::string>>();
    for (int i = 0; i < columns; ++i) {
        const char* n = sqlite3_column_name(stmt, i);
        names->emplace_back(n ? n : "");
    }
    for (;;) {
        int rc = step(stmt);
        if (rc == SQLITE_DONE)
            return;
        if (rc != SQLITE_ROW)
            fail(rc, "statement failed");
        std::vector<Value> values;
        values.reserve(static_cast<std::size_t>(columns));
        for (int i = 0; i < columns; ++i)
            values.push_back(columnValue(stmt, i));
        if (!onRow(Row(names, std::move(values))))
            return;
    }
}

// Runs the statement to its end and drops its rows. The count returned is that of the latest
// insert, update or delete on the connection, so after another kind of statement it still shows
// the earlier number.
int Database::execute(std::string_view sql, const Arguments& args) {
    std::lock_guard lock(mutex_);
    StatementGuard guard{prepare(sql, args)};
    int rc;
    while ((rc = step(guard.stmt)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE)
        fail(rc, "statement failed");
    return sqlite3_changes(db_);
}

// Runs the statements one after another without a transaction of its own: if the third fails, the
// first two stay in effect unless the caller or the script opened one.
void Database::executeScript(std::string_view sql) {
    std::lock_guard lock(mutex_);
    // Copied because SQLite is told to read up to a closing zero, which a string_view need not
    // have.
    std::string text(sql);
    const char* rest = text.c_str();
    while (rest && *rest) {
        sqlite3_stmt* stmt = nullptr;
        const char* tail = nullptr;
        int rc = sqlite3_prepare_v2(db_, rest, -1, &stmt, &tail);
        if (rc != SQLITE_OK)
            fail(rc, "cannot prepare statement");
        // Moved on before the check for an empty statement, or a comment would be compiled again
        // forever.
        rest = tail;
        if (!stmt)
            continue;  // white space or a comment
        ++statementCount_;
        StatementGuard guard{stmt};
        while ((rc = step(stmt)) == SQLITE_ROW) {
        }
        if (rc != SQLITE_DONE)
            fail(rc, "statement failed");
    }
}

std::vector<Row> Database::fetchAll(std::string_view sql, const Arguments& args) {
    std::vector<Row> rows;
    forEachRow(sql, args, [&](const Row& row) {
        rows.push_back(row);
        return true;
    });
    return rows;
}

// Returning false after the first row ends the query there, so the remaining rows are not
// computed.
std::optional<Row> Database::fetchOne(std::string_view sql, const Arguments& args) {
    std::optional<Row> result;
    forEachRow(sql, args, [&](const Row& row) {
        result = row;
        return false;
    });
    return result;
}

// nullopt means no row; a row whose first column is NULL gives a Value that holds null.
std::optional<Value> Database::fetchValue(std::string_view sql, const Arguments& args) {
    auto row = fetchOne(sql, args);
    if (!row || row->size() == 0)
        return std::nullopt;
    return (*row)[0];
}

Statement Database::prepareStatement(std::string_view sql) {
    std::lock_guard lock(mutex_);
    return Statement(*this, prepare(sql, {}));
}

int Cursor::columnCount() const noexcept {
    return sqlite3_column_count(stmt_);
}
StorageClass Cursor::storageClass(int column) const noexcept {
    switch (sqlite3_column_type(stmt_, column)) {
        case SQLITE_INTEGER:
            return StorageClass::integer;
        case SQLITE_FLOAT:
            return StorageClass::real;
        case SQLITE_TEXT:
            return StorageClass::text;
        case SQLITE_BLOB:
            return StorageClass::blob;
        default:
            return StorageClass::null;
    }
}
bool Cursor::isNull(int column) const noexcept {
    return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}
// SQLite converts here, unlike Value::integer: NULL reads as 0 and the text 12 as 12. Use isNull
// or storageClass first where that matters.
std::int64_t Cursor::integer(int column) const noexcept {
    return sqlite3_column_int64(stmt_, column);
}
double Cursor::real(int column) const noexcept {
    return sqlite3_column_double(stmt_, column);
}
// The view points into SQLite's memory and ends with the next step or a conversion of the same
// column; copy it to keep it. NULL and empty text both give an empty view.
std::string_view Cursor::text(int column) const noexcept {
    auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    if (!p)
        return {};
    return {p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column))};
}
Value Cursor::value(int column) const {
    return columnValue(stmt_, column);
}

// The source is left without a statement, so its destructor finalises nothing.
Statement::Statement(Statement&& other) noexcept : db_(other.db_), stmt_(other.stmt_) {
    other.stmt_ = nullptr;
}

// A statement is finalized under its connection's lock: a reader's connection leaves SQLite's own
// mutex out (`SQLITE_OPEN_NOMUTEX`), so a finalize beside another thread's call on it would race.
void Statement::finalize() noexcept {
    if (stmt_ == nullptr)
        return;
    std::lock_guard lock(db_->mutex_);
    sqlite3_finalize(std::exchange(stmt_, nullptr));
}

Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        // The old statement goes first, while db_ still names the connection whose lock it needs.
        finalize();
        db_ = other.db_;
        stmt_ = other.stmt_;
        other.stmt_ = nullptr;
    }
    return *this;
}

Statement::~Statement() {
    finalize();
}

// onRow must not run this same Statement again: the inner run's reset would end the outer one.
void Statement::forEach(const Arguments& args, const std::function<bool(const Cursor&)>& onRow) {
    std::lock_guard lock(db_->mutex_);
    // Left ready for the next run however this one ends.
    struct Reset {
        sqlite3_stmt* stmt;
        // Clearing the bindings as well keeps one run's arguments from showing up in the next,
        // which may bind fewer. Declared before bind, so a failed bind is cleaned up too.
        ~Reset() {
            sqlite3_reset(stmt);
            sqlite3_clear_bindings(stmt);
        }
    } reset{stmt_};
    db_->bind(stmt_, args);
    // One cursor serves the whole run: it reads whichever row the statement stands on.
    const Cursor cursor(stmt_);
    for (;;) {
        int rc = db_->step(stmt_);
        if (rc == SQLITE_DONE)
            return;
        if (rc != SQLITE_ROW)
            db_->fail(rc, "statement failed");
        if (!onRow(cursor))
            return;
    }
}

std::vector<Row> Statement::fetchAll(const Arguments& args) {
    std::vector<Row> rows;
    std::shared_ptr<std::vector<std::string>> names;
    forEach(args, [&](const Cursor& cursor) {
        const int columns = cursor.columnCount();
        // Read on the first row and then shared, so a result without rows costs no names.
        if (!names) {
            names = std::make_shared<std::vector<std::string>>();
            for (int i = 0; i < columns; ++i) {
                const char* n = sqlite3_column_name(stmt_, i);
                names->emplace_back(n ? n : "");
            }
        }
        std::vector<Value> values;
        values.reserve(static_cast<std::size_t>(columns));
        for (int i = 0; i < columns; ++i)
            values.push_back(cursor.value(i));
        rows.emplace_back(names, std::move(values));
        return true;
    });
    return rows;
}

int Statement::execute(const Arguments& args) {
    // Held across both calls, so that another thread's write cannot change the count before it is
    // read.
    std::lock_guard lock(db_->mutex_);
    forEach(args, [](const Cursor&) { return true; });
    return sqlite3_changes(db_->db_);
}

// Also true for a view. Only the main database is searched, and the name must match in upper and
// lower case.
bool Database::tableExists(std::string_view name) {
    auto v = fetchValue(
        "SELECT 1 FROM sqlite_master WHERE type IN ('table', 'view') AND name = ? LIMIT 1",
        {Value(name)});
    return v.has_value();
}

// Belongs to the connection, not to the calling thread. To be sure of getting one's own row, keep
// a Transaction open across the insert and this call, since it holds the mutex.
std::int64_t Database::lastInsertRowId() {
    std::lock_guard lock(mutex_);
    return sqlite3_last_insert_rowid(db_);
}

int Database::variableLimit() {
    std::lock_guard lock(mutex_);
    // A limit of -1 reads the current value without changing it.
    return sqlite3_limit(db_, SQLITE_LIMIT_VARIABLE_NUMBER, -1);
}

// Holds the connection's mutex until destroyed, so it must end on the thread that began it. The
// outermost one begins a transaction, those inside it become savepoints: at depth 1 the name is
// korvala_sp1.
Database::Transaction::Transaction(Database& db) : db_(db) {
    db_.mutex_.lock();
    if (db_.transactionDepth_ == 0) {
        try {
            // BEGIN IMMEDIATE takes the write lock now, so a rival writer shows up as busy here
            // and not halfway through the work. A read-only connection cannot take that lock.
            db_.run(db_.mode_ == OpenMode::readOnly ? Control::begin : Control::beginImmediate);
        } catch (...) {
            // A constructor that throws gets no destructor call, so the mutex is released by hand.
            db_.mutex_.unlock();
            throw;
        }
    } else {
        savepoint_ = "korvala_sp" + std::to_string(db_.transactionDepth_);
        try {
            db_.execute("SAVEPOINT " + savepoint_);
        } catch (...) {
            db_.mutex_.unlock();
            throw;
        }
    }
    ++db_.transactionDepth_;
}

// For a savepoint this only merges the changes into the enclosing transaction, whose rollback
// still undoes them.
void Database::Transaction::commit() {
    if (done_)
        return;
    if (savepoint_.empty()) {
        db_.run(Control::commit);
    } else {
        db_.execute("RELEASE " + savepoint_);
    }
    // Set only after success: if the commit throws, the destructor still rolls back.
    done_ = true;
}

Database::Transaction::~Transaction() {
    if (!done_) {
        try {
            if (savepoint_.empty()) {
                db_.run(Control::rollback);
            } else {
                db_.execute("ROLLBACK TO " + savepoint_);
                // ROLLBACK TO undoes the changes but leaves the savepoint open; RELEASE removes
                // it.
                db_.execute("RELEASE " + savepoint_);
            }
        } catch (...) {
            // Rolling back is clean-up: the error that brought us here is the one to report.
        }
    }
    // Lowered while the mutex is still held, so that the next thread sees the right depth.
    --db_.transactionDepth_;
    db_.mutex_.unlock();
}

}  // namespace korvala::platform::sql
