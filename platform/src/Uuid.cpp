/*
 * Converts 16-byte identifiers to and from dashed hex text; parse takes either letter case while
 * string writes upper case, so a round trip can change the case.
 */
#include "korvala/platform/Uuid.hpp"

#include <uuid/uuid.h>

namespace korvala::platform {

Uuid Uuid::random() {
    uuid_t raw;
    uuid_generate_random(raw);
    std::array<std::uint8_t, 16> bytes{};
    for (int i = 0; i < 16; ++i)
        bytes[static_cast<std::size_t>(i)] = raw[i];
    return Uuid(bytes);
}

std::optional<Uuid> Uuid::parse(std::string_view text) {
    if (text.size() != 36)
        return std::nullopt;
    std::array<std::uint8_t, 16> bytes{};
    std::size_t byte = 0;
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    // The length check keeps text[i + 1] in range: the last pair starts at 34. Four dashes leave
    // 32 digits, which fill exactly 16 bytes.
    for (std::size_t i = 0; i < 36;) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-')
                return std::nullopt;
            ++i;
            continue;
        }
        int hi = nibble(text[i]);
        int lo = nibble(text[i + 1]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        // The first digit is the high half: "7F" gives 7 * 16 + 15 = 127.
        bytes[byte++] = static_cast<std::uint8_t>(hi * 16 + lo);
        i += 2;
    }
    return Uuid(bytes);
}

std::string Uuid::string() const {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < 16; ++i) {
        // Counted in bytes, not characters: dashes before bytes 4, 6, 8 and 10 land at text
        // offsets 8, 13, 18 and 23, where parse expects them.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            out += '-';
        out += digits[bytes_[i] >> 4];
        out += digits[bytes_[i] & 0xf];
    }
    return out;
}

bool Uuid::isNil() const noexcept {
    for (auto b : bytes_)
        if (b != 0)
            return false;
    return true;
}

}  // namespace korvala::platform
