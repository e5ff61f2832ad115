#pragma once
// The one JSON set-up of every daily document, stored or fetched: dates as ISO 8601 texts in
// UTC with a trailing "Z" and whole seconds, compact output.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "korvala/daily/DailyDecodingError.hpp"

namespace korvala::daily::dailyjson {

/// Compact text of a document; throws `nlohmann::json::type_error` for text that is not UTF-8.
std::string encode(const nlohmann::json& document);
/// Parses text; throws `DailyDecodingError` (dataCorrupted) when it is not JSON.
nlohmann::json parse(std::string_view text);

/// Decodes a daily value (`DailyFeed`, `SignOfTheDayPlan`, `DailyChallenge`) from text.
template <typename T>
T decode(std::string_view text) {
    return T::fromJSON(parse(text));
}
template <typename T>
std::string encode(const T& value) {
    return encode(value.toJSON());
}

// Field readers shared by the documents. Each throws `DailyDecodingError` naming `path`.
const nlohmann::json& requiredKey(const nlohmann::json& object, const std::string& key,
                                  const std::string& path);
void requireObject(const nlohmann::json& value, const std::string& path);
std::string requiredString(const nlohmann::json& object, const std::string& key,
                           const std::string& path);
std::int64_t requiredInteger(const nlohmann::json& object, const std::string& key,
                             const std::string& path);
std::chrono::sys_seconds requiredDate(const nlohmann::json& object, const std::string& key,
                                      const std::string& path);
/// Absent or null: nothing; a string: it; anything else: a type mismatch.
std::optional<std::string> optionalString(const nlohmann::json& object, const std::string& key,
                                          const std::string& path);
std::string joinPath(const std::string& path, const std::string& key);

}  // namespace korvala::daily::dailyjson
