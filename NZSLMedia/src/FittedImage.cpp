/*
 * Shrinks a still RGBA picture to the size fittedSize gives for a box, returning straight alpha.
 * Colour is weighted by alpha while whole blocks are averaged, swscale covers whatever reduction
 * is left, and unpremultiply divides the alpha out last on both paths. Pictures that are empty or
 * already that size come back unchanged.
 */
#include <algorithm>

#include "FFmpegSupport.hpp"
#include "FrameConversion.hpp"

namespace korvala::media {

platform::Image fittedImage(const platform::Image& image, FrameSize box) {
    const FrameSize size = fittedSize(image.width, image.height, box);
    if (image.empty() || (size.width == image.width && size.height == image.height))
        return image;
    // Premultiplied first, for the same reason as a reader's fitted frames with alpha, and
    // halved by whole blocks in the same pass as far as that stays above the target.
    int shift = 0;
    // Both sides must stay at or above the target: 2560x1440 to 500x281 stops at shift 2
    // (640x360), since 320 is below 500.
    while (shift < 3 && (image.width >> (shift + 1)) >= size.width &&
           (image.height >> (shift + 1)) >= size.height)
        ++shift;
    const int f = 1 << shift;
    const int w = image.width >> shift;
    const int h = image.height >> shift;
    const auto area = static_cast<std::uint32_t>(f * f);
    platform::Image premultiplied = platform::Image::make(w, h);
    // Resized before any row pointer is taken, because growing the vector can move its bytes.
    premultiplied.pixels->resize(premultiplied.pixels->size() + detail::kConverterSlack);
    for (int y = 0; y < h; ++y) {
        std::uint8_t* out = premultiplied.row(y);
        for (int x = 0; x < w; ++x, out += 4) {
            std::uint32_t sum[4] = {0, 0, 0, 0};
            for (int dy = 0; dy < f; ++dy) {
                const std::uint8_t* in = image.row(y * f + dy) + 4 * x * f;
                for (int dx = 0; dx < f; ++dx, in += 4) {
                    const std::uint32_t a = in[3];
                    if (a == 0)
                        continue;  // the wall: transparent black
                    sum[0] += in[0] * a;
                    sum[1] += in[1] * a;
                    sum[2] += in[2] * a;
                    sum[3] += a;
                }
            }
            // Each sum carries a factor of alpha and of the block's pixel count. One opaque 200
            // among three clear pixels gives (51000 + 510) / 1020 = 50 with alpha 64, which
            // unpremultiply turns back into 199.
            const std::uint32_t colourDivisor = 255 * area;
            for (int c = 0; c < 3; ++c)
                out[c] = static_cast<std::uint8_t>((sum[c] + colourDivisor / 2) / colourDivisor);
            out[3] = static_cast<std::uint8_t>((sum[3] + area / 2) / area);
        }
    }
    // The halvings alone reached the target, so no converter is needed and the extra bytes are
    // dropped again.
    if (w == size.width && h == size.height) {
        detail::unpremultiply(premultiplied);
        premultiplied.pixels->resize(premultiplied.pixels->size() - detail::kConverterSlack);
        return premultiplied;
    }
    detail::SwsPtr sws(sws_getContext(w, h, AV_PIX_FMT_RGBA, size.width, size.height,
                                      AV_PIX_FMT_RGBA, SWS_BICUBIC, nullptr, nullptr, nullptr));
    if (!sws)
        throw MediaError(MediaError::Domain::media, AVERROR(ENOSYS), "cannot scale the picture");
    platform::Image fitted;
    fitted.width = size.width;
    fitted.height = size.height;
    fitted.stride = 4 * size.width;
    fitted.pixels = std::make_shared<std::vector<std::uint8_t>>(
        static_cast<std::size_t>(fitted.stride) * static_cast<std::size_t>(size.height) +
        detail::kConverterSlack);
    const std::uint8_t* src[4] = {premultiplied.pixels->data(), nullptr, nullptr, nullptr};
    const int srcStride[4] = {premultiplied.stride, 0, 0, 0};
    std::uint8_t* dst[4] = {fitted.pixels->data(), nullptr, nullptr, nullptr};
    const int dstStride[4] = {fitted.stride, 0, 0, 0};
    detail::check(sws_scale(sws.get(), src, srcStride, 0, h, dst, dstStride), "scale");
    // Bicubic can overshoot colour above its alpha beside an edge; the division caps such values
    // at 255.
    detail::unpremultiply(fitted);
    return fitted;
}

}  // namespace korvala::media
