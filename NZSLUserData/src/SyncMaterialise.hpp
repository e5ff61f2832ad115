#pragma once
// Applying merged records to the store's own tables, and keeping one row per saved sign and one
// entry per sign in a list.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "SyncRecords.hpp"
#include "SyncTables.hpp"
#include "korvala/userdata/Schema.hpp"

namespace korvala::userdata::detail {

// Per entity: the columns it mirrors and its statements.
struct EntityTable {
    const EntityDescription* entity = nullptr;
    std::vector<MirroredAttribute> attributes;
    std::optional<platform::sql::Statement> insert, select;
};

/// Applies a merged record to the store's own table: the record is there while it lives (an
/// entry only while its list is there), with the winning value of every attribute. Returns
/// whether the table changed.
bool materialise(platform::sql::Database& db, MergeStatements& st, EntityTable& table,
                 const std::string& gid, RecordState& s, std::int64_t& newListRow,
                 std::optional<std::int64_t>& listRow);

/// Gives each of `signs` one favourite row, that of its earliest-added live record (then the
/// first by identity); returns whether the store's table changed. The sign's other live records
/// keep no row and stay alive: dropping their rows is no deletion and travels nowhere. Runs
/// while the merge's changes are applied (the triggers held off).
bool settleFavourites(platform::sql::Database& db, MergeStatements& st, EntityTable& table,
                      const std::set<std::int64_t>& signs);

/// The same for signs in lists (list identity, sign): one entry each, as adding to a list keeps
/// them, the first by identity (which never changes, unlike an entry's order, so every computer
/// keeps the same one however the list is renumbered).
bool settleEntries(platform::sql::Database& db, MergeStatements& st, EntityTable& table,
                   const std::set<std::pair<std::string, std::int64_t>>& signsInLists);

/// Drops a duplicate favourite row of a mirrored store (the store's own de-duplication): its
/// record stays alive, as `settleFavourites` leaves the records whose rows it drops.
void dropDuplicateFavourite(platform::sql::Database& db, std::int64_t row);

}  // namespace korvala::userdata::detail
