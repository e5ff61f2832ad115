#pragma once
// "The day" of every daily feature, which changes at 06:00 New Zealand time, and the feed in
// which the web service plans one sign per day ahead.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "korvala/platform/Calendar.hpp"

namespace korvala::daily {

struct SignOfTheDayPlan;

struct DailyFeed {
    struct Day {
        std::string day;  ///< "yyyy-MM-dd"
        std::int64_t signID = 0;
        std::string gloss;
        /// "occasion", "news", "manual" or "rotation"; any other text is kept as it is.
        std::string reason;
        std::optional<std::string> caption;

        Day() = default;
        Day(std::string day, std::int64_t signID, std::string gloss, std::string reason,
            std::optional<std::string> caption = std::nullopt)
            : day(std::move(day)),
              signID(signID),
              gloss(std::move(gloss)),
              reason(std::move(reason)),
              caption(std::move(caption)) {}
        /// The feed entry a plan stands for: its day named without another rollover, its
        /// reason's case name and caption.
        Day(const SignOfTheDayPlan& plan, std::string gloss);

        nlohmann::json toJSON() const;
        /// Throws `DailyDecodingError`; `path` names the object in the enclosing document.
        static Day fromJSON(const nlohmann::json& object, const std::string& path = "");

        friend bool operator==(const Day&, const Day&) = default;
    };

    std::chrono::sys_seconds generated{};
    std::int64_t dataVersion = 0;
    std::vector<Day> days;

    DailyFeed() = default;
    DailyFeed(std::chrono::sys_seconds generated, std::int64_t dataVersion, std::vector<Day> days)
        : generated(generated), dataVersion(dataVersion), days(std::move(days)) {}

    /// The hour of the New Zealand clock at which a new day begins.
    static constexpr int rolloverHour = 6;
    /// "yyyy-MM-dd" on the New Zealand clock (Gregorian, "en_NZ", "Pacific/Auckland").
    static const platform::DateFormatter& dayFormatter();
    /// The Gregorian calendar of "Pacific/Auckland".
    static const platform::Calendar& nzCalendar();

    /// The instant that stands for the day of `instant`: itself from 06:00 New Zealand time on,
    /// the same clock time one New Zealand date earlier before it.
    static std::chrono::sys_seconds currentDay(std::chrono::sys_seconds instant);
    /// `start`, then each following 06:00 on the New Zealand clock, `count` instants in all
    /// (just `start` when `count` is 1 or less).
    static std::vector<std::chrono::sys_seconds> rollovers(std::chrono::sys_seconds start,
                                                           std::int64_t count);
    /// The first entry named after `day`'s New Zealand date (no rollover applied: pass the
    /// result of `currentDay`), or nothing.
    std::optional<Day> entry(std::chrono::sys_seconds day) const;

    nlohmann::json toJSON() const;
    /// Throws `DailyDecodingError`.
    static DailyFeed fromJSON(const nlohmann::json& document);

    friend bool operator==(const DailyFeed&, const DailyFeed&) = default;
};

}  // namespace korvala::daily
