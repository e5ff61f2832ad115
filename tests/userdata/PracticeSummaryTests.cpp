/*
 * Checks how a summary is worked out from a learner's results: the average rating, the streaks of
 * days in a row, and the last day practised. The cases pass results to PracticeSummary with a
 * calendar and a fixed now, so the outcome does not hang on the day the tests run. The helpers
 * write New Zealand times with their UTC offset spelled out, and the first test checks those
 * offsets against the calendar that later cases rely on.
 */
#include <gtest/gtest.h>

#include "UserDataTestSupport.hpp"
#include "korvala/platform/Calendar.hpp"
#include "korvala/userdata/PracticeSummary.hpp"

namespace korvala::userdata {
namespace {

using testing::local;
using testing::utc;

// Both ratings default to 0, which counts as unrated, so that tests of days can leave them out.
PracticeResult result(Instant date, std::int64_t machine = 0, std::int64_t self = 0) {
    return PracticeResult(1, 0, machine, self, "", date, "");
}

// New Zealand is 12 hours ahead in winter and 13 in summer; daylight saving ended on
// 5 April 2026 (a 25-hour day) and began on 27 September 2026 (a 23-hour day).
Instant nzSummer(unsigned m, unsigned d, int h = 12) {
    return local(2026, m, d, h, 13);
}
// The caller picks the offset, and on a changeover day it need not match the wall clock:
// nzSummer(4, 5, 23) is 10:00 UTC, which is 22:00 in Auckland by then, still 5 April.
Instant nzWinter(unsigned m, unsigned d, int h = 12) {
    return local(2026, m, d, h, 12);
}

using platform::Calendar;

Calendar::DateTime at(int y, int m, int d) {
    return {y, m, d, 0, 0, 0};
}

// The premise of the daylight-saving cases: those neighbouring day starts are 23 and 25 hours
// apart.
TEST(PracticeSummary, FixtureDaysStraddleDaylightSavingChanges) {
    const auto& nz = Calendar::newZealand();
    // 27 September starts at 12:00 UTC the day before (offset 12) and 28 September at 11:00 UTC
    // the day before (offset 13), which makes 23 hours.
    EXPECT_EQ(*nz.instant(at(2026, 9, 28)) - *nz.instant(at(2026, 9, 27)), std::chrono::hours(23));
    EXPECT_EQ(*nz.instant(at(2026, 4, 6)) - *nz.instant(at(2026, 4, 5)), std::chrono::hours(25));
    EXPECT_EQ(Instant(*nz.instant(at(2026, 9, 28))), nzSummer(9, 28, 0));
    EXPECT_EQ(Instant(*nz.instant(at(2026, 4, 6))), nzWinter(4, 6, 0));
}

TEST(PracticeSummary, NoResultsIsNone) {
    const PracticeSummary s({}, Calendar::newZealand(), nzSummer(12, 18));
    EXPECT_EQ(s, PracticeSummary::none());
    EXPECT_FALSE(s.hasAnything());
}

// A machine rating above zero counts; otherwise a self rating above zero does; otherwise the
// result is left out of the mean. So 5 by machine and 4 by self give 9 / 2 = 4.5, and a 3 beside
// an unrated result stays 3 / 1.
TEST(PracticeSummary, AverageUsesTheCountedRating) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::int64_t, std::int64_t>> ratings;  // machine, self
        std::optional<double> average;
    };
    const std::vector<Case> cases{
        {"machine 2 beats self 5", {{2, 5}}, 2.0},
        {"no machine rating takes self 4", {{0, 4}}, 4.0},
        {"5 and 4 give 4.5", {{5, 0}, {0, 4}}, 4.5},
        {"all zero or negative: no average", {{0, 0}, {-1, 0}, {0, -3}}, std::nullopt},
        {"unrated results do not pull the mean down", {{3, 0}, {0, 0}}, 3.0},
    };
    const auto nz = Calendar::newZealand();
    for (const auto& c : cases) {
        std::vector<PracticeResult> results;
        for (auto [m, s] : c.ratings)
            results.push_back(result(nzSummer(12, 18), m, s));
        const PracticeSummary s(results, nz, nzSummer(12, 18));
        EXPECT_EQ(s.averageStars, c.average) << c.name;
        // Unrated results still count as practice, and the results all fall on one day, hence the
        // best streak of 1.
        EXPECT_EQ(s.sentencesPractised, static_cast<std::int64_t>(c.ratings.size())) << c.name;
        EXPECT_EQ(s.bestStreak, 1) << c.name;
    }
}

