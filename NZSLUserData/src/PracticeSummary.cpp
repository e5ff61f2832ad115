/*
 * Condenses practice results into a count, a mean star rating, the last day practised and two
 * streaks of days. The constructor does it in one pass of steps: ratings first, then the sorted
 * distinct calendar days that the streaks are read from. Without results it returns early, and the
 * remaining fields keep their initial values.
 */
#include "korvala/userdata/PracticeSummary.hpp"

#include <algorithm>

namespace korvala::userdata {

namespace {
using Seconds = std::chrono::sys_seconds;

Seconds seconds(Instant t) {
    return std::chrono::floor<std::chrono::seconds>(t);
}
}  // namespace

PracticeSummary::PracticeSummary(const std::vector<PracticeResult>& results,
                                 const platform::Calendar& calendar, Instant now) {
    sentencesPractised = static_cast<std::int64_t>(results.size());

    double sum = 0;
    std::int64_t counted = 0;
    for (const auto& r : results) {
        // A machine rating of 1 or more wins over the learner's own; with neither above zero, the
        // result is left out of the mean instead of lowering it.
        const std::int64_t rating = r.machineStars >= 1 ? r.machineStars : r.selfStars;
        if (rating > 0) {
            sum += static_cast<double>(rating);
            ++counted;
        }
    }
    if (counted > 0)
        averageStars = sum / static_cast<double>(counted);

    std::vector<Seconds> days;
    days.reserve(results.size());
    for (const auto& r : results)
        days.push_back(calendar.startOfDay(seconds(r.date)));
    // unique() drops only neighbouring duplicates, so the days must be sorted first.
    std::sort(days.begin(), days.end());
    days.erase(std::unique(days.begin(), days.end()), days.end());
    if (days.empty())
        return;

    lastPractised = Instant(days.back());

    // Consecutive means one calendar day apart, whatever the hours between the day starts.
    auto consecutive = [&](Seconds earlier, Seconds later) {
        return calendar.daysBetween(earlier, later) == 1;
    };

    std::int64_t run = 1, best = 1;
    for (std::size_t i = 1; i < days.size(); ++i) {
        if (consecutive(days[i - 1], days[i])) {
            // Days 1, 2, 3 and 5 take the run to 3, then back to 1, while best stays 3.
            best = std::max(best, ++run);
        } else {
            run = 1;
        }
    }
    bestStreak = best;

    // A last practice yesterday still counts as current, since today is not over; a gap of two
    // days ends the streak.
    if (calendar.daysBetween(days.back(), calendar.startOfDay(seconds(now))) > 1) {
        currentStreak = 0;
        return;
    }
    std::int64_t current = 1;
    for (std::size_t i = days.size() - 1; i > 0 && consecutive(days[i - 1], days[i]); --i)
        ++current;
    currentStreak = current;
}

}  // namespace korvala::userdata
