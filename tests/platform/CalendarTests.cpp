#include "korvala/platform/Calendar.hpp"

#include <cstdlib>
#include <ctime>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "MachineZone.hpp"

using korvala::platform::Calendar;
using korvala::platform::nzDailyDayKey;
using std::chrono::sys_days;
using std::chrono::sys_seconds;
using namespace std::chrono_literals;

namespace {

// A UTC instant written out in full, so the tables read like the clock.
sys_seconds utc(int y, unsigned m, unsigned d, int hh, int mm = 0, int ss = 0) {
    return sys_seconds{sys_days{std::chrono::year{y} / m / d}} + std::chrono::hours{hh} +
           std::chrono::minutes{mm} + std::chrono::seconds{ss};
}

const Calendar& nz() {
    return Calendar::newZealand();
}

// Runs `body` with the process's TZ set to each zone: the results must not depend on it.
template <typename F>
void underEveryMachineZone(F body) {
    const char* saved = std::getenv("TZ");
    const std::string savedValue = saved ? saved : "";
    for (const char* zone : {"UTC", "Pacific/Auckland", "America/New_York", "Asia/Kathmandu"}) {
        SCOPED_TRACE(zone);
        ::setenv("TZ", zone, 1);
        ::tzset();
        body();
    }
    if (saved) {
        ::setenv("TZ", savedValue.c_str(), 1);
    } else {
        ::unsetenv("TZ");
    }
    ::tzset();
}

}  // namespace

TEST(CalendarTests, ClockFieldsFollowNewZealandTimeIncludingBothChangesOf2026) {
    struct Case {
        sys_seconds instant;
        Calendar::DateTime clock;
    };
    const Case cases[] = {
        {utc(2026, 3, 4, 17), {2026, 3, 5, 6, 0, 0}},  // NZDT, +13
        {utc(2026, 3, 4, 16, 59, 59), {2026, 3, 5, 5, 59, 59}},
        {utc(2026, 4, 4, 13, 30), {2026, 4, 5, 2, 30, 0}},  // first 02:30 (still NZDT)
        {utc(2026, 4, 4, 14, 30), {2026, 4, 5, 2, 30, 0}},  // second 02:30 (NZST, +12)
        {utc(2026, 9, 26, 13, 59, 59), {2026, 9, 27, 1, 59, 59}},
        {utc(2026, 9, 26, 14), {2026, 9, 27, 3, 0, 0}},  // 02:00 skips to 03:00
        {utc(2026, 6, 30, 12), {2026, 7, 1, 0, 0, 0}},
    };
    underEveryMachineZone([&] {
        for (const Case& c : cases)
            EXPECT_EQ(nz().dateTime(c.instant), c.clock);
    });
}

