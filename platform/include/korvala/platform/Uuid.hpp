#pragma once
// A 128-bit universally unique identifier, written in the standard text form
// (8-4-4-4-12 hexadecimal digits, upper case when written, either case when read).
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace korvala::platform {

class Uuid {
  public:
    Uuid() = default;  ///< the nil identifier (all zero)
    explicit Uuid(const std::array<std::uint8_t, 16>& bytes) : bytes_(bytes) {}

    /// A new random (version 4) identifier.
    static Uuid random();
    /// Reads the standard text form; nothing for any other text.
    static std::optional<Uuid> parse(std::string_view text);

    /// The standard text form in upper case.
    std::string string() const;
    const std::array<std::uint8_t, 16>& bytes() const noexcept { return bytes_; }
    bool isNil() const noexcept;

    friend bool operator==(const Uuid&, const Uuid&) = default;
    friend auto operator<=>(const Uuid&, const Uuid&) = default;

  private:
    std::array<std::uint8_t, 16> bytes_{};
};

}  // namespace korvala::platform

template <>
struct std::hash<korvala::platform::Uuid> {
    std::size_t operator()(const korvala::platform::Uuid& id) const noexcept {
        std::size_t h = 1469598103934665603ull;
        for (auto b : id.bytes())
            h = (h ^ b) * 1099511628211ull;
        return h;
    }
};
