#pragma once
// The full-text function a search reads which columns of `sign_fts` a row matched in, so that
// one match over the three columns stands for the three matches of one column each.
#include "korvala/platform/Sqlite.hpp"

namespace korvala::data {

/// The name of the function: `matched_columns(sign_fts)` gives a bit a column of the table (bit
/// 0 for its first) in which the row holds the phrase.
inline constexpr const char* matchedColumnsFunction = "korvala_matched_columns";

/// Adds the function to the connection; false when its SQLite has no full-text module to add it
/// to.
inline bool addMatchedColumns(platform::sql::Database& db) {
    return db.addMatchedColumnsFunction(matchedColumnsFunction);
}

}  // namespace korvala::data
