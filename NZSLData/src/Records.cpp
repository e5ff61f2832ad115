// Decoding of the sign records and facet records from result rows.
#include "ColumnRules.hpp"
#include "korvala/data/Handshape.hpp"
#include "korvala/data/Sign.hpp"
#include "korvala/data/SignLocation.hpp"
#include "korvala/data/SignSummary.hpp"
#include "korvala/data/Topic.hpp"
#include "korvala/platform/Text.hpp"

namespace korvala::data {

Sign Sign::fromRow(const platform::sql::Row& row) {
    Sign s;
    s.id = columns::integer(row["id"]).value_or(0);
    s.gloss = columns::text(row["gloss"]).value_or("");
    s.minorGloss = columns::text(row["minor"]);
    s.maoriGloss = columns::text(row["maori"]);
    s.pictureName = columns::text(row["picture"]);
    s.videoURL = columns::url(row["video"]);
    s.handshape = columns::text(row["handshape"]);
    s.location = columns::text(row["location"]);
    s.locationIdentifier = columns::text(row["location_identifier"]);
    s.variantNumber = columns::integer(row["variant_number"]);
    s.ageGroups = columns::list(row["age_groups"]);
    s.containsNumbers = columns::flag(row["contains_numbers"]);
    s.isDirectional = columns::flag(row["is_directional"]);
    s.isFingerspelling = columns::flag(row["is_fingerspelling"]);
    s.isLocatable = columns::flag(row["is_locatable"]);
    s.allowsOneOrTwoHands = columns::flag(row["one_or_two_handed"]);
    s.inflectsForMannerAndDegree = columns::flag(row["inflection_manner_and_degree"]);
    s.inflectsForPlural = columns::flag(row["inflection_plural"]);
    s.inflectsForTemporalAspect = columns::flag(row["inflection_temporal"]);
    s.hint = columns::text(row["hint"]);
    s.relatedTo = columns::text(row["related_to"]);
    s.usage = columns::list(row["usage"]);
    s.usageNotes = columns::text(row["usage_notes"]);
    s.wordClasses = columns::list(row["word_classes"]);
    return s;
}

std::optional<std::string> Sign::locationCode() const {
    if (!locationIdentifier)
        return std::nullopt;
    std::string code;
    for (const auto& character : platform::text::characters(*locationIdentifier)) {
        if (!platform::text::isNumericCharacter(character))
            break;
        code += character;
    }
    if (code.empty())
        return std::nullopt;
    return code;
}

SignSummary SignSummary::fromRow(const platform::sql::Row& row) {
    SignSummary s;
    s.id = columns::integer(row["id"]).value_or(0);
    s.gloss = columns::text(row["gloss"]).value_or("");
    s.minorGloss = columns::text(row["minor"]);
    s.maoriGloss = columns::text(row["maori"]);
    s.pictureName = columns::text(row["picture"]);
    if (auto identifier = columns::text(row["location_identifier"])) {
        s.locationCode = platform::text::prefixCharacters(*identifier, 2);
    }
    s.precedence = columns::integer(row["precedence"]).value_or(0);
    return s;
}

Topic Topic::fromRow(const platform::sql::Row& row) {
    return Topic{columns::text(row["name"]).value_or(""),
                 columns::integer(row["sign_count"]).value_or(0)};
}

Handshape Handshape::fromRow(const platform::sql::Row& row) {
    return Handshape{columns::text(row["code"]).value_or(""),
                     columns::integer(row["sign_count"]).value_or(0)};
}

std::string Handshape::group() const {
    std::string out;
    for (const auto& character : platform::text::characters(code)) {
        if (character == ".")
            break;
        out += character;
    }
    return out;
}

SignLocation SignLocation::fromRow(const platform::sql::Row& row) {
    return SignLocation{columns::text(row["code"]).value_or(""),
                        columns::text(row["name"]).value_or(""),
                        columns::integer(row["sign_count"]).value_or(0)};
}

}  // namespace korvala::data
