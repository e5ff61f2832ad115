#include "korvala/platform/Sqlite.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "TempDir.hpp"

using namespace korvala::platform::sql;

namespace {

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
    EXPECT_EQ(db->fetchAll("SELECT * FROM t WHERE name = ?", {"b' OR '1'='1"}).size(), 1u);
    auto row = db->fetchOne("SELECT id, name FROM t WHERE id = ?", {1});
    EXPECT_EQ((*row)["name"].text(), "a");
    EXPECT_TRUE((*row)["missing"].isNull());
    EXPECT_THROW(db->execute("SELECT ?", {1, 2}), SqliteError);
    EXPECT_THROW(db->execute("SELECT :a", Arguments::named({{"b", Value(1)}})), SqliteError);
}

TEST(Sqlite, WriteCommitsWholeOrRollsBackWhole) {
    auto db = memory();
    db->execute("CREATE TABLE t(v INTEGER)");
    EXPECT_THROW(db->write([](Database& d) {
        d.execute("INSERT INTO t VALUES (1)");
        throw std::runtime_error("boom");
    }),
                 std::runtime_error);
    EXPECT_EQ(db->fetchValue("SELECT COUNT(*) FROM t")->integer(), 0);
    db->write([](Database& d) {
        d.execute("INSERT INTO t VALUES (1)");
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
    EXPECT_THROW(Database::open(dir / "none.sqlite", OpenMode::readOnly), SqliteError);
}

}  // namespace
