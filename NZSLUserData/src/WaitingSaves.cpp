/*
 * Replays waiting changes, in the order they were asked for, over rows already read, and holds the
 * helpers that write or look up rows later. The overlays for favourites, history and lists work in
 * memory and touch no database; `setFavourite` and `listRow` run SQL on the database they are
 * given. Replay order matters: a later change for the same sign or list acts on the result of the
 * earlier ones.
 */
#include "WaitingSaves.hpp"

#include <algorithm>

#include "StoreRows.hpp"

namespace korvala::userdata::detail {

using platform::sql::Database;
using platform::sql::Value;
using Kind = WaitingChange::Kind;

// The last matching change decides: with `stored` false, a waiting favourite followed by an
// unfavourite gives false. Without a match the stored answer stands.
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
        // A sign already in the rows keeps its row and date, so replaying a save that has since
        // been stored adds no second row.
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
            // Copied before the erase below, which would leave `row` dangling. That erase drops
            // each row of the sign, so duplicates shrink to one.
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
    // The cut comes last, so a removal lets an older row move up: rows A, B, C with A removed and
    // a limit of 2 give B, C. With a limit of 0 or less, nothing is cut.
    if (limit > 0 && static_cast<std::int64_t>(rows.size()) > limit)
        rows.resize(static_cast<std::size_t>(limit));
}

namespace {

// Makes the `order` values match the sequence `signs()` returns, closing the gap a removal leaves.
void renumber(SignList& list) {
    auto inOrder = list.signs();
    for (std::size_t i = 0; i < inOrder.size(); ++i)
        inOrder[i].order = static_cast<std::int64_t>(i);
    list.entries = std::move(inOrder);
}

void changeEntries(SignList& list, const WaitingChange& change) {
    auto& entries = list.entries;
    const auto same = [&](const SignListEntry& e) { return e.signID == change.signID; };
    switch (change.kind) {
        case Kind::entryAdded:
            if (std::none_of(entries.begin(), entries.end(), same)) {
                // Starting at -1 gives the first entry of an empty list order 0. The highest order
                // is used, not the count, because orders may have gaps: 0 and 4 lead to 5.
                std::int64_t last = -1;
                for (const auto& e : entries)
                    last = std::max(last, e.order);
                SignListEntry added(change.signID, last + 1);
                added.list = list.id;
                entries.push_back(added);
            }
            break;
        case Kind::entryRemoved:
            // By its row, or by its sign for an entry itself still waiting to be added.
            std::erase_if(entries, [&](const SignListEntry& e) {
                return e.id.isStored() ? e.id.row == change.entry : same(e);
            });
            renumber(list);
            break;
        case Kind::entriesMoved: {
            // A sign absent from `change.signs` ranks at its size, behind the named ones, and the
            // stable sort keeps such entries in their present order. Signs 5, 6, 7 with
            // `change.signs` 7, 5 rank 1, 2, 0 and become 7, 5, 6.
            const auto rank = [&](const SignListEntry& e) {
                return std::find(change.signs.begin(), change.signs.end(), e.signID) -
                       change.signs.begin();
            };
            auto inOrder = list.signs();
            std::stable_sort(inOrder.begin(), inOrder.end(),
                             [&](const auto& a, const auto& b) { return rank(a) < rank(b); });
            list.entries = std::move(inOrder);
            for (std::size_t i = 0; i < list.entries.size(); ++i)
                list.entries[i].order = static_cast<std::int64_t>(i);
            break;
        }
        default:
            break;
    }
}

}  // namespace

void showLists(std::vector<SignList>& lists, const std::vector<WaitingChange>& waiting) {
    bool added = false;
    for (const auto& change : waiting) {
        const auto same = [&](const SignList& l) { return l.uuid == change.list; };
        if (change.kind == Kind::listMade) {
            if (std::none_of(lists.begin(), lists.end(), same)) {
                // The new list takes the UUID from the change, so later waiting changes to its
                // entries, or its deletion, find it here before it has a row.
                lists.emplace_back(change.name, change.at, change.list);
                added = true;
            }
        } else if (change.kind == Kind::listDeleted) {
            std::erase_if(lists, same);
        } else {
            for (auto& list : lists) {
                if (same(list))
                    changeEntries(list, change);
            }
        }
    }
    if (added) {
        std::stable_sort(lists.begin(), lists.end(), [](const auto& a, const auto& b) {
            return a.dateCreated > b.dateCreated;
        });
    }
}

// `destination` counts gaps in the original sequence, so the moved entries ahead of it are
// subtracted before inserting into `rest`. For A, B, C, D with positions 0 and 2 and destination
// 3, `before` is 2 and the insert lands at index 1 of B, D, giving B, A, C, D. The `order` fields
// are copied unchanged.
std::vector<SignListEntry> movedEntries(const std::vector<SignListEntry>& inOrder,
                                        const std::set<std::size_t>& positions,
                                        std::size_t destination) {
    std::vector<SignListEntry> moved, rest;
    std::size_t before = 0;
    for (std::size_t i = 0; i < inOrder.size(); ++i) {
        if (positions.contains(i)) {
            moved.push_back(inOrder[i]);
            if (i < destination)
                ++before;
        } else {
            rest.push_back(inOrder[i]);
        }
    }
    rest.insert(rest.begin() + static_cast<std::ptrdiff_t>(destination - before), moved.begin(),
                moved.end());
    return rest;
}

void setFavourite(Database& db, std::int64_t signID, bool saved, Instant at) {
    const Value sign(static_cast<long long>(signID));
    if (!saved) {
        db.execute("DELETE FROM \"FavouriteSign\" WHERE \"signID\" = ?", {sign});
        return;
    }
    // An existing row keeps its first date, the same rule `showFavourites` follows, so asking
    // twice changes nothing.
    if (!db.fetchValue("SELECT 1 FROM \"FavouriteSign\" WHERE \"signID\" = ? LIMIT 1", {sign})) {
        db.execute("INSERT INTO \"FavouriteSign\" (\"signID\", \"dateAdded\") VALUES (?, ?)",
                   {sign, valueOf(at)});
    }
}

std::int64_t listRow(Database& db, const SignList& list) {
    if (list.id.isStored())
        return list.id.row;
    // The column is upper-cased for the comparison, so a UUID stored in lower case still matches
    // upper-case text. If several rows share it, the lowest id is taken.
    const auto row = db.fetchValue(
        "SELECT \"id\" FROM \"SignList\" WHERE upper(\"uuid\") = ? ORDER BY \"id\" LIMIT 1",
        {Value(list.uuid.string())});
    return row ? integerOf(*row) : 0;
}

}  // namespace korvala::userdata::detail
