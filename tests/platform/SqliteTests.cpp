/*
 * Exercises the SQLite wrapper from opening a database to the errors it throws. Tests of values,
 * arguments, transactions, time limits and full-text search use a database in memory, while those
 * about open modes, mapping and statement lifetime use a file in a temporary folder, which several
 * connections can open. SQL runs either straight through the Database or through a prepared
 * statement that is run again with new arguments. Failures come back as exceptions carrying a
 * kind, which kindOf picks out for comparison.
 */
#include "korvala/platform/Sqlite.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <thread>

#include "TempDir.hpp"

using namespace korvala::platform::sql;

namespace {

// Each call opens a new, empty database of its own, as SQLite does for this name, so tests share
// no tables.
std::shared_ptr<Database> memory() {
    return Database::open(":memory:", OpenMode::readWriteCreate);
}

TEST(Sqlite, ValuesKeepTheirStorageClass) {
    auto db = memory();
    auto row = db->fetchOne("SELECT NULL, 42, 4.5, 'text', x'0102'");
    ASSERT_TRUE(row);
    EXPECT_EQ((*row)[0].storageClass(), StorageClass::null);
    EXPECT_EQ((*row)[1].integer(), 42);
    EXPECT_EQ((*row)[2].real(), 4.5);
    EXPECT_EQ((*row)[3].text(), "text");
    EXPECT_EQ((*row)[4].blob(), (Blob{1, 2}));
    // Asking for another type gives nothing rather than a conversion: 42 does not read as "42".
    EXPECT_FALSE((*row)[1].text());
}

TEST(Sqlite, PositionalAndNamedArgumentsBindAsData) {
    auto db = memory();
    db->executeScript("CREATE TABLE t(id INTEGER, name TEXT); INSERT INTO t VALUES (1, 'a');");
    db->execute("INSERT INTO t VALUES (?, ?)", {2, "b' OR '1'='1"});
    EXPECT_EQ(
        db->fetchValue("SELECT name FROM t WHERE id = :id", Arguments::named({{"id", Value(2)}}))
            ->text(),
        "b' OR '1'='1");
    // The table holds two rows. Were the quotes read as SQL, the OR would match both; bound as
    // data, the text matches only the row that stores it.
    EXPECT_EQ(db->fetchAll("SELECT * FROM t WHERE name = ?", {"b' OR '1'='1"}).size(), 1u);
    auto row = db->fetchOne("SELECT id, name FROM t WHERE id = ?", {1});
    EXPECT_EQ((*row)["name"].text(), "a");
    // An unknown column reads as null instead of throwing, so a misspelt name looks just like a
    // NULL value.
    EXPECT_TRUE((*row)["missing"].isNull());
    // Arguments must fit the statement: one too many, or a name it does not have, is an error and
    // not ignored.
    EXPECT_THROW(db->execute("SELECT ?", {1, 2}), SqliteError);
    EXPECT_THROW(db->execute("SELECT :a", Arguments::named({{"b", Value(1)}})), SqliteError);
}

TEST(Sqlite, WriteCommitsWholeOrRollsBackWhole) {
    auto db = memory();
    db->execute("CREATE TABLE t(v INTEGER)");
    // The insert has already run when the body throws, so the count of 0 below shows it was
    // undone, and the caller still gets its own exception.
    EXPECT_THROW(db->write([](Database& d) {
        d.execute("INSERT INTO t VALUES (1)");
        throw std::runtime_error("boom");
    }),
                 std::runtime_error);
    EXPECT_EQ(db->fetchValue("SELECT COUNT(*) FROM t")->integer(), 0);
    db->write([](Database& d) {
        d.execute("INSERT INTO t VALUES (1)");
        // The inner write fails and its exception is caught inside the outer body, so only the
        // inner insert is undone. The outer one commits, leaving one row. Had the exception left
        // the outer body, both would have gone.
        EXPECT_THROW(d.write([](Database& inner) {
            inner.execute("INSERT INTO t VALUES (2)");
            throw std::runtime_error("inner");
        }),
                     std::runtime_error);
    });
    EXPECT_EQ(db->fetchValue("SELECT COUNT(*) FROM t")->integer(), 1);
}

TEST(Sqlite, TableExistsScriptsAndStatementCount) {
    auto db = memory();
    auto before = db->statementCount();
    db->executeScript("CREATE TABLE a(x); -- comment\nCREATE VIRTUAL TABLE f USING fts5(x);");
    // Taken as a difference, so statements run earlier do not count. The script holds two
    // statements; the comment between them adds none.
    EXPECT_EQ(db->statementCount() - before, 2u);
    EXPECT_TRUE(db->tableExists("a"));
    EXPECT_TRUE(db->tableExists("f"));
    EXPECT_FALSE(db->tableExists("b"));
    EXPECT_GT(db->variableLimit(), 900);
}

TEST(Sqlite, ReadOnlyRefusesWritesAndMissingFilesFailToOpen) {
    korvala::testing::TempDir dir;
    auto path = dir / "db.sqlite";
    Database::open(path, OpenMode::readWriteCreate)->execute("CREATE TABLE t(x)");
    auto ro = Database::open(path, OpenMode::readOnly);
    EXPECT_THROW(ro->execute("INSERT INTO t VALUES (1)"), SqliteError);
    // A read-only open does not create the file, so a wrong path fails here rather than giving an
    // empty database.
    EXPECT_THROW(Database::open(dir / "none.sqlite", OpenMode::readOnly), SqliteError);
}

// A file only read is mapped and its pages cached, rather than copied out of the kernel's
// cache a page at a time for each statement; a writer keeps SQLite's defaults.
TEST(Sqlite, AReadOnlyConnectionMapsTheFileAndCachesItsPages) {
    korvala::testing::TempDir dir;
    auto path = dir / "db.sqlite";
    auto writer = Database::open(path, OpenMode::readWriteCreate);
    writer->execute("CREATE TABLE t(x)");
    auto reader = Database::open(path, OpenMode::readOnly);
    auto pragma = [](Database& db, const char* name) {
        return db.fetchValue(std::string("PRAGMA ") + name)->integer().value_or(0);
    };
    EXPECT_GE(pragma(*reader, "mmap_size"), 64ll * 1024 * 1024);
    // A larger cache is a lower number here: -8192 stands for 8 MiB, so the check is "at most".
    EXPECT_LE(pragma(*reader, "cache_size"), -8 * 1024);  // negative: KiB
    EXPECT_EQ(pragma(*writer, "mmap_size"), 0);
}

// A reader's connection leaves SQLite's own mutex out, so a statement going (destroyed, or
// assigned over) waits for the call another thread is making on its connection.
TEST(Sqlite, AStatementGoesOnlyWhileNoOneElseUsesItsConnection) {
    korvala::testing::TempDir dir;
    auto path = dir / "db.sqlite";
    Database::open(path, OpenMode::readWriteCreate)->execute("CREATE TABLE t(x)");
    auto reader = Database::open(path, OpenMode::readOnly);
    for (const bool assigned : {false, true}) {
        SCOPED_TRACE(assigned ? "assigned over" : "destroyed");
        // Held in an optional so that reset() can destroy it at a chosen moment, on the other
        // thread.
        std::optional<Statement> statement = reader->prepareStatement("SELECT x FROM t");
        // Prepared before the connection is held, so giving up the old statement is all the other
        // thread has to do with it.
        Statement other = reader->prepareStatement("SELECT count(*) FROM t");
        std::atomic<bool> gone{false};
        std::thread going;
        // read() keeps the connection for as long as the body runs, which is what the other thread
        // has to wait for. The body itself can still query through it.
        reader->read([&](Database& db) {
            going = std::thread([&] {
                if (assigned)
                    *statement = std::move(other);
                else
                    statement.reset();
                gone = true;
            });
            // However long the other thread waits here, it must not finalize meanwhile.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            EXPECT_FALSE(gone);
            EXPECT_TRUE(db.fetchAll("SELECT x FROM t").empty());
        });
        // Joined only after read() has returned: inside the body this would hang, with each thread
        // waiting for the other.
        going.join();
        EXPECT_TRUE(gone);
    }
}

// Runs the body and gives the kind of the error it throws. A body that throws nothing is recorded
// as a failure, so the returned "other" cannot pass unnoticed; exceptions that are not Error go on
// to the caller.
ErrorKind kindOf(const std::function<void()>& body) {
    try {
        body();
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()), "");
        return e.kind();
    }
    ADD_FAILURE() << "no error";
    return ErrorKind::other;
}

