// Decoding of the sign records and facet records from result rows.
#include "ColumnRules.hpp"
#include "RecordDecoding.hpp"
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

namespace {

// The first two characters of a location identifier. An ASCII start is its first two bytes
// unless a CR LF pair or a combining mark (a non-ASCII byte) joins them into one character.
std::string locationCodeOf(const std::string& identifier) {
    auto ascii = [&](std::size_t i) {
        return i >= identifier.size() || static_cast<unsigned char>(identifier[i]) < 0x80;
    };
    if (ascii(0) && ascii(1) && ascii(2) && identifier.find('\r') > 1)
        return identifier.substr(0, 2);
    return platform::text::prefixCharacters(identifier, 2);
}

// A summary from its seven values, whatever holds them: `text(i, name)` and `integer(i, name)`
// apply the column rules to the i-th value, named `name`.
template <typename Text, typename Integer>
SignSummary summaryOf(Text text, Integer integer) {
    SignSummary s;
    s.id = integer(0, "id").value_or(0);
    s.gloss = text(1, "gloss").value_or("");
    s.minorGloss = text(2, "minor");
    s.maoriGloss = text(3, "maori");
    s.pictureName = text(4, "picture");
    if (auto identifier = text(5, "location_identifier"))
        s.locationCode = locationCodeOf(*identifier);
    s.precedence = integer(6, "precedence").value_or(0);
    return s;
}

}  // namespace

SignSummary SignSummary::fromRow(const platform::sql::Row& row) {
    return summaryOf(
        [&](int, const char* column) { return columns::text(row[std::string_view(column)]); },
        [&](int, const char* column) { return columns::integer(row[std::string_view(column)]); });
}

SignSummary summaryFromColumns(const platform::sql::Cursor& cursor) {
    return summaryOf([&](int index, const char*) { return columns::text(cursor, index); },
                     [&](int index, const char*) { return columns::integer(cursor, index); });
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
