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

#include "SchemaSql.hpp"
#include "SyncJournal.hpp"
#include "korvala/platform/Files.hpp"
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

std::string valueSql(const MirroredAttribute& a, const std::string& destination) {
    if (!a.isReference)
        return "NEW." + q(a.name);
    return "(SELECT g.\"gid\" FROM \"SyncRecord\" g WHERE g.\"entity\" = '" + destination +
           "' AND g.\"row\" = NEW." + q(a.name) + ")";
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

// The stamp clock: never behind the wall clock, never the same twice.
const std::string kTickSql =
    std::string("UPDATE \"SyncMeta\" SET \"clock\" = max(\"clock\" + 1, ") +
    detail::kNowMillisecondsSql + ");\n";

std::string syncTablesSql() {
    std::string sql = R"(
CREATE TABLE IF NOT EXISTS "SyncMeta" ("computer" TEXT NOT NULL, "clock" INTEGER NOT NULL,
                                       "exported" TEXT NOT NULL DEFAULT '');
CREATE TABLE IF NOT EXISTS "SyncApplying" ("flag" INTEGER);
CREATE TABLE IF NOT EXISTS "SyncRecord" ("gid" TEXT PRIMARY KEY, "entity" TEXT NOT NULL, "row" INTEGER,
                                         "deletedTime" INTEGER, "deletedOrigin" TEXT);
CREATE UNIQUE INDEX IF NOT EXISTS "SyncRecord_row" ON "SyncRecord" ("entity", "row");
CREATE TABLE IF NOT EXISTS "SyncAttribute" ("gid" TEXT NOT NULL, "attribute" TEXT NOT NULL, "value",
                                            "time" INTEGER NOT NULL, "origin" TEXT NOT NULL,
                                            PRIMARY KEY ("gid", "attribute"));
CREATE TABLE IF NOT EXISTS "SyncSeen" ("origin" TEXT PRIMARY KEY, "time" INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS "SyncPeer" ("computer" TEXT PRIMARY KEY, "hash" TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS "SyncPeerSeen" ("computer" TEXT NOT NULL, "origin" TEXT NOT NULL,
                                           "time" INTEGER NOT NULL, PRIMARY KEY ("computer", "origin"));
)";
    const std::string guard = " WHEN NOT EXISTS (SELECT 1 FROM \"SyncApplying\")";
    for (const auto& entity : UserDataSchema::schema().entities) {
        const std::string e = entity.name;
        const auto attributes = mirroredAttributes(entity);
        auto attributeRows = [&](bool onlyChanged) {
            std::string out;
            for (const auto& a : attributes) {
                out +=
                    "INSERT INTO \"SyncAttribute\" (\"gid\", \"attribute\", \"value\", \"time\", "
                    "\"origin\") SELECT r.\"gid\", '" +
                    a.name + "', " + valueSql(a, destinationOf(entity, a.name)) +
                    ", m.\"clock\", m.\"computer\" FROM \"SyncRecord\" r, \"SyncMeta\" m WHERE "
                    "r.\"entity\" = '" +
                    e + "' AND r.\"row\" = NEW.\"id\"" +
                    (onlyChanged ? " AND NEW." + q(a.name) + " IS NOT OLD." + q(a.name)
                                 : std::string()) +
                    " ON CONFLICT (\"gid\", \"attribute\") DO UPDATE SET \"value\" = "
                    "excluded.\"value\", "
                    "\"time\" = excluded.\"time\", \"origin\" = excluded.\"origin\";\n";
            }
            return out;
        };
        sql += "CREATE TRIGGER IF NOT EXISTS " + q("sync_insert_" + e) + " AFTER INSERT ON " +
               q(e) + guard + " BEGIN\n" + kTickSql +
               "INSERT INTO \"SyncRecord\" (\"gid\", \"entity\", \"row\") VALUES (" + kUuidSql +
               ", '" + e + "', NEW.\"id\");\n" + attributeRows(false) + "END;\n";
        sql += "CREATE TRIGGER IF NOT EXISTS " + q("sync_update_" + e) + " AFTER UPDATE ON " +
               q(e) + guard + " BEGIN\n" + kTickSql + attributeRows(true) + "END;\n";
        sql += "CREATE TRIGGER IF NOT EXISTS " + q("sync_delete_" + e) + " AFTER DELETE ON " +
               q(e) + guard + " BEGIN\n" + kTickSql +
               "UPDATE \"SyncRecord\" SET \"deletedTime\" = (SELECT \"clock\" FROM \"SyncMeta\"), "
               "\"deletedOrigin\" = "
               "(SELECT \"computer\" FROM \"SyncMeta\"), \"row\" = NULL WHERE \"entity\" = '" +
               e + "' AND \"row\" = OLD.\"id\";\nEND;\n";
    }
    return sql;
}

// Records that were stored before mirroring began get an identity and stamps now.
void enrolExisting(Database& db) {
    db.execute(kTickSql);
    for (const auto& entity : UserDataSchema::schema().entities) {
        const std::string e = entity.name;
        db.execute("INSERT INTO \"SyncRecord\" (\"gid\", \"entity\", \"row\") SELECT " + kUuidSql +
                   ", '" + e + "', t.\"id\" FROM " + q(e) +
                   " t WHERE NOT EXISTS (SELECT 1 FROM \"SyncRecord\" r WHERE r.\"entity\" = '" +
                   e + "' AND r.\"row\" = t.\"id\")");
        for (const auto& a : mirroredAttributes(entity)) {
            std::string value = "t." + q(a.name);
            if (a.isReference) {
                value = "(SELECT g.\"gid\" FROM \"SyncRecord\" g WHERE g.\"entity\" = '" +
                        destinationOf(entity, a.name) + "' AND g.\"row\" = t." + q(a.name) + ")";
            }
            db.execute(
                "INSERT OR IGNORE INTO \"SyncAttribute\" (\"gid\", \"attribute\", \"value\", "
                "\"time\", \"origin\") "
                "SELECT r.\"gid\", '" +
                a.name + "', " + value + ", m.\"clock\", m.\"computer\" FROM " + q(e) +
                " t JOIN \"SyncRecord\" r ON r.\"entity\" = '" + e +
                "' AND r.\"row\" = t.\"id\", \"SyncMeta\" m");
        }
    }
}

// The mirrored state of every record, as kept in the sync tables.
struct RecordState {
    std::string entity;
    std::optional<std::int64_t> row;
    std::optional<Stamp> deleted;
    std::map<std::string, AttributeChange> attributes;
    bool dirty = false;

    std::optional<Stamp> latestChange() const {
        std::optional<Stamp> latest;
        for (const auto& [name, change] : attributes) {
            if (!latest || change.stamp > *latest)
                latest = change.stamp;
        }
        return latest;
    }
    bool isAlive() const {
        auto latest = latestChange();
        return latest && (!deleted || *latest > *deleted);
    }
};

using State = std::map<std::string, RecordState>;

State loadState(Database& db) {
    State state;
    db.forEachRow(
        "SELECT \"gid\", \"entity\", \"row\", \"deletedTime\", \"deletedOrigin\" FROM "
        "\"SyncRecord\"",
        {}, [&](const Row& r) {
            RecordState s;
            s.entity = *r[1].text();
            if (auto row = r[2].integer())
                s.row = *row;
            if (auto t = r[3].integer())
                s.deleted = Stamp{*t, r[4].text().value_or("")};
            state.emplace(*r[0].text(), std::move(s));
            return true;
        });
    db.forEachRow(
        "SELECT \"gid\", \"attribute\", \"value\", \"time\", \"origin\" FROM \"SyncAttribute\"", {},
        [&](const Row& r) {
            auto it = state.find(*r[0].text());
            if (it != state.end()) {
                it->second.attributes[*r[1].text()] = {r[2], Stamp{*r[3].integer(), *r[4].text()}};
            }
            return true;
        });
    return state;
}

void saveDirty(Database& db, State& state) {
    for (auto& [gid, s] : state) {
        if (!s.dirty)
            continue;
        db.execute(
            "INSERT INTO \"SyncRecord\" (\"gid\", \"entity\", \"row\", \"deletedTime\", "
            "\"deletedOrigin\") VALUES (?, ?, ?, ?, ?) "
            "ON CONFLICT (\"gid\") DO UPDATE SET \"row\" = excluded.\"row\", \"deletedTime\" = "
            "excluded.\"deletedTime\", "
            "\"deletedOrigin\" = excluded.\"deletedOrigin\"",
            {gid, s.entity, s.row,
             s.deleted ? Value(static_cast<long long>(s.deleted->time)) : Value(),
             s.deleted ? Value(s.deleted->origin) : Value()});
        for (const auto& [name, change] : s.attributes) {
            db.execute(
                "INSERT INTO \"SyncAttribute\" (\"gid\", \"attribute\", \"value\", \"time\", "
                "\"origin\") VALUES (?, ?, ?, ?, ?) "
                "ON CONFLICT (\"gid\", \"attribute\") DO UPDATE SET \"value\" = "
                "excluded.\"value\", "
                "\"time\" = excluded.\"time\", \"origin\" = excluded.\"origin\"",
                {gid, name, change.value, static_cast<long long>(change.stamp.time),
                 change.stamp.origin});
        }
        s.dirty = false;
    }
}

RecordType typeOf(const std::string& entity) {
    for (auto t : UserDataSchema::models()) {
        if (recordTypeName(t) == entity)
            return t;
    }
    return RecordType::favouriteSign;
}

// Makes the store's tables show the merged state: records alive there and only there, with the
// winning value of every attribute. An entry lives only while its list does.
RecordTypes materialise(Database& db, State& state) {
    RecordTypes changed;
    std::unordered_map<std::string, std::int64_t> listRows;
    const std::vector<std::string> order{"SignList", "FavouriteSign", "PracticeResult",
                                         "ViewedSign", "SignListEntry"};
    for (const auto& entityName : order) {
        const EntityDescription& entity = *UserDataSchema::schema().entity(entityName);
        const auto attributes = mirroredAttributes(entity);
        std::unordered_map<std::int64_t, Row> rows;
        std::string columns = "\"id\"";
        for (const auto& a : attributes)
            columns += ", " + q(a.name);
        for (const auto& r : db.fetchAll("SELECT " + columns + " FROM " + q(entityName)))
            rows.emplace(*r[0].integer(), r);

        for (auto& [gid, s] : state) {
            if (s.entity != entityName)
                continue;
            bool want = s.isAlive();
            std::vector<Value> values;
            for (const auto& a : attributes) {
                auto it = s.attributes.find(a.name);
                if (a.isReference) {
                    std::optional<std::int64_t> target;
                    if (it != s.attributes.end() && it->second.value.text()) {
                        auto l = listRows.find(*it->second.value.text());
                        if (l != listRows.end())
                            target = l->second;
                    }
                    if (!target)
                        want = false;
                    values.push_back(target ? Value(static_cast<long long>(*target)) : Value());
                    continue;
                }
                if (it != s.attributes.end() && !it->second.value.isNull()) {
                    values.push_back(it->second.value);
                    continue;
                }
                const auto* description = [&]() -> const AttributeDescription* {
                    for (const auto& d : entity.attributes) {
                        if (d.name == a.name)
                            return &d;
                    }
                    return nullptr;
                }();
                if (description && description->type == AttributeType::text)
                    values.push_back(Value(std::string()));
                else if (description && description->type == AttributeType::uuid)
                    values.push_back(Value(gid));
                else
                    values.push_back(Value(0LL));
            }
            const bool exists = s.row && rows.contains(*s.row);
            if (want && exists) {
                const Row& current = rows.at(*s.row);
                std::string assignments;
                std::vector<Value> args;
                for (std::size_t i = 0; i < attributes.size(); ++i) {
                    if (current[i + 1] == values[i])
                        continue;
                    assignments +=
                        (assignments.empty() ? "" : ", ") + q(attributes[i].name) + " = ?";
                    args.push_back(values[i]);
                }
                if (!assignments.empty()) {
                    args.push_back(Value(static_cast<long long>(*s.row)));
                    db.execute(
                        "UPDATE " + q(entityName) + " SET " + assignments + " WHERE \"id\" = ?",
                        args);
                    changed.insert(typeOf(entityName));
                }
            } else if (want) {
                std::string names, marks;
                for (const auto& a : attributes) {
                    names += (names.empty() ? "" : ", ") + q(a.name);
                    marks += marks.empty() ? "?" : ", ?";
                }
                db.execute(
                    "INSERT INTO " + q(entityName) + " (" + names + ") VALUES (" + marks + ")",
                    values);
                s.row = db.lastInsertRowId();
                s.dirty = true;
                changed.insert(typeOf(entityName));
            } else {
                if (exists) {
                    if (entityName == "SignList" &&
                        db.fetchValue("SELECT 1 FROM \"SignListEntry\" WHERE \"list\" = ? LIMIT 1",
                                      {*s.row})) {
                        changed.insert(RecordType::signListEntry);
                    }
                    db.execute("DELETE FROM " + q(entityName) + " WHERE \"id\" = ?", {*s.row});
                    changed.insert(typeOf(entityName));
                }
                if (s.row) {
                    s.row.reset();
                    s.dirty = true;
                }
            }
            if (entityName == "SignList" && want && s.row)
                listRows[gid] = *s.row;
        }
    }
    return changed;
}

std::string upperCased(std::string text) {
    for (auto& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The uuid a journal's list record would give its list when that uuid already belongs to
// another list record: two lists under one identity would show as one and be changed as one,
// so such a record is refused and the list that has the uuid stays as it is.
std::optional<std::string> takenListUuid(const State& state, const detail::RecordChanges& r) {
    if (r.entity != "SignList")
        return std::nullopt;
    const auto incoming = r.attributes.find("uuid");
    if (incoming == r.attributes.end() || !incoming->second.value.text())
        return std::nullopt;
    if (const auto known = state.find(r.gid); known != state.end()) {
        const auto current = known->second.attributes.find("uuid");
        if (current != known->second.attributes.end() &&
            !(incoming->second.stamp > current->second.stamp))
            return std::nullopt;  // the change would not win
    }
    const std::string uuid = upperCased(*incoming->second.value.text());
    for (const auto& [gid, s] : state) {
        if (gid == r.gid || s.entity != "SignList")
            continue;
        const auto other = s.attributes.find("uuid");
        if (other != s.attributes.end() && other->second.value.text() &&
            upperCased(*other->second.value.text()) == uuid)
            return uuid;
    }
    return std::nullopt;
}

// One import candidate: a journal file of another computer.
struct Candidate {
    std::string computer;
    fs::path file;
};

std::string hashOf(std::string_view text) {
    return std::to_string(std::hash<std::string_view>{}(text));
}

const std::regex& journalPattern() {
    static const std::regex pattern(
        "journal-([0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12})\\.json");
    return pattern;
}

// Writes `target` atomically. Unlike a general atomic write it never creates the folder: a folder
// that went away (an unmounted share) must not come back as an empty folder on the local disk.
void writeIntoExistingFolder(const fs::path& target, std::string_view text) {
    platform::files::writeAtomically(target, text, platform::files::MissingFolder::fail);
}

bool isFull(const std::error_code& code) {
    return code == std::errc::no_space_on_device || code.value() == EDQUOT;
}

}  // namespace

std::string SyncFolderBackend::journalName(const std::string& computer) {
    return "journal-" + computer + ".json";
}

SyncFolderBackend::SyncFolderBackend(UserDataStore& store, platform::Defaults& defaults)
    : SyncFolderBackend(store, defaults, Options{}) {}

SyncFolderBackend::SyncFolderBackend(UserDataStore& store, platform::Defaults& defaults,
                                     Options options)
    : store_(store), defaults_(defaults), options_(std::move(options)) {
    if (!options_.writeFile)
        options_.writeFile = writeIntoExistingFolder;
    store_.applyMirroredChanges([&](Database& db) {
        db.executeScript(syncTablesSql());
        if (!db.fetchValue("SELECT 1 FROM \"SyncMeta\"")) {
            db.execute("INSERT INTO \"SyncMeta\" (\"computer\", \"clock\") VALUES (?, 0)",
                       {platform::Uuid::random().string()});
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

SyncFolderBackend::Outcome SyncFolderBackend::synchronise() {
    std::lock_guard pass(passMutex_);
    auto dir = folder();
    if (!dir)
        return Outcome::noFolder;
    std::error_code ec;
    if (!dir->is_absolute() || !fs::is_directory(*dir, ec))
        return Outcome::unavailable;

    post({SyncEvent::exportType, std::nullopt, std::nullopt});
    std::optional<SyncError> exportError;
    try {
        exportJournal(*dir);
    } catch (const fs::filesystem_error& e) {
        if (isFull(e.code())) {
            exportError =
                SyncError(e.what(), "The sync folder is full.", SyncError::quotaExceededCode);
        } else {
            exportError = SyncError(
                e.what(), "This computer's changes could not be written to the sync folder.");
        }
    } catch (const std::exception& e) {
        exportError =
            SyncError(e.what(), "This computer's changes could not be written to the sync folder.");
    }
    post({SyncEvent::exportType, currentInstant(), exportError});
    // A failed export stays the last word (a full folder is something the learner can act on);
    // the next pass tries both again.
    if (exportError)
        return Outcome::synchronised;

    post({SyncEvent::importType, std::nullopt, std::nullopt});
    std::optional<SyncError> importError;
    try {
        importError = importJournals(*dir);
    } catch (const std::exception& e) {
        importError = SyncError(e.what(), "Changes from the sync folder could not be read.");
    }
    post({SyncEvent::importType, currentInstant(), importError});
    return Outcome::synchronised;
}

void SyncFolderBackend::exportJournal(const fs::path& dir) {
    std::string text, hash;
    store_.applyMirroredChanges([&](Database& db) {
        State state = loadState(db);
        // What this computer has seen of each computer's changes only ever grows, also when
        // the changes themselves are forgotten below.
        std::map<std::string, std::int64_t> seen;
        for (const auto& [gid, s] : state) {
            for (const auto& [name, change] : s.attributes) {
                seen[change.stamp.origin] = std::max(seen[change.stamp.origin], change.stamp.time);
            }
            if (s.deleted)
                seen[s.deleted->origin] = std::max(seen[s.deleted->origin], s.deleted->time);
        }
        for (const auto& [origin, time] : seen) {
            db.execute(
                "INSERT INTO \"SyncSeen\" (\"origin\", \"time\") VALUES (?, ?) ON CONFLICT "
                "(\"origin\") "
                "DO UPDATE SET \"time\" = max(\"time\", excluded.\"time\")",
                {origin, static_cast<long long>(time)});
        }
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
            for (const auto& [peer, seen] : peerSeen) {
                auto o = seen.find(s.deleted ? s.deleted->origin : std::string());
                if (forget && (o == seen.end() || o->second < s.deleted->time))
                    forget = false;
            }
            if (forget) {
                db.execute("DELETE FROM \"SyncAttribute\" WHERE \"gid\" = ?", {it->first});
                db.execute("DELETE FROM \"SyncRecord\" WHERE \"gid\" = ?", {it->first});
                it = state.erase(it);
            } else {
                ++it;
            }
        }
        detail::Journal journal;
        journal.computer = computer_;
        db.forEachRow("SELECT \"origin\", \"time\" FROM \"SyncSeen\"", {}, [&](const Row& r) {
            journal.seen[*r[0].text()] = *r[1].integer();
            return true;
        });
        for (const auto& [gid, s] : state)
            journal.records.push_back({s.entity, gid, s.attributes, s.deleted});
        const std::string unchanged =
            *db.fetchValue("SELECT \"exported\" FROM \"SyncMeta\"")->text();
        hash = hashOf(detail::writeJournal(journal));
        std::error_code ec;
        if (hash == unchanged && fs::is_regular_file(dir / journalName(computer_), ec))
            return RecordTypes{};
        journal.written = nowMs();
        text = detail::writeJournal(journal);
        return RecordTypes{};
    });
    if (text.empty())
        return;
    // Written outside the store's transaction, so that a slow or hung folder never holds up the
    // store; the hash is kept only once the journal is in place.
    options_.writeFile(dir / journalName(computer_), text);
    store_.applyMirroredChanges([&](Database& db) {
        db.execute("UPDATE \"SyncMeta\" SET \"exported\" = ?", {hash});
        return RecordTypes{};
    });
}

std::optional<SyncError> SyncFolderBackend::importJournals(const fs::path& dir) {
    std::vector<Candidate> candidates;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        std::smatch match;
        if (!std::regex_match(name, match, journalPattern()))
            continue;
        if (match[1] == computer_)
            continue;  // our own file
        candidates.push_back({match[1], it->path()});
    }
    if (ec)
        throw fs::filesystem_error("cannot list the sync folder", dir, ec);
    std::sort(candidates.begin(), candidates.end(),
              [](const Candidate& a, const Candidate& b) { return a.computer < b.computer; });

    std::vector<std::string> skipped;
    struct Loaded {
        std::string computer;
        std::string hash;
        detail::Journal journal;
    };
    std::vector<Loaded> loaded;
    std::map<std::string, std::string> known;
    store_.readDatabase([&](Database& db) {
        db.forEachRow("SELECT \"computer\", \"hash\" FROM \"SyncPeer\"", {}, [&](const Row& r) {
            known[*r[0].text()] = *r[1].text();
            return true;
        });
    });
    const std::int64_t now = nowMs();
    for (const auto& c : candidates) {
        try {
            std::error_code sec;
            const auto status = fs::symlink_status(c.file, sec);
            if (sec || !fs::is_regular_file(status))
                throw detail::JournalError("not a plain file");
            if (fs::file_size(c.file, sec) > detail::kMaxJournalBytes || sec)
                throw detail::JournalError("too large");
            const std::string text = platform::files::readFile(c.file);
            const std::string hash = hashOf(text);
            if (known.contains(c.computer) && known[c.computer] == hash)
                continue;
            loaded.push_back({c.computer, hash, detail::readJournal(text, c.computer, now)});
        } catch (const std::exception& e) {
            skipped.push_back(c.file.filename().string() + " skipped: " + e.what());
        }
    }

    if (!loaded.empty()) {
        store_.applyMirroredChanges([&](Database& db) {
            State state = loadState(db);
            std::int64_t latest = 0;
            bool merged = false;
            for (const auto& l : loaded) {
                // A journal that calls a known record by another type is refused whole.
                bool consistent = true;
                for (const auto& r : l.journal.records) {
                    auto it = state.find(r.gid);
                    if (it != state.end() && it->second.entity != r.entity)
                        consistent = false;
                }
                if (!consistent) {
                    skipped.push_back(journalName(l.computer) +
                                      " skipped: a record changes its type");
                    continue;
                }
                for (const auto& r : l.journal.records) {
                    if (const auto uuid = takenListUuid(state, r)) {
                        skipped.push_back(journalName(l.computer) +
                                          ": a record skipped: it makes a second list with the "
                                          "uuid " +
                                          *uuid);
                        continue;
                    }
                    auto [it, inserted] = state.try_emplace(r.gid);
                    RecordState& s = it->second;
                    if (inserted) {
                        s.entity = r.entity;
                        s.dirty = true;
                    }
                    for (const auto& [name, change] : r.attributes) {
                        latest = std::max(latest, change.stamp.time);
                        auto current = s.attributes.find(name);
                        if (current == s.attributes.end() || change.stamp > current->second.stamp) {
                            s.attributes[name] = change;
                            s.dirty = true;
                        }
                    }
                    if (r.deleted) {
                        latest = std::max(latest, r.deleted->time);
                        if (!s.deleted || *r.deleted > *s.deleted) {
                            s.deleted = r.deleted;
                            s.dirty = true;
                        }
                    }
                }
                db.execute(
                    "INSERT INTO \"SyncPeer\" (\"computer\", \"hash\") VALUES (?, ?) "
                    "ON CONFLICT (\"computer\") DO UPDATE SET \"hash\" = excluded.\"hash\"",
                    {l.computer, l.hash});
                db.execute("DELETE FROM \"SyncPeerSeen\" WHERE \"computer\" = ?", {l.computer});
                for (const auto& [origin, time] : l.journal.seen) {
                    db.execute(
                        "INSERT INTO \"SyncPeerSeen\" (\"computer\", \"origin\", \"time\") VALUES "
                        "(?, ?, ?)",
                        {l.computer, origin, static_cast<long long>(time)});
                }
                merged = true;
            }
            if (!merged)
                return RecordTypes{};
            // Changes made here after this import must win over everything it brought.
            db.execute("UPDATE \"SyncMeta\" SET \"clock\" = max(\"clock\", ?)",
                       {static_cast<long long>(latest)});
            db.execute("INSERT INTO \"SyncApplying\" (\"flag\") VALUES (1)");
            RecordTypes changed = materialise(db, state);
            saveDirty(db, state);
            db.execute("DELETE FROM \"SyncApplying\"");
            return changed;
        });
    }
    if (skipped.empty())
        return std::nullopt;
    std::string description;
    for (const auto& s : skipped)
        description += (description.empty() ? "" : "; ") + s;
    return SyncError(description,
                     "A journal in the sync folder could not be read and was skipped.");
}

void SyncFolderBackend::start() {
    std::lock_guard lock(wake_->mutex);
    if (worker_.joinable())
        return;
    wake_->stopping = false;
    worker_ = std::thread([this, wake = wake_] {
        std::unique_lock lock(wake->mutex);
        while (!wake->stopping) {
            wake->changed = false;
            lock.unlock();
            try {
                synchronise();
            } catch (...) {
                // A pass reports its own failures as events; the next pass tries again.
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
