/*
 * Prepares the choices for adding one sign to a list and carries out the chosen one. entries()
 * puts the lists newest first and disables those that already hold the sign; choose() takes such
 * an entry back and writes it through the store, refusing a disabled one.
 */
#include "korvala/ui/rows/AddToListEntries.hpp"

#include <algorithm>
#include <exception>

#include "korvala/ui/ModuleBundle.hpp"

namespace korvala::ui {

QString AddToListContent::menuTitle() {
    return localised("Add to a list");
}

QString AddToListContent::noListsText() {
    return localised("Create a list in Saved first");
}

bool AddToListContent::holds(const userdata::SignList& list, std::int64_t signID) {
    const auto signs = list.signs();
    return std::any_of(signs.begin(), signs.end(),
                       [signID](const userdata::SignListEntry& e) { return e.signID == signID; });
}

std::vector<AddToListEntry> AddToListContent::entries(std::vector<userdata::SignList> lists,
                                                      std::int64_t signID) {
    // The sort is stable, so lists with the same creation date keep the order they came in.
    std::stable_sort(lists.begin(), lists.end(),
                     [](const userdata::SignList& a, const userdata::SignList& b) {
                         return a.dateCreated > b.dateCreated;
                     });
    std::vector<AddToListEntry> out;
    out.reserve(lists.size());
    for (auto& list : lists) {
        const bool held = holds(list, signID);
        QString title = QString::fromStdString(list.name);
        // The list is moved from here, so the title and the held flag have to be worked out first.
        out.push_back(AddToListEntry{
            std::move(list), std::move(title),
            held ? std::string_view("checkmark") : std::string_view("text.badge.plus"), !held});
    }
    return out;
}

bool AddToListContent::choose(userdata::UserDataStore* store, const AddToListEntry& entry,
                              std::int64_t signID) {
    if (!store || !entry.enabled)
        return false;
    try {
        store->add(signID, entry.list);
    } catch (const std::exception&) {
        // A store that throws gives the same false as a null store or a disabled entry.
        return false;
    }
    return true;
}

}  // namespace korvala::ui
