#pragma once
// Unicode text helpers over ICU. Texts are UTF-8; ill-formed bytes read as U+FFFD.
#include <string>
#include <string_view>
#include <vector>

namespace korvala::platform::text {

/// Trims white space and line breaks at both ends: tab, U+000A to U+000D, U+0085 and every
/// character of the Unicode space, line and paragraph separator categories.
std::string trimWhitespaceAndNewlines(std::string_view text);

/// The number of maximal runs of characters that are neither white space nor line breaks (the
/// characters `trimWhitespaceAndNewlines` removes); ill-formed bytes count as word characters.
std::size_t wordCount(std::string_view text);

/// Whether `text` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool isValidUtf8(std::string_view text) noexcept;

/// Trims spaces and tabs only at both ends: tab and the Unicode space separators (line
/// breaks stay).
std::string trimSpacesAndTabs(std::string_view text);

/// The full Unicode lowercase mapping, independent of locale ("İ" becomes "i̇").
std::string lowercased(std::string_view text);

/// Unicode normalisation forms C and D.
std::string nfc(std::string_view text);
std::string nfd(std::string_view text);

/// The text's characters (extended grapheme clusters), in order.
std::vector<std::string> characters(std::string_view text);

/// The first `count` characters (extended grapheme clusters), or the whole text when shorter.
std::string prefixCharacters(std::string_view text, std::size_t count);

/// Whether a code point is numeric: a decimal digit or any other numeral (Numeric_Type is not
/// None).
bool isNumeric(char32_t codePoint);

/// Whether a character (a grapheme cluster) is numeric: its first code point is.
bool isNumericCharacter(std::string_view character);

/// Whether a code point is a decimal digit of any script (general category Nd).
bool isDecimalDigit(char32_t codePoint);

/// The code points of a UTF-8 text.
std::u32string codePoints(std::string_view text);

}  // namespace korvala::platform::text
