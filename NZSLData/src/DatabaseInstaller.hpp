#pragma once
// Places the shipped dictionary into a location's folder and gives it its full-text tables
// and indexes, deciding afresh on every call from what is on disk.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "korvala/platform/Sqlite.hpp"

namespace korvala::data::DatabaseInstaller {

/// Rebuilds sign_fts and example_fts from the base tables, adds the secondary indexes and marks
/// the file with the index layout.
extern const std::string indexScript;
/// The secondary indexes alone, for a database whose full-text tables are kept (no marker).
extern const std::string secondaryIndexScript;

/// The table that records which layout of full-text tables and indexes the installer built.
/// A file without it, or with an older layout, is indexed again (once) by the next install.
inline constexpr std::string_view indexLayoutTable = "korvala_index_layout";
/// The layout this installer builds: full-text row ids in search order, prefix indexes on both
/// full-text tables, the folded handshape index, the browse index that carries the filtered
/// columns.
inline constexpr std::int64_t indexLayoutVersion = 5;

/// The index layout a file carries: 0 when it has none (or no sign_fts).
std::int64_t indexLayoutOf(platform::sql::Database& database);

/// Installs `source` into `folder` as "nzsl.db" when it is missing, older than `source`, or
/// unusable (not a regular file, not a database, damaged, without the tables and columns the
/// store reads or without signs); indexes it when it lacks the current index layout. A new copy is
/// prepared and indexed under a temporary name in the folder and then renamed over "nzsl.db", so
/// readers always find a complete file. Returns the installed file. Errors pass through unwrapped.
std::filesystem::path install(const std::filesystem::path& source,
                              const std::filesystem::path& folder);

/// Runs the index script on a database in one write transaction.
void runIndexScript(platform::sql::Database& database);

}  // namespace korvala::data::DatabaseInstaller
