#pragma once
// Opening the store's file: refusing whatever is not a whole store of ours (or cannot be
// written) before SQLite touches it, and making a new one.
#include <filesystem>
#include <memory>

#include "korvala/platform/Sqlite.hpp"

namespace korvala::userdata::detail {

/// Opens (or makes) the store at `file`, ":memory:" for one in memory. Throws
/// `UserDataStoreError` saying why a file cannot be used.
std::shared_ptr<platform::sql::Database> openChecked(const std::filesystem::path& file);

}  // namespace korvala::userdata::detail