TEST(Sqlite, ErrorsSayWhatKindOfFailureTheyAre) {
    korvala::testing::TempDir dir;
    const auto path = dir / "db.sqlite";
    Database::open(path, OpenMode::readWriteCreate)
        ->executeScript("CREATE TABLE t(x UNIQUE); INSERT INTO t VALUES (1);");
    { std::ofstream(dir / "text.db") << std::string(4096, 'x'); }
    struct Case {
        const char* name;
        std::function<void()> body;
        ErrorKind kind;
    };
    const Case cases[] = {
        {"not a database",
         [&] {
             // SQLite looks at a file's content only when something needs it, so a query follows
             // the open to bring the error out.
             Database::open(dir / "text.db", OpenMode::readOnly)->fetchAll("PRAGMA schema_version");
         },
         ErrorKind::notADatabase},
        {"missing file", [&] { Database::open(dir / "none.db", OpenMode::readOnly); },
         ErrorKind::cannotOpen},
        {"read-only connection",
         [&] { Database::open(path, OpenMode::readOnly)->execute("INSERT INTO t VALUES (2)"); },
         ErrorKind::readOnly},
        {"unique",
         [&] { Database::open(path, OpenMode::readWrite)->execute("INSERT INTO t VALUES (1)"); },
         ErrorKind::constraint},
        {"no such table", [&] { memory()->fetchAll("SELECT * FROM nothing"); },
         ErrorKind::schemaError},
        {"too many arguments",
         [&] {
             memory()->execute("SELECT ?", {1, 2});
         },
         ErrorKind::misuse},
        {"full",
         [&] {
             auto db = memory();
             // Eight pages hold only a few blobs of 4000 bytes, so the inserts below run out of
             // room well before the hundredth.
             db->executeScript("CREATE TABLE big(b); PRAGMA max_page_count = 8;");
             for (int i = 0; i < 100; ++i)
                 db->execute("INSERT INTO big VALUES (zeroblob(4000))");
         },
         ErrorKind::diskFull},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kindOf(c.body), c.kind) << c.name;
    EXPECT_EQ(kindOf([&] { Database::open(path, OpenMode::readOnly)->execute("DELETE FROM t"); }),
              ErrorKind::readOnly);
    EXPECT_TRUE(Database::open(path, OpenMode::readOnly)->isReadOnly());
    EXPECT_FALSE(Database::open(path, OpenMode::readWrite)->isReadOnly());
}

