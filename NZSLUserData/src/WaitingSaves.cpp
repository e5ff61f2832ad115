#include "WaitingSaves.hpp"

#include <algorithm>

#include "StoreRows.hpp"

namespace korvala::userdata::detail {

using platform::sql::Database;
using platform::sql::Value;
using Kind = WaitingChange::Kind;

bool shownFavourite(bool stored, std::int64_t signID, const std::vector<WaitingChange>& waiting) {
    for (const auto& change : waiting) {
        if (change.signID != signID)
            continue;
        if (change.kind == Kind::favourite)
            stored = true;
        else if (change.kind == Kind::unfavourite)
            stored = false;
    }
    return stored;
}

void showFavourites(std::vector<FavouriteSign>& rows, const std::vector<WaitingChange>& waiting) {
    bool changed = false;
    for (const auto& change : waiting) {
        const auto same = [&](const FavouriteSign& row) { return row.signID == change.signID; };
        if (change.kind == Kind::favourite && std::none_of(rows.begin(), rows.end(), same)) {
            rows.emplace_back(change.signID, change.at);
            changed = true;
        } else if (change.kind == Kind::unfavourite) {
            changed |= std::erase_if(rows, same) > 0;
        }
    }
    if (changed) {
        std::stable_sort(rows.begin(), rows.end(),
                         [](const auto& a, const auto& b) { return a.dateAdded > b.dateAdded; });
    }
}

void showHistory(std::vector<ViewedSign>& rows, const std::vector<WaitingChange>& waiting,
                 std::int64_t limit) {
    for (const auto& change : waiting) {
        const auto same = [&](const ViewedSign& row) { return row.signID == change.signID; };
        if (change.kind == Kind::view) {
            // The stored row, once made, carries this very moment: keep its identity.
            auto row = std::find_if(rows.begin(), rows.end(), same);
            ViewedSign shown = row != rows.end() ? *row : ViewedSign(change.signID, change.at);
            shown.dateViewed = change.at;
            std::erase_if(rows, same);
            rows.push_back(shown);
        } else if (change.kind == Kind::unview) {
            std::erase_if(rows, same);
        } else if (change.kind == Kind::clearHistory) {
            rows.clear();
        }
    }
    std::stable_sort(rows.begin(), rows.end(),
                     [](const auto& a, const auto& b) { return a.dateViewed > b.dateViewed; });
    if (limit > 0 && static_cast<std::int64_t>(rows.size()) > limit)
        rows.resize(static_cast<std::size_t>(limit));
}

void setFavourite(Database& db, std::int64_t signID, bool saved, Instant at) {
    const Value sign(static_cast<long long>(signID));
    if (!saved) {
        db.execute("DELETE FROM \"FavouriteSign\" WHERE \"signID\" = ?", {sign});
        return;
    }
    if (!db.fetchValue("SELECT 1 FROM \"FavouriteSign\" WHERE \"signID\" = ? LIMIT 1", {sign})) {
        db.execute("INSERT INTO \"FavouriteSign\" (\"signID\", \"dateAdded\") VALUES (?, ?)",
                   {sign, valueOf(at)});
    }
}

std::int64_t listRow(Database& db, const SignList& list) {
    if (list.id.isStored())
        return list.id.row;
    const auto row = db.fetchValue(
        "SELECT \"id\" FROM \"SignList\" WHERE upper(\"uuid\") = ? ORDER BY \"id\" LIMIT 1",
        {Value(list.uuid.string())});
    return row ? integerOf(*row) : 0;
}

}  // namespace korvala::userdata::detail
