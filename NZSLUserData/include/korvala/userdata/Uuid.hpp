#pragma once
// A 128-bit universally unique identifier, written in the usual 8-4-4-4-12 upper-case form.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvala::userdata {

class Uuid {
public:
    Uuid() = default;  ///< the nil UUID, all zero
    explicit Uuid(const std::array<std::uint8_t, 16>& bytes) : bytes_(bytes) {}

    /// A new random (version 4) UUID.
    static Uuid random();
    /// Reads the 8-4-4-4-12 hexadecimal form, either case; nothing for any other text.
    static std::optional<Uuid> parse(std::string_view text);

    std::string string() const;
    const std::array<std::uint8_t, 16>& bytes() const noexcept { return bytes_; }

    friend bool operator==(const Uuid&, const Uuid&) = default;
    friend auto operator<=>(const Uuid&, const Uuid&) = default;

private:
    std::array<std::uint8_t, 16> bytes_{};
};

}  // namespace korvala::userdata