TEST(Sqlite, TimeLimitStopsARunawayQueryAndLeavesTheConnectionUsable) {
    auto db = memory();
    // The recursion has no end and count(*) gives no row until it has seen them all, so only the
    // time limit can stop these queries.
    db->executeScript(
        "CREATE VIEW endless AS WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL "
        "SELECT i + 1 FROM n) SELECT i FROM n;");
    db->setTimeLimit(std::chrono::milliseconds(100));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(kindOf([&] { db->fetchValue("SELECT count(*) FROM endless"); }), ErrorKind::timedOut);
    EXPECT_EQ(kindOf([&] { db->executeScript("SELECT count(*) FROM endless;"); }),
              ErrorKind::timedOut);
    // Prepared outside the check: preparing does not run the query, so the timeout has to come
    // from execute().
    auto stmt = db->prepareStatement("SELECT count(*) FROM endless");
    EXPECT_EQ(kindOf([&] { stmt.execute(); }), ErrorKind::timedOut);
    // Three timeouts of 100 ms come to about 300 ms; the rest is slack for a slow machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    // Each statement has its own allowance: quick work after a timeout still runs.
    EXPECT_EQ(db->fetchValue("SELECT 1 + 1")->integer(), 2);
    // Zero does not mean no time at all: the count of 200000 rows below runs to its end.
    db->setTimeLimit(std::chrono::milliseconds(0));
    EXPECT_EQ(
        db->fetchValue("SELECT count(*) FROM (SELECT * FROM endless LIMIT 200000)")->integer(),
        200000);
}

