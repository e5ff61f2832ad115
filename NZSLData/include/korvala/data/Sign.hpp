#pragma once
// One whole dictionary entry, read from a row of the `words` table.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "korvala/data/Hashing.hpp"
#include "korvala/platform/Sqlite.hpp"

namespace korvala::data {

struct Sign {
    std::int64_t id = 0;
    std::string gloss;
    std::optional<std::string> minorGloss;
    std::optional<std::string> maoriGloss;
    std::optional<std::string> pictureName;
    std::optional<std::string> videoURL;  ///< absolute URL text
    std::optional<std::string> handshape;
    std::optional<std::string> location;
    std::optional<std::string> locationIdentifier;
    std::optional<std::int64_t> variantNumber;
    std::vector<std::string> ageGroups;
    bool containsNumbers = false;
    bool isDirectional = false;
    bool isFingerspelling = false;
    bool isLocatable = false;
    bool allowsOneOrTwoHands = false;
    bool inflectsForMannerAndDegree = false;
    bool inflectsForPlural = false;
    bool inflectsForTemporalAspect = false;
    std::optional<std::string> hint;
    std::optional<std::string> relatedTo;
    std::vector<std::string> usage;
    std::optional<std::string> usageNotes;
    std::vector<std::string> wordClasses;

    /// Reads every column by name through the column rules; never throws on any value.
    static Sign fromRow(const platform::sql::Row& row);

    /// The leading run of numeric characters of `locationIdentifier`; absent when there is none.
    std::optional<std::string> locationCode() const;

    friend bool operator==(const Sign&, const Sign&) = default;
};

}  // namespace korvala::data

template <>
struct std::hash<korvala::data::Sign> {
    std::size_t operator()(const korvala::data::Sign& s) const {
        using korvala::data::detail::hashAll;
        return hashAll(s.id, s.gloss, s.minorGloss, s.maoriGloss, s.pictureName, s.videoURL,
                       s.handshape, s.location, s.locationIdentifier, s.variantNumber, s.ageGroups,
                       s.containsNumbers, s.isDirectional, s.isFingerspelling, s.isLocatable,
                       s.allowsOneOrTwoHands, s.inflectsForMannerAndDegree, s.inflectsForPlural,
                       s.inflectsForTemporalAspect, s.hint, s.relatedTo, s.usage, s.usageNotes,
                       s.wordClasses);
    }
};
