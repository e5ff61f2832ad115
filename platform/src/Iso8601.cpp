/*
 * Converts between whole-second UTC instants and ISO 8601 text. Formatting clamps the instant to
 * the years 0000 to 9999 and prints one fixed form of 20 characters ending in Z. Parsing goes by
 * fixed positions: the digits are read first, then the separators, the time ranges and the
 * calendar date are checked, and the zone is read last. Text that fails a step gives nullopt, and
 * what the formatter writes parses back to the same clamped instant.
 */
#include "korvala/platform/Iso8601.hpp"

#include <cstdio>

namespace korvala::platform {

namespace {

using namespace std::chrono;

/// Reads exactly `count` ASCII digits at `pos`.
std::optional<int> digits(std::string_view text, std::size_t pos, std::size_t count) {
    // Checked before the loop, because indexing a string_view does no bounds check.
    if (pos + count > text.size())
        return std::nullopt;
    int value = 0;
    for (std::size_t i = pos; i < pos + count; ++i) {
        char c = text[i];
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

bool charAt(std::string_view text, std::size_t pos, char expected) {
    return pos < text.size() && text[pos] == expected;
}

}  // namespace

std::string formatIso8601(sys_seconds instant) {
    // Clamping keeps the year at four digits, which the parser's fixed positions rely on.
    constexpr sys_days earliest = sys_days{year{0} / January / 1};
    constexpr sys_seconds latest =
        sys_days{year{9999} / December / 31} + hours{23} + minutes{59} + seconds{59};
    if (instant < earliest)
        instant = earliest;
    if (instant > latest)
        instant = latest;
    // floor rounds towards the past, so the time of day stays non-negative before 1970: one second
    // before the epoch gives 1969-12-31 and 23:59:59.
    const sys_days day = floor<days>(instant);
    const year_month_day date{day};
    const hh_mm_ss<seconds> time{instant - day};
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02dZ",
                  static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                  static_cast<unsigned>(date.day()), static_cast<int>(time.hours().count()),
                  static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()));
    return buffer;
}

std::optional<sys_seconds> parseIso8601(std::string_view text) {
    // YYYY-MM-DDTHH:MM:SS is 19 characters; the zone follows.
    auto y = digits(text, 0, 4);
    auto mo = digits(text, 5, 2);
    auto d = digits(text, 8, 2);
    auto h = digits(text, 11, 2);
    auto mi = digits(text, 14, 2);
    auto s = digits(text, 17, 2);
    if (!y || !mo || !d || !h || !mi || !s)
        return std::nullopt;
    if (!charAt(text, 4, '-') || !charAt(text, 7, '-') || !charAt(text, 10, 'T') ||
        !charAt(text, 13, ':') || !charAt(text, 16, ':')) {
        return std::nullopt;
    }
    // A leap second written as :60 is refused.
    if (*h > 23 || *mi > 59 || *s > 59)
        return std::nullopt;
    const year_month_day date{year{*y}, month{static_cast<unsigned>(*mo)},
                              day{static_cast<unsigned>(*d)}};
    if (!date.ok())
        return std::nullopt;

    seconds offset{0};
    // The seconds at 17 and 18 were read, so the text has at least 19 characters and substr cannot
    // throw.
    std::string_view zone = text.substr(19);
    if (zone == "Z") {
        // UTC
    } else if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && zone[3] == ':') {
        auto oh = digits(zone, 1, 2);
        auto om = digits(zone, 4, 2);
        if (!oh || !om || *oh > 23 || *om > 59)
            return std::nullopt;
        offset = hours{*oh} + minutes{*om};
        if (zone[0] == '-')
            offset = -offset;
    } else {
        return std::nullopt;
    }
    // The offset is local time minus UTC, hence subtracted: 2024-03-01T00:30:00+01:00 becomes
    // 2024-02-29T23:30:00Z.
    return sys_days{date} + hours{*h} + minutes{*mi} + seconds{*s} - offset;
}

}  // namespace korvala::platform
