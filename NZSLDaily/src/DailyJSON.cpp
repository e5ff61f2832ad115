/*
 * Turns daily documents into text and back, and supplies the checked field readers that the
 * documents' fromJSON methods are built from. The readers build on each other: requiredKey checks
 * the object and finds the key, and the string, integer and date readers then check the value.
 * Faults found by these checks are thrown as DailyDecodingError with the path to the place, so a
 * caller can catch one type and still learn where the document was wrong.
 */
#include "korvala/daily/DailyJSON.hpp"

#include <limits>

#include "korvala/platform/Iso8601.hpp"
#include "korvala/platform/Json.hpp"

using nlohmann::json;

namespace korvala::daily::dailyjson {

namespace {

// Being noreturn, it lets the readers call it as a plain statement and carry on below with the
// type already settled.
[[noreturn]] void mismatch(const std::string& path, const std::string& expected) {
    throw DailyDecodingError(
        DailyDecodingError::Case::typeMismatch, path,
        "Expected to decode " + expected + " but found another value instead.");
}

}  // namespace

std::string encode(const json& document) {
    // Called without an indent, dump writes everything on one line.
    return document.dump();
}

json parse(std::string_view text) {
    json parsed = platform::parseJson(text);
    // The parser reports bad text through a discarded value, which must be turned into an error
    // here before a reader sees it.
    if (parsed.is_discarded()) {
        throw DailyDecodingError(DailyDecodingError::Case::dataCorrupted, "",
                                 "The given data was not valid JSON.");
    }
    return parsed;
}

std::string joinPath(const std::string& path, const std::string& key) {
    // "days.2" and "signID" give "days.2.signID"; at the top the key stands alone, without a
    // leading dot.
    return path.empty() ? key : path + "." + key;
}

void requireObject(const json& value, const std::string& path) {
    if (!value.is_object())
        mismatch(path, "a dictionary");
}

// The reference returned points into the given object, so the object must outlive its use.
const json& requiredKey(const json& object, const std::string& key, const std::string& path) {
    requireObject(object, path);
    auto it = object.find(key);
    if (it == object.end()) {
        // The path of a missing key names the object that lacks it; the key itself is only in the
        // description. A wrong type, in contrast, is reported at the key's own path.
        throw DailyDecodingError(DailyDecodingError::Case::keyNotFound, path,
                                 "No value associated with key \"" + key + "\".");
    }
    return *it;
}

std::string requiredString(const json& object, const std::string& key, const std::string& path) {
    const json& value = requiredKey(object, key, path);
    if (!value.is_string())
        mismatch(joinPath(path, key), "String");
    return value.get<std::string>();
}

std::int64_t requiredInteger(const json& object, const std::string& key, const std::string& path) {
    const json& value = requiredKey(object, key, path);
    // The library keeps non-negative integers it parses as unsigned, so this case comes first.
    // 9223372036854775807 passes; one more is refused here, where a bare conversion would have
    // turned it negative.
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            throw DailyDecodingError(DailyDecodingError::Case::dataCorrupted, joinPath(path, key),
                                     "Number does not fit in Int64.");
        }
        return static_cast<std::int64_t>(u);
    }
    // Negative integers pass this check. Numbers with a fraction part do not, not even 3.0, and
    // nothing is rounded.
    if (!value.is_number_integer())
        mismatch(joinPath(path, key), "Int64");
    return value.get<std::int64_t>();
}

std::chrono::sys_seconds requiredDate(const json& object, const std::string& key,
                                      const std::string& path) {
    const std::string text = requiredString(object, key, path);
    auto instant = platform::parseIso8601(text);
    // Text that is a string but no date counts as corrupted data, not as a type mismatch.
    if (!instant) {
        throw DailyDecodingError(DailyDecodingError::Case::dataCorrupted, joinPath(path, key),
                                 "Expected date string to be ISO8601-formatted.");
    }
    return *instant;
}

std::optional<std::string> optionalString(const json& object, const std::string& key,
                                          const std::string& path) {
    requireObject(object, path);
    auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    if (!it->is_string())
        mismatch(joinPath(path, key), "String");
    return it->get<std::string>();
}

}  // namespace korvala::daily::dailyjson
