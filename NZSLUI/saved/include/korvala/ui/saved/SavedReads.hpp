#pragma once
// The live reads the saved-sign screens share. The records compare by identity alone, which
// would hide a renamed list or a moved entry from a live query; these reads compare by content.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <vector>

#include "korvala/userdata/UserDataStore.hpp"

namespace korvala::ui {

/// Lists as read, compared by name, identity and entries (identity, sign and order).
struct ListsRead {
    std::vector<userdata::SignList> lists;
    friend bool operator==(const ListsRead& a, const ListsRead& b);
};

/// Every list, newest first.
ListsRead readLists(userdata::UserDataStore& store);
/// The list with `uuid` (the first stored when copies share it), as a one-element read.
ListsRead readList(userdata::UserDataStore& store, const userdata::Uuid& uuid);

/// The history newest first, one row per sign: after copies from two computers meet a sign can
/// have two rows for a moment, and the newer one counts.
std::vector<userdata::ViewedSign> readHistory(userdata::UserDataStore& store);

/// The favourites to show: one row per sign (its earliest saved), newest first.
std::vector<userdata::FavouriteSign> readFavourites(userdata::UserDataStore& store);

/// Sorted, distinct offsets that fall inside a collection of `size` elements.
std::vector<std::size_t> offsetsWithin(const std::set<std::size_t>& offsets, std::size_t size);

}  // namespace korvala::ui
