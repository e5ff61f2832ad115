#pragma once
// What the frame conversions of the media layer share.
#include <cstddef>

#include "korvala/platform/Image.hpp"

namespace korvala::media::detail {

// swscale's vector code writes whole blocks of pixels: on a row whose width is no multiple of
// its block it stores a few bytes past the row's end, which past the last row is past the
// buffer. The slack after the last row takes them; rows keep their plain stride.
inline constexpr std::size_t kConverterSlack = 4 * 64;

/// Divides premultiplied RGBA back to straight alpha; wholly transparent pixels become
/// transparent black.
void unpremultiply(platform::Image& image);

}  // namespace korvala::media::detail
