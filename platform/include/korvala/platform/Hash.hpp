#pragma once
// The hashes the system uses, each written once: SHA-256 (as lowercase hex) where a digest must
// tell contents apart, and FNV-1a where a small fixed hash must come out the same on every
// computer and in every build (names, seeds).
#include <cstdint>
#include <string>
#include <string_view>

namespace korvala::platform::hash {

/// The SHA-256 digest of `bytes` as 64 lowercase hex digits. Throws `std::runtime_error` when the
/// digest cannot be computed (the crypto library refuses).
std::string sha256Hex(std::string_view bytes);

namespace detail {
template <typename Word, Word basis, Word prime>
constexpr Word fnv1a(std::string_view bytes) noexcept {
    Word hash = basis;
    for (char c : bytes) {
        hash ^= static_cast<unsigned char>(c);
        hash *= prime;
    }
    return hash;
}
}  // namespace detail

/// FNV-1a, 32 bits.
constexpr std::uint32_t fnv1a32(std::string_view bytes) noexcept {
    return detail::fnv1a<std::uint32_t, 2166136261u, 16777619u>(bytes);
}

/// FNV-1a, 64 bits.
constexpr std::uint64_t fnv1a64(std::string_view bytes) noexcept {
    return detail::fnv1a<std::uint64_t, 14695981039346656037ull, 1099511628211ull>(bytes);
}

}  // namespace korvala::platform::hash
