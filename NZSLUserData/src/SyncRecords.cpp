/*
 * Moves records between the sync tables and RecordState, in two forms. The export's loadState
 * reads every record and leaves its attributes as stored text, with the latest stamp taken from
 * its column. A merge loads single records through MergeStatements, with the attributes read apart
 * and the stamp worked out from them, then writes them back with put. Which form a state has shows
 * in attributesText: when it is not empty, latestChange() trusts the stored stamp.
 */
#include "SyncRecords.hpp"

#include <cctype>

#include "SyncTables.hpp"

namespace korvala::userdata::detail {

using platform::sql::Cursor;
using platform::sql::Database;
using platform::sql::Value;

namespace {

// The columns a record row is read from, in the order `recordIn` reads them.
constexpr const char* kRecordColumns =
    "\"gid\", \"entity\", \"row\", \"deletedTime\", \"deletedOrigin\", \"attributes\", "
    "\"latestTime\", \"latestOrigin\"";

// A record row as the sync tables keep it, its attributes left in their stored form.
RecordState recordIn(const Cursor& c) {
    // The indexes follow kRecordColumns and must change with it; column 0, the gid, is left to the
    // caller, which needs it as a key.
    RecordState s;
    s.entity = std::string(c.text(1));
    if (!c.isNull(2))
        s.row = c.integer(2);
    if (!c.isNull(3))
        s.deleted = Stamp{c.integer(3), std::string(c.text(4))};
    s.attributesText = c.isNull(5) ? std::string("{}") : std::string(c.text(5));
    // Null when the record had no change that counts as keeping it alive, for instance an entry
    // with only its `order` stamped.
    if (!c.isNull(6))
        s.latest = Stamp{c.integer(6), std::string(c.text(7))};
    return s;
}

}  // namespace

// Uuids are stored and looked up in this form, so "ab-1" and "AB-1" count as the same list. The
// cast matters: toupper is undefined for a negative char.
std::string upperCased(std::string text) {
    for (auto& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

RecordStates loadState(Database& db) {
    RecordStates state;
    auto records = db.prepareStatement(std::string("SELECT ") + kRecordColumns +
                                       " FROM \"SyncRecord\" ORDER BY \"gid\"");
    records.forEach({}, [&](const Cursor& c) {
        RecordState s = recordIn(c);
        // Empty text would make latestChange() ignore the stored stamp and search the attributes,
        // which are not filled here, so the record would seem to have no change at all.
        if (s.attributesText.empty())
            s.attributesText = "{}";
        // Rows come sorted by gid, so the end is normally the right place and each insertion is
        // cheap; a wrong hint would cost time, not order.
        state.emplace_hint(state.end(), std::string(c.text(0)), std::move(s));
        return true;
    });
    return state;
}

// The clock and the seen times are raised with max, so an older import cannot lower them: a clock
// at 50 stays 50 when a batch brings 40. The upsert leaves the entity as first written, which fits
// foldRecord refusing a record that changes its type. The uuid lookup needs no entity filter
// because put fills that column for lists alone. The favourites and entries queries return the
// same four columns, the entries with 0 in place of a date.
MergeStatements::MergeStatements(Database& db)
    : findRecord(db.prepareStatement(std::string("SELECT ") + kRecordColumns +
                                     " FROM \"SyncRecord\" WHERE \"gid\" = ?")),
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
          "(\"origin\") DO UPDATE SET \"time\" = max(\"time\", excluded.\"time\")")),
      favouritesOfSign(db.prepareStatement(
          "SELECT \"gid\", \"row\", json_extract(\"attributes\", '$.dateAdded[0]'), " + kAliveSql +
          " FROM \"SyncRecord\" WHERE \"entity\" = 'FavouriteSign' AND " + kFavouriteSignSql +
          " = ?")),
      entriesOfSign(db.prepareStatement(
          "SELECT \"gid\", \"row\", 0, " + kAliveSql +
          " FROM \"SyncRecord\" WHERE \"entity\" = 'SignListEntry' AND \"list\" = ? AND "
          "json_extract(\"attributes\", '$.signID[0]') = ?")),
      detachRecord(
          db.prepareStatement("UPDATE \"SyncRecord\" SET \"row\" = NULL WHERE \"gid\" = ?")) {}

std::optional<RecordState> MergeStatements::load(const std::string& gid) {
    std::optional<RecordState> out;
    findRecord.forEach({Value(gid)}, [&](const Cursor& c) {
        RecordState s = recordIn(c);
        // A merge reads the attributes apart and works out the latest stamp from them.
        s.attributes = readAttributesText(s.attributesText);
        // Both are emptied so that latestChange() works from the attributes; otherwise stamps
        // merged in later would not count.
        s.attributesText.clear();
        s.latest.reset();
        out = std::move(s);
        // One row is enough, the gid being unique in the table.
        return false;
    });
    return out;
}

// Needs a state whose attributes are read apart, as load returns it: one from loadState has an
// empty map and would be written without its attributes.
void MergeStatements::put(const std::string& gid, const RecordState& s) {
    // Worked out afresh from the merged attributes. An entry with `signID` stamped 10 and `order`
    // stamped 30 is stored with 10, so a deletion at 20 still wins.
    const auto latest = s.latestChange();
    putRecord.execute({Value(gid), Value(s.entity),
                       s.row ? Value(static_cast<long long>(*s.row)) : Value(),
                       s.deleted ? Value(static_cast<long long>(s.deleted->time)) : Value(),
                       s.deleted ? Value(s.deleted->origin) : Value(),
                       Value(detail::attributesText(s.attributes)),
                       latest ? Value(static_cast<long long>(latest->time)) : Value(),
                       latest ? Value(latest->origin) : Value(), s.listValue(), s.uuidValue()});
}

}  // namespace korvala::userdata::detail
