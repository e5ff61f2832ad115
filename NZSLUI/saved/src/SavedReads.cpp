#include "korvala/ui/saved/SavedReads.hpp"

#include <algorithm>
#include <unordered_set>

namespace korvala::ui {

namespace {
bool sameEntries(const userdata::SignList& a, const userdata::SignList& b) {
    const auto x = a.signs();
    const auto y = b.signs();
    return std::equal(x.begin(), x.end(), y.begin(), y.end(), [](const auto& e, const auto& f) {
        return e.id == f.id && e.signID == f.signID && e.order == f.order;
    });
}
}  // namespace

bool operator==(const ListsRead& a, const ListsRead& b) {
    return std::equal(a.lists.begin(), a.lists.end(), b.lists.begin(), b.lists.end(),
                      [](const userdata::SignList& x, const userdata::SignList& y) {
                          return x.id == y.id && x.uuid == y.uuid && x.name == y.name &&
                                 sameEntries(x, y);
                      });
}

ListsRead readLists(userdata::UserDataStore& store) {
    return {store.lists()};
}

ListsRead readList(userdata::UserDataStore& store, const userdata::Uuid& uuid) {
    ListsRead out;
    if (auto list = store.list(uuid))
        out.lists.push_back(std::move(*list));
    return out;
}

std::vector<userdata::ViewedSign> readHistory(userdata::UserDataStore& store) {
    std::vector<userdata::ViewedSign> out;
    std::unordered_set<std::int64_t> seen;
    for (auto& row : store.recentlyViewed(0))
        if (seen.insert(row.signID).second)
            out.push_back(std::move(row));
    return out;
}

std::vector<userdata::FavouriteSign> readFavourites(userdata::UserDataStore& store) {
    return userdata::UserDataStore::displayable(store.favourites());
}

std::vector<std::size_t> offsetsWithin(const std::set<std::size_t>& offsets, std::size_t size) {
    std::vector<std::size_t> out;
    for (std::size_t offset : offsets)
        if (offset < size)
            out.push_back(offset);
    return out;
}

}  // namespace korvala::ui
