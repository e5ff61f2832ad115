/*
 * Turns SQLite values of whatever storage class into optional fields, with absence as the answer
 * to unusable input. The text rule is the base: list() splits its result, and url() checks it with
 * isURL() and then either keeps it or passes a reference without a scheme to resolveRelative().
 * The integer rule stands beside it, using parseInteger() for text, and flag() is built on it. The
 * cursor overloads apply the same rules to a column of the current row, and must stay in step with
 * the value overloads.
 */
#include "ColumnRules.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "korvala/platform/Resources.hpp"
#include "korvala/platform/Text.hpp"
#include "korvala/platform/Url.hpp"

namespace korvala::data::columns {

using platform::sql::StorageClass;
using platform::sql::Value;

std::string shortestText(double value) {
    if (std::isnan(value))
        return "nan";
    if (std::isinf(value))
        return value < 0 ? "-inf" : "inf";
    // Plain digits for magnitudes from 1e-4 up to 2^53, exponent form outside that range
    // ("1e-05", "1e+16"); either way the fewest digits that read back as the same number.
    const double magnitude = std::fabs(value);
    const bool plain = magnitude == 0 || (magnitude >= 1e-4 && magnitude < 9007199254740992.0);
    char buffer[64];
    // Without a precision argument, to_chars writes the fewest digits that round-trip. The 64
    // bytes suffice because fixed form is limited to the plain range, so the result's error code
    // needs no check.
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value,
                      plain ? std::chars_format::fixed : std::chars_format::scientific);
    std::string out(buffer, result.ptr);
    // A whole number comes out without a point, so 3 becomes "3" and then "3.0"; exponent form is
    // left alone.
    if (plain && out.find('.') == std::string::npos)
        out += ".0";
    return out;
}

std::optional<std::int64_t> parseInteger(std::string_view s) {
    if (s.empty())
        return std::nullopt;
    bool negative = false;
    std::size_t i = 0;
    if (s[0] == '+' || s[0] == '-') {
        negative = s[0] == '-';
        i = 1;
    }
    // A sign with no digit after it is not a number.
    if (i == s.size())
        return std::nullopt;
    // Accumulate as a negative number so that the smallest 64-bit value fits.
    std::int64_t value = 0;
    constexpr auto min = std::numeric_limits<std::int64_t>::min();
    for (; i < s.size(); ++i) {
        const char c = s[i];
        if (c < '0' || c > '9')
            return std::nullopt;
        const int digit = c - '0';
        // Tests before multiplying, since signed overflow is undefined. With -922337203685477580
        // so far, a digit 8 gives a bound of -922337203685477580 and passes, landing exactly on
        // the minimum; a digit 9 gives -922337203685477579 and is refused.
        if (value < (min + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (negative)
        return value;
    // The minimum has no positive counterpart, so "9223372036854775808" is refused while the same
    // digits after "-" were returned above.
    if (value == min)
        return std::nullopt;
    return -value;
}

namespace {

std::optional<std::string> trimmedText(std::string_view raw) {
    auto trimmed = platform::text::trimWhitespaceAndNewlines(raw);
    if (trimmed.empty())
        return std::nullopt;
    return trimmed;
}

}  // namespace

std::optional<std::string> text(const Value& value) {
    switch (value.storageClass()) {
        case StorageClass::null:
        case StorageClass::blob:
            return std::nullopt;
        case StorageClass::integer:
            return trimmedText(std::to_string(*value.integer()));
        case StorageClass::real:
            return trimmedText(shortestText(*value.real()));
        case StorageClass::text:
            return trimmedText(*value.text());
    }
    return std::nullopt;
}

std::optional<std::string> text(const platform::sql::Cursor& cursor, int column) {
    if (cursor.storageClass(column) == StorageClass::text)
        return trimmedText(cursor.text(column));
    return text(cursor.value(column));
}

std::optional<std::int64_t> integer(const Value& value) {
    switch (value.storageClass()) {
        case StorageClass::null:
        case StorageClass::blob:
            return std::nullopt;
        case StorageClass::integer:
            return value.integer();
        case StorageClass::real: {
            const double d = std::trunc(*value.real());
            // 2^63 is exactly representable; anything not finite or outside
            // [-2^63, 2^63) cannot become a 64-bit integer and reads as absent.
            constexpr double limit = 9223372036854775808.0;
            if (!std::isfinite(d) || d < -limit || d >= limit)
                return std::nullopt;
            return static_cast<std::int64_t>(d);
        }
        case StorageClass::text:
            return parseInteger(platform::text::trimSpacesAndTabs(*value.text()));
    }
    return std::nullopt;
}

std::optional<std::int64_t> integer(const platform::sql::Cursor& cursor, int column) {
    switch (cursor.storageClass(column)) {
        case StorageClass::integer:
            return cursor.integer(column);
        case StorageClass::text:
            return parseInteger(platform::text::trimSpacesAndTabs(cursor.text(column)));
        default:
            return integer(cursor.value(column));
    }
}

bool flag(const Value& value) {
    // An absent integer compares unequal to 1, so NULL, blobs and unreadable text are false. The
    // text " 1 " and the real 1.9, which truncates to 1, are both true.
    return integer(value) == 1;
}

std::vector<std::string> list(const Value& value) {
    std::vector<std::string> items;
    const auto whole = text(value);
    if (!whole)
        return items;
    // A view into `whole`, which must outlive the loop. For "a; ;b" the pieces are "a", an empty
    // one that is dropped, and "b".
    std::string_view rest = *whole;
    while (true) {
        const auto cut = rest.find(';');
        auto item = platform::text::trimSpacesAndTabs(rest.substr(0, cut));
        if (!item.empty())
            items.push_back(std::move(item));
        if (cut == std::string_view::npos)
            break;
        rest.remove_prefix(cut + 1);
    }
    return items;
}

bool isURL(std::string_view s) {
    // A URI reference (RFC 3986): no white space, controls, non-ASCII bytes or characters a
    // URL never holds, and every "%" introduces two hex digits. A leading scheme, when there
    // is one, must be well formed.
    if (s.empty())
        return false;
    auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    auto hex = [&](char c) { return digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); };
    const auto colon = s.find(':');
    const auto firstDelimiter = s.find_first_of("/?#");
    // A colon counts as ending a scheme only before any "/", "?" or "#"; with none of those,
    // firstDelimiter is npos, which is larger than any position. So "a/b:c" has no scheme to
    // check.
    if (colon != std::string_view::npos && colon < firstDelimiter) {
        if (colon == 0 || !alpha(s[0]))
            return false;
        for (std::size_t i = 1; i < colon; ++i) {
            const char c = s[i];
            if (!alpha(c) && !digit(c) && c != '+' && c != '-' && c != '.')
                return false;
        }
    }
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c <= 0x20 || c >= 0x7F || c == '"' || c == '<' || c == '>' || c == '\\' || c == '^' ||
            c == '`' || c == '{' || c == '|' || c == '}')
            return false;
        // The length test comes first so that a "%" among the last two characters is refused
        // without reading past the end.
        if (c == '%' && (i + 2 >= s.size() || !hex(s[i + 1]) || !hex(s[i + 2])))
            return false;
    }
    return true;
}

