#pragma once
// Places the shipped dictionary into a location's folder and gives it its full-text tables
// and indexes, deciding afresh on every call from what is on disk.
#include <filesystem>
#include <string_view>

#include "korvala/platform/Sqlite.hpp"

namespace korvala::data::DatabaseInstaller {

/// Rebuilds sign_fts and example_fts from the base tables and adds the six secondary indexes.
extern const std::string_view indexScript;
/// The six secondary indexes alone (the tail of `indexScript`), for a database whose full-text
/// tables are kept.
extern const std::string_view secondaryIndexScript;

/// Installs `source` into `folder` as "nzsl.db" when it is missing, older than `source`, or
/// not a database at all; indexes it when it lacks `sign_fts`. A new copy is prepared and
/// indexed under a temporary name in the folder and then renamed over "nzsl.db", so readers
/// always find a complete file. Returns the installed file. Errors pass through unwrapped.
std::filesystem::path install(const std::filesystem::path& source,
                              const std::filesystem::path& folder);

/// Runs the index script on a database in one write transaction.
void runIndexScript(platform::sql::Database& database);

}  // namespace korvala::data::DatabaseInstaller
