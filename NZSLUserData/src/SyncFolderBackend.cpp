#include "korvala/userdata/SyncFolderBackend.hpp"

// GCC 12 reports moved-from variants of `Value` as possibly uninitialised (a known false alarm).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <regex>
#include <set>
#include <unordered_map>

#include <sys/stat.h>
#include <sys/statvfs.h>

#include "SchemaSql.hpp"
#include "SyncJournal.hpp"
#include "korvala/platform/Files.hpp"
#include "korvala/platform/Hash.hpp"
#include "korvala/platform/Log.hpp"
#include "korvala/platform/Uuid.hpp"
#include "korvala/userdata/UserDataSchema.hpp"

namespace korvala::userdata {

namespace fs = std::filesystem;
using detail::AttributeChange;
using detail::AttributeKind;
using detail::Stamp;
using platform::sql::Database;
using platform::sql::Row;
using platform::sql::Value;

namespace {

std::int64_t nowMs() {
    return currentInstant().time_since_epoch().count();
}

std::string q(const std::string& name) {
    return "\"" + name + "\"";
}

// The attributes a record of `entity` mirrors, with the SQL that reads each from NEW or OLD.
struct MirroredAttribute {
    std::string name;
    bool isReference = false;
};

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

const std::string kRecordIndexesSql = R"(
CREATE UNIQUE INDEX IF NOT EXISTS "SyncRecord_row" ON "SyncRecord" ("entity", "row");
CREATE INDEX IF NOT EXISTS "SyncRecord_list" ON "SyncRecord" ("list") WHERE "list" IS NOT NULL;
CREATE INDEX IF NOT EXISTS "SyncRecord_uuid" ON "SyncRecord" ("uuid") WHERE "uuid" IS NOT NULL;
)";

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
            changedAttributes +=
                "UPDATE \"SyncRecord\" SET \"attributes\" = json_set(\"attributes\", '$." + a.name +
                "', json_array(" + value + ", json_array(" + clock + ", " + computer +
                "))), \"latestTime\" = " + clock + ", \"latestOrigin\" = " + computer + also +
                " WHERE \"entity\" = '" + e + "' AND \"row\" = NEW.\"id\" AND NEW." + q(a.name) +
                " IS NOT OLD." + q(a.name) + ";\n";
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
               "' AND \"row\" = OLD.\"id\";\n" + kSeenSelfSql + "END;\n";
    }
    return sql;
}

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

