/*
 * Covers the clock rules of the daily feed and its JSON form. The feed's day runs from 06:00 to
 * 06:00 New Zealand time, so currentDay first moves an early-morning instant back to the previous
 * date, and formatting or entry lookup then works on the moved instant. The rollover tests check
 * when each new day starts, including across daylight-saving changes. The JSON tests check that a
 * feed survives encoding and decoding, that harmless extras are accepted, and that malformed input
 * ends in a single error type.
 */
#include "korvala/daily/DailyFeed.hpp"

#include <gtest/gtest.h>

#include "DailyTestSupport.hpp"
#include "korvala/daily/DailyDecodingError.hpp"
#include "korvala/daily/DailyJSON.hpp"
#include "korvala/platform/Calendar.hpp"

using korvala::daily::DailyDecodingError;
using korvala::daily::DailyFeed;
using korvala::testing::utc;
using nlohmann::json;
using std::chrono::hours;
using std::chrono::sys_seconds;
namespace dailyjson = korvala::daily::dailyjson;

namespace {
// Both steps are needed: the formatter gives the plain calendar date, so without currentDay 05:59
// on 5 March would be named 2026-03-05 instead of 2026-03-04.
std::string dayName(sys_seconds t) {
    return DailyFeed::dayFormatter().format(DailyFeed::currentDay(t));
}
}  // namespace

