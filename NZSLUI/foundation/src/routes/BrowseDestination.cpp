/*
 * Describes the browse destinations through one table, where the raw value, band, title, summary
 * and symbol of a destination are looked up by its enum value. Where a destination leads is kept
 * apart from the table, in a switch that gives either a route to push or a tab to select. The
 * grouping by band is built once, on first use, from the same table.
 */
#include "korvala/ui/routes/BrowseDestination.hpp"

#include "korvala/ui/ModuleBundle.hpp"

namespace korvala::ui {
namespace {

struct Tile {
    std::string_view raw;
    BrowseBand band;
    const char* title;
    const char* summary;
    std::string_view symbol;
};

constexpr std::array<Tile, 7> kTiles{{
    {"challenge", BrowseBand::today, "Daily Challenge", "One sentence. Every day.", "trophy"},
    {"practice", BrowseBand::today, "Practice", "Watch and write it, or read and sign it",
     "play.rectangle"},
    {"search", BrowseBand::ways, "Search", "The NZSL dictionary", "magnifyingglass"},
    {"identify", BrowseBand::ways, "Identify", "Find a sign by its handshape", "hand.raised"},
    {"topics", BrowseBand::ways, "Topics", "Browse signs by subject", "square.grid.2x2"},
    {"recent", BrowseBand::yours, "Recent", "Signs you have viewed", "clock"},
    {"saved", BrowseBand::yours, "Saved", "Your favourites and lists", "bookmark"},
}};

// The enum value is the index into kTiles, so the rows must stand in the order of the enumerators;
// moving a row alone would give a destination another one's texts.
const Tile& tile(BrowseDestination d) {
    return kTiles[static_cast<std::size_t>(d)];
}

}  // namespace

std::string_view rawValue(BrowseDestination d) noexcept {
    return tile(d).raw;
}

std::optional<BrowseDestination> browseDestinationFromRawValue(std::string_view raw) noexcept {
    for (auto d : kAllBrowseDestinations)
        if (tile(d).raw == raw)
            return d;
    return std::nullopt;
}

BrowseBand band(BrowseDestination d) noexcept {
    return tile(d).band;
}
QString title(BrowseDestination d) {
    return localised(tile(d).title);
}
QString summary(BrowseDestination d) {
    return localised(tile(d).summary);
}
std::string_view symbol(BrowseDestination d) noexcept {
    return tile(d).symbol;
}
std::string accessibilityID(BrowseDestination d) {
    return "home." + std::string(tile(d).raw);
}

BrowseTarget target(BrowseDestination d) {
    switch (d) {
        case BrowseDestination::challenge:
            return {BrowseTarget::Push{AppRoute::challenge()}};
        case BrowseDestination::practice:
            return {BrowseTarget::Push{AppRoute::practice()}};
        case BrowseDestination::search:
            return {BrowseTarget::Push{AppRoute::search("")}};
        // The one destination that selects a tab instead of pushing a route.
        case BrowseDestination::identify:
            return {BrowseTarget::Tab{AppTab::identify}};
        case BrowseDestination::topics:
            return {BrowseTarget::Push{AppRoute::topics()}};
        case BrowseDestination::recent:
            return {BrowseTarget::Push{AppRoute::recent()}};
        case BrowseDestination::saved:
            return {BrowseTarget::Push{AppRoute::saved()}};
    }
    return {BrowseTarget::Push{AppRoute::search("")}};
}

const std::vector<std::vector<BrowseDestination>>& bands() {
    static const std::vector<std::vector<BrowseDestination>> grouped = [] {
        // Indexed by the band's numeric value, so the three slots fit values 0 to 2 and a fourth
        // band needs a larger count. Within a band, destinations keep the order of
        // kAllBrowseDestinations.
        std::vector<std::vector<BrowseDestination>> out(3);
        for (auto d : kAllBrowseDestinations)
            out[static_cast<std::size_t>(band(d))].push_back(d);
        return out;
    }();
    return grouped;
}

}  // namespace korvala::ui
