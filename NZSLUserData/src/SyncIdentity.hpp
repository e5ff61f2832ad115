#pragma once
// The computer's name in the sync folder: kept by the store, taken anew by a copy of the store
// made on another machine.
#include <string>

#include "korvala/platform/Sqlite.hpp"

namespace korvala::userdata::detail {

/// The computer's name for the store attached in `db`, on the machine whose fingerprint is
/// `machine` (empty when unknown): made on the first attach, kept by a store from before
/// machines were recorded, and made anew for a copy of a store made elsewhere.
std::string settleComputer(platform::sql::Database& db, const std::string& machine);

}  // namespace korvala::userdata::detail
