#pragma once
// Applying merged records to the store's own tables, and keeping one entry per sign in a list.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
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

/// Keeps one entry per sign in each of the given lists, as adding to a list does.
bool deduplicateEntries(platform::sql::Database& db, const std::set<std::int64_t>& listRows);

}  // namespace korvala::userdata::detail
