#include "SyncUpgrade.hpp"

#include <set>

#include "SyncTables.hpp"
#include "korvala/userdata/UserDataSchema.hpp"

namespace korvala::userdata::detail {

using platform::sql::Database;
using platform::sql::Row;
using platform::sql::Value;

// A store from an older version keeps a row per attribute (keyed by text) beside a record table
// keyed by the record's identity: each record's attributes move into its one row.
void keepOneRowPerRecord(Database& db) {
    if (!db.tableExists("SyncAttribute"))
        return;
    // The triggers name the tables: they go first and are made again afterwards.
    std::vector<std::string> triggers;
    db.forEachRow(
        "SELECT \"name\" FROM \"sqlite_master\" WHERE \"type\" = 'trigger' AND \"name\" LIKE "
        "'sync\\_%' ESCAPE '\\'",
        {}, [&](const Row& r) {
            triggers.push_back(r[0].text().value_or(""));
            return true;
        });
    for (const auto& t : triggers)
        db.execute("DROP TRIGGER IF EXISTS " + q(t));
    const std::string latest =
        "FROM \"SyncAttribute\" a WHERE a.\"gid\" = r.\"gid\" ORDER BY a.\"time\" DESC, "
        "a.\"origin\" DESC LIMIT 1";
    db.executeScript(R"(
DROP INDEX IF EXISTS "SyncAttribute_list";
DROP INDEX IF EXISTS "SyncAttribute_uuid";
DROP INDEX IF EXISTS "SyncRecord_row";
CREATE TABLE IF NOT EXISTS "SyncSeen" ("origin" TEXT PRIMARY KEY, "time" INTEGER NOT NULL);
INSERT INTO "SyncSeen" ("origin", "time")
  SELECT "origin", max("time") FROM (SELECT "origin", "time" FROM "SyncAttribute"
    UNION ALL SELECT "deletedOrigin", "deletedTime" FROM "SyncRecord" WHERE "deletedTime" IS NOT NULL)
  GROUP BY "origin" ON CONFLICT ("origin") DO UPDATE SET "time" = max("time", excluded."time");
CREATE TABLE "SyncRecordByRow" )" +
                     kRecordTableSql + R"(;
INSERT INTO "SyncRecordByRow" ("gid", "entity", "row", "deletedTime", "deletedOrigin", "attributes",
                               "latestTime", "latestOrigin", "list", "uuid")
  SELECT r."gid", r."entity", r."row", r."deletedTime", r."deletedOrigin",
    coalesce((SELECT json_group_object(a."attribute", json_array(
                CASE typeof(a."value") WHEN 'integer' THEN a."value" WHEN 'text' THEN a."value" END,
                json_array(a."time", a."origin")))
              FROM "SyncAttribute" a WHERE a."gid" = r."gid"), '{}'),
    (SELECT a."time" )" +
                     latest + R"(), (SELECT a."origin" )" + latest + R"(),
    CASE r."entity" WHEN 'SignListEntry' THEN (SELECT a."value" FROM "SyncAttribute" a
      WHERE a."gid" = r."gid" AND a."attribute" = 'list') END,
    CASE r."entity" WHEN 'SignList' THEN (SELECT upper(a."value") FROM "SyncAttribute" a
      WHERE a."gid" = r."gid" AND a."attribute" = 'uuid') END
  FROM "SyncRecord" r;
DROP TABLE "SyncAttribute";
DROP TABLE "SyncRecord";
ALTER TABLE "SyncRecordByRow" RENAME TO "SyncRecord";
)" + kRecordIndexesSql);
}

// Adds the bookkeeping columns a store from an older version lacks.
void addMetaColumns(Database& db) {
    std::set<std::string> present;
    db.forEachRow("PRAGMA table_info(\"SyncMeta\")", {}, [&](const Row& r) {
        present.insert(r["name"].text().value_or(""));
        return true;
    });
    for (const auto& [name, type] : kMetaColumns) {
        if (!present.contains(name))
            db.execute("ALTER TABLE \"SyncMeta\" ADD COLUMN " + q(name) + " " + type);
    }
}

// Records that were stored before mirroring began get an identity and stamps now (lists
// before their entries, as the schema orders them).
void enrolExisting(Database& db) {
    db.execute(kTickSql);
    int enrolled = 0;
    for (const auto& entity : UserDataSchema::schema().entities) {
        const std::string e = entity.name;
        enrolled += db.execute(
            "INSERT INTO \"SyncRecord\" (\"gid\", \"entity\", \"row\", \"attributes\", "
            "\"latestTime\", \"latestOrigin\", \"list\", \"uuid\") SELECT " +
            kUuidSql + ", '" + e + "', t.\"id\", " + attributesSql(entity, "t") +
            ", m.\"clock\", m.\"computer\", " + listSql(entity, "t") + ", " + uuidSql(entity, "t") +
            " FROM " + q(e) +
            " t, \"SyncMeta\" m WHERE NOT EXISTS (SELECT 1 FROM \"SyncRecord\" r WHERE "
            "r.\"entity\" = '" +
            e + "' AND r.\"row\" = t.\"id\")");
    }
    if (enrolled > 0)
        db.execute(kSeenSelfSql);
}

}  // namespace korvala::userdata::detail
