#pragma once
// The upscaling modes a keyed loop can run with. Every mode but `off` doubles the output size.
#include <array>
#include <optional>
#include <string_view>

namespace korvala::keying {

enum class Upscale { off, lanczos, ml, hybrid, steady };

inline constexpr std::array<Upscale, 5> allUpscales{Upscale::off, Upscale::lanczos, Upscale::ml,
                                                    Upscale::hybrid, Upscale::steady};

std::string_view rawValue(Upscale mode) noexcept;
/// Exactly "off", "lanczos", "ml", "hybrid" or "steady" (case-sensitive); anything else: nothing.
std::optional<Upscale> upscaleFromRaw(std::string_view raw) noexcept;

}  // namespace korvala::keying
