#pragma once
// Reading JSON that comes from outside the process or from disk. The JSON tree and the code that
// walks it recurse once per level of nesting, so a hostile document nested a million deep would
// overflow the stack: such text is refused before it is parsed into a tree.
#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>

namespace korvala::platform {

/// The deepest nesting of arrays and objects accepted in JSON read from outside or from disk;
/// far beyond any document the system writes or reads.
inline constexpr std::size_t jsonMaxDepth = 64;

/// Whether the arrays and objects of `text` nest no deeper than `limit` (brackets inside strings
/// do not count). Says nothing about whether the text is JSON.
bool jsonNestsWithin(std::string_view text, std::size_t limit = jsonMaxDepth) noexcept;

/// Parses `text` into a tree; a discarded value (`is_discarded()`) when it is not JSON or nests
/// deeper than `limit`. Never throws for the text.
nlohmann::json parseJson(std::string_view text, std::size_t limit = jsonMaxDepth);

}  // namespace korvala::platform
