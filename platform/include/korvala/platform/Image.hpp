#pragma once
// A decoded picture: 8-bit RGBA (straight alpha unless marked), rows of `stride` bytes. Shared by
// the media layer (posters, illustrations) and the interface, which wraps the pixels without
// copying.
#include <cstdint>
#include <memory>
#include <vector>

namespace korvala::platform {

struct Image {
    int width = 0;
    int height = 0;
    int stride = 0;  ///< bytes from one row to the next (at least 4 * width)
    std::shared_ptr<std::vector<std::uint8_t>> pixels;  ///< RGBA
    /// Colour already multiplied by alpha (a frame made ready to paint); straight otherwise.
    bool premultiplied = false;

    bool empty() const noexcept { return width <= 0 || height <= 0 || !pixels; }
    const std::uint8_t* row(int y) const {
        return pixels->data() + static_cast<std::size_t>(y) * stride;
    }
    std::uint8_t* row(int y) { return pixels->data() + static_cast<std::size_t>(y) * stride; }

    static Image make(int width, int height) {
        Image image;
        image.width = width;
        image.height = height;
        image.stride = width * 4;
        image.pixels = std::make_shared<std::vector<std::uint8_t>>(
            static_cast<std::size_t>(image.stride) * static_cast<std::size_t>(height), 0);
        return image;
    }
};

}  // namespace korvala::platform
