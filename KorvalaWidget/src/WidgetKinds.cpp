/*
 * Maps widget families to and from their text names and builds the link that opens a sign.
 */
#include "korvala/widget/WidgetKinds.hpp"

#include "korvala/ui/routes/AppRoute.hpp"

namespace korvala::widget {

std::string_view familyName(WidgetFamily family) noexcept {
    return family == WidgetFamily::systemSmall ? "systemSmall" : "systemMedium";
}

// Matching is exact and case-sensitive; other text, the empty string included, gives nullopt,
// leaving the fallback to the caller.
std::optional<WidgetFamily> parseFamily(std::string_view text) noexcept {
    if (text == "small" || text == "systemSmall")
        return WidgetFamily::systemSmall;
    if (text == "medium" || text == "systemMedium")
        return WidgetFamily::systemMedium;
    return std::nullopt;
}

std::string signDeepLink(std::int64_t signID) {
    return ui::AppRoute::sign(signID).url();
}

}  // namespace korvala::widget
