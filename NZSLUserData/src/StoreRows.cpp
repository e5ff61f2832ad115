#include "StoreRows.hpp"

#include <unordered_map>

namespace korvala::userdata::detail {

using platform::sql::Database;
using platform::sql::Row;
using platform::sql::Value;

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

void writeOrders(Database& db, const std::vector<SignListEntry>& inOrder,
                 const std::vector<SignListEntry>& moved) {
    // A mirrored store names the entries the learner moved while it writes, so that only their
    // new places count as the learner's changes; the others are merely renumbered.
    const bool namesMoved = !moved.empty() && db.tableExists("SyncMoved");
    if (namesMoved) {
        for (const auto& e : moved) {
            db.execute("INSERT OR IGNORE INTO \"SyncMoved\" (\"row\") VALUES (?)",
                       {Value(static_cast<long long>(e.id.row))});
        }
    }
    for (std::size_t i = 0; i < inOrder.size(); ++i) {
        if (inOrder[i].order == static_cast<std::int64_t>(i))
            continue;
        db.execute(
            "UPDATE \"SignListEntry\" SET \"order\" = ? WHERE \"id\" = ?",
            {Value(static_cast<long long>(i)), Value(static_cast<long long>(inOrder[i].id.row))});
    }
    if (namesMoved)
        db.execute("DELETE FROM \"SyncMoved\"");
}

}  // namespace korvala::userdata::detail
