#pragma once
// Bringing the sync tables of a store from an older version to this version's.
#include "korvala/platform/Sqlite.hpp"

namespace korvala::userdata::detail {

/// A store from an older version keeps a row per attribute beside its record table: each
/// record's attributes move into its one row.
void keepOneRowPerRecord(platform::sql::Database& db);
/// Adds the bookkeeping columns a store from an older version lacks.
void addMetaColumns(platform::sql::Database& db);
/// Gives records stored before mirroring began an identity and stamps.
void enrolExisting(platform::sql::Database& db);

}  // namespace korvala::userdata::detail
