// Glossed example sentences, their tokens, and sign videos.
#include "ColumnRules.hpp"
#include "korvala/data/ExampleToken.hpp"
#include "korvala/data/SignExample.hpp"
#include "korvala/data/SignVideo.hpp"
#include "korvala/platform/Text.hpp"

namespace korvala::data {
namespace {

bool isBracket(const std::string& character) {
    return character == "[" || character == "]";
}

bool isDigitCharacter(const std::string& character) {
    const auto points = platform::text::codePoints(character);
    return points.size() == 1 && platform::text::isDecimalDigit(points.front());
}

std::string join(const std::vector<std::string>& characters, std::size_t from, std::size_t to) {
    std::string out;
    for (std::size_t i = from; i < to; ++i)
        out += characters[i];
    return out;
}

}  // namespace

// Scans the sentence as the pattern ([^\[\]]+?)\[(\d+)\]|([^\[\]]+) would, character by
// character: a run up to the next bracket is a reference when that bracket opens a bracketed
// run of digits, else a text run; a bracket that starts neither is skipped.
std::vector<ExampleToken> parseExample(std::string_view glossedSentence) {
    std::vector<ExampleToken> tokens;
    const auto chars = platform::text::characters(glossedSentence);
    const std::size_t n = chars.size();
    std::size_t position = 0;
    while (position < n) {
        std::size_t bracket = position;
        while (bracket < n && !isBracket(chars[bracket]))
            ++bracket;
        if (bracket == position) {  // a bracket where no match starts
            ++position;
            continue;
        }
        if (bracket < n && chars[bracket] == "[") {
            std::size_t digitsEnd = bracket + 1;
            while (digitsEnd < n && isDigitCharacter(chars[digitsEnd]))
                ++digitsEnd;
            if (digitsEnd > bracket + 1 && digitsEnd < n && chars[digitsEnd] == "]") {
                const auto digits = join(chars, bracket + 1, digitsEnd);
                auto gloss =
                    platform::text::trimWhitespaceAndNewlines(join(chars, position, bracket));
                if (auto id = columns::parseInteger(digits)) {
                    tokens.push_back(ExampleToken::reference(std::move(gloss), *id));
                } else if (!gloss.empty()) {
                    // An id that cannot name any sign: the words stay, as plain text.
                    tokens.push_back(ExampleToken::text(std::move(gloss)));
                }
                position = digitsEnd + 1;
                continue;
            }
        }
        auto text = platform::text::trimWhitespaceAndNewlines(join(chars, position, bracket));
        if (!text.empty())
            tokens.push_back(ExampleToken::text(std::move(text)));
        position = bracket;
    }
    return tokens;
}

SignExample SignExample::fromRow(const platform::sql::Row& row,
                                 const std::unordered_set<std::int64_t>& knownSignIDs) {
    SignExample e;
    e.signID = columns::integer(row["word_id"]).value_or(0);
    e.displayOrder = columns::integer(row["display_order"]).value_or(0);
    e.glossedSentence = columns::text(row["sentence"]).value_or("");
    e.translation = columns::text(row["translation"]);
    e.videoURL = columns::url(row["video"]);
    e.tokens = parseExample(e.glossedSentence);
    for (auto& token : e.tokens) {
        if (const auto* reference = token.asReference();
            reference && !knownSignIDs.contains(reference->signID)) {
            token = ExampleToken::text(reference->gloss);
        }
    }
    return e;
}

std::string SignExample::plainSentence() const {
    std::string out;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (i > 0)
            out += ' ';
        out += tokens[i].displayText();
    }
    return out;
}

SignVideo::Kind SignVideo::Kind::fromVideoType(std::string_view type) {
    if (type == "main")
        return main();
    if (type == "validation")
        return validation();
    constexpr std::string_view prefix = "finalexample";
    if (type.starts_with(prefix)) {
        if (auto index = columns::parseInteger(type.substr(prefix.size())))
            return example(*index);
    }
    return other(std::string(type));
}

SignVideo SignVideo::fromRow(const platform::sql::Row& row) {
    SignVideo v;
    v.signID = columns::integer(row["word_id"]).value_or(0);
    v.kind = Kind::fromVideoType(columns::text(row["video_type"]).value_or(""));
    v.filename = columns::text(row["filename"]);
    v.url = columns::url(row["url"]).value_or("about:blank");
    v.displayOrder = columns::integer(row["display_order"]).value_or(0);
    return v;
}

}  // namespace korvala::data
