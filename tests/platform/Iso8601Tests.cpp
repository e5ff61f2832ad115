/*
 * Pins down the one timestamp form that formatIso8601 writes and the slightly wider set that
 * parseIso8601 reads. Writing always gives UTC with a Z and whole seconds; reading also takes a
 * numeric offset and converts it to UTC. Anything else gives nullopt rather than a guess.
 */
#include "korvala/platform/Iso8601.hpp"

#include <gtest/gtest.h>

using namespace std::chrono;
using korvala::platform::formatIso8601;
using korvala::platform::parseIso8601;

namespace {

TEST(Iso8601, WritesUtcWithTrailingZAndWholeSeconds) {
    const sys_seconds instant = sys_days{2026y / December / 18} + 9h + 7min + 32s;
    EXPECT_EQ(formatIso8601(instant), "2026-12-18T09:07:32Z");
    EXPECT_EQ(formatIso8601(sys_seconds{}), "1970-01-01T00:00:00Z");
    EXPECT_EQ(formatIso8601(sys_days{2024y / February / 29} + 23h + 59min + 59s),
              "2024-02-29T23:59:59Z");
    // An instant before the epoch has a negative count, here -43200 seconds, and must still fall
    // on the previous day.
    EXPECT_EQ(formatIso8601(sys_days{1969y / December / 31} + 12h), "1969-12-31T12:00:00Z");
}

TEST(Iso8601, ReadsWhatItWrites) {
    for (auto instant : {sys_seconds{}, sys_seconds{1798009652s}, sys_seconds{-86400s}}) {
        EXPECT_EQ(parseIso8601(formatIso8601(instant)), instant);
    }
}

TEST(Iso8601, ReadsZonesAndRejectsEverythingElse) {
    const sys_seconds base = sys_days{2026y / December / 18} + 9h;
    struct Case {
        const char* text;
        std::optional<sys_seconds> expected;
    };
    // The offset is subtracted to reach UTC: 22:00 at +13:00 and 04:30 at -04:30 are both 09:00Z.
    // The rejected rows each break one rule, such as a day the month lacks, an hour of 24, a
    // second of 60, or an offset without its colon.
    const Case cases[] = {
        {"2026-12-18T09:00:00Z", base},
        {"2026-12-18T22:00:00+13:00", base},
        {"2026-12-18T04:30:00-04:30", base},
        {"2026-12-18T09:00:00+00:00", base},
        {"2026-12-18T09:00:00.5Z", std::nullopt},  // fractional seconds
        {"2026-12-18T09:00:00", std::nullopt},     // no zone
        {"2026-12-18 09:00:00Z", std::nullopt},
        {"2026-12-18t09:00:00z", std::nullopt},
        {"2026-12-18T09:00:00Zjunk", std::nullopt},
        {"2026-02-30T09:00:00Z", std::nullopt},
        {"2026-13-01T09:00:00Z", std::nullopt},
        {"2026-12-18T24:00:00Z", std::nullopt},
        {"2026-12-18T09:60:00Z", std::nullopt},
        {"2026-12-18T09:00:60Z", std::nullopt},
        {"2026-12-18T09:00:00+1300", std::nullopt},
        {"2026-12-18T09:00:00+24:00", std::nullopt},
        {"26-12-18T09:00:00Z", std::nullopt},
        {"2026-1a-18T09:00:00Z", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parseIso8601(c.text), c.expected) << c.text;
    }
}

}  // namespace