namespace {

// Uses the same colon rule as isURL(), so both agree on which references are relative.
bool hasScheme(std::string_view s) {
    const auto colon = s.find(':');
    return colon != std::string_view::npos && colon < s.find_first_of("/?#");
}

const std::optional<std::filesystem::path>& resourceFolder() {
    // The first lookup is final: an absent folder is remembered too, and relative references then
    // keep giving nothing.
    static const std::optional<std::filesystem::path> folder =
        platform::resources::resourceFolder();
    return folder;
}

}  // namespace

std::optional<std::string> resolveRelative(std::string_view reference,
                                           const std::filesystem::path& folder) {
    if (reference.empty() || reference.front() == '/' || hasScheme(reference))
        return std::nullopt;
    // Only the path part is checked; a query or fragment is carried into the result as written.
    const std::string_view path = reference.substr(0, reference.find_first_of("?#"));
    std::size_t start = 0;
    for (;;) {
        const auto cut = path.find('/', start);
        // Each segment is decoded before it is judged, so "%2e%2e" is caught as ".." and "%2F" as
        // a hidden separator. On the last segment `cut` is npos, and substr clamps the oversized
        // length to the end.
        const auto segment = platform::url::percentDecodeBytes(path.substr(start, cut - start));
        // The explicit length 2 keeps the NUL in the search set; a plain literal would end before
        // it.
        if (!segment || segment->empty() || *segment == "." || *segment == ".." ||
            segment->find_first_of(std::string_view("/\0", 2)) != std::string::npos) {
            return std::nullopt;
        }
        if (cut == std::string_view::npos)
            break;
        start = cut + 1;
    }
    std::string base =
        platform::url::encodePath(std::filesystem::absolute(folder).lexically_normal().string());
    // Leaves exactly one "/" at the join, even when the folder is the root and `base` becomes
    // empty.
    while (!base.empty() && base.back() == '/')
        base.pop_back();
    return "file://" + base + "/" + std::string(reference);
}

std::optional<std::string> url(const Value& value, const std::filesystem::path& folder) {
    auto t = text(value);
    if (!t || !isURL(*t))
        return std::nullopt;
    if (!hasScheme(*t))
        return resolveRelative(*t, folder);
    return t;
}

std::optional<std::string> url(const Value& value) {
    auto t = text(value);
    if (!t || !isURL(*t))
        return std::nullopt;
    // The module's folder is looked up only for a relative reference, so absolute URLs work even
    // when there is no such folder.
    if (!hasScheme(*t)) {
        const auto& folder = resourceFolder();
        return folder ? resolveRelative(*t, *folder) : std::nullopt;
    }
    return t;
}

}  // namespace korvala::data::columns
