/*
 * Holds the calendar rules of the daily features and the JSON form of the feed. An instant is
 * first mapped by currentDay to one that stands for its day, then named by dayFormatter, and entry
 * looks that name up among the feed's days. The mapping must be applied once only, since a mapped
 * instant can still lie before 06:00.
 */
#include "korvala/daily/DailyFeed.hpp"

#include "korvala/daily/DailyJSON.hpp"
#include "korvala/daily/SignOfTheDayPlan.hpp"
#include "korvala/platform/Iso8601.hpp"

using nlohmann::json;
using std::chrono::sys_seconds;

namespace korvala::daily {

namespace dj = dailyjson;

const platform::Calendar& DailyFeed::nzCalendar() {
    return platform::Calendar::newZealand();
}

const platform::DateFormatter& DailyFeed::dayFormatter() {
    // Built on the first call and shared by all later ones; the language makes this initialisation
    // thread-safe.
    static const platform::DateFormatter formatter(nzCalendar(), "yyyy-MM-dd");
    return formatter;
}

sys_seconds DailyFeed::currentDay(sys_seconds instant) {
    const int hour = nzCalendar().hour(instant);
    // At 05:59 on 10 May the result is 05:59 on 9 May; at 06:00 on 10 May the instant is returned
    // unchanged.
    if (hour >= rolloverHour)
        return instant;
    // A calendar day is taken off, not 24 hours, as days with a daylight saving change are 23 or
    // 25 hours long. If the calendar has no answer, the instant itself is used.
    return nzCalendar().addingDays(instant, -1).value_or(instant);
}

std::vector<sys_seconds> DailyFeed::rollovers(sys_seconds start, std::int64_t count) {
    std::vector<sys_seconds> result{start};
    // The size is cast to signed so that a negative count compares as negative and ends the loop
    // at once. Starting at 05:00 with a count of 3 gives 05:00, 06:00 the same day and 06:00 the
    // next day.
    while (static_cast<std::int64_t>(result.size()) < count) {
        auto next = nzCalendar().nextTime(result.back(), rolloverHour, 0, 0);
        // The list comes out shorter than asked when the calendar finds no further time.
        if (!next)
            break;
        result.push_back(*next);
    }
    return result;
}

std::optional<DailyFeed::Day> DailyFeed::entry(sys_seconds day) const {
    const std::string name = dayFormatter().format(day);
    // Names are compared as text, so an entry written "2024-5-9" is not found for "2024-05-09".
    for (const Day& d : days) {
        if (d.day == name)
            return d;
    }
    return std::nullopt;
}

// The plan's day has already been through currentDay. Applying it again would turn a plan standing
// at 05:59 on 9 May into an entry for 8 May.
DailyFeed::Day::Day(const SignOfTheDayPlan& plan, std::string gloss)
    : day(dayFormatter().format(plan.day)),
      signID(plan.signID),
      gloss(std::move(gloss)),
      reason(plan.reason.caseName()),
      caption(plan.reason.caption()) {}

json DailyFeed::Day::toJSON() const {
    json object = {{"day", day}, {"signID", signID}, {"gloss", gloss}, {"reason", reason}};
    if (caption)
        object["caption"] = *caption;
    return object;
}

DailyFeed::Day DailyFeed::Day::fromJSON(const json& object, const std::string& path) {
    dj::requireObject(object, path);
    Day d;
    d.day = dj::requiredString(object, "day", path);
    d.signID = dj::requiredInteger(object, "signID", path);
    d.gloss = dj::requiredString(object, "gloss", path);
    d.reason = dj::requiredString(object, "reason", path);
    d.caption = dj::optionalString(object, "caption", path);
    return d;
}

json DailyFeed::toJSON() const {
    json list = json::array();
    for (const Day& d : days)
        list.push_back(d.toJSON());
    return {{"generated", platform::formatIso8601(generated)},
            {"dataVersion", dataVersion},
            {"days", list}};
}

DailyFeed DailyFeed::fromJSON(const json& document) {
    dj::requireObject(document, "");
    DailyFeed feed;
    feed.generated = dj::requiredDate(document, "generated", "");
    feed.dataVersion = dj::requiredInteger(document, "dataVersion", "");
    const json& list = dj::requiredKey(document, "days", "");
    if (!list.is_array()) {
        throw DailyDecodingError(DailyDecodingError::Case::typeMismatch, "days",
                                 "Expected to decode Array but found another value instead.");
    }
    // The index becomes part of the path, so a bad sign number in the third entry is reported at
    // "days.2.signID". One bad entry rejects the whole feed.
    for (std::size_t i = 0; i < list.size(); ++i) {
        feed.days.push_back(Day::fromJSON(list[i], "days." + std::to_string(i)));
    }
    return feed;
}

}  // namespace korvala::daily
