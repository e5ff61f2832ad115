/*
 * Reads and writes PNG files as 8-bit RGBA pictures through libpng's simplified API. Reading
 * reports every failure as an empty optional, while writing throws with a reason.
 */
#include "korvala/media/PngImage.hpp"

#include <png.h>

#include <cstring>
#include <stdexcept>

#include "korvala/platform/Files.hpp"

namespace korvala::media {

namespace {
constexpr std::size_t kMaximumBytes = std::size_t{1} << 28;  // 256 MiB of pixels
}

std::optional<platform::Image> readPng(const std::filesystem::path& file) noexcept {
    try {
        png_image png;
        std::memset(&png, 0, sizeof png);
        png.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_file(&png, file.c_str()))
            return std::nullopt;
        png.format = PNG_FORMAT_RGBA;
        // Only the header has been read here, so the limit applies before pixels are allocated.
        // 8192x8192 needs exactly 268435456 bytes and passes; one more row is refused.
        std::size_t bytes = static_cast<std::size_t>(png.width) * png.height * 4;
        if (png.width == 0 || png.height == 0 || bytes > kMaximumBytes) {
            png_image_free(&png);
            return std::nullopt;
        }
        platform::Image image =
            platform::Image::make(static_cast<int>(png.width), static_cast<int>(png.height));
        // The stride is passed in bytes, which equals libpng's unit of components because each is
        // one byte here.
        if (!png_image_finish_read(&png, nullptr, image.pixels->data(), image.stride, nullptr)) {
            png_image_free(&png);
            return std::nullopt;
        }
        return image;
    } catch (...) {
        // An exception leaving a noexcept function would end the process, so a failed allocation
        // also becomes an empty result.
        return std::nullopt;
    }
}

void writePng(const std::filesystem::path& file, const platform::Image& image) {
    if (image.empty())
        throw std::runtime_error("cannot write an empty picture to " + file.string());
    // The encoder writes to the partial path; a failure is thrown out of the callback, so
    // replaceAtomically does not see a normal return.
    platform::files::replaceAtomically(file, [&](const std::filesystem::path& partial) {
        png_image png;
        std::memset(&png, 0, sizeof png);
        png.version = PNG_IMAGE_VERSION;
        png.width = static_cast<png_uint_32>(image.width);
        png.height = static_cast<png_uint_32>(image.height);
        png.format = PNG_FORMAT_RGBA;
        if (!png_image_write_to_file(&png, partial.c_str(), 0, image.pixels->data(), image.stride,
                                     nullptr)) {
            std::string reason = png.message;
            png_image_free(&png);
            throw std::runtime_error("cannot write " + file.string() + ": " + reason);
        }
    });
}

}  // namespace korvala::media