// In these cases the current streak is the run ending on the latest practised day, and it is 0
// once that day is earlier than yesterday. With days 1, 2, 3, 5 and 6 and today the 6th, the
// current run is 5 to 6 and the best is 1 to 3.
TEST(PracticeSummary, StreaksFollowCalendarDays) {
    struct Case {
        const char* name;
        std::vector<Instant> dates;
        Instant now;
        std::int64_t current;
        std::int64_t best;
        // The start of the latest practised local day, not the time of the result.
        Instant last;
    };
    const std::vector<Case> cases{
        {"three results on one day",
         {nzSummer(12, 18, 8), nzSummer(12, 18, 12), nzSummer(12, 18, 23)},
         nzSummer(12, 18, 23),
         1,
         1,
         nzSummer(12, 18, 0)},
        {"yesterday and the day before, none today",
         {nzSummer(12, 16), nzSummer(12, 17)},
         nzSummer(12, 18),
         2,
         2,
         nzSummer(12, 17, 0)},
        {"latest two days ago",
         {nzSummer(12, 15), nzSummer(12, 16)},
         nzSummer(12, 18),
         0,
         2,
         nzSummer(12, 16, 0)},
        {"days 1, 2, 3, 5, 6 with today the 6th",
         {nzSummer(12, 1), nzSummer(12, 2), nzSummer(12, 3), nzSummer(12, 5), nzSummer(12, 6)},
         nzSummer(12, 6, 20),
         2,
         3,
         nzSummer(12, 6, 0)},
        {"any order of results",
         {nzSummer(12, 6), nzSummer(12, 1), nzSummer(12, 5), nzSummer(12, 3), nzSummer(12, 2)},
         nzSummer(12, 6, 20),
         2,
         3,
         nzSummer(12, 6, 0)},
        {"a result tomorrow with today practised",
         {nzSummer(12, 18), nzSummer(12, 19)},
         nzSummer(12, 18),
         2,
         2,
         nzSummer(12, 19, 0)},
        {"a result tomorrow alone",
         {nzSummer(12, 16), nzSummer(12, 19)},
         nzSummer(12, 18),
         1,
         1,
         nzSummer(12, 19, 0)},
        {"across the 23-hour day",
         {nzWinter(9, 26), nzWinter(9, 27, 1), nzSummer(9, 28)},
         nzSummer(9, 28),
         3,
         3,
         nzSummer(9, 28, 0)},
        {"across the 25-hour day",
         {nzSummer(4, 4), nzSummer(4, 5, 23), nzWinter(4, 6, 0)},
         nzWinter(4, 7),
         3,
         3,
         nzWinter(4, 6, 0)},
        {"late evening and early morning are neighbouring days",
         {nzSummer(12, 17, 23), nzSummer(12, 18, 0) + std::chrono::minutes(5)},
         nzSummer(12, 18),
         2,
         2,
         nzSummer(12, 18, 0)},
        {"results just after local midnight belong to that local day",
         {utc(2026, 12, 17, 11), utc(2026, 12, 17, 13)},
         utc(2026, 12, 17, 13),
         1,
         1,
         nzSummer(12, 18, 0)},
    };
    const auto nz = Calendar::newZealand();
    for (const auto& c : cases) {
        std::vector<PracticeResult> results;
        for (auto d : c.dates)
            results.push_back(result(d, 3));
        const PracticeSummary s(results, nz, c.now);
        EXPECT_EQ(s.currentStreak, c.current) << c.name;
        EXPECT_EQ(s.bestStreak, c.best) << c.name;
        EXPECT_EQ(s.lastPractised, c.last) << c.name;
        EXPECT_LE(s.currentStreak, s.bestStreak) << c.name;
        EXPECT_TRUE(s.hasAnything()) << c.name;
    }
}

TEST(PracticeSummary, TheCalendarsZoneDecidesTheDays) {
    // 11:30 and 12:30 UTC on 17 December: two days in Auckland (00:30 on the 18th), one in UTC.
    const std::vector<PracticeResult> results{result(utc(2026, 12, 17, 10, 30)),
                                              result(utc(2026, 12, 17, 11, 30))};
    // 10:30 UTC is 23:30 on the 17th in Auckland and 11:30 UTC is 00:30 on the 18th, so the
    // results make a streak of two days there, while in UTC both fall on the 17th.
    const PracticeSummary inNZ(results, Calendar::newZealand(), utc(2026, 12, 17, 12));
    const PracticeSummary inUTC(results, Calendar("UTC", "en_NZ"), utc(2026, 12, 17, 12));
    EXPECT_EQ(inNZ.bestStreak, 2);
    EXPECT_EQ(inUTC.bestStreak, 1);
    EXPECT_EQ(inUTC.lastPractised, utc(2026, 12, 17));
}

}  // namespace
}  // namespace korvala::userdata
