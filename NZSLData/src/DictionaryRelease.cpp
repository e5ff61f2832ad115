/*
 * Turns a release tag into a number of the form year, month, day, turns such a number into an
 * instant, and words the errors of a refresh. Both conversions pass through the same split and
 * range check, so a number accepted from a tag is never refused for its range when it is dated.
 * Each error factory fills in the values its message uses and leaves the rest empty or zero.
 */
#include "korvala/data/DictionaryRelease.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "korvala/data/DictionaryReleaseError.hpp"

namespace korvala::data {

namespace {

struct YearMonthDay {
    int year, month, day;
};

std::optional<YearMonthDay> splitVersion(std::int64_t v) {
    // Admits 20000000 to 21009999, that is the years 2000 to 2100, which also keeps the year
    // within an int.
    if (v - 20000000 < 0 || v - 20000000 > 1009999)
        return std::nullopt;
    // For 20240315 the divisions give 2024, then 202403 % 100 = 3, then 15.
    const auto year = static_cast<int>(v / 10000);
    const auto month = static_cast<int>((v / 100) % 100);
    const auto day = static_cast<int>(v % 100);
    // The day is not compared with the length of its month, so 20230231 passes here and date()
    // carries it over.
    if (month < 1 || month > 12 || day < 1 || day > 31)
        return std::nullopt;
    return YearMonthDay{year, month, day};
}

}  // namespace

std::optional<std::int64_t> DictionaryRelease::versionFromTag(std::string_view tag) {
    std::string numerals;
    const auto* bytes = reinterpret_cast<const uint8_t*>(tag.data());
    const auto length = static_cast<int32_t>(tag.size());
    for (int32_t i = 0; i < length;) {
        const int32_t start = i;
        UChar32 c = 0;
        // Moves i past one whole character. Malformed bytes come out as U+FFFD, which has no
        // numeric type and is skipped like a letter.
        U8_NEXT_OR_FFFD(bytes, i, length, c);
        // Digits of other scripts and signs such as fractions are collected as well, so that they
        // make the tag fail below instead of being passed over. Separators drop out: "2024-03-15"
        // leaves "20240315".
        if (u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE) {
            numerals.append(
                tag.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
            // Eight characters take at most 8 * 4 = 32 bytes, so anything longer already holds too
            // many, and a huge tag is not collected to its end.
            if (numerals.size() > 8 * U8_MAX_LENGTH)
                return std::nullopt;
        }
    }
    // Eight numeric characters, all ASCII digits (so exactly eight bytes of '0'–'9').
    if (numerals.size() != 8)
        return std::nullopt;
    std::int64_t version = 0;
    // Eight bytes can still be two characters of four bytes each, so every byte is tested before
    // it counts as a digit.
    for (char c : numerals) {
        if (c < '0' || c > '9')
            return std::nullopt;
        version = version * 10 + (c - '0');
    }
    if (!splitVersion(version))
        return std::nullopt;
    return version;
}

std::optional<std::chrono::sys_seconds> DictionaryRelease::date(
    std::int64_t fromVersion, const platform::Calendar& calendar) {
    using namespace std::chrono;
    const auto parts = splitVersion(fromVersion);
    if (!parts)
        return std::nullopt;
    // Count an overlong day on into the next month, as a lenient calendar does.
    const sys_days resolved =
        sys_days{year{parts->year} / month{static_cast<unsigned>(parts->month)} / 1} +
        days{parts->day - 1};
    // Back to calendar fields after the carry: 20230231 is 1 February plus 30 days, which gives 3
    // March 2023.
    const year_month_day ymd{resolved};
    return calendar.instant({static_cast<int>(ymd.year()),
                             static_cast<int>(static_cast<unsigned>(ymd.month())),
                             static_cast<int>(static_cast<unsigned>(ymd.day())), 0, 0, 0});
}

RefreshError::RefreshError(Case c, std::string text, int status, std::int64_t downloaded,
                           std::int64_t installed)
    : case_(c),
      text_(std::move(text)),
      status_(status),
      downloaded_(downloaded),
      installed_(installed) {
    // What text_ holds depends on the case: a reason, the name of what is missing, or an address.
    switch (case_) {
        case Case::unreadableRelease:
            message_ = "The update listing could not be read: " + text_;
            break;
        case Case::network:
            message_ = "The server returned " + std::to_string(status_) + ".";
            break;
        case Case::wrongSchema:
            message_ = "The downloaded database is missing its " + text_ + " table.";
            break;
        case Case::notNewer:
            message_ = "The download (" + std::to_string(downloaded_) +
                       ") is not newer than what is installed (" + std::to_string(installed_) +
                       ").";
            break;
        case Case::notADatabase:
            message_ = "The download is not a dictionary database.";
            break;
        case Case::empty:
            message_ = "The downloaded dictionary has no signs in it.";
            break;
        case Case::insecureDownload:
            message_ =
                "The update was not downloaded: it is not offered over HTTPS (" + text_ + ").";
            break;
    }
}

RefreshError RefreshError::unreadableRelease(std::string reason) {
    return {Case::unreadableRelease, std::move(reason), 0, 0, 0};
}
RefreshError RefreshError::network(int status) {
    return {Case::network, {}, status, 0, 0};
}
RefreshError RefreshError::wrongSchema(std::string missing) {
    return {Case::wrongSchema, std::move(missing), 0, 0, 0};
}
RefreshError RefreshError::notNewer(std::int64_t downloaded, std::int64_t installed) {
    return {Case::notNewer, {}, 0, downloaded, installed};
}
RefreshError RefreshError::notADatabase() {
    return {Case::notADatabase, {}, 0, 0, 0};
}
RefreshError RefreshError::empty() {
    return {Case::empty, {}, 0, 0, 0};
}
RefreshError RefreshError::insecureDownload(std::string url) {
    return {Case::insecureDownload, std::move(url), 0, 0, 0};
}

}  // namespace korvala::data