TEST(DailyFeedTests, TheDayChangesAtSixOnTheNewZealandClock) {
    struct Case {
        const char* what;
        sys_seconds instant;
        const char* name;
        // From 06:00 on this is the instant itself; before that it is the same clock time on the
        // previous date, not simply 24 hours earlier. The second 02:30 on 5 April goes back 25
        // hours, and 05:59:59 on 27 September goes back 23.
        sys_seconds current;  // what currentDay returns
    };
    const Case cases[] = {
        {"05:59:59 NZDT 5 March", utc(2026, 3, 4, 16, 59, 59), "2026-03-04",
         utc(2026, 3, 3, 16, 59, 59)},
        {"06:00:00 NZDT 5 March", utc(2026, 3, 4, 17), "2026-03-05", utc(2026, 3, 4, 17)},
        {"00:30 NZDT 1 January 2027", utc(2026, 12, 31, 11, 30), "2026-12-31",
         utc(2026, 12, 30, 11, 30)},
        {"23:59:59 NZDT 4 March", utc(2026, 3, 4, 10, 59, 59), "2026-03-04",
         utc(2026, 3, 4, 10, 59, 59)},
        // The 25-hour day, 5 April 2026: 02:00–03:00 happens twice.
        {"first 02:30 on 5 April", utc(2026, 4, 4, 13, 30), "2026-04-04", utc(2026, 4, 3, 13, 30)},
        {"second 02:30 on 5 April", utc(2026, 4, 4, 14, 30), "2026-04-04", utc(2026, 4, 3, 13, 30)},
        {"05:59:59 NZST 5 April", utc(2026, 4, 4, 17, 59, 59), "2026-04-04",
         utc(2026, 4, 3, 16, 59, 59)},
        {"06:00 NZST 5 April", utc(2026, 4, 4, 18), "2026-04-05", utc(2026, 4, 4, 18)},
        // The 23-hour day, 27 September 2026: 02:00 jumps to 03:00.
        {"05:59:59 NZDT 27 September", utc(2026, 9, 26, 16, 59, 59), "2026-09-26",
         utc(2026, 9, 25, 17, 59, 59)},
        {"06:00 NZDT 27 September", utc(2026, 9, 26, 17), "2026-09-27", utc(2026, 9, 26, 17)},
        // 02:30 on 28 September steps back to a 02:30 that 27 September lacks: settled to 03:00.
        {"02:30 NZDT 28 September", utc(2026, 9, 27, 13, 30), "2026-09-27", utc(2026, 9, 26, 14)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(dayName(c.instant), c.name);
        EXPECT_EQ(DailyFeed::currentDay(c.instant), c.current);
        // Modules outside the daily features name the day with the platform's key: same answer.
        EXPECT_EQ(korvala::platform::nzDailyDayKey(c.instant), c.name);
    }
    EXPECT_EQ(DailyFeed::rolloverHour, 6);
}

TEST(DailyFeedTests, RolloversAreTheNextSixOClocksIncludingTheShortAndLongDays) {
    const sys_seconds start = utc(2026, 3, 5, 1);  // 14:00 NZDT on 5 March
    // The starting instant is always the first element, so a count of zero or below still gives
    // one entry, not an empty list.
    for (std::int64_t count : {std::int64_t{-3}, std::int64_t{0}, std::int64_t{1}}) {
        EXPECT_EQ(DailyFeed::rollovers(start, count), std::vector<sys_seconds>{start}) << count;
    }
    const auto seven = DailyFeed::rollovers(start, 7);
    ASSERT_EQ(seven.size(), 7u);
    EXPECT_EQ(seven[0], start);
    for (std::size_t i = 1; i < seven.size(); ++i) {
        // The count includes the start, so seven means the start and six rollovers. The first is
        // 17:00 UTC on 5 March, which is 06:00 NZDT on 6 March. Steps of exactly 24 hours hold
        // here because no clock change falls in this week.
        EXPECT_EQ(seven[i], utc(2026, 3, 5, 17) + std::chrono::days{i - 1});
        EXPECT_EQ(DailyFeed::nzCalendar().format(seven[i], "HH:mm:ss"), "06:00:00");
    }
    // Exactly at 06:00 the next rollover is tomorrow's.
    EXPECT_EQ(DailyFeed::rollovers(utc(2026, 3, 4, 17), 2),
              (std::vector<sys_seconds>{utc(2026, 3, 4, 17), utc(2026, 3, 5, 17)}));

    struct Span {
        const char* what;
        sys_seconds from;
        hours gap;
    };
    // Each span starts at 06:00 local time. On 4 April that is 17:00 UTC, but the next 06:00 is in
    // standard time, at 18:00 UTC on 4 April, hence 25 hours. In September the offset grows
    // instead, from 18:00 UTC to 17:00 UTC the next day, hence 23.
    const Span spans[] = {
        {"end of daylight saving", utc(2026, 4, 3, 17), hours{25}},
        {"start of daylight saving", utc(2026, 9, 25, 18), hours{23}},
        {"ordinary day", utc(2026, 6, 1, 18), hours{24}},
    };
    for (const Span& s : spans) {
        SCOPED_TRACE(s.what);
        const auto r = DailyFeed::rollovers(s.from, 2);
        ASSERT_EQ(r.size(), 2u);
        EXPECT_EQ(r[1] - r[0], s.gap);
    }
}

TEST(DailyFeedTests, EntryIsTheFirstDayNamedAfterTheInstantsDate) {
    // Two entries share 2026-03-05 so that the lookup has to choose; the earlier one in the list,
    // sign 2, wins.
    const DailyFeed feed(utc(2026, 3, 4, 12), 7,
                         {{"2026-03-04", 1, "hello", "rotation"},
                          {"2026-03-05", 2, "first", "news", "In the news"},
                          {"2026-03-05", 3, "second", "rotation"}});
    EXPECT_EQ(feed.entry(DailyFeed::currentDay(utc(2026, 3, 4, 17)))->signID, 2);
    // entry uses the instant's date as it is and does not apply the 06:00 rule itself. Here
    // currentDay has already moved 05:00 on 5 March to 05:00 on 4 March; a second shift inside
    // entry would look for 3 March and find nothing.
    EXPECT_EQ(feed.entry(DailyFeed::currentDay(utc(2026, 3, 4, 16)))->signID,
              1);  // 05:00 on 5 March
    EXPECT_EQ(feed.entry(utc(2026, 3, 6, 0)), std::nullopt);
    EXPECT_EQ(DailyFeed(utc(2026, 3, 4, 12), 7, {}).entry(utc(2026, 3, 4, 17)), std::nullopt);
}

TEST(DailyFeedTests, JsonRoundTripWritesExactlyTheNamedKeys) {
    const DailyFeed feed(utc(2026, 3, 4, 17), 20260301,
                         {{"2026-03-05", 42, "kia ora", "occasion", "Māori Language Week"},
                          {"2026-03-06", 43, "thanks", "rotation"}});
    const json written = json::parse(dailyjson::encode(feed));
    // Comparing parsed values ignores key order and spacing but still fails on an extra or missing
    // key. The second day has no caption, so its key must be left out, not written as null.
    EXPECT_EQ(written,
              json::parse(R"({"generated":"2026-03-04T17:00:00Z","dataVersion":20260301,"days":[
        {"day":"2026-03-05","signID":42,"gloss":"kia ora","reason":"occasion","caption":"Māori Language Week"},
        {"day":"2026-03-06","signID":43,"gloss":"thanks","reason":"rotation"}]})"));
    EXPECT_EQ(dailyjson::decode<DailyFeed>(dailyjson::encode(feed)), feed);
    EXPECT_EQ(dailyjson::encode(feed).find('\n'), std::string::npos);  // compact
}

