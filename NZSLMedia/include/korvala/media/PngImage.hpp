#pragma once
// PNG reading and writing with libpng, as RGBA images.
#include <filesystem>
#include <optional>

#include "korvala/platform/Image.hpp"

namespace korvala::media {

/// The decoded picture, or nothing when the file cannot be read or decoded.
std::optional<platform::Image> readPng(const std::filesystem::path& file) noexcept;

/// Writes the picture to `file` (through a temporary name, then renamed). Throws
/// `std::runtime_error` when it cannot.
void writePng(const std::filesystem::path& file, const platform::Image& image);

namespace detail {
using media::readPng;
using media::writePng;
}  // namespace detail

}  // namespace korvala::media