std::string upperCased(std::string text) {
    for (auto& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The mirrored state of every record, as kept in the sync tables.
struct RecordState {
    std::string entity;
    std::optional<std::int64_t> row;
    std::optional<Stamp> deleted;
    std::map<std::string, AttributeChange> attributes;
    /// The attributes as stored, when they were not read apart (the export).
    std::string attributesText;
    std::optional<Stamp> latest;
    bool fresh = false;  ///< not in the sync tables yet: written with its row once applied

    std::optional<Stamp> latestChange() const {
        if (!attributesText.empty())
            return latest;
        std::optional<Stamp> out;
        for (const auto& [name, change] : attributes) {
            if (!out || change.stamp > *out)
                out = change.stamp;
        }
        return out;
    }
    bool isAlive() const {
        auto l = latestChange();
        return l && (!deleted || *l > *deleted);
    }
    // The list an entry names, and a list's uuid, as the record row keeps them.
    Value listValue() const {
        auto it = attributes.find("list");
        return entity == "SignListEntry" && it != attributes.end() ? it->second.value : Value();
    }
    Value uuidValue() const {
        auto it = attributes.find("uuid");
        if (entity != "SignList" || it == attributes.end() || !it->second.value.text())
            return Value();
        return Value(upperCased(*it->second.value.text()));
    }
};

using State = std::map<std::string, RecordState>;

// Every record for the export, its attributes left in their stored form.
State loadState(Database& db) {
    State state;
    auto records = db.prepareStatement(
        "SELECT \"gid\", \"entity\", \"row\", \"deletedTime\", \"deletedOrigin\", "
        "\"attributes\", \"latestTime\", \"latestOrigin\" FROM \"SyncRecord\" ORDER BY \"gid\"");
    records.forEach({}, [&](const platform::sql::Cursor& c) {
        RecordState s;
        s.entity = std::string(c.text(1));
        if (!c.isNull(2))
            s.row = c.integer(2);
        if (!c.isNull(3))
            s.deleted = Stamp{c.integer(3), std::string(c.text(4))};
        s.attributesText = std::string(c.text(5));
        if (!c.isNull(6))
            s.latest = Stamp{c.integer(6), std::string(c.text(7))};
        if (s.attributesText.empty())
            s.attributesText = "{}";
        state.emplace_hint(state.end(), std::string(c.text(0)), std::move(s));
        return true;
    });
    return state;
}

RecordType typeOf(const std::string& entity) {
    for (auto t : UserDataSchema::models()) {
        if (recordTypeName(t) == entity)
            return t;
    }
    return RecordType::favouriteSign;
}

// Lists come first, so that entries find their list; entries come last.
int entityRank(const std::string& entity) {
    static const std::map<std::string, int> ranks{{"SignList", 0},
                                                  {"FavouriteSign", 1},
                                                  {"PracticeResult", 2},
                                                  {"ViewedSign", 3},
                                                  {"SignListEntry", 4}};
    auto it = ranks.find(entity);
    return it == ranks.end() ? 5 : it->second;
}

// An import that stopped, or did not start, for want of room on the store's disk.
class NoRoom : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// What merging a journal's new records adds to the store's file, per byte of journal: the
// record table keeps each record in its journal form, beside its row and their indexes (about
// 1.6 bytes measured).
constexpr std::uint64_t kStoreBytesPerJournalByte = 2;

std::optional<std::uint64_t> freeSpaceBeside(const fs::path& file) {
    struct statvfs space {};
    const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
    if (::statvfs(folder.c_str(), &space) != 0)
        return std::nullopt;
    return static_cast<std::uint64_t>(space.f_bavail) * space.f_frsize;
}

std::string hashOf(std::string_view text) {
    return platform::hash::sha256Hex(text);
}

// A file's size and modification time (nanoseconds), as the folder shows them.
using platform::files::FileStamp;

FileStamp stampOf(const struct stat& s) {
    return {static_cast<std::int64_t>(s.st_size),
            static_cast<std::int64_t>(s.st_mtim.tv_sec) * 1'000'000'000 + s.st_mtim.tv_nsec};
}

// The stamp of a plain file (not following a link), or nothing when there is none.
std::optional<FileStamp> stampAt(const fs::path& file) {
    struct stat s {};
    if (::lstat(file.c_str(), &s) != 0)
        return std::nullopt;
    return stampOf(s);
}

struct FileText {
    std::string text;
    FileStamp stamp;
};

// Reads a journal through the guarded reader: a link in the journal's own place (the last
// component) is refused, while the folders on the way are followed (the sync folder is the
// learner's choice and may itself be a link, as /home is on some systems); no blocking on a
// FIFO or device; anything but a plain file of at most `limit` bytes is refused unread.
FileText readGuarded(const fs::path& file, std::size_t limit) {
    auto read = platform::files::readGuarded(file, limit, platform::files::Links::refuse);
    using State = platform::files::GuardedRead::State;
    switch (read.state) {
        case State::read:
            return {std::move(read.contents), {read.size, read.modifiedNs}};
        case State::notAFile:
            throw detail::JournalError("not a plain file");
        case State::tooLarge:
            throw detail::JournalError("too large");
        case State::missing:
            throw fs::filesystem_error("cannot open", file,
                                       std::make_error_code(std::errc::no_such_file_or_directory));
        case State::unreadable:
            break;
    }
    throw fs::filesystem_error("cannot read", file, std::make_error_code(std::errc::io_error));
}

// A journal file in the folder: a computer's own journal, or a sync engine's conflict copy of
// one ("journal-<id>.sync-conflict-…", "journal-<id> (conflicted copy …)",
// "journal-<id>.conflict…").
struct JournalFile {
    std::string computer;
    fs::path path;
    bool conflictCopy = false;
};

std::optional<JournalFile> journalFileOf(const fs::path& path) {
    static const std::regex pattern(
        "journal-([0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12})(.*)");
    const std::string name = path.filename().string();
    std::smatch match;
    if (!std::regex_match(name, match, pattern))
        return std::nullopt;
    const std::string rest = match[2];
    if (rest == ".json")
        return JournalFile{match[1], path, false};
    const bool copy = rest.find(".sync-conflict-") != std::string::npos ||
                      rest.find("conflicted copy") != std::string::npos ||
                      rest.find(".conflict") != std::string::npos;
    if (!copy || rest.ends_with(".tmp"))
        return std::nullopt;
    return JournalFile{match[1], path, true};
}

// Writes `target` atomically. Unlike a general atomic write it never creates the folder: a folder
// that went away (an unmounted share) must not come back as an empty folder on the local disk.
FileStamp writeIntoExistingFolder(const fs::path& target, std::string_view text) {
    return platform::files::writeAtomically(target, text, platform::files::MissingFolder::fail);
}

bool isFull(const std::error_code& code) {
    return code == std::errc::no_space_on_device || code.value() == EDQUOT;
}

bool isRefused(const std::error_code& code) {
    return code == std::errc::permission_denied || code == std::errc::read_only_file_system ||
           code == std::errc::operation_not_permitted;
}

std::string readMachineID(const fs::path& file) {
    try {
        std::string text = readGuarded(file, 4096).text;
        std::string id;
        for (char c : text) {
            if (!std::isspace(static_cast<unsigned char>(c)))
                id += c;
        }
        return id;
    } catch (const std::exception&) {
        return {};
    }
}

// The statements one batch of a merge runs many times.
struct MergeStatements {
    explicit MergeStatements(Database& db)
        : findRecord(db.prepareStatement(
              "SELECT \"entity\", \"row\", \"deletedTime\", \"deletedOrigin\", \"attributes\" "
              "FROM \"SyncRecord\" WHERE \"gid\" = ?")),
          putRecord(db.prepareStatement(
              "INSERT INTO \"SyncRecord\" (\"gid\", \"entity\", \"row\", \"deletedTime\", "
              "\"deletedOrigin\", \"attributes\", \"latestTime\", \"latestOrigin\", \"list\", "
              "\"uuid\") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT (\"gid\") DO UPDATE "
              "SET \"row\" = excluded.\"row\", \"deletedTime\" = excluded.\"deletedTime\", "
              "\"deletedOrigin\" = excluded.\"deletedOrigin\", \"attributes\" = "
              "excluded.\"attributes\", \"latestTime\" = excluded.\"latestTime\", "
              "\"latestOrigin\" = excluded.\"latestOrigin\", \"list\" = excluded.\"list\", "
              "\"uuid\" = excluded.\"uuid\"")),
          listRow(db.prepareStatement(
              "SELECT \"row\" FROM \"SyncRecord\" WHERE \"gid\" = ? AND \"entity\" = 'SignList' "
              "AND \"row\" IS NOT NULL")),
          entriesOfList(db.prepareStatement(
              "SELECT \"gid\" FROM \"SyncRecord\" WHERE \"list\" = ? AND \"entity\" = "
              "'SignListEntry'")),
          otherListWithUuid(db.prepareStatement(
              "SELECT 1 FROM \"SyncRecord\" WHERE \"uuid\" = ? AND \"gid\" <> ? LIMIT 1")),
          advanceClock(db.prepareStatement(
              "UPDATE \"SyncMeta\" SET \"clock\" = max(\"clock\", ?), \"changes\" = "
              "\"changes\" + 1")),
          startApplying(db.prepareStatement("INSERT INTO \"SyncApplying\" (\"flag\") VALUES (1)")),
          endApplying(db.prepareStatement("DELETE FROM \"SyncApplying\"")),
          putSeen(db.prepareStatement(
              "INSERT INTO \"SyncSeen\" (\"origin\", \"time\") VALUES (?, ?) ON CONFLICT "
              "(\"origin\") DO UPDATE SET \"time\" = max(\"time\", excluded.\"time\")")) {}

    platform::sql::Statement findRecord, putRecord, listRow, entriesOfList, otherListWithUuid,
        advanceClock, startApplying, endApplying, putSeen;

    // The record as the sync tables hold it, or nothing when they do not know it.
    std::optional<RecordState> load(const std::string& gid) {
        std::optional<RecordState> out;
        findRecord.forEach({Value(gid)}, [&](const platform::sql::Cursor& c) {
            RecordState s;
            s.entity = std::string(c.text(0));
            if (!c.isNull(1))
                s.row = c.integer(1);
            if (!c.isNull(2))
                s.deleted = Stamp{c.integer(2), std::string(c.text(3))};
            s.attributes = detail::readAttributesText(c.isNull(4) ? "{}" : c.text(4));
            out = std::move(s);
            return false;
        });
        return out;
    }

    // Writes the record's row as `s` holds it.
    void put(const std::string& gid, const RecordState& s) {
        const auto latest = s.latestChange();
        putRecord.execute({Value(gid), Value(s.entity),
                           s.row ? Value(static_cast<long long>(*s.row)) : Value(),
                           s.deleted ? Value(static_cast<long long>(s.deleted->time)) : Value(),
                           s.deleted ? Value(s.deleted->origin) : Value(),
                           Value(detail::attributesText(s.attributes)),
                           latest ? Value(static_cast<long long>(latest->time)) : Value(),
                           latest ? Value(latest->origin) : Value(), s.listValue(), s.uuidValue()});
    }
};

// Per entity: the columns it mirrors and its statements.
struct EntityTable {
    const EntityDescription* entity = nullptr;
    std::vector<MirroredAttribute> attributes;
    std::optional<platform::sql::Statement> insert, select;
};

// Applies a merged record to the store's own table: the record is there while it lives (an
// entry only while its list is there), with the winning value of every attribute. Returns
// whether the table changed.
bool materialise(Database& db, MergeStatements& st, EntityTable& table, const std::string& gid,
                 RecordState& s, std::int64_t& newListRow, std::optional<std::int64_t>& listRow) {
    const EntityDescription& entity = *table.entity;
    const std::string& name = entity.name;
    if (!table.insert) {
        std::string columns = "\"id\"", names, marks;
        for (const auto& a : table.attributes) {
            columns += ", " + q(a.name);
            names += (names.empty() ? "" : ", ") + q(a.name);
            marks += marks.empty() ? "?" : ", ?";
        }
        table.insert = db.prepareStatement("INSERT INTO " + q(name) + " (" + names + ") VALUES (" +
                                           marks + ")");
        table.select =
            db.prepareStatement("SELECT " + columns + " FROM " + q(name) + " WHERE \"id\" = ?");
    }
    bool want = s.isAlive();
    std::vector<Value> values;
    for (const auto& a : table.attributes) {
        auto it = s.attributes.find(a.name);
        if (a.isReference) {
            std::optional<std::int64_t> target;
            if (it != s.attributes.end() && it->second.value.text()) {
                st.listRow.forEach({it->second.value}, [&](const platform::sql::Cursor& c) {
                    target = c.integer(0);
                    return false;
                });
            }
            if (!target)
                want = false;
            listRow = target;
            values.push_back(target ? Value(static_cast<long long>(*target)) : Value());
            continue;
        }
        if (it != s.attributes.end() && !it->second.value.isNull()) {
            values.push_back(it->second.value);
            continue;
        }
        const AttributeDescription* description = nullptr;
        for (const auto& d : entity.attributes) {
            if (d.name == a.name)
                description = &d;
        }
        if (description && description->type == AttributeType::text)
            values.push_back(Value(std::string()));
        else if (description && description->type == AttributeType::uuid)
            values.push_back(Value(gid));
        else
            values.push_back(Value(0LL));
    }
    std::optional<std::vector<Value>> current;
    if (s.row) {
        table.select->forEach({Value(static_cast<long long>(*s.row))},
                              [&](const platform::sql::Cursor& c) {
                                  std::vector<Value> v;
                                  for (int i = 1; i < c.columnCount(); ++i)
                                      v.push_back(c.value(i));
                                  current = std::move(v);
                                  return false;
                              });
    }
    if (want && current) {
        std::string assignments;
        std::vector<Value> args;
        for (std::size_t i = 0; i < table.attributes.size(); ++i) {
            if ((*current)[i] == values[i])
                continue;
            assignments += (assignments.empty() ? "" : ", ") + q(table.attributes[i].name) + " = ?";
            args.push_back(values[i]);
        }
        if (assignments.empty())
            return false;
        args.push_back(Value(static_cast<long long>(*s.row)));
        db.execute("UPDATE " + q(name) + " SET " + assignments + " WHERE \"id\" = ?", args);
        return true;
    }
    if (want) {
        table.insert->execute(values);
        s.row = db.lastInsertRowId();
        if (name == "SignList")
            newListRow = *s.row;
        return true;
    }
    bool changed = false;
    if (current) {
        db.execute("DELETE FROM " + q(name) + " WHERE \"id\" = ?",
                   {Value(static_cast<long long>(*s.row))});
        changed = true;
        if (name == "SignList") {
            // The list's entries went with it: none of them is in the store any more.
            db.execute(
                "UPDATE \"SyncRecord\" SET \"row\" = NULL WHERE \"list\" = ? AND \"entity\" = "
                "'SignListEntry'",
                {Value(gid)});
        }
    }
    s.row.reset();
    return changed;
}

// Keeps one entry per sign in each of the given lists, as adding to a list does: the first by
// the one order every computer shares (order, then the entry's identity). The deletions are
// this computer's own changes and travel like any other.
bool deduplicateEntries(Database& db, const std::set<std::int64_t>& listRows) {
    bool changed = false;
    auto twice = db.prepareStatement(
        "SELECT 1 FROM \"SignListEntry\" WHERE \"list\" = ? GROUP BY \"signID\" HAVING "
        "count(*) > 1 LIMIT 1");
    for (const auto listRow : listRows) {
        // Most lists a merge touches hold no sign twice: only those are put in order.
        bool any = false;
        twice.forEach({Value(static_cast<long long>(listRow))}, [&](const platform::sql::Cursor&) {
            any = true;
            return false;
        });
        if (!any)
            continue;
        std::set<std::int64_t> seen;
        std::vector<std::int64_t> duplicates;
        db.forEachRow(
            "SELECT e.\"id\", e.\"signID\" FROM \"SignListEntry\" e LEFT JOIN \"SyncRecord\" r "
            "ON r.\"entity\" = 'SignListEntry' AND r.\"row\" = e.\"id\" WHERE e.\"list\" = ? "
            "ORDER BY e.\"order\", r.\"gid\", e.\"id\"",
            {Value(static_cast<long long>(listRow))}, [&](const Row& r) {
                if (!seen.insert(*r[1].integer()).second)
                    duplicates.push_back(*r[0].integer());
                return true;
            });
        for (const auto id : duplicates) {
            db.execute("DELETE FROM \"SignListEntry\" WHERE \"id\" = ?",
                       {Value(static_cast<long long>(id))});
            changed = true;
        }
    }
    return changed;
}

}  // namespace

// One journal to merge, and what to remember of it once merged.
struct SyncFolderBackend::Merge {
    const detail::Journal* journal = nullptr;
    std::string fileName;
    FileStamp stamp;
    std::string hash;
    bool remembersFile = true;  ///< record the file, so that it is not read again unchanged
    bool peerSeen = false;      ///< the journal speaks for its computer (not a copy)
};

std::string SyncFolderBackend::journalName(const std::string& computer) {
    return "journal-" + computer + ".json";
}

std::string SyncFolderBackend::machineFingerprint(const std::vector<fs::path>& files) {
    for (const auto& file : files) {
        const std::string id = readMachineID(file);
        if (!id.empty())
            return hashOf("korvala.userdata.computer:" + id);
    }
    return {};
}

SyncFolderBackend::SyncFolderBackend(UserDataStore& store, platform::Defaults& defaults)
    : SyncFolderBackend(store, defaults, Options{}) {}

SyncFolderBackend::SyncFolderBackend(UserDataStore& store, platform::Defaults& defaults,
                                     Options options)
    : store_(store), defaults_(defaults), options_(std::move(options)) {
    if (!options_.writeFile)
        options_.writeFile = writeIntoExistingFolder;
    if (!options_.freeSpace && store_.file() != ":memory:")
        options_.freeSpace = [file = store_.file()] { return freeSpaceBeside(file); };
    options_.importBatch = std::max<std::size_t>(options_.importBatch, 1);
    machine_ = machineFingerprint(options_.machineIDFiles);
    const std::string& machine = machine_;
    store_.applyMirroredChanges([&](Database& db) {
        keepOneRowPerRecord(db);
        db.executeScript(syncTablesSql());
        addMetaColumns(db);
        if (!db.fetchValue("SELECT 1 FROM \"SyncMeta\"")) {
            db.execute(
                "INSERT INTO \"SyncMeta\" (\"computer\", \"clock\", \"machine\") VALUES (?, 0, ?)",
                {platform::Uuid::random().string(), machine});
        }
        const std::string recorded =
            db.fetchValue("SELECT \"machine\" FROM \"SyncMeta\"")->text().value_or("");
        if (recorded.empty() && !machine.empty()) {
            // A store from before machines were recorded keeps its identity here.
            db.execute("UPDATE \"SyncMeta\" SET \"machine\" = ?", {machine});
        } else if (!machine.empty() && recorded != machine) {
            // A copy of a store made elsewhere: the computer it came from still writes under the
            // old name, so this one takes a new name and carries every record under it.
            db.execute(
                "UPDATE \"SyncMeta\" SET \"computer\" = ?, \"machine\" = ?, \"exportedChanges\" = "
                "-1, \"journalSize\" = -1, \"journalTime\" = -1, \"journalHash\" = ''",
                {platform::Uuid::random().string(), machine});
            db.execute("DELETE FROM \"SyncFile\"");
        }
        computer_ = *db.fetchValue("SELECT \"computer\" FROM \"SyncMeta\"")->text();
        enrolExisting(db);
        return RecordTypes{};
    });
    // The observer holds the wake-up state, not the backend, so that a store change reported on
    // another thread while the backend goes away touches nothing that is gone.
    storeObserver_ = store_.addChangeObserver([wake = wake_](const RecordTypes&) {
        std::lock_guard lock(wake->mutex);
        wake->changed = true;
        wake->condition.notify_all();
    });
}

SyncFolderBackend::~SyncFolderBackend() {
    stop();
    store_.removeChangeObserver(storeObserver_);
}

std::optional<fs::path> SyncFolderBackend::folder() const {
    auto text = defaults_.string(std::string(folderKey));
    if (!text || text->empty())
        return std::nullopt;
    return fs::path(*text);
}

AccountStatus SyncFolderBackend::accountStatus() {
    auto dir = folder();
    if (!dir)
        return AccountStatus::noAccount;
    std::error_code ec;
    if (!dir->is_absolute() || !fs::is_directory(*dir, ec))
        return AccountStatus::temporarilyUnavailable;
    return AccountStatus::available;
}

std::string SyncFolderBackend::writerTag() const {
    return machine_.empty() ? std::string() : hashOf(computer_ + ":" + machine_);
}

bool SyncFolderBackend::yieldsNameTo(const detail::Journal& journal) {
    const std::string mine = writerTag();
    if (journal.writer.empty() || mine.empty() || !(journal.writer < mine))
        return false;
    // Two machines write under one name (copies of one store from before machines were
    // recorded): this one leaves the name to the other and carries every record under a new one.
    const std::string fresh = platform::Uuid::random().string();
    store_.applyMirroredChanges([&](Database& db) {
        db.execute(
            "UPDATE \"SyncMeta\" SET \"computer\" = ?, \"exportedChanges\" = -1, \"journalSize\" = "
            "-1, \"journalTime\" = -1, \"journalHash\" = '', \"changes\" = \"changes\" + 1",
            {fresh});
        return RecordTypes{};
    });
    computer_ = fresh;
    return true;
}

SyncFolderBackend::PassWork SyncFolderBackend::lastPass() const {
    std::lock_guard pass(passMutex_);
    return work_;
}

SyncFolderBackend::Outcome SyncFolderBackend::synchronise() {
    std::lock_guard pass(passMutex_);
    auto dir = folder();
    if (!dir)
        return Outcome::noFolder;
    std::error_code ec;
    if (!dir->is_absolute() || !fs::is_directory(*dir, ec))
        return Outcome::unavailable;
    work_ = {};

    post({SyncEvent::importType, std::nullopt, std::nullopt});
    std::optional<SyncError> importError;
    try {
        importError = importJournals(*dir);
    } catch (const std::exception& e) {
        importError = SyncError(e.what(), "Changes from the sync folder could not be read.");
    }
    try {
        store_.settleMirroredChanges();
    } catch (const std::exception& e) {
        if (!importError)
            importError = SyncError(e.what(), "Changes from the sync folder could not be read.");
    }

    // Exported whatever the import gave: a folder that cannot be read whole still carries this
    // computer's changes, and one that cannot be written still brings the others'.
    post({SyncEvent::exportType, std::nullopt, std::nullopt});
    std::optional<SyncError> exportError;
    try {
        exportJournal(*dir);
    } catch (const fs::filesystem_error& e) {
        if (isFull(e.code())) {
            exportError =
                SyncError(e.what(), "The sync folder is full.", SyncError::quotaExceededCode);
        } else if (isRefused(e.code())) {
            exportError = SyncError(e.what(), std::string(cannotWriteText));
        } else {
            exportError = SyncError(
                e.what(), "This computer's changes could not be written to the sync folder.");
        }
    } catch (const std::exception& e) {
        exportError =
            SyncError(e.what(), "This computer's changes could not be written to the sync folder.");
    }
    // Failures end the pass, so that the last word is one the learner can act on; a failed
    // export (a full or read-only folder) comes last of all.
    const Instant end = currentInstant();
    if (!importError)
        post({SyncEvent::importType, end, std::nullopt});
    if (!exportError)
        post({SyncEvent::exportType, end, std::nullopt});
    if (importError)
        post({SyncEvent::importType, end, importError});
    if (exportError)
        post({SyncEvent::exportType, end, exportError});
    return Outcome::synchronised;
}

void SyncFolderBackend::exportJournal(const fs::path& dir) {
    fs::path own = dir / journalName(computer_);
    struct Meta {
        std::int64_t changes = 0, exported = -1;
        FileStamp stamp;
        std::string hash;
    } meta;
    store_.readDatabase([&](Database& db) {
        auto r = db.fetchOne(
            "SELECT \"changes\", \"exportedChanges\", \"journalSize\", \"journalTime\", "
            "\"journalHash\" FROM \"SyncMeta\"");
        meta = {*(*r)[0].integer(),
                *(*r)[1].integer(),
                {*(*r)[2].integer(), *(*r)[3].integer()},
                (*r)[4].text().value_or("")};
    });
    // Is the folder's copy still what this computer wrote? Only a moved size or time is read.
    bool rewrite = meta.changes != meta.exported;
    const auto seen = stampAt(own);
    if (!seen) {
        rewrite = true;
    } else if (*seen != meta.stamp) {
        std::optional<FileText> file;
        try {
            file = readGuarded(own, detail::kMaxJournalBytes);
            ++work_.journalsRead;
        } catch (const std::exception& e) {
            rewrite = true;  // not even a plain file: replaced below
            platform::log::warning("korvala.sync",
                                   "this computer's journal " + own.filename().string() +
                                       " could not be read and is written anew: " + e.what());
        }
        if (file && hashOf(file->text) == meta.hash) {
            // Only touched (the engine keeps times its own way): remember how it looks now.
            store_.applyMirroredChanges([&](Database& db) {
                db.execute("UPDATE \"SyncMeta\" SET \"journalSize\" = ?, \"journalTime\" = ?",
                           {static_cast<long long>(file->stamp.size),
                            static_cast<long long>(file->stamp.modifiedNs)});
                return RecordTypes{};
            });
        } else if (file) {
            // Another copy under this computer's name (an older one restored, one the engine
            // carried back, one written by a copy of this store): whatever of it can be read
            // is merged, since it can hold nothing that must not win; then it is replaced.
            rewrite = true;
            try {
                const auto journal = detail::readJournal(file->text, computer_, nowMs());
                std::vector<std::string> ignored;
                merge({&journal, {}, {}, {}, false, false}, ignored);
                if (yieldsNameTo(journal))
                    own = dir / journalName(computer_);
            } catch (const std::exception& e) {
                // Damaged: this computer's store holds everything it held.
                platform::log::warning("korvala.sync",
                                       "this computer's journal " + own.filename().string() +
                                           " is damaged and is written anew: " + e.what());
            }
        }
    }
    if (!rewrite)
        return;

    std::string text;
    std::int64_t changesBuilt = 0;
    std::vector<std::string> forgotten;
    // Built from one snapshot read beside the store's own work (the log lets a reader and a
    // writer pass each other), so that a save made meanwhile never waits for it.
    store_.readDatabase([&](Database& db) {
        db.execute("BEGIN");
        try {
            changesBuilt = *db.fetchValue("SELECT \"changes\" FROM \"SyncMeta\"")->integer();
            State state = loadState(db);
            // Forget deletions once every computer has seen them and their time has passed.
            std::map<std::string, std::map<std::string, std::int64_t>> peerSeen;
            db.forEachRow("SELECT \"computer\", \"origin\", \"time\" FROM \"SyncPeerSeen\"", {},
                          [&](const Row& r) {
                              peerSeen[*r[0].text()][*r[1].text()] = *r[2].integer();
                              return true;
                          });
            const std::int64_t cutoff = nowMs() - options_.deletionLifetime.count();
            for (auto it = state.begin(); it != state.end();) {
                const auto& s = it->second;
                bool forget = s.deleted && !s.isAlive() && !s.row && s.deleted->time <= cutoff;
                for (const auto& [peer, seenByPeer] : peerSeen) {
                    auto o = seenByPeer.find(s.deleted ? s.deleted->origin : std::string());
                    if (forget && (o == seenByPeer.end() || o->second < s.deleted->time))
                        forget = false;
                }
                if (forget) {
                    forgotten.push_back(it->first);
                    it = state.erase(it);
                } else {
                    ++it;
                }
            }
            // What this computer has seen of each computer's changes only ever grows, also
            // when the changes themselves are forgotten.
            detail::Journal journal;
            journal.computer = computer_;
            db.forEachRow("SELECT \"origin\", \"time\" FROM \"SyncSeen\"", {}, [&](const Row& r) {
                journal.seen[*r[0].text()] = *r[1].integer();
                return true;
            });
            journal.records.reserve(state.size());
            for (auto& [gid, s] : state) {
                journal.records.push_back(
                    {s.entity, gid, {}, s.deleted, std::move(s.attributesText)});
            }
            journal.written = nowMs();
            journal.writer = writerTag();
            text = detail::writeJournal(journal);
            db.execute("COMMIT");
        } catch (...) {
            db.execute("ROLLBACK");
            throw;
        }
    });
    if (!forgotten.empty()) {
        // Only a merge brings back a record without a row, and merges run in this pass alone.
        store_.applyMirroredChanges([&](Database& db) {
            auto forget = db.prepareStatement("DELETE FROM \"SyncRecord\" WHERE \"gid\" = ?");
            for (const auto& gid : forgotten)
                forget.execute({Value(gid)});
            return RecordTypes{};
        });
    }
    work_.journalBuilt = true;
    // Written outside the store's transaction, so that a slow or hung folder never holds up the
    // store; what was written is remembered only once the journal is in place.
    // The stamp of the file written, not of whatever stands there now: a copy the engine puts in
    // its place meanwhile must look changed to the next pass.
    const FileStamp written = options_.writeFile(own, text);
    work_.journalWritten = true;
    const std::string hash = hashOf(text);
    store_.applyMirroredChanges([&](Database& db) {
        db.execute(
            "UPDATE \"SyncMeta\" SET \"exportedChanges\" = ?, \"journalSize\" = ?, "
            "\"journalTime\" = ?, \"journalHash\" = ?",
            {static_cast<long long>(changesBuilt), static_cast<long long>(written.size),
             static_cast<long long>(written.modifiedNs), hash});
        return RecordTypes{};
    });
}

std::optional<SyncError> SyncFolderBackend::importJournals(const fs::path& dir) {
    std::vector<JournalFile> candidates;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        auto file = journalFileOf(it->path());
        if (!file || (!file->conflictCopy && file->computer == computer_))
            continue;  // not a journal, or this computer's own (checked by the export)
        candidates.push_back(std::move(*file));
    }
    if (ec)
        throw fs::filesystem_error("cannot list the sync folder", dir, ec);
    std::sort(candidates.begin(), candidates.end(),
              [](const JournalFile& a, const JournalFile& b) { return a.path < b.path; });

    struct Known {
        FileStamp stamp;
        std::string hash;
    };
    std::map<std::string, Known> known;
    store_.readDatabase([&](Database& db) {
        db.forEachRow("SELECT \"name\", \"size\", \"time\", \"hash\" FROM \"SyncFile\"", {},
                      [&](const Row& r) {
                          known[*r[0].text()] = {{*r[1].integer(), *r[2].integer()},
                                                 r[3].text().value_or("")};
                          return true;
                      });
    });

    std::vector<std::string> notes;
    std::vector<std::pair<std::string, FileStamp>> touched;
    std::set<std::string> present;
    // Computers whose own journal reads whole in this pass (merged, or unchanged since).
    std::set<std::string> whole;
    struct Skipped {
        std::string computer, note;
    };
    std::vector<Skipped> damagedCopies;
    std::optional<std::string> noRoom;
    // The room a journal's merge needs: in proportion to the records it brings that the store
    // does not know yet (counted only when the disk is too full to take the whole journal).
    auto roomFor = [&](const detail::Journal& journal, std::size_t bytes) -> std::uint64_t {
        const std::uint64_t whole =
            kStoreBytesPerJournalByte * bytes + UserDataStore::mirroredLogLimit;
        const auto free = options_.freeSpace ? options_.freeSpace() : std::nullopt;
        if (!free || journal.records.empty() || *free >= whole + options_.savesReserve)
            return whole;
        std::size_t unknown = 0;
        store_.readDatabase([&](Database& db) {
            auto find = db.prepareStatement("SELECT 1 FROM \"SyncRecord\" WHERE \"gid\" = ?");
            for (const auto& r : journal.records) {
                bool found = false;
                find.forEach({Value(r.gid)}, [&](const platform::sql::Cursor&) {
                    found = true;
                    return false;
                });
                unknown += found ? 0 : 1;
            }
        });
        return kStoreBytesPerJournalByte * bytes * unknown / journal.records.size() +
               UserDataStore::mirroredLogLimit;
    };
    // A copy of this computer's journal is removed only once the store is the safe home of all
    // it held: the merged batches are in the main file and synced.
    auto removeOwnCopy = [&](const JournalFile& c) {
        if (!store_.settleMirroredChanges())
            return;  // a reader holds the log open: the next pass removes it
        std::error_code rec;
        fs::remove(c.path, rec);
    };
    for (const auto& c : candidates) {
        const std::string name = c.path.filename().string();
        present.insert(name);
        const auto stamp = stampAt(c.path);
        if (!stamp)
            continue;  // gone since the listing
        const auto k = known.find(name);
        if (k != known.end() && k->second.stamp == *stamp) {
            if (!c.conflictCopy)
                whole.insert(c.computer);
            continue;  // unchanged since it was merged
        }
        if (noRoom)
            continue;  // read again once there is room
        bool mine = c.computer == computer_;
        try {
            const FileText file = readGuarded(c.path, detail::kMaxJournalBytes);
            ++work_.journalsRead;
            const std::string hash = hashOf(file.text);
            if (k != known.end() && k->second.hash == hash) {
                touched.emplace_back(name, file.stamp);
                whole.insert(c.computer);
                continue;
            }
            const auto journal = detail::readJournal(file.text, c.computer, nowMs());
            checkRoom(roomFor(journal, file.text.size()), name);
            merge({&journal, name, file.stamp, hash, !mine, !c.conflictCopy}, notes);
            ++work_.journalsMerged;
            if (!c.conflictCopy)
                whole.insert(c.computer);
            if (mine && yieldsNameTo(journal)) {
                // Its owner is the machine that keeps the name now.
                mine = false;
                merge({&journal, name, file.stamp, hash, true, false}, notes);
            }
            if (mine) {
                // A copy of this computer's journal: its changes are in the store now and go out
                // in the journal this pass writes.
                removeOwnCopy(c);
            }
        } catch (const NoRoom& e) {
            noRoom = e.what();
        } catch (const std::exception& e) {
            const std::string note = name + " skipped: " + e.what();
            if (c.conflictCopy && mine) {
                // Damaged or not, a copy of this computer's own journal holds nothing its store
                // does not (or deliberately no longer does).
                try {
                    removeOwnCopy(c);
                } catch (const std::exception& settling) {
                    notes.push_back(name + " kept: " + settling.what());
                }
            } else if (c.conflictCopy) {
                damagedCopies.push_back({c.computer, note});
            } else {
                notes.push_back(note);
            }
        }
    }
    // A damaged copy of another computer's journal is that computer's to remove; while its own
    // journal reads whole, nothing is missing here and there is nothing to report.
    for (const auto& skipped : damagedCopies) {
        if (!whole.contains(skipped.computer))
            notes.push_back(skipped.note);
    }
    // Forget files that are gone, and remember the new times of files only touched.
    bool stale = false;
    for (const auto& [name, k] : known)
        stale = stale || !present.contains(name);
    if (stale || !touched.empty()) {
        store_.applyMirroredChanges([&](Database& db) {
            for (const auto& [name, k] : known) {
                if (!present.contains(name))
                    db.execute("DELETE FROM \"SyncFile\" WHERE \"name\" = ?", {name});
            }
            for (const auto& [name, stamp] : touched) {
                db.execute("UPDATE \"SyncFile\" SET \"size\" = ?, \"time\" = ? WHERE \"name\" = ?",
                           {static_cast<long long>(stamp.size),
                            static_cast<long long>(stamp.modifiedNs), name});
            }
            return RecordTypes{};
        });
    }
    if (noRoom)
        notes.insert(notes.begin(), *noRoom);
    if (notes.empty())
        return std::nullopt;
    std::string description;
    for (const auto& s : notes)
        description += (description.empty() ? "" : "; ") + s;
    if (noRoom)
        return SyncError(description, std::string(noRoomText));
    return SyncError(description,
                     "A journal in the sync folder could not be read and was skipped.");
}

void SyncFolderBackend::checkRoom(std::uint64_t needed, const std::string& what) const {
    const auto free = options_.freeSpace ? options_.freeSpace() : std::nullopt;
    if (free && *free < needed + options_.savesReserve) {
        throw NoRoom(what + " not merged: " + std::to_string(*free) +
                     " bytes free on the store's disk, " +
                     std::to_string(needed + options_.savesReserve) + " needed");
    }
}

void SyncFolderBackend::boundLog() {
    if (store_.logSize() > UserDataStore::mirroredLogLimit)
        store_.settleMirroredChanges();  // a reader may hold it: tried again after the next batch
}

// Merges one journal in batches of records, each batch one transaction: per record and
// attribute the later stamp wins, and what changed is applied to the store's tables.
void SyncFolderBackend::merge(const Merge& m, std::vector<std::string>& notes) {
    const auto& records = m.journal->records;
    std::vector<std::size_t> order(records.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return entityRank(records[a].entity) < entityRank(records[b].entity);
    });
    const std::string label = m.fileName.empty() ? journalName(computer_) : m.fileName;
    // Batches start small and grow or shrink toward the time one may hold the store, so that
    // a save made meanwhile waits about that long at most, on a fast disk or a slow one.
    std::size_t batch = std::min<std::size_t>(options_.importBatch, 16);
    // Prepared once for every batch of the merge: the merge's own connection keeps them.
    std::optional<MergeStatements> statements;
    std::map<std::string, EntityTable> tables;
    for (std::size_t from = 0;;) {
        const bool last = from + batch >= order.size();
        std::int64_t took = 1;
        // What was merged so far stays; the rest waits for room, leaving the learner's own.
        checkRoom(0, label);
        store_.applyMirroredChanges([&](Database& db) {
            const auto started = std::chrono::steady_clock::now();
            if (!statements)
                statements.emplace(db);
            MergeStatements& st = *statements;
            std::map<std::string, RecordState> touched;
            std::map<std::string, std::string> claimedUuids;
            std::map<std::string, std::int64_t> seenNow;
            std::int64_t latest = 0;
            for (std::size_t k = from; k < std::min(order.size(), from + batch); ++k) {
                const auto& r = records[order[k]];
                auto known = st.load(r.gid);
                if (known && known->entity != r.entity)
                    throw detail::JournalError("a record changes its type");
                RecordState s = known ? std::move(*known) : RecordState{};
                if (!known)
                    s.entity = r.entity;
                if (r.entity == "SignList") {
                    const auto incoming = r.attributes.find("uuid");
                    const auto current = s.attributes.find("uuid");
                    const bool wins = incoming != r.attributes.end() &&
                                      incoming->second.value.text() &&
                                      (current == s.attributes.end() ||
                                       incoming->second.stamp > current->second.stamp);
                    bool taken = false;
                    if (wins) {
                        const std::string uuid = upperCased(*incoming->second.value.text());
                        st.otherListWithUuid.forEach({Value(uuid), Value(r.gid)},
                                                     [&](const platform::sql::Cursor&) {
                                                         taken = true;
                                                         return false;
                                                     });
                        // Another list of this batch may claim it before it is written.
                        if (auto c = claimedUuids.find(uuid);
                            c != claimedUuids.end() && c->second != r.gid)
                            taken = true;
                        if (taken) {
                            notes.push_back(label +
                                            ": a record skipped: it makes a second list with "
                                            "the uuid " +
                                            uuid);
                            continue;
                        }
                    }
                }
                bool changed = !known;
                for (const auto& [name, change] : r.attributes) {
                    latest = std::max(latest, change.stamp.time);
                    auto current = s.attributes.find(name);
                    if (current == s.attributes.end() || change.stamp > current->second.stamp) {
                        s.attributes[name] = change;
                        changed = true;
                    }
                }
                bool deletionChanged = false;
                if (r.deleted) {
                    latest = std::max(latest, r.deleted->time);
                    if (!s.deleted || *r.deleted > *s.deleted) {
                        s.deleted = r.deleted;
                        changed = deletionChanged = true;
                    }
                }
                if (!changed)
                    continue;
                s.fresh = !known;
                for (const auto& [name, change] : r.attributes) {
                    if (s.attributes[name].stamp == change.stamp)
                        seenNow[change.stamp.origin] =
                            std::max(seenNow[change.stamp.origin], change.stamp.time);
                }
                if (deletionChanged)
                    seenNow[s.deleted->origin] =
                        std::max(seenNow[s.deleted->origin], s.deleted->time);
                if (r.entity == "SignList") {
                    if (auto uuid = s.uuidValue().text())
                        claimedUuids[*uuid] = r.gid;
                }
                touched[r.gid] = std::move(s);
            }

            RecordTypes changed;
            std::set<std::int64_t> lists;
            if (!touched.empty()) {
                // Changes made here after this import must win over everything it brought.
                st.advanceClock.execute({static_cast<long long>(latest)});
                st.startApplying.execute();
                auto tableOf = [&](const std::string& entity) -> EntityTable& {
                    auto& t = tables[entity];
                    if (!t.entity) {
                        t.entity = UserDataSchema::schema().entity(entity);
                        t.attributes = mirroredAttributes(*t.entity);
                    }
                    return t;
                };
                // Lists first, entries last, each once; entries that waited for a list that
                // appears join at the end.
                using Touched = std::map<std::string, RecordState>::iterator;
                std::vector<Touched> queue;
                for (auto it = touched.begin(); it != touched.end(); ++it)
                    queue.push_back(it);
                std::stable_sort(queue.begin(), queue.end(), [](Touched a, Touched b) {
                    return entityRank(a->second.entity) < entityRank(b->second.entity);
                });
                for (std::size_t i = 0; i < queue.size(); ++i) {
                    const std::string& gid = queue[i]->first;
                    RecordState& s = queue[i]->second;
                    std::int64_t newList = 0;
                    std::optional<std::int64_t> listRow;
                    if (materialise(db, st, tableOf(s.entity), gid, s, newList, listRow)) {
                        changed.insert(typeOf(s.entity));
                        if (s.entity == "SignList")
                            changed.insert(RecordType::signListEntry);
                    }
                    st.put(gid, s);
                    s.fresh = false;
                    if (s.entity == "SignListEntry" && s.row && listRow)
                        lists.insert(*listRow);
                    if (newList != 0) {
                        // A list that appears brings the entries that waited for it.
                        lists.insert(newList);
                        std::vector<std::string> waiting;
                        st.entriesOfList.forEach({Value(gid)}, [&](const platform::sql::Cursor& c) {
                            waiting.emplace_back(c.text(0));
                            return true;
                        });
                        for (const auto& entry : waiting) {
                            if (touched.contains(entry))
                                continue;
                            if (auto state = st.load(entry))
                                queue.push_back(touched.emplace(entry, std::move(*state)).first);
                        }
                    }
                }
                st.endApplying.execute();
                // What this computer has seen of each computer's changes only ever grows.
                for (const auto& [origin, time] : seenNow)
                    st.putSeen.execute({Value(origin), Value(static_cast<long long>(time))});
                if (deduplicateEntries(db, lists))
                    changed.insert(RecordType::signListEntry);
            }
            if (last) {
                if (m.peerSeen) {
                    std::map<std::string, std::int64_t> before;
                    db.forEachRow(
                        "SELECT \"origin\", \"time\" FROM \"SyncPeerSeen\" WHERE \"computer\" = ?",
                        {Value(m.journal->computer)}, [&](const Row& r) {
                            before[*r[0].text()] = *r[1].integer();
                            return true;
                        });
                    if (before != m.journal->seen) {
                        db.execute("DELETE FROM \"SyncPeerSeen\" WHERE \"computer\" = ?",
                                   {m.journal->computer});
                        for (const auto& [origin, time] : m.journal->seen) {
                            db.execute(
                                "INSERT INTO \"SyncPeerSeen\" (\"computer\", \"origin\", "
                                "\"time\") VALUES (?, ?, ?)",
                                {m.journal->computer, origin, static_cast<long long>(time)});
                        }
                        // What the others have seen decides which deletions the journal may
                        // forget: it is built again.
                        db.execute("UPDATE \"SyncMeta\" SET \"changes\" = \"changes\" + 1");
                    }
                }
                if (m.remembersFile) {
                    db.execute(
                        "INSERT INTO \"SyncFile\" (\"name\", \"size\", \"time\", \"hash\") VALUES "
                        "(?, ?, ?, ?) ON CONFLICT (\"name\") DO UPDATE SET \"size\" = "
                        "excluded.\"size\", \"time\" = excluded.\"time\", \"hash\" = "
                        "excluded.\"hash\"",
                        {m.fileName, static_cast<long long>(m.stamp.size),
                         static_cast<long long>(m.stamp.modifiedNs), m.hash});
                }
            }
            // The commit's own cost (a flush to disk) is the same for any batch: only the
            // work inside the transaction is aimed at.
            took = std::max<std::int64_t>(1, std::chrono::duration_cast<std::chrono::microseconds>(
                                                 std::chrono::steady_clock::now() - started)
                                                 .count());
            return changed;
        });
        boundLog();
        if (last)
            break;
        from += batch;
        const auto aim = static_cast<double>(batch) *
                         static_cast<double>(options_.importBatchTime.count()) /
                         static_cast<double>(took);
        batch = std::clamp<std::size_t>(static_cast<std::size_t>(aim), 1,
                                        std::min(options_.importBatch, batch * 2));
    }
}