TEST(Sqlite, FullTextPhrasesMatchTheirTextAsWordsOnly) {
    // The text is wrapped in quotes and each quote inside is doubled. A zero byte becomes a space;
    // its case passes the length 3, since a plain literal would end at that byte.
    const std::pair<std::string, std::string> cases[] = {
        {"hello", "\"hello\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {std::string("a\0b", 3), "\"a b\""},
        {"", "\"\""},
    };
    for (const auto& [text, phrase] : cases)
        EXPECT_EQ(fullTextPhrase(text, false), phrase) << text;
    // The star stands outside the closing quote, where FTS5 reads it as a prefix mark; inside, it
    // would be part of the text.
    EXPECT_EQ(fullTextPhrase("hel", true), "\"hel\"*");

    auto db = memory();
    db->executeScript(
        "CREATE VIRTUAL TABLE f USING fts5(a, b);"
        "INSERT INTO f VALUES ('hello world', 'secret'), ('or not', 'x');");
    // The phrase is bound as an argument, so SQL quoting plays no part and only FTS5's own syntax
    // is tested.
    auto count = [&](const std::string& text, bool prefix) {
        return db
            ->fetchValue("SELECT count(*) FROM f WHERE f MATCH ?", {fullTextPhrase(text, prefix)})
            ->integer();
    };
    EXPECT_EQ(count("hel", true), 1);
    // Without the prefix mark "hel" must be a whole word, and the row has only "hello".
    EXPECT_EQ(count("hel", false), 0);
    EXPECT_EQ(count("hello OR x", false), 0);  // operators are words
    EXPECT_EQ(count("b : secret", false), 0);  // so are column filters
    // A lone quote turns into a phrase with no words in it, which matches nothing instead of being
    // a syntax error.
    EXPECT_EQ(count("\"", true), 0);
    EXPECT_EQ(count("NEAR(hello world)", false), 0);
}

TEST(Sqlite, PreparedStatementRunsManyTimesWithNewArguments) {
    auto db = memory();
    db->executeScript(
        "CREATE TABLE t(id INTEGER, name TEXT);"
        "INSERT INTO t VALUES (1, 'a'), (2, 'b'), (3, NULL);");
    auto stmt = db->prepareStatement("SELECT id, name FROM t WHERE id >= ? ORDER BY id");
    // Taken after preparing, so the equal count further down shows that none of the runs prepared
    // the statement again.
    const auto prepared = db->statementCount();
    std::vector<std::int64_t> ids;
    // Stopping early leaves the statement ready for the next run.
    stmt.forEach({1}, [&](const Cursor& c) {
        ids.push_back(c.integer(0));
        // Returning false ends the run after id 1, though 2 and 3 also match. The next run starts
        // from 2, so together they give 1, 2, 3.
        return false;
    });
    stmt.forEach({2}, [&](const Cursor& c) {
        ids.push_back(c.integer(0));
        EXPECT_EQ(c.isNull(1), c.integer(0) == 3);
        // A NULL reads as empty text through the cursor, so isNull is needed to tell it from a
        // stored empty string.
        EXPECT_EQ(c.text(1), c.integer(0) == 2 ? "b" : "");
        return true;
    });
    EXPECT_EQ(ids, (std::vector<std::int64_t>{1, 2, 3}));
    auto rows = stmt.fetchAll({3});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_TRUE(rows[0]["name"].isNull());
    EXPECT_THROW(stmt.fetchAll({1, 2}), Error);
    // The refused call above leaves the statement usable: this run binds 1 and gets all three
    // rows.
    EXPECT_EQ(stmt.fetchAll({1}).size(), 3u);
    EXPECT_EQ(db->statementCount(), prepared);
    auto insert = db->prepareStatement("INSERT INTO t VALUES (?, ?)");
    // The result is the number of rows changed.
    EXPECT_EQ(insert.execute({4, "d"}), 1);
    // A missing table is found when the statement is prepared, before anything is run.
    EXPECT_EQ(kindOf([&] { db->prepareStatement("SELECT * FROM nothing"); }),
              ErrorKind::schemaError);
}

}  // namespace
