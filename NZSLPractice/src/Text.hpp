#pragma once
// Small text helpers shared by the practice types: Unicode white space over UTF-8 text.
#include <cstddef>
#include <string>
#include <string_view>

namespace korvala::practice::text {

/// True for every code point with the Unicode White_Space property (tabs, line breaks, spaces,
/// no-break and the other Unicode spaces).
bool isWhiteSpace(char32_t codePoint) noexcept;

/// `text` without white space and line breaks at either end; the inside is left alone. Bytes
/// that are not valid UTF-8 count as ordinary characters.
std::string trimmed(std::string_view text);

/// The number of maximal runs of characters that are not white space.
std::size_t wordCount(std::string_view text);

/// True when `text` is well-formed UTF-8.
bool isValidUtf8(std::string_view text) noexcept;

}  // namespace korvala::practice::text