TEST(DailyFeedTests, ReadingIgnoresUnknownKeysAndTakesNullCaptionsAsNone) {
    const auto feed =
        dailyjson::decode<DailyFeed>(R"({"generated":"2026-03-04T17:00:00+13:00","dataVersion":1,
        "extra":true,"days":[{"day":"2026-03-05","signID":1,"gloss":"a","reason":"party","caption":null,"x":[1]},
        {"day":"2026-03-06","signID":2,"gloss":"b","reason":"news"}]})");
    // The offset is applied when reading: 17:00 at +13:00 is 04:00 UTC.
    EXPECT_EQ(feed.generated, utc(2026, 3, 4, 4));
    ASSERT_EQ(feed.days.size(), 2u);
    EXPECT_EQ(feed.days[0].reason, "party");  // kept unchanged
    EXPECT_EQ(feed.days[0].caption, std::nullopt);
    EXPECT_EQ(feed.days[1].caption, std::nullopt);
    // A caption read as null is dropped on writing, so null and a missing key end up the same.
    EXPECT_FALSE(feed.days[0].toJSON().contains("caption"));
}

TEST(DailyFeedTests, EveryMalformedFeedIsUnreadable) {
    const char* good = R"({"generated":"2026-03-04T17:00:00Z","dataVersion":1,"days":[]})";
    // The brackets balance, so this is well-formed JSON, refused only for its 100,000 levels of
    // nesting. They sit under an unknown key, which shows that ignoring a key does not exempt its
    // value from the depth limit. The string must outlive the table below, which keeps only a
    // pointer to its characters.
    const std::string deepExtraKey =
        R"({"generated":"2026-03-04T17:00:00Z","dataVersion":1,"days":[],"x":)" +
        std::string(100'000, '[') + std::string(100'000, ']') + "}";
    // The base text must decode, otherwise the cases built from it could fail for a reason they
    // share and prove nothing about their own change.
    ASSERT_NO_THROW(dailyjson::decode<DailyFeed>(good));
    // Most rows change one thing in the base text. The oversized dataVersion, 9223372036854775808,
    // is one more than a signed 64-bit integer can hold, so it must be rejected, not wrapped to a
    // negative number.
    const std::pair<const char*, const char*> cases[] = {
        {"not json", "{"},
        {"empty", ""},
        {"nested deep", deepExtraKey.c_str()},
        {"top level array", "[]"},
        {"missing dataVersion", R"({"generated":"2026-03-04T17:00:00Z","days":[]})"},
        {"missing generated", R"({"dataVersion":1,"days":[]})"},
        {"missing days", R"({"generated":"2026-03-04T17:00:00Z","dataVersion":1})"},
        {"generated not a date", R"({"generated":"yesterday","dataVersion":1,"days":[]})"},
        {"generated a number", R"({"generated":1700000000,"dataVersion":1,"days":[]})"},
        {"generated with fraction",
         R"({"generated":"2026-03-04T17:00:00.5Z","dataVersion":1,"days":[]})"},
        {"dataVersion a string",
         R"({"generated":"2026-03-04T17:00:00Z","dataVersion":"1","days":[]})"},
        {"dataVersion a fraction",
         R"({"generated":"2026-03-04T17:00:00Z","dataVersion":1.5,"days":[]})"},
        {"dataVersion too large",
         R"({"generated":"2026-03-04T17:00:00Z","dataVersion":9223372036854775808,"days":[]})"},
        {"days an object", R"({"generated":"2026-03-04T17:00:00Z","dataVersion":1,"days":{}})"},
        {"day not an object", R"({"generated":"2026-03-04T17:00:00Z","dataVersion":1,"days":[1]})"},
        {"day missing gloss",
         R"({"generated":"2026-03-04T17:00:00Z","dataVersion":1,"days":[{"day":"2026-03-05","signID":1,"reason":"news"}]})"},
        {"signID a string",
         R"({"generated":"2026-03-04T17:00:00Z","dataVersion":1,"days":[{"day":"2026-03-05","signID":"1","gloss":"a","reason":"news"}]})"},
        {"caption a number",
         R"({"generated":"2026-03-04T17:00:00Z","dataVersion":1,"days":[{"day":"2026-03-05","signID":1,"gloss":"a","reason":"news","caption":3}]})"},
    };
    for (const auto& [what, text] : cases) {
        SCOPED_TRACE(what);
        // Parse errors, wrong types and missing keys must all arrive as DailyDecodingError, so a
        // caller needs to catch only that and no exception from the JSON library.
        EXPECT_THROW(dailyjson::decode<DailyFeed>(text), DailyDecodingError);
    }
}
