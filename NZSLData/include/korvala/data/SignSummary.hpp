#pragma once
// One hit of a search or browse list, or one entry of a summaries lookup.
#include <cstdint>
#include <optional>
#include <string>

#include "korvala/data/Hashing.hpp"
#include "korvala/platform/Sqlite.hpp"

namespace korvala::data {

struct SignSummary {
    std::int64_t id = 0;
    std::string gloss;
    std::optional<std::string> minorGloss;
    std::optional<std::string> maoriGloss;
    std::optional<std::string> pictureName;
    std::optional<std::string> locationCode;
    /// How the hit was found: 1 (exact English gloss) to 6 for a search, 0 for lists.
    std::int64_t precedence = 0;

    /// Reads the columns id, gloss, minor, maori, picture, location_identifier and precedence.
    static SignSummary fromRow(const platform::sql::Row& row);

    friend bool operator==(const SignSummary&, const SignSummary&) = default;
};

}  // namespace korvala::data

template <>
struct std::hash<korvala::data::SignSummary> {
    std::size_t operator()(const korvala::data::SignSummary& s) const {
        return korvala::data::detail::hashAll(s.id, s.gloss, s.minorGloss, s.maoriGloss,
                                              s.pictureName, s.locationCode, s.precedence);
    }
};
