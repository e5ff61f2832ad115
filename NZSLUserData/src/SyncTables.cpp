#include "SyncTables.hpp"

#include "SchemaSql.hpp"
#include "korvala/userdata/UserDataSchema.hpp"

namespace korvala::userdata::detail {

std::string q(const std::string& name) {
    return "\"" + name + "\"";
}

std::vector<MirroredAttribute> mirroredAttributes(const EntityDescription& entity) {
    std::vector<MirroredAttribute> out;
    for (const auto& a : entity.attributes)
        out.push_back({a.name, false});
    for (const auto& r : entity.relationships) {
        if (!r.isToMany)
            out.push_back({r.name, true});
    }
    return out;
}

// The SQL of an attribute's value as a journal carries it (a whole number, a text or null), read
// from `from` ("NEW" in a trigger, "t" when enrolling); a reference is its record's identity.
std::string valueSql(const MirroredAttribute& a, const std::string& destination,
                     const std::string& from) {
    if (a.isReference) {
        return "(SELECT g.\"gid\" FROM \"SyncRecord\" g WHERE g.\"entity\" = '" + destination +
               "' AND g.\"row\" = " + from + "." + q(a.name) + ")";
    }
    const std::string v = from + "." + q(a.name);
    return "CASE typeof(" + v + ") WHEN 'integer' THEN " + v + " WHEN 'text' THEN " + v + " END";
}

std::string destinationOf(const EntityDescription& entity, const std::string& name) {
    for (const auto& r : entity.relationships) {
        if (r.name == name)
            return r.destination;
    }
    return {};
}

const std::string kUuidSql =
    "upper(hex(randomblob(4)) || '-' || hex(randomblob(2)) || '-4' || substr(hex(randomblob(2)), "
    "2) || '-' || "
    "substr('89AB', 1 + abs(random() % 4), 1) || substr(hex(randomblob(2)), 2) || '-' || "
    "hex(randomblob(6)))";

// The stamp clock: never behind the wall clock, never the same twice. Every tick is a change the
// journal has not carried yet.
const std::string kTickSql =
    std::string("UPDATE \"SyncMeta\" SET \"clock\" = max(\"clock\" + 1, ") +
    detail::kNowMillisecondsSql + "), \"changes\" = \"changes\" + 1;\n";

// What this computer has seen of its own changes: its clock.
const std::string kSeenSelfSql =
    "INSERT INTO \"SyncSeen\" (\"origin\", \"time\") SELECT \"computer\", \"clock\" FROM "
    "\"SyncMeta\" WHERE true ON CONFLICT (\"origin\") DO UPDATE SET \"time\" = max(\"time\", "
    "excluded.\"time\");\n";

const std::vector<std::pair<std::string, std::string>> kMetaColumns{
    {"machine", "TEXT NOT NULL DEFAULT ''"},
    {"changes", "INTEGER NOT NULL DEFAULT 0"},
    {"exportedChanges", "INTEGER NOT NULL DEFAULT -1"},
    {"journalSize", "INTEGER NOT NULL DEFAULT -1"},
    {"journalTime", "INTEGER NOT NULL DEFAULT -1"},
    {"journalHash", "TEXT NOT NULL DEFAULT ''"},
};

// One row per record: its identity, where it lives in the store, its deletion, and its
// attributes with their stamps in their journal form; the latest stamp, the list an entry
// belongs to and a list's uuid are kept beside them for the queries that need them.
const std::string kRecordTableSql = R"(("id" INTEGER PRIMARY KEY, "gid" TEXT NOT NULL UNIQUE,
  "entity" TEXT NOT NULL, "row" INTEGER, "deletedTime" INTEGER, "deletedOrigin" TEXT,
  "attributes" TEXT NOT NULL DEFAULT '{}', "latestTime" INTEGER, "latestOrigin" TEXT,
  "list" TEXT, "uuid" TEXT))";

const std::string kFavouriteSignSql = "json_extract(\"attributes\", '$.signID[0]')";

