/*
 * Handles UTF-8 text by code point: it trims white space, counts words and checks validity. The
 * work rests on decodeAt, which reads one sequence and refuses malformed ones, and on
 * isWhiteSpace, which decides what separates words. Trimming and counting treat malformed bytes as
 * ordinary characters that are not white space, so bad input does not stop them; isValidUtf8 is
 * the one that reports it.
 */
#include "Text.hpp"

#include <optional>

namespace korvala::practice::text {
namespace {

struct Decoded {
    char32_t codePoint;
    std::size_t length;
};

// Decodes one UTF-8 sequence at `pos`; nothing for a malformed one (overlong forms, surrogates
// and values above U+10FFFF included).
std::optional<Decoded> decodeAt(std::string_view text, std::size_t pos) noexcept {
    // pos must lie inside the text, as the lead byte is read without a check.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(pos);
    if (lead < 0x80)
        return Decoded{lead, 1};
    std::size_t length = 0;
    char32_t value = 0;
    char32_t minimum = 0;
    // The lead byte gives the length and the top bits, and each following byte adds six more: E3
    // 80 80 starts as 3, becomes C0 and then 3000, the ideographic space. minimum is the smallest
    // value that needs this length, so C0 80, which decodes to 0, is refused as overlong.
    if ((lead & 0xE0) == 0xC0) {
        length = 2, value = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, value = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, value = lead & 0x07, minimum = 0x10000;
    } else {
        return std::nullopt;
    }
    // A sequence cut off by the end of the text is malformed; stopping here also keeps the loop
    // from reading past the end.
    if (pos + length > text.size())
        return std::nullopt;
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char next = byte(pos + i);
        if ((next & 0xC0) != 0x80)
            return std::nullopt;
        value = (value << 6) | (next & 0x3F);
    }
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return std::nullopt;
    }
    return Decoded{value, length};
}

// The length of the white-space character starting at `pos`, 0 when there is none.
std::size_t whiteSpaceAt(std::string_view text, std::size_t pos) noexcept {
    const auto decoded = decodeAt(text, pos);
    return decoded && isWhiteSpace(decoded->codePoint) ? decoded->length : 0;
}

// The length of whatever character starts at `pos` (a stray byte counts as one).
std::size_t characterAt(std::string_view text, std::size_t pos) noexcept {
    const auto decoded = decodeAt(text, pos);
    return decoded ? decoded->length : 1;
}

// The start of the white-space character that ends exactly at `end`, if any.
std::optional<std::size_t> whiteSpaceEndingAt(std::string_view text, std::size_t end) noexcept {
    // The length is known only from the lead byte, so each start up to four bytes back is tried. A
    // start inside a character is a continuation byte and does not decode, so the first full match
    // is the character itself.
    for (std::size_t length = 1; length <= 4 && length <= end; ++length) {
        const std::size_t start = end - length;
        const auto decoded = decodeAt(text, start);
        if (decoded && decoded->length == length) {
            return isWhiteSpace(decoded->codePoint) ? std::optional<std::size_t>(start)
                                                    : std::nullopt;
        }
    }
    return std::nullopt;
}

}  // namespace

bool isWhiteSpace(char32_t c) noexcept {
    // These are the code points with Unicode's White_Space property. The zero-width space U+200B
    // lies just past the range in the default branch and does not separate words.
    switch (c) {
        case 0x0009:
        case 0x000A:
        case 0x000B:
        case 0x000C:
        case 0x000D:
        case 0x0020:
        case 0x0085:
        case 0x00A0:
        case 0x1680:
        case 0x2028:
        case 0x2029:
        case 0x202F:
        case 0x205F:
        case 0x3000:
            return true;
        default:
            return c >= 0x2000 && c <= 0x200A;
    }
}

std::string trimmed(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        const std::size_t length = whiteSpaceAt(text, begin);
        if (length == 0)
            break;
        begin += length;
    }
    // With nothing but white space, begin is already at the end and the result is empty.
    std::size_t end = text.size();
    while (end > begin) {
        const auto start = whiteSpaceEndingAt(text, end);
        // The second test keeps end from passing begin, which would make the length below wrap
        // around.
        if (!start || *start < begin)
            break;
        end = *start;
    }
    return std::string(text.substr(begin, end - begin));
}

std::size_t wordCount(std::string_view text) {
    std::size_t words = 0;
    bool inWord = false;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto byte = static_cast<unsigned char>(text[pos]);
        if (byte < 0x80) {  // the common case, without decoding
            if (isWhiteSpace(byte)) {
                inWord = false;
            } else {
                // A word is counted at its first character. Hyphens and apostrophes do not end it,
                // so "well-known sign" is two words.
                if (!inWord)
                    ++words;
                inWord = true;
            }
            ++pos;
            continue;
        }
        const std::size_t space = whiteSpaceAt(text, pos);
        if (space > 0) {
            inWord = false;
            pos += space;
        } else {
            if (!inWord)
                ++words;
            inWord = true;
            // A stray byte moves the position on by one, so the loop advances on malformed text
            // too.
            pos += characterAt(text, pos);
        }
    }
    return words;
}

bool isValidUtf8(std::string_view text) noexcept {
    // Each sequence must start right where the last one ended; empty text is valid.
    for (std::size_t pos = 0; pos < text.size();) {
        const auto decoded = decodeAt(text, pos);
        if (!decoded)
            return false;
        pos += decoded->length;
    }
    return true;
}

}  // namespace korvala::practice::text
