#pragma once
// What a dictionary file must hold for the store to read it: the tables and the columns the
// store reads from each. Checked before an installed or a downloaded file is used.
#include <optional>
#include <string>
#include <vector>

#include "korvala/platform/Sqlite.hpp"

namespace korvala::data::schema {

/// One table the store reads and the columns it reads from it.
struct RequiredTable {
    const char* name;
    std::vector<const char*> columns;
};

/// Every table the store reads, in the order they are checked.
const std::vector<RequiredTable>& requiredTables();
/// The full-text tables the searches read.
const std::vector<RequiredTable>& fullTextTables();

/// Whether `name` is a real table (an ordinary or a virtual one), not a view.
bool isRealTable(platform::sql::Database& db, const std::string& name);
/// The first column of `table` that `db` lacks, or nothing.
std::optional<std::string> missingColumn(platform::sql::Database& db, const RequiredTable& table);
/// Whether both full-text tables exist with the columns the searches read.
bool hasUsableFullTextTables(platform::sql::Database& db);

/// Why the store could not use the file, or nothing when it can: a required table missing (or
/// a view in its place) or lacking a column, no signs, or pages SQLite finds damaged. Errors of
/// reading the file pass through.
std::optional<std::string> whyUnusable(platform::sql::Database& db);

}  // namespace korvala::data::schema