TEST(CalendarTests, ClockTimesThatAreMissingOrRepeatedSettleOnTheNextOrTheFirst) {
    struct Case {
        const char* name;
        Calendar::DateTime clock;
        std::optional<sys_seconds> instant;
    };
    const Case cases[] = {
        {"ordinary", {2026, 3, 5, 6, 0, 0}, utc(2026, 3, 4, 17)},
        {"in the gap", {2026, 9, 27, 2, 30, 0}, utc(2026, 9, 26, 14)},
        {"repeated", {2026, 4, 5, 2, 30, 0}, utc(2026, 4, 4, 13, 30)},
        {"30 February", {2026, 2, 30, 6, 0, 0}, std::nullopt},
        {"hour 24", {2026, 3, 5, 24, 0, 0}, std::nullopt},
        {"month 0", {2026, 0, 5, 6, 0, 0}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(nz().instant(c.clock), c.instant);
    }
}

TEST(CalendarTests, FormatsAndParsesPatternsOnTheNewZealandClock) {
    underEveryMachineZone([] {
        EXPECT_EQ(nz().format(utc(2026, 3, 4, 17), "yyyy-MM-dd"), "2026-03-05");
        EXPECT_EQ(nz().format(utc(2026, 3, 4, 10, 59, 59), "yyyy-MM-dd"), "2026-03-04");
        EXPECT_EQ(nz().format(utc(2026, 3, 4, 17), "dd/MM/yyyy"), "05/03/2026");
        EXPECT_EQ(nz().format(utc(2026, 3, 4, 17), "yyyy-MM-dd HH:mm:ss"), "2026-03-05 06:00:00");
        EXPECT_EQ(nz().parse("2026-03-05", "yyyy-MM-dd"), utc(2026, 3, 4, 11));  // NZ midnight
        EXPECT_EQ(nz().parse("2026-07-01", "yyyy-MM-dd"), utc(2026, 6, 30, 12));
    });
    for (const char* bad :
         {"", "garbage", "2026-13-01", "2026-02-30", "2026-03-05x", "2026/03/05", "\xff\xfe"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(nz().parse(bad, "yyyy-MM-dd"), std::nullopt);
    }
}

TEST(CalendarTests, StartOfDayAddingDaysAndDayDifferences) {
    underEveryMachineZone([] {
        EXPECT_EQ(nz().startOfDay(utc(2026, 3, 5, 1)), utc(2026, 3, 4, 11));  // 14:00 NZDT → 00:00
        EXPECT_EQ(nz().startOfDay(utc(2026, 4, 5, 10)), utc(2026, 4, 4, 11));  // the 25-hour day
        EXPECT_EQ(nz().addingDays(utc(2026, 3, 4, 16, 59, 59), -1), utc(2026, 3, 3, 16, 59, 59));
        // 12:00 NZDT on 4 April plus one day is 12:00 NZST on 5 April: 25 hours later.
        EXPECT_EQ(nz().addingDays(utc(2026, 4, 3, 23), 1), utc(2026, 4, 5, 0));
        EXPECT_EQ(nz().daysBetween(utc(2026, 4, 3, 23), utc(2026, 4, 6, 0)), 2);
        EXPECT_EQ(nz().daysBetween(utc(2026, 4, 6, 0), utc(2026, 4, 3, 23)), -2);
        EXPECT_EQ(nz().daysBetween(utc(2026, 12, 31, 10, 59), utc(2026, 12, 31, 11)),
                  1);  // NZ midnight
        EXPECT_TRUE(nz().isSameDay(utc(2026, 3, 4, 11), utc(2026, 3, 5, 10, 59, 59)));
        EXPECT_FALSE(nz().isSameDay(utc(2026, 3, 4, 10, 59, 59), utc(2026, 3, 4, 11)));
    });
}

TEST(CalendarTests, NextSixOClockIsStrictlyLaterAndSpansDaylightSavingChanges) {
    struct Case {
        const char* name;
        sys_seconds after;
        sys_seconds next;
    };
    const Case cases[] = {
        {"exactly at 06:00 gives tomorrow", utc(2026, 3, 4, 17), utc(2026, 3, 5, 17)},
        {"just before 06:00 gives today", utc(2026, 3, 4, 16, 59, 59), utc(2026, 3, 4, 17)},
        {"into the 25-hour day", utc(2026, 4, 3, 17), utc(2026, 4, 4, 18)},
        {"into the 23-hour day", utc(2026, 9, 25, 18), utc(2026, 9, 26, 17)},
    };
    underEveryMachineZone([&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(nz().nextTime(c.after, 6), c.next);
        }
        // A clock time inside the gap becomes the first one that exists; a repeated one the first.
        EXPECT_EQ(nz().nextTime(utc(2026, 9, 26, 12), 2, 30), utc(2026, 9, 26, 14));
        EXPECT_EQ(nz().nextTime(utc(2026, 4, 4, 12), 2, 30), utc(2026, 4, 4, 13, 30));
    });
}

TEST(CalendarTests, DailyDayKeyChangesAtSixInTheMorningInNewZealand) {
    struct Case {
        sys_seconds instant;
        const char* key;
    };
    const Case cases[] = {
        {utc(2026, 3, 4, 16, 59, 59), "2026-03-04"},  // 05:59:59 NZDT on 5 March
        {utc(2026, 3, 4, 17), "2026-03-05"},          // 06:00:00
        {utc(2026, 12, 31, 11, 30), "2026-12-31"},    // 00:30 on 1 January 2027
        {utc(2026, 4, 4, 14, 30), "2026-04-04"},      // second 02:30 on 5 April
        {utc(2026, 4, 4, 17, 59, 59), "2026-04-04"},  // 05:59:59 NZST
        {utc(2026, 4, 4, 18), "2026-04-05"},
        {utc(2026, 9, 26, 16, 59, 59), "2026-09-26"},  // 05:59:59 NZDT on 27 September
        {utc(2026, 9, 26, 17), "2026-09-27"},
        {utc(2026, 9, 27, 14, 30),
         "2026-09-27"},  // 03:30 on 28 September: 02:30 on 27th does not exist
    };
    underEveryMachineZone([&] {
        for (const Case& c : cases)
            EXPECT_EQ(nzDailyDayKey(c.instant), c.key);
    });
}

TEST(CalendarTests, TheLocalCalendarStandsOnAnyTimeZoneSetting) {
    using korvala::testing::MachineZone;
    struct Case {
        std::optional<std::string> tz;
        std::optional<int> offsetHours;  // in January; absent: whatever ICU makes of the rule
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt},
        {"", 0},
        {"UTC", 0},
        {"UTC0", 0},
        {"JST-9", 9},
        {"NZST-12NZDT", std::nullopt},
        {"NZST-12NZDT,M9.5.0,M4.1.0/3", std::nullopt},
        {"Pacific/Auckland", 13},
        {":Pacific/Auckland", 13},
        {"EST5EDT", -5},
        {"Nowhere/Atlantis", 0},  // the C library reads an unknown zone as UTC too
    };
    const sys_seconds noon = utc(2026, 1, 15, 12);
    const Calendar utcClock("UTC", "en_NZ");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tz.value_or("(unset)"));
        MachineZone zone(c.tz);
        const Calendar local = Calendar::local("en_NZ");
        const Calendar fallback = Calendar::orLocal(c.tz.value_or("Nowhere/Atlantis"), "en_NZ");
        const Calendar copy(local);
        EXPECT_FALSE(local.timeZoneId().empty());
        const auto clock = local.dateTime(noon);
        EXPECT_EQ(copy.dateTime(noon), clock);
        EXPECT_EQ(fallback.dateTime(noon), clock);
        EXPECT_EQ(local.format(local.startOfDay(noon), "HH:mm"), "00:00");
        if (c.offsetHours) {
            EXPECT_EQ(clock, utcClock.dateTime(noon + std::chrono::hours(*c.offsetHours)));
        }
    }
    // A zone ICU knows is taken as it is, whatever the machine's setting.
    MachineZone zone(std::string("UTC0"));
    EXPECT_EQ(Calendar::orLocal("Pacific/Auckland", "en_NZ").dateTime(noon).hour, 1);
}

