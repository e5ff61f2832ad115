#pragma once
// What the store's reads show of the saves still waiting for the store, and the forms those
// saves take when they are made later than they were asked for.
//
// Each overlay is applied to rows read after the waiting saves were looked at, so a save made
// in between is both in the rows and in the overlay: every overlay gives the same rows whether
// or not its save is already stored.
#include <cstddef>
#include <cstdint>
#include <set>
#include <vector>

#include "korvala/platform/Sqlite.hpp"
#include "korvala/userdata/FavouriteSign.hpp"
#include "korvala/userdata/SaveQueue.hpp"
#include "korvala/userdata/SignList.hpp"
#include "korvala/userdata/ViewedSign.hpp"

namespace korvala::userdata::detail {

/// Whether the sign is saved, given whether the store has it.
bool shownFavourite(bool stored, std::int64_t signID, const std::vector<WaitingChange>& waiting);
/// The favourites newest first, with the waiting saves and removals.
void showFavourites(std::vector<FavouriteSign>& rows, const std::vector<WaitingChange>& waiting);
/// The history newest first with the waiting views and removals, at most `limit` rows (none
/// when 0 or less). `rows` must hold at least `limit` rows plus one per waiting change, when
/// the store has them.
void showHistory(std::vector<ViewedSign>& rows, const std::vector<WaitingChange>& waiting,
                 std::int64_t limit);

/// The lists (newest first) with the waiting lists made and deleted and the waiting changes of
/// their entries, each list's entries numbered 0, 1, … in their order once one changed.
void showLists(std::vector<SignList>& lists, const std::vector<WaitingChange>& waiting);
/// The entries in their order (`inOrder`) after the entries at `positions` moved, in their
/// order, to the gap `destination`; both must lie within the entries.
std::vector<SignListEntry> movedEntries(const std::vector<SignListEntry>& inOrder,
                                        const std::set<std::size_t>& positions,
                                        std::size_t destination);

/// Makes the sign saved or not, as the learner asked when the store was held: a toggle made
/// later could turn it the other way when a row came meanwhile from another computer.
void setFavourite(platform::sql::Database& db, std::int64_t signID, bool saved, Instant at);

/// The row of a list; a list made while saves waited is found by its UUID (0: none).
std::int64_t listRow(platform::sql::Database& db, const SignList& list);

}  // namespace korvala::userdata::detail
