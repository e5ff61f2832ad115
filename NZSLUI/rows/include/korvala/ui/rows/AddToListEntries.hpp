#pragma once
// The content of the menu that puts one sign into one of the learner's lists: every list,
// newest first, those already holding the sign checked and not choosable. The menu never makes a
// list; with none it says where lists are made.
#include <QString>
#include <cstdint>
#include <string_view>
#include <vector>

#include "korvala/userdata/SignList.hpp"
#include "korvala/userdata/UserDataStore.hpp"

namespace korvala::ui {

struct AddToListEntry {
    userdata::SignList list;
    /// The list's name exactly as the learner typed it (never looked up as a text key).
    QString title;
    /// "checkmark" when the list holds the sign, "text.badge.plus" when it does not.
    std::string_view symbol;
    bool enabled = true;
};

struct AddToListContent {
    /// "Add to a list" with "text.badge.plus"; the same text is its help text.
    static QString menuTitle();
    static constexpr std::string_view menuSymbol = "text.badge.plus";
    /// "Create a list in Saved first", the one plain item of the menu when there are no lists.
    static QString noListsText();

    /// The entries for `lists` (in any order) and the sign.
    static std::vector<AddToListEntry> entries(std::vector<userdata::SignList> lists,
                                               std::int64_t signID);
    /// Whether `list` already holds the sign.
    static bool holds(const userdata::SignList& list, std::int64_t signID);

    /// Adds the sign to the chosen list. Nothing without a store, for a list that holds the
    /// sign, or when the store fails (the list then stays without it). True when it was added.
    static bool choose(userdata::UserDataStore* store, const AddToListEntry& entry,
                       std::int64_t signID);
};

}  // namespace korvala::ui
