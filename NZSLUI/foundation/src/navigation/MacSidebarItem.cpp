/*
 * Gives each sidebar row its localised title and symbol name, and tells which rows show signs in
 * place. MacNavigator relies on that last answer to choose between the sign history and the page
 * path.
 */
#include "korvala/ui/navigation/MacSidebarItem.hpp"

#include "korvala/ui/ModuleBundle.hpp"

namespace korvala::ui {

QString MacSidebarItem::title() const {
    switch (case_) {
        case Case::today:
            return localised("Sign of the Day");
        case Case::challenge:
            return localised("Daily Challenge");
        case Case::practice:
            return localised("Practice");
        case Case::dictionary:
            return localised("Dictionary");
        case Case::recent:
            return localised("Recent");
        case Case::favourites:
            return localised("Favourites");
        case Case::list:
            // A general title for every list: the list's own name is not looked up here.
            return localised("List");
    }
    return {};
}

// The views refer to string literals, so they stay valid for the whole run.
std::string_view MacSidebarItem::symbol() const noexcept {
    switch (case_) {
        case Case::today:
            return "sun.max";
        case Case::challenge:
            return "trophy";
        case Case::practice:
            return "play.rectangle";
        case Case::dictionary:
            return "character.book.closed";
        case Case::recent:
            return "clock";
        case Case::favourites:
            return "star";
        case Case::list:
            return "list.bullet";
    }
    return {};
}

bool MacSidebarItem::browsesSigns() const noexcept {
    // True for the dictionary, recent, favourites and list rows. The test names the exceptions, so
    // a newly added case counts as browsing signs unless it is added here.
    return case_ != Case::today && case_ != Case::challenge && case_ != Case::practice;
}

const std::vector<MacSidebarItem>& MacSidebarItem::fixed() {
    // Built on the first call and shared afterwards. Lists are left out, since each needs an id.
    static const std::vector<MacSidebarItem> items{today(),      challenge(), practice(),
                                                   dictionary(), recent(),    favourites()};
    return items;
}

}  // namespace korvala::ui