namespace {

// A pass reports its own failures as events; what escapes one is logged, once while it
// repeats, and the next pass tries again.
void notePassFailure(std::string& last, const std::string& cause) {
    if (cause != last)
        platform::log::warning("korvala.sync", "a sync pass failed: " + cause);
    last = cause;
}

}  // namespace

void SyncFolderBackend::start() {
    std::lock_guard lock(wake_->mutex);
    if (worker_.joinable())
        return;
    wake_->stopping = false;
    worker_ = std::thread([this, wake = wake_] {
        std::unique_lock lock(wake->mutex);
        std::string lastFailure;
        while (!wake->stopping) {
            wake->changed = false;
            lock.unlock();
            try {
                synchronise();
                lastFailure.clear();
            } catch (const std::exception& e) {
                notePassFailure(lastFailure, e.what());
            } catch (...) {
                notePassFailure(lastFailure, "an error of unknown kind");
            }
            lock.lock();
            wake->condition.wait_for(lock, options_.interval,
                                     [&] { return wake->stopping || wake->changed; });
        }
    });
}

void SyncFolderBackend::stop() {
    {
        std::lock_guard lock(wake_->mutex);
        wake_->stopping = true;
        wake_->condition.notify_all();
    }
    if (worker_.joinable())
        worker_.join();
}

}  // namespace korvala::userdata
