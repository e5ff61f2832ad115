/*
 * Folds field hashes into one seed: hashAll walks its arguments left to right, and hashOf picks a
 * rule for plain, optional or vector values, so order affects the result.
 */
#pragma once
// Hash combining for the dictionary's plain value records.
#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

namespace korvala::data::detail {

inline void hashCombine(std::size_t& seed, std::size_t value) noexcept {
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

template <typename T>
std::size_t hashOf(const T& value) {
    return std::hash<T>{}(value);
}

template <typename T>
std::size_t hashOf(const std::optional<T>& value) {
    // The + 1 keeps a present value hashing to 0 (result 1) apart from an absent one.
    return value ? hashOf(*value) * 31 + 1 : 0;
}

template <typename T>
std::size_t hashOf(const std::vector<T>& values) {
    std::size_t seed = values.size();
    for (const auto& v : values)
        hashCombine(seed, hashOf(v));
    return seed;
}

template <typename... T>
std::size_t hashAll(const T&... values) {
    std::size_t seed = 0;
    (hashCombine(seed, hashOf(values)), ...);
    return seed;
}

}  // namespace korvala::data::detail
