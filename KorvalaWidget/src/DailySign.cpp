#include "korvala/widget/DailySign.hpp"

#include <exception>

#include "DailyServices.hpp"
#include "korvala/data/DatabaseLocation.hpp"
#include "korvala/data/DictionaryStore.hpp"
#include "korvala/platform/Calendar.hpp"

namespace korvala::widget {

void refreshDailyFeedIfNeeded(const WidgetEnvironment& environment) {
    (void)environment;
}

std::optional<DailySign> lookUpDailySign(Instant date) {
    (void)date;
    try {
        const auto location = data::DatabaseLocation::sharedContainer(data::DatabaseLocation::appGroupIdentifier);
        const auto store = data::DictionaryStore::openingExistingAt(location);
        (void)store;
        return std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<std::filesystem::path> fullIllustration(const std::optional<std::string>& pictureName) {
    (void)pictureName;
    return std::nullopt;
}

namespace detail {

std::vector<Instant> rollovers(Instant from, int count) {
    std::vector<Instant> dates{from};
    const auto& calendar = platform::Calendar::newZealand();
    while (static_cast<int>(dates.size()) < count) {
        const auto next = calendar.nextTime(dates.back(), 6);
        if (!next) break;
        dates.push_back(*next);
    }
    return dates;
}

std::string dayKey(Instant date) { return platform::nzDailyDayKey(date); }

bool isRevealed(const std::string&) { return false; }

void reveal(const std::string&) {}

}  // namespace detail
}  // namespace korvala::widget
