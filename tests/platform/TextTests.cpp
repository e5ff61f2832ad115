// Unicode trimming, lower-casing, normalisation, characters and numeric characters.
#include <gtest/gtest.h>

#include "korvala/platform/Text.hpp"

namespace text = korvala::platform::text;

TEST(Text, Trims) {
    struct Case {
        std::string input, whitespaceAndNewlines, spacesAndTabs;
    };
    const std::vector<Case> cases = {
        {"  a b  ", "a b", "a b"},
        {"\t\na\r\n", "a", "\na\r\n"},
        {"\u00A0\u2003a\u3000", "a", "a"},
        {"\u2028a\u2029\u0085", "a", "\u2028a\u2029\u0085"},
        {"\u000B\u000Ca", "a", "\u000B\u000Ca"},
        {"", "", ""},
        {" \t ", "", ""},
        {"é ", "é", "é"},
        {"a\xff ", "a\xff", "a\xff"},  // ill-formed bytes are kept, never trimmed
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text::trimWhitespaceAndNewlines(c.input), c.whitespaceAndNewlines) << c.input;
        EXPECT_EQ(text::trimSpacesAndTabs(c.input), c.spacesAndTabs) << c.input;
    }
}

TEST(Text, LowercasesFullyAndIndependentOfLocale) {
    EXPECT_EQ(text::lowercased("HELLO Wörld"), "hello wörld");
    EXPECT_EQ(text::lowercased("ĀĒĪŌŪ"), "āēīōū");
    EXPECT_EQ(text::lowercased("İ"), "i\u0307");  // full mapping, not the Turkish one
    EXPECT_EQ(text::lowercased("ΣΑΣ"), "σας");
}

TEST(Text, NormalisationForms) {
    EXPECT_EQ(text::nfc("a\u0304"), "ā");
    EXPECT_EQ(text::nfd("ā"), "a\u0304");
    EXPECT_EQ(text::nfc("plain"), "plain");
}

TEST(Text, CharactersAreGraphemeClusters) {
    EXPECT_EQ(text::characters("ae\u0301🇳🇿"), (std::vector<std::string>{"a", "e\u0301", "🇳🇿"}));
    EXPECT_TRUE(text::characters("").empty());
    EXPECT_EQ(text::prefixCharacters("e\u0301xy", 2), "e\u0301x");
    EXPECT_EQ(text::prefixCharacters("a", 2), "a");
}

TEST(Text, NumericCharacters) {
    for (const char* yes : {"0", "9", "\u0663", "\u00BD", "\u2167", "\u00B2"})
        EXPECT_TRUE(text::isNumericCharacter(yes)) << yes;
    for (const char* no : {"a", " ", "-", "", "."})
        EXPECT_FALSE(text::isNumericCharacter(no)) << no;
    EXPECT_TRUE(text::isDecimalDigit(U'\u0663'));
    EXPECT_FALSE(text::isDecimalDigit(U'\u00BD'));
}

TEST(Text, CharactersOfPlainAscii) {
    EXPECT_EQ(text::characters("a\r\nb\n\r"),
              (std::vector<std::string>{"a", "\r\n", "b", "\n", "\r"}));
    EXPECT_EQ(text::characters("a\r\nb\u00e9"),
              (std::vector<std::string>{"a", "\r\n", "b", "\u00e9"}));
}

TEST(Text, CountsWordsBetweenWhiteSpaceAndLineBreaks) {
    const struct {
        const char* text;
        std::size_t words;
    } cases[] = {
        {"", 0},
        {" \t\n\u2029 ", 0},
        {"a  b\tc\r\n", 3},
        {"a\u00A0b", 2},
        {"t\u0113n\u0101 koe", 2},
        {"a\xff b", 2},  // ill-formed bytes are letters
        {"\xff", 1},
        {"\u2003lead\u3000trail ", 2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(text::wordCount(c.text), c.words) << c.text;
}

TEST(Text, TellsWellFormedUtf8) {
    const struct {
        std::string text;
        bool valid;
    } cases[] = {
        {"", true},
        {"kia ora t\u0113n\u0101 koe \U0001F44B", true},
        {"\xff", false},
        {"a\xc3", false},                // cut short
        {"\xc0\xaf", false},             // overlong "/"
        {"\xed\xa0\x80", false},         // a surrogate
        {"\xf4\x90\x80\x80", false},     // past U+10FFFF
        {std::string("a\0b", 3), true},  // NUL is a character
    };
    for (const auto& c : cases)
        EXPECT_EQ(text::isValidUtf8(c.text), c.valid) << c.text;
}
