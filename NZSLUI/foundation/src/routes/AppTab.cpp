/*
 * Maps the two app tabs to a raw string, a localised title and a symbol name, and reads a raw
 * string back by exact match, giving nullopt for anything but "search" or "identify".
 */
#include "korvala/ui/routes/AppTab.hpp"

#include "korvala/ui/ModuleBundle.hpp"

namespace korvala::ui {

std::string_view rawValue(AppTab tab) noexcept {
    return tab == AppTab::search ? "search" : "identify";
}

std::optional<AppTab> appTabFromRawValue(std::string_view raw) noexcept {
    if (raw == "search")
        return AppTab::search;
    if (raw == "identify")
        return AppTab::identify;
    return std::nullopt;
}

QString title(AppTab tab) {
    return localised(tab == AppTab::search ? "Search" : "Identify");
}

std::string_view symbol(AppTab tab) noexcept {
    return tab == AppTab::search ? "magnifyingglass" : "hand.raised";
}

}  // namespace korvala::ui
