#pragma once
// The store's rows read into records, and the one order of a list's entries.
#include <cstdint>
#include <string>
#include <vector>

#include "korvala/platform/Sqlite.hpp"
#include "korvala/userdata/FavouriteSign.hpp"
#include "korvala/userdata/PracticeResult.hpp"
#include "korvala/userdata/SignList.hpp"
#include "korvala/userdata/ViewedSign.hpp"

namespace korvala::userdata::detail {

std::int64_t integerOf(const platform::sql::Value& v);
std::string textOf(const platform::sql::Value& v);
Instant instantOf(const platform::sql::Value& v);
platform::sql::Value valueOf(Instant t);

FavouriteSign favouriteOf(const platform::sql::Row& r);
ViewedSign viewedOf(const platform::sql::Row& r);
SignListEntry entryOf(const platform::sql::Row& r);
SignList listOf(const platform::sql::Row& r);
PracticeResult resultOf(const platform::sql::Row& r);

/// The columns each reader above wants.
inline constexpr const char* kFavouriteColumns = "\"id\", \"signID\", \"dateAdded\"";
inline constexpr const char* kViewedColumns = "\"id\", \"signID\", \"dateViewed\"";
inline constexpr const char* kListColumns = "\"id\", \"uuid\", \"name\", \"dateCreated\"";
inline constexpr const char* kResultColumns =
    "\"id\", \"signID\", \"displayOrder\", \"machineStars\", \"selfStars\", \"scorer\", \"date\", "
    "\"challengeDay\"";

/// `SELECT columns FROM "table" rest`.
std::string select(const char* columns, const char* table, const std::string& rest);

/// The entries of the list at `listRow`, in their one order.
std::vector<SignListEntry> entriesInOrder(platform::sql::Database& db, std::int64_t listRow);
bool listExists(platform::sql::Database& db, std::int64_t listRow);
/// Loads the entries of the given lists, each list's entries in their one order.
void attachEntries(platform::sql::Database& db, std::vector<SignList>& lists);
/// Numbers the entries 0, 1, … as `inOrder` has them, writing only those that move; `moved`
/// are the entries the learner moved (none for the renumbering after a removal).
void writeOrders(platform::sql::Database& db, const std::vector<SignListEntry>& inOrder,
                 const std::vector<SignListEntry>& moved = {});

}  // namespace korvala::userdata::detail