const std::string kRecordIndexesSql = R"(
CREATE UNIQUE INDEX IF NOT EXISTS "SyncRecord_row" ON "SyncRecord" ("entity", "row");
CREATE INDEX IF NOT EXISTS "SyncRecord_list" ON "SyncRecord" ("list") WHERE "list" IS NOT NULL;
CREATE INDEX IF NOT EXISTS "SyncRecord_uuid" ON "SyncRecord" ("uuid") WHERE "uuid" IS NOT NULL;
CREATE INDEX IF NOT EXISTS "SyncRecord_sign" ON "SyncRecord" ()" +
                                      kFavouriteSignSql + R"() WHERE "entity" = 'FavouriteSign';
)";

const std::string kAliveSql =
    "(\"deletedTime\" IS NULL OR (\"latestTime\", \"latestOrigin\") > (\"deletedTime\", "
    "\"deletedOrigin\"))";

// The attributes of a record of `entity` in their journal form, with every stamp this
// computer's clock, read from `from`.
std::string attributesSql(const EntityDescription& entity, const std::string& from) {
    std::string out = "json_object(";
    bool first = true;
    for (const auto& a : mirroredAttributes(entity)) {
        out += (first ? "'" : ", '") + a.name + "', json_array(" +
               valueSql(a, destinationOf(entity, a.name), from) +
               ", json_array((SELECT \"clock\" FROM \"SyncMeta\"), (SELECT \"computer\" FROM "
               "\"SyncMeta\")))";
        first = false;
    }
    return out + ")";
}

// The list an entry names, and a list's uuid, as the record row keeps them.
std::string listSql(const EntityDescription& entity, const std::string& from) {
    for (const auto& a : mirroredAttributes(entity)) {
        if (a.isReference && a.name == "list")
            return valueSql(a, destinationOf(entity, a.name), from);
    }
    return "NULL";
}
std::string uuidSql(const EntityDescription& entity, const std::string& from) {
    return entity.name == "SignList" ? "upper(" + from + ".\"uuid\")" : "NULL";
}

std::string syncTablesSql() {
    std::string sql = R"(
CREATE TABLE IF NOT EXISTS "SyncMeta" ("computer" TEXT NOT NULL, "clock" INTEGER NOT NULL,
                                       "exported" TEXT NOT NULL DEFAULT '');
CREATE TABLE IF NOT EXISTS "SyncApplying" ("flag" INTEGER);
CREATE TABLE IF NOT EXISTS "SyncMoved" ("row" INTEGER PRIMARY KEY);
CREATE TABLE IF NOT EXISTS "SyncRecord" )" +
                      kRecordTableSql + ";\n" + kRecordIndexesSql + R"(