// A TZ that holds a POSIX rule keeps the clock the C library reads from it, daylight saving
// included, wherever a zone of the zone table keeps that clock: dates are never a day out for a
// learner whose desktop writes its zone that way.
TEST(CalendarTests, TheLocalCalendarKeepsTheClockOfAPosixRule) {
    using korvala::testing::MachineZone;
    struct Case {
        const char* tz;
        bool daylight;  // the rule's summer time is one a zone of the table keeps
    };
    for (const Case c :
         {Case{"UTC0", true}, Case{"JST-9", true}, Case{"NZST-12NZDT,M9.5.0,M4.1.0/3", true},
          Case{"CET-1CEST,M3.5.0,M10.5.0/3", true}, Case{"NZST-12NZDT", false},
          Case{"XYZ-5:30", true}}) {
        SCOPED_TRACE(c.tz);
        MachineZone zone(std::string(c.tz));
        const Calendar local = Calendar::local("en_NZ");
        for (int month = 1; month <= 12; ++month) {
            const sys_seconds instant = utc(2026, month, 15, 12);
            const std::time_t t = instant.time_since_epoch().count();
            std::tm machine{};
            ASSERT_TRUE(localtime_r(&t, &machine));
            if (!c.daylight && machine.tm_isdst > 0)
                continue;  // summer on a rule no zone follows: the standard clock stands
            const auto clock = local.dateTime(instant);
            EXPECT_EQ(clock.day, machine.tm_mday) << month;
            EXPECT_EQ(clock.hour, machine.tm_hour) << month;
            EXPECT_EQ(clock.minute, machine.tm_min) << month;
        }
    }
}

TEST(CalendarTests, UnknownZonesAreRefusedAndCopiesAreIndependent) {
    EXPECT_THROW(Calendar("Nowhere/Atlantis", "en_NZ"), std::invalid_argument);
    Calendar ny("America/New_York", "en_US");
    Calendar copy(ny);
    EXPECT_EQ(copy.timeZoneId(), "America/New_York");
    EXPECT_EQ(copy.format(utc(2026, 3, 4, 17), "yyyy-MM-dd HH"), "2026-03-04 12");
}

TEST(CalendarTests, OneCalendarServesManyThreads) {
    std::vector<std::thread> threads;
    std::vector<int> wrong(8, 0);
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([t, &wrong] {
            for (int i = 0; i < 200; ++i) {
                if (nzDailyDayKey(utc(2026, 3, 4, 17) + std::chrono::days{t}) !=
                    nz().format(utc(2026, 3, 4, 17) + std::chrono::days{t}, "yyyy-MM-dd")) {
                    ++wrong[static_cast<std::size_t>(t)];
                }
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    for (int w : wrong)
        EXPECT_EQ(w, 0);
}
