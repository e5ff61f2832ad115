/*
 * Fills a browser column from the recent signs, the favourites or one list. Each show function
 * joins the source's rows with what its resolver knows, filters them, then replaces the column's
 * removal and move callbacks. Those callbacks hold the screen model by reference, so the model
 * must outlive their use.
 */
#include "korvala/ui/saved/SavedBrowserColumns.hpp"

#include "korvala/ui/ModuleBundle.hpp"

namespace korvala::ui {

namespace {
// A row is missing only once a lookup answered without its sign; until then it is pending.
BrowserRow rowOf(std::string id, std::int64_t signID, const ResolveSigns& resolver) {
    BrowserRow row{std::move(id), signID, std::nullopt};
    if (const auto* found = resolver.summary(signID))
        row.summary = *found;
    else
        row.pending = resolver.state(signID) == ResolveSigns::RowState::pending;
    return row;
}
}  // namespace

std::vector<BrowserRow> recentBrowserRows(RecentScreenModel& recent) {
    std::vector<BrowserRow> rows;
    for (const auto& viewed : recent.viewed())
        rows.push_back(
            rowOf(BrowserRow::signRowID(viewed.signID), viewed.signID, recent.resolver()));
    return rows;
}

std::vector<BrowserRow> favouriteBrowserRows(SavedScreenModel& saved) {
    std::vector<BrowserRow> rows;
    for (const auto& favourite : saved.favourites())
        rows.push_back(
            rowOf(BrowserRow::signRowID(favourite.signID), favourite.signID, saved.resolver()));
    return rows;
}

// Rows are keyed by entry rather than by sign, so two entries for one sign would still be told
// apart when one is chosen or removed.
std::vector<BrowserRow> listBrowserRows(SignListScreenModel& list) {
    std::vector<BrowserRow> rows;
    for (const auto& entry : list.entries())
        rows.push_back(rowOf(BrowserRow::entryRowID(entry.id), entry.signID, list.resolver()));
    return rows;
}

void showRecent(BrowserSignListModel& column, RecentScreenModel& recent,
                const std::string& filter) {
    column.setRows(filtered(recentBrowserRows(recent), filter));
    column.setRemoval(localised("Remove from Recent"),
                      [&recent](const BrowserRow& row) { recent.remove(row.signID); });
    // An empty callback turns reordering off for this column, whatever the previous source had
    // set.
    column.setMove({});
}

void showFavourites(BrowserSignListModel& column, SavedScreenModel& saved,
                    const std::string& filter) {
    column.setRows(filtered(favouriteBrowserRows(saved), filter));
    column.setRemoval(localised("Remove from Favourites"),
                      [&saved](const BrowserRow& row) { saved.removeFavourite(row.signID); });
    column.setMove({});
}

void showList(BrowserSignListModel& column, SignListScreenModel& list, const std::string& filter) {
    column.setRows(filtered(listBrowserRows(list), filter));
    // The row is a copy that may be older than the list, so its entry is looked up again by id; if
    // it is gone, nothing is removed.
    column.setRemoval(localised("Remove from List"), [&list](const BrowserRow& row) {
        for (const auto& entry : list.entries()) {
            if (BrowserRow::entryRowID(entry.id) == row.id) {
                list.remove(entry);
                // Leaves the loop at once, because the removal may change the entries being
                // walked.
                return;
            }
        }
    });
    // Offsets count the rows shown, and only without a filter do they match the list's entries. If
    // a filter left just the third entry, it would be offset 0, which list.move() would take for
    // the first.
    if (filter.empty()) {
        column.setMove([&list](const std::set<std::size_t>& offsets, std::size_t to) {
            list.move(offsets, to);
        });
    } else {
        column.setMove({});
    }
}

}  // namespace korvala::ui
