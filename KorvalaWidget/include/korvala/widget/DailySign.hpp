#pragma once
// The two steps every widget member shares: the feed refresh that runs before each timeline and
// control value, and the lookup that turns a moment into that day's plan and dictionary sign.
// Neither ever fails towards its caller: every failure collapses into "nothing".
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "korvala/widget/WidgetEnvironment.hpp"

namespace korvala::widget {

/// The day's plan and sign, as far as the widgets read them.
struct DailySign {
    // From the plan.
    Instant day{};  ///< the moment standing for the plan's day
    std::optional<std::string>
        caption;  ///< the reason's text (occasion, news, manual); none for rotation
    // From the dictionary's sign.
    std::int64_t signID = 0;
    std::string gloss;
    std::optional<std::string> maoriGloss;
    std::optional<std::string> pictureName;

    friend bool operator==(const DailySign&, const DailySign&) = default;
};

/// Makes sure the stored daily feed covers the current day, downloading it at most once and
/// only when it does not. Does nothing without an application-group container.
void refreshDailyFeedIfNeeded(const WidgetEnvironment& environment);

/// The plan and sign of the day `date` belongs to, from the stored feed only (never the
/// network); a new dictionary store is opened for each lookup.
std::optional<DailySign> lookUpDailySign(Instant date);

/// The full-size illustration file of a picture in the illustrations shipped with the host
/// application, or nothing.
std::optional<std::filesystem::path> fullIllustration(
    const std::optional<std::string>& pictureName);

}  // namespace korvala::widget
