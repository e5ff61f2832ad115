// Glossed example sentences, their tokens, and sign videos.
#include <algorithm>

#include "ColumnRules.hpp"
#include "RecordDecoding.hpp"
#include "korvala/data/ExampleToken.hpp"
#include "korvala/data/SignExample.hpp"
#include "korvala/data/SignVideo.hpp"
#include "korvala/platform/Text.hpp"

namespace korvala::data {
namespace {

bool isDigitCharacter(std::string_view character) {
    if (character.size() == 1 && static_cast<unsigned char>(character[0]) < 0x80)
        return character[0] >= '0' && character[0] <= '9';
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

namespace {

// The scan below, over any sequence of characters: `at(i)` is the i-th character, `span(a, b)`
// the text of characters a to b (exclusive).
template <typename At, typename Span>
std::vector<ExampleToken> scanExample(std::size_t n, At at, Span span) {
    auto isBracketAt = [&](std::size_t i) { return at(i) == "[" || at(i) == "]"; };
    std::vector<ExampleToken> tokens;
    std::size_t position = 0;
    while (position < n) {
        std::size_t bracket = position;
        while (bracket < n && !isBracketAt(bracket))
            ++bracket;
        if (bracket == position) {  // a bracket where no match starts
            ++position;
            continue;
        }
        if (bracket < n && at(bracket) == "[") {
            std::size_t digitsEnd = bracket + 1;
            while (digitsEnd < n && isDigitCharacter(at(digitsEnd)))
                ++digitsEnd;
            if (digitsEnd > bracket + 1 && digitsEnd < n && at(digitsEnd) == "]") {
                const auto digits = span(bracket + 1, digitsEnd);
                auto gloss = platform::text::trimWhitespaceAndNewlines(span(position, bracket));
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
        auto text = platform::text::trimWhitespaceAndNewlines(span(position, bracket));
        if (!text.empty())
            tokens.push_back(ExampleToken::text(std::move(text)));
        position = bracket;
    }
    return tokens;
}

}  // namespace

// Scans the sentence as the pattern ([^\[\]]+?)\[(\d+)\]|([^\[\]]+) would, character by
// character: a run up to the next bracket is a reference when that bracket opens a bracketed
// run of digits, else a text run; a bracket that starts neither is skipped.
std::vector<ExampleToken> parseExample(std::string_view glossedSentence) {
    // In plain ASCII every byte is a character as far as the scan can tell (CR LF, the one
    // character of two bytes, is neither bracket nor digit either way), so no text is split.
    const bool ascii = std::all_of(glossedSentence.begin(), glossedSentence.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii) {
        return scanExample(
            glossedSentence.size(), [&](std::size_t i) { return glossedSentence.substr(i, 1); },
            [&](std::size_t a, std::size_t b) { return glossedSentence.substr(a, b - a); });
    }
    const auto chars = platform::text::characters(glossedSentence);
    return scanExample(
        chars.size(), [&](std::size_t i) { return std::string_view(chars[i]); },
        [&](std::size_t a, std::size_t b) { return join(chars, a, b); });
}

namespace {

// An example from its five values, whatever holds them.
template <typename Get>
SignExample exampleOf(Get get, const std::unordered_set<std::int64_t>& knownSignIDs) {
    SignExample e;
    e.signID = columns::integer(get(0, "word_id")).value_or(0);
    e.displayOrder = columns::integer(get(1, "display_order")).value_or(0);
    e.glossedSentence = columns::text(get(2, "sentence")).value_or("");
    e.translation = columns::text(get(3, "translation"));
    e.videoURL = columns::url(get(4, "video"));
    e.tokens = parseExample(e.glossedSentence);
    for (auto& token : e.tokens) {
        if (const auto* reference = token.asReference();
            reference && !knownSignIDs.contains(reference->signID)) {
            token = ExampleToken::text(reference->gloss);
        }
    }
    return e;
}

}  // namespace

SignExample SignExample::fromRow(const platform::sql::Row& row,
                                 const std::unordered_set<std::int64_t>& knownSignIDs) {
    return exampleOf(
        [&](int, const char* column) -> const platform::sql::Value& {
            return row[std::string_view(column)];
        },
        knownSignIDs);
}

SignExample exampleFromColumns(const platform::sql::Cursor& cursor,
                               const std::unordered_set<std::int64_t>& knownSignIDs) {
    return exampleOf([&](int index, const char*) { return cursor.value(index); }, knownSignIDs);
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
