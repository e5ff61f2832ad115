/*
 * Parses JSON without exceptions for bad input, after a linear scan has refused text nested deeper
 * than the limit, so that the parser does not see it.
 */
#include "korvala/platform/Json.hpp"

namespace korvala::platform {

// Brackets inside strings do not count. With a limit of 2, [[1]] passes and [[[ fails at its third
// bracket.
bool jsonNestsWithin(std::string_view text, std::size_t limit) noexcept {
    std::size_t depth = 0;
    bool inString = false, escaped = false;
    for (char c : text) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            if (++depth > limit)
                return false;
        } else if ((c == '}' || c == ']') && depth > 0) {
            --depth;
        }
    }
    return true;
}

nlohmann::json parseJson(std::string_view text, std::size_t limit) {
    // Too deep and malformed look alike to the caller: both give a discarded value.
    if (!jsonNestsWithin(text, limit))
        return nlohmann::json(nlohmann::json::value_t::discarded);
    return nlohmann::json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
}

}  // namespace korvala::platform
