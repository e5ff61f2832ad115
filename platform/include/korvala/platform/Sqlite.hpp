#pragma once
// A small typed layer over the SQLite C API.
//
// A `Database` is one connection to one file. Every call on it is serialised by the
// connection's own mutex, so one object can be shared between threads; `read` and `write`
// hold that mutex for a whole closure (a write closure runs inside one transaction that
// commits when the closure returns and rolls back when it throws).
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace korvala::platform::sql {

/// The storage class SQLite reports for a value.
enum class StorageClass { null, integer, real, text, blob };

using Blob = std::vector<std::uint8_t>;

/// One value as SQLite stores it, with its storage class kept.
class Value {
  public:
    Value() = default;
    Value(std::nullptr_t) {}
    Value(int v) : data_(static_cast<std::int64_t>(v)) {}
    Value(long v) : data_(static_cast<std::int64_t>(v)) {}
    Value(long long v) : data_(static_cast<std::int64_t>(v)) {}
    Value(unsigned v) : data_(static_cast<std::int64_t>(v)) {}
    Value(bool v) : data_(static_cast<std::int64_t>(v ? 1 : 0)) {}
    Value(double v) : data_(v) {}
    Value(std::string v) : data_(std::move(v)) {}
    Value(std::string_view v) : data_(std::string(v)) {}
    Value(const char* v) : data_(std::string(v)) {}
    Value(Blob v) : data_(std::move(v)) {}
    template <typename T>
    Value(std::optional<T> v) {
        if (v)
            *this = Value(*v);
    }

    StorageClass storageClass() const noexcept { return static_cast<StorageClass>(data_.index()); }
    bool isNull() const noexcept { return data_.index() == 0; }

    /// The value as its own storage class, or nothing when it is of another class.
    std::optional<std::int64_t> integer() const;
    std::optional<double> real() const;
    std::optional<std::string> text() const;
    std::optional<Blob> blob() const;

    friend bool operator==(const Value&, const Value&) = default;

  private:
    std::variant<std::monostate, std::int64_t, double, std::string, Blob> data_;
};

/// One result row: the values by position, and by column name.
class Row {
  public:
    Row() = default;
    Row(std::shared_ptr<const std::vector<std::string>> names, std::vector<Value> values)
        : names_(std::move(names)), values_(std::move(values)) {}

    std::size_t size() const noexcept { return values_.size(); }
    const Value& operator[](std::size_t index) const { return values_.at(index); }
    /// The value of the named column; a NULL value when the row has no such column.
    const Value& operator[](std::string_view column) const;
    bool hasColumn(std::string_view column) const;
    const std::vector<std::string>& columnNames() const;
    const std::vector<Value>& values() const noexcept { return values_; }

  private:
    std::shared_ptr<const std::vector<std::string>> names_;
    std::vector<Value> values_;
};

/// Arguments of a statement: positional (`?`) or named (`:name`, `@name`, `$name`).
class Arguments {
  public:
    Arguments() = default;
    Arguments(std::initializer_list<Value> positional) : positional_(positional) {}
    Arguments(std::vector<Value> positional) : positional_(std::move(positional)) {}
    static Arguments named(std::vector<std::pair<std::string, Value>> named) {
        Arguments a;
        a.named_ = std::move(named);
        return a;
    }
    const std::vector<Value>& positional() const noexcept { return positional_; }
    const std::vector<std::pair<std::string, Value>>& namedValues() const noexcept {
        return named_;
    }
    bool empty() const noexcept { return positional_.empty() && named_.empty(); }

  private:
    std::vector<Value> positional_;
    std::vector<std::pair<std::string, Value>> named_;
};

/// What kind of failure SQLite reported, so callers can act on it without SQLite's codes.
enum class ErrorKind {
    busy,          ///< another connection holds the file (or a table) locked
    timedOut,      ///< the statement ran past the connection's time limit
    interrupted,   ///< the statement was interrupted for another reason
    notADatabase,  ///< the file is not an SQLite database
    corrupt,       ///< the file is an SQLite database with damaged pages
    readOnly,      ///< the file or the connection cannot be written
    accessDenied,  ///< the operating system refused access to the file
    cannotOpen,    ///< the file (or its folder or journal) cannot be opened
    diskFull,      ///< the disk (or the database's size limit) is full
    ioError,       ///< reading or writing the file failed
    constraint,    ///< a constraint (unique, foreign key, not null, check) refused a change
    schemaError,   ///< the statement names something that does not exist, or is malformed
    misuse,        ///< a statement was given arguments it does not take
    other,         ///< anything else
};

/// A failure reported by SQLite: its kind, SQLite's own (extended) result code and message.
class Error : public std::runtime_error {
  public:
    Error(ErrorKind kind, int code, int extendedCode, const std::string& message)
        : std::runtime_error(message), kind_(kind), code_(code), extendedCode_(extendedCode) {}
    ErrorKind kind() const noexcept { return kind_; }
    int code() const noexcept { return code_; }
    int extendedCode() const noexcept { return extendedCode_; }

  private:
    ErrorKind kind_;
    int code_;
    int extendedCode_;
};

/// The older name of `Error`.
using SqliteError = Error;

/// FTS5's quoted-string form of a text: the whole text one phrase (every double quote doubled),
/// its last word a prefix when `prefix` is set. Operators and column filters in the text are
/// read as words, so outside text cannot change what a MATCH does. A NUL, which would end FTS5's
/// reading of the query early, becomes a blank (a separator to the tokenizer anyway).
std::string fullTextPhrase(std::string_view text, bool prefix);

/// The first `size` bytes of `file` (fewer when it is shorter), read read-only through SQLite's
/// own file layer, as SQLite itself would read them; nothing when SQLite's layer cannot open it
/// (SQLite's own open then says why). A read that fails is thrown as an `Error` (`ioError`): it
/// says nothing of what the file holds.
std::optional<std::string> readFileStart(const std::filesystem::path& file, std::size_t size);

/// A readable name of an error kind (for logs and messages).
std::string_view describe(ErrorKind kind) noexcept;

class Database;

/// The values of the current row of a running statement, read in place (nothing is copied
/// until asked for). Valid only inside the callback that receives it.
class Cursor {
  public:
    int columnCount() const noexcept;
    /// The storage class of a column's value in the current row.
    StorageClass storageClass(int column) const noexcept;
    bool isNull(int column) const noexcept;
    std::int64_t integer(int column) const noexcept;
    double real(int column) const noexcept;
    /// The text of a column; empty for NULL. Valid until the callback returns.
    std::string_view text(int column) const noexcept;
    Value value(int column) const;

  private:
    friend class Statement;
    explicit Cursor(sqlite3_stmt* stmt) : stmt_(stmt) {}
    sqlite3_stmt* stmt_;
};

/// A statement prepared once and run many times with new arguments. It belongs to the
/// `Database` that prepared it and must not outlive it; every run holds that connection.
class Statement {
  public:
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    /// Binds `args` and calls `onRow` for each row in turn; stop early by returning false.
    void forEach(const Arguments& args, const std::function<bool(const Cursor&)>& onRow);
    std::vector<Row> fetchAll(const Arguments& args = {});
    /// Runs the statement to its end and returns how many rows it changed.
    int execute(const Arguments& args = {});

  private:
    friend class Database;
    Statement(Database& db, sqlite3_stmt* stmt) : db_(&db), stmt_(stmt) {}
    void finalize() noexcept;
    Database* db_;
    sqlite3_stmt* stmt_;
};

enum class OpenMode {
    readOnly,         ///< the file must exist; nothing can be written
    readWrite,        ///< the file must exist
    readWriteCreate,  ///< the file is created when missing
};

class Database {
  public:
    /// Opens a connection on a file path (or ":memory:"). Throws `SqliteError` when SQLite
    /// cannot open it. Foreign keys are on for every connection.
    static std::shared_ptr<Database> open(const std::filesystem::path& path, OpenMode mode);

    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    const std::filesystem::path& path() const noexcept { return path_; }
    OpenMode mode() const noexcept { return mode_; }

    /// Runs one statement and returns how many rows it changed.
    int execute(std::string_view sql, const Arguments& args = {});
    /// Runs several statements separated by ";" (no arguments).
    void executeScript(std::string_view sql);

    std::vector<Row> fetchAll(std::string_view sql, const Arguments& args = {});
    std::optional<Row> fetchOne(std::string_view sql, const Arguments& args = {});
    /// The first column of the first row, or nothing when there is no row.
    std::optional<Value> fetchValue(std::string_view sql, const Arguments& args = {});
    /// Calls `onRow` for each row in turn; stop early by returning false.
    void forEachRow(std::string_view sql, const Arguments& args,
                    const std::function<bool(const Row&)>& onRow);

    /// Prepares `sql` once for many runs.
    Statement prepareStatement(std::string_view sql);

    /// Bounds every statement this connection runs from now on: one that runs longer than
    /// `limit` is stopped and fails with `ErrorKind::timedOut`. Zero removes the bound.
    void setTimeLimit(std::chrono::milliseconds limit);

    /// With `fail` true, this connection's statements fail as busy at once where another
    /// connection holds the lock they need, rather than wait for it; false waits again.
    void failWhenBusy(bool fail);

    /// Whether the connection cannot write its main database (opened read-only, or the file
    /// or its folder is read-only).
    bool isReadOnly();

    /// Whether a table (or virtual table, or view) of that name exists in the main schema.
    bool tableExists(std::string_view name);
    std::int64_t lastInsertRowId();
    /// The largest number of `?` arguments one statement of this connection may bind.
    int variableLimit();

    /// Runs `body` with the connection held for the whole closure.
    template <typename F>
    auto read(F&& body) -> decltype(body(std::declval<Database&>())) {
        std::lock_guard lock(mutex_);
        return body(*this);
    }

    /// Runs `body` inside one transaction: committed when it returns, rolled back when it throws.
    template <typename F>
    auto write(F&& body) -> decltype(body(std::declval<Database&>())) {
        std::lock_guard lock(mutex_);
        Transaction transaction(*this);
        if constexpr (std::is_void_v<decltype(body(*this))>) {
            body(*this);
            transaction.commit();
        } else {
            auto result = body(*this);
            transaction.commit();
            return result;
        }
    }

    /// How far `checkpoint` goes.
    enum class CheckpointMode {
        passive,   ///< copies what no reader still needs, waiting for no one
        truncate,  ///< copies everything and empties the log, waiting up to the given time for
                   ///< a writer or a reader inside the log; what it cannot wait for is left as
                   ///< `passive` leaves it
    };
    struct CheckpointResult {
        int logFrames = -1;    ///< frames the log held (-1: no log, or none could be counted)
        int copied = -1;       ///< of them, those now in the main file
        bool emptied = false;  ///< the log was restarted and cut to nothing
        /// Everything the log held is in the main file, which was synced after the copy.
        bool whole() const noexcept { return emptied || (logFrames >= 0 && copied == logFrames); }
    };
    /// Copies the write-ahead log into the main file. A writer or reader in the way is not a
    /// failure (the result says how far it got); SQLite's own failure (a full disk, an I/O
    /// error) is thrown as `Error`.
    CheckpointResult checkpoint(CheckpointMode mode,
                                std::chrono::milliseconds wait = std::chrono::milliseconds(0));
    /// For tests: every checkpoint of every connection fails as SQLite does with an error of
    /// `kind` (`diskFull` or `ioError`) until this is called with nothing.
    static void failCheckpointsForTesting(std::optional<ErrorKind> kind) noexcept;

    /// Adds to this connection the full-text function `name(table)`: a bit a column of the
    /// table (bit 0 for its first, up to 62 columns) in which the row holds the query's phrases,
    /// so that one match over several columns can say which of them a row matched in. False
    /// when this SQLite has no full-text module to add it to.
    bool addMatchedColumnsFunction(const char* name);

    /// How many statements this connection has prepared since it was opened (for tests).
    std::uint64_t statementCount() const noexcept { return statementCount_; }

    /// The raw handle, for the rare call this layer does not wrap. Hold `read` while using it.
    sqlite3* handle() const noexcept { return db_; }

    /// A transaction guard: begins on construction, rolls back on destruction unless committed.
    /// Nested guards become savepoints.
    class Transaction {
      public:
        explicit Transaction(Database& db);
        ~Transaction();
        Transaction(const Transaction&) = delete;
        Transaction& operator=(const Transaction&) = delete;
        void commit();

      private:
        Database& db_;
        std::string savepoint_;
        bool done_ = false;
    };

  private:
    friend class Statement;
    Database(std::filesystem::path path, OpenMode mode, sqlite3* db);
    sqlite3_stmt* prepare(std::string_view sql, const Arguments& args);
    void bind(sqlite3_stmt* stmt, const Arguments& args);
    /// Steps once, starting the time limit's clock on a statement's first step.
    int step(sqlite3_stmt* stmt);
    /// Runs BEGIN, COMMIT or ROLLBACK through a statement prepared once: a read transaction
    /// around a handful of short queries should not cost two parses.
    enum class Control { begin, beginImmediate, commit, rollback };
    void run(Control control);
    [[noreturn]] void fail(int code, std::string_view context) const;
    static int onProgress(void* self);

    std::chrono::milliseconds timeLimit_{0};
    std::chrono::steady_clock::time_point deadline_{};
    bool timedOut_ = false;

    std::filesystem::path path_;
    OpenMode mode_;
    sqlite3* db_ = nullptr;
    std::recursive_mutex mutex_;
    std::uint64_t statementCount_ = 0;
    int transactionDepth_ = 0;
    sqlite3_stmt* control_[4] = {};
};

}  // namespace korvala::platform::sql
