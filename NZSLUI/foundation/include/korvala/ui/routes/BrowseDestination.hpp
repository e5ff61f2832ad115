#pragma once
// The tiles of the home screen, grouped in bands, each with its target.
#include <QString>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "korvala/ui/routes/AppRoute.hpp"

namespace korvala::ui {

enum class BrowseDestination { challenge, practice, search, identify, topics, recent, saved };

inline constexpr std::array<BrowseDestination, 7> kAllBrowseDestinations{
    BrowseDestination::challenge, BrowseDestination::practice, BrowseDestination::search,
    BrowseDestination::identify,  BrowseDestination::topics,   BrowseDestination::recent,
    BrowseDestination::saved};

enum class BrowseBand { today, ways, yours };

/// What choosing a tile does: show a route as the only screen of the search tab, or switch to
/// a tab at its root.
struct BrowseTarget {
    struct Push {
        AppRoute route;
        friend bool operator==(const Push&, const Push&) = default;
    };
    struct Tab {
        AppTab tab;
        friend bool operator==(const Tab&, const Tab&) = default;
    };
    std::variant<Push, Tab> action;
    friend bool operator==(const BrowseTarget&, const BrowseTarget&) = default;
};

std::string_view rawValue(BrowseDestination d) noexcept;  ///< also its `id`
std::optional<BrowseDestination> browseDestinationFromRawValue(std::string_view raw) noexcept;
BrowseBand band(BrowseDestination d) noexcept;
QString title(BrowseDestination d);
QString summary(BrowseDestination d);
std::string_view symbol(BrowseDestination d) noexcept;
/// "home." followed by the raw value; not localised.
std::string accessibilityID(BrowseDestination d);
BrowseTarget target(BrowseDestination d);
/// The destinations grouped by band, in band order, each band in destination order.
const std::vector<std::vector<BrowseDestination>>& bands();

}  // namespace korvala::ui

template <>
struct std::hash<korvala::ui::BrowseTarget> {
    std::size_t operator()(const korvala::ui::BrowseTarget& target) const noexcept {
        using korvala::ui::BrowseTarget;
        if (auto* push = std::get_if<BrowseTarget::Push>(&target.action))
            return push->route.hash() * 2;
        return std::hash<korvala::ui::AppTab>{}(std::get<BrowseTarget::Tab>(target.action).tab) *
                   2 +
               1;
    }
};