CREATE TABLE IF NOT EXISTS "SyncSeen" ("origin" TEXT PRIMARY KEY, "time" INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS "SyncFile" ("name" TEXT PRIMARY KEY, "size" INTEGER NOT NULL,
                                       "time" INTEGER NOT NULL, "hash" TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS "SyncPeerSeen" ("computer" TEXT NOT NULL, "origin" TEXT NOT NULL,
                                           "time" INTEGER NOT NULL, PRIMARY KEY ("computer", "origin"));
DROP TABLE IF EXISTS "SyncPeer";
)";
    const std::string guard = " WHEN NOT EXISTS (SELECT 1 FROM \"SyncApplying\")";
    const std::string clock = "(SELECT \"clock\" FROM \"SyncMeta\")";
    const std::string computer = "(SELECT \"computer\" FROM \"SyncMeta\")";
    for (const auto& entity : UserDataSchema::schema().entities) {
        const std::string e = entity.name;
        std::string changedAttributes;
        for (const auto& a : mirroredAttributes(entity)) {
            const std::string value = valueSql(a, destinationOf(entity, a.name), "NEW");
            std::string also;
            if (a.isReference && a.name == "list")
                also = ", \"list\" = " + value;
            if (e == "SignList" && a.name == "uuid")
                also = ", \"uuid\" = upper(NEW.\"uuid\")";
            // An entry's place in its list keeps it alive only where the learner moved it.
            const bool keepsAlive = !(e == "SignListEntry" && a.name == "order");
            changedAttributes +=
                "UPDATE \"SyncRecord\" SET \"attributes\" = json_set(\"attributes\", '$." + a.name +
                "', json_array(" + value + ", json_array(" + clock + ", " + computer + ")))" +
                (keepsAlive ? ", \"latestTime\" = " + clock + ", \"latestOrigin\" = " + computer
                            : std::string()) +
                also + " WHERE \"entity\" = '" + e + "' AND \"row\" = NEW.\"id\" AND NEW." +
                q(a.name) + " IS NOT OLD." + q(a.name) + ";\n";
        }
        if (e == "SignListEntry") {
            // A move the learner made (the store names the entries it moves in "SyncMoved") is
            // a change to the entry, stamped on its `list`: it is merged like any other change.
            // The entries renumbered around it are not.
            MirroredAttribute list{"list", true};
            changedAttributes +=
                "UPDATE \"SyncRecord\" SET \"attributes\" = json_set(\"attributes\", '$.list', "
                "json_array(" +
                valueSql(list, destinationOf(entity, "list"), "NEW") + ", json_array(" + clock +
                ", " + computer + "))), \"latestTime\" = " + clock +
                ", \"latestOrigin\" = " + computer + " WHERE \"entity\" = '" + e +
                "' AND \"row\" = NEW.\"id\" AND NEW.\"order\" IS NOT OLD.\"order\" AND EXISTS "
                "(SELECT 1 FROM \"SyncMoved\" m WHERE m.\"row\" = NEW.\"id\");\n";
        }
        // The learner's removal of a favourite removes the sign: also the records of it that
        // have no row here, since an earlier-added one of the same sign stood for them.
        // Likewise the removal of a sign from a list.
        std::string alsoShadowed;
        const std::string killShadowed = "UPDATE \"SyncRecord\" SET \"deletedTime\" = " + clock +
                                         ", \"deletedOrigin\" = " + computer +
                                         " WHERE \"entity\" = '" + e +
                                         "' AND \"row\" IS NULL AND " + kAliveSql + " AND ";
        if (e == "FavouriteSign")
            alsoShadowed = killShadowed + kFavouriteSignSql + " = OLD.\"signID\";\n";
        if (e == "SignListEntry") {
            alsoShadowed = killShadowed + "\"list\" = " +
                           valueSql({"list", true}, destinationOf(entity, "list"), "OLD") +
                           " AND json_extract(\"attributes\", '$.signID[0]') = OLD.\"signID\";\n";
        }
        // Made afresh on every attach, so that a store from an older version gets this
        // version's triggers.
        for (const char* kind : {"insert", "update", "delete"})
            sql += "DROP TRIGGER IF EXISTS " + q(std::string("sync_") + kind + "_" + e) + ";\n";
        sql += "CREATE TRIGGER " + q("sync_insert_" + e) + " AFTER INSERT ON " + q(e) + guard +
               " BEGIN\n" + kTickSql +
               "INSERT INTO \"SyncRecord\" (\"gid\", \"entity\", \"row\", \"attributes\", "
               "\"latestTime\", \"latestOrigin\", \"list\", \"uuid\") VALUES (" +
               kUuidSql + ", '" + e + "', NEW.\"id\", " + attributesSql(entity, "NEW") + ", " +
               clock + ", " + computer + ", " + listSql(entity, "NEW") + ", " +
               uuidSql(entity, "NEW") + ");\n" + kSeenSelfSql + "END;\n";
        sql += "CREATE TRIGGER " + q("sync_update_" + e) + " AFTER UPDATE ON " + q(e) + guard +
               " BEGIN\n" + kTickSql + changedAttributes + kSeenSelfSql + "END;\n";
        sql += "CREATE TRIGGER " + q("sync_delete_" + e) + " AFTER DELETE ON " + q(e) + guard +
               " BEGIN\n" + kTickSql + "UPDATE \"SyncRecord\" SET \"deletedTime\" = " + clock +
               ", \"deletedOrigin\" = " + computer + ", \"row\" = NULL WHERE \"entity\" = '" + e +
               "' AND \"row\" = OLD.\"id\";\n" + alsoShadowed + kSeenSelfSql + "END;\n";
    }
    return sql;
}

}  // namespace korvala::userdata::detail
