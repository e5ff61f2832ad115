/*
 * Pins the exact bytes of the text shared for a daily challenge. The constants and repeat spell
 * out the expected strings by hand, so a wrong glyph in the class under test cannot also slip into
 * the expectation. The link's host comes from an environment variable, so the text test sets it
 * before its checks and clears it afterwards to reach the default host.
 */
#include "korvala/daily/ChallengeShare.hpp"

#include <cstdlib>

#include <gtest/gtest.h>

using korvala::daily::ChallengeGlyph;
using korvala::daily::ChallengeShare;

namespace {
const std::string earned = "\xF0\x9F\x96\x90\xEF\xB8\x8F";  // U+1F590 U+FE0F
const std::string missed = "\xE2\x9C\x8A";                  // U+270A
const std::string bulb = "\xF0\x9F\x92\xA1";                // U+1F4A1

std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}
}  // namespace

TEST(ChallengeShareTests, GlyphsAreTheNamedCodePoints) {
    EXPECT_EQ(ChallengeGlyph::earned, earned);
    EXPECT_EQ(ChallengeGlyph::missed, missed);
    EXPECT_EQ(ChallengeGlyph::hint, bulb);
}

TEST(ChallengeShareTests, RowIsAlwaysFiveGlyphsWithTheScoreClamped) {
    // The extremes catch a cut to int before the clamp: INT64_MAX reduced to its low 32 bits
    // becomes -1, which would give no earned glyphs instead of five.
    const std::pair<std::int64_t, int> cases[] = {
        {INT64_MIN, 0}, {-1, 0}, {0, 0}, {1, 1}, {3, 3}, {5, 5}, {6, 5}, {INT64_MAX, 5},
    };
    for (const auto& [score, k] : cases) {
        EXPECT_EQ(ChallengeGlyph::row(score), repeat(earned, k) + repeat(missed, 5 - k)) << score;
    }
}

TEST(ChallengeShareTests, TextIsByteExact) {
    ::setenv("KORVALA_WEB_HOST", "example.test", 1);
    struct Case {
        ChallengeShare share;
        std::string text;
    };
    // A score adds a second line even when it is 0, while no score leaves only the first. A score
    // of 9 is clamped to five earned glyphs. A day that is not a real date, such as 2026-02-30, is
    // printed as it stands.
    const Case cases[] = {
        {{"2026-03-05", 3, true},
         "Korvala Daily 05/03/2026 " + bulb + "\n" + repeat(earned, 3) + repeat(missed, 2)},
        {{"2026-03-05", std::nullopt, false}, "Korvala Daily 05/03/2026"},
        {{"2026-03-05", std::nullopt, true}, "Korvala Daily 05/03/2026 " + bulb},
        {{"2026-12-31", 0, false}, "Korvala Daily 31/12/2026\n" + repeat(missed, 5)},
        {{"not-a-day", 9, false}, "Korvala Daily not-a-day\n" + repeat(earned, 5)},
        {{"2026-02-30", std::nullopt, false}, "Korvala Daily 2026-02-30"},
        {{"", std::nullopt, false}, "Korvala Daily "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.share.day);
        EXPECT_EQ(c.share.text(), c.text);
        EXPECT_EQ(c.share.textWithLink(), c.text + "\nhttps://example.test/challenge");
    }
    ::unsetenv("KORVALA_WEB_HOST");
    EXPECT_EQ(ChallengeShare::link(), "https://korvala.nz/challenge");
}

TEST(ChallengeShareTests, DisplayDayIsTheNewZealandDate) {
    EXPECT_EQ((ChallengeShare{"2026-03-05", std::nullopt, false}.displayDay()), "05/03/2026");
    // Days on both sides of the daylight-saving changes keep their own date.
    EXPECT_EQ((ChallengeShare{"2026-04-05", std::nullopt, false}.displayDay()), "05/04/2026");
    EXPECT_EQ((ChallengeShare{"2026-09-27", std::nullopt, false}.displayDay()), "27/09/2026");
}
