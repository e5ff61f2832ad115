#pragma once
// The browser columns of the learner's own signs: each turns its screen model's records into
// browser rows (with the summaries resolved so far), narrows them by the column's filter and
// hands the list its removal and, for a list, its reordering. Reordering is offered only while
// the filter text is empty, so that row positions are the list's own positions.
#include <string>
#include <vector>

#include "korvala/ui/saved/BrowserRows.hpp"
#include "korvala/ui/saved/RecentScreenModel.hpp"
#include "korvala/ui/saved/SavedScreenModel.hpp"
#include "korvala/ui/saved/SignListScreenModel.hpp"

namespace korvala::ui {

std::vector<BrowserRow> recentBrowserRows(RecentScreenModel& recent);
std::vector<BrowserRow> favouriteBrowserRows(SavedScreenModel& saved);
std::vector<BrowserRow> listBrowserRows(SignListScreenModel& list);

/// Fills `column` for the recent signs: "Remove from Recent", no moves.
void showRecent(BrowserSignListModel& column, RecentScreenModel& recent, const std::string& filter);
/// Fills `column` for the favourites: "Remove from Favourites", no moves.
void showFavourites(BrowserSignListModel& column, SavedScreenModel& saved,
                    const std::string& filter);
/// Fills `column` for one list: "Remove from List" on the row's own entry; moves while the
/// filter is empty.
void showList(BrowserSignListModel& column, SignListScreenModel& list, const std::string& filter);

}  // namespace korvala::ui
