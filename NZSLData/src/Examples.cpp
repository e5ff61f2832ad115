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
// the text of characters a to b (exclusive). Every token ends at a bracket or at the end, so
// `maxTokens` (the brackets plus one) is room enough for them all.
template <typename At, typename Span>
std::vector<ExampleToken> scanExample(std::size_t n, At at, Span span, std::size_t maxTokens) {
    auto isBracketAt = [&](std::size_t i) { return at(i) == "[" || at(i) == "]"; };
    std::vector<ExampleToken> tokens;
    tokens.reserve(maxTokens);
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
    const auto maxTokens =
        static_cast<std::size_t>(std::count_if(glossedSentence.begin(), glossedSentence.end(),
                                               [](char c) { return c == '[' || c == ']'; })) +
        1;
    if (ascii) {
        return scanExample(
            glossedSentence.size(), [&](std::size_t i) { return glossedSentence.substr(i, 1); },
            [&](std::size_t a, std::size_t b) { return glossedSentence.substr(a, b - a); },
            maxTokens);
    }
    const auto chars = platform::text::characters(glossedSentence);
    return scanExample(
        chars.size(), [&](std::size_t i) { return std::string_view(chars[i]); },
        [&](std::size_t a, std::size_t b) { return join(chars, a, b); }, maxTokens);
}

namespace {

// An example from its five values, whatever holds them: `text(i, name)`, `integer(i, name)`
// and `url(i, name)` apply the column rules to the i-th value, named `name`.
template <typename Text, typename Integer, typename Url>
SignExample exampleOf(Text text, Integer integer, Url url,
                      const std::unordered_set<std::int64_t>& knownSignIDs) {
    SignExample e;
    e.signID = integer(0, "word_id").value_or(0);
    e.displayOrder = integer(1, "display_order").value_or(0);
    e.glossedSentence = text(2, "sentence").value_or("");
    e.translation = text(3, "translation");
    e.videoURL = url(4, "video");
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
        [&](int, const char* column) { return columns::text(row[std::string_view(column)]); },
        [&](int, const char* column) { return columns::integer(row[std::string_view(column)]); },
        [&](int, const char* column) { return columns::url(row[std::string_view(column)]); },
        knownSignIDs);
}

SignExample exampleFromColumns(const platform::sql::Cursor& cursor,
                               const std::unordered_set<std::int64_t>& knownSignIDs) {
    return exampleOf([&](int index, const char*) { return columns::text(cursor, index); },
                     [&](int index, const char*) { return columns::integer(cursor, index); },
                     [&](int index, const char*) { return columns::url(cursor.value(index)); },
                     knownSignIDs);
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
