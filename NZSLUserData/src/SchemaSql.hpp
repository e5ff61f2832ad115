#pragma once
// The SQL text that makes the user-data tables from the schema description.
#include <string>

#include "korvala/userdata/Schema.hpp"

namespace korvala::userdata::detail {

/// CREATE TABLE statements for every entity of `schema`, in order, with an integer primary key
/// "id" that is never reused, and foreign keys for to-one relationships.
std::string createTablesSql(const Schema& schema);

/// The SQL expression for the present moment in milliseconds since the epoch.
inline constexpr const char* kNowMillisecondsSql =
    "CAST(round((julianday('now') - 2440587.5) * 86400000.0) AS INTEGER)";

}  // namespace korvala::userdata::detail
