// The frame on show, made from its decoded planes at the size it is painted at.
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <utility>
#include <vector>

#include <libyuv/convert_argb.h>
#include <libyuv/planar_functions.h>

#include "DecodedFrame.hpp"
#include "FFmpegSupport.hpp"
#include "FrameConversion.hpp"

namespace korvala::media {

namespace {

/// (x + 127) / 255 for 0 <= x <= 255 * 255, in a form the compiler turns into vector code.
inline std::uint32_t over255(std::uint32_t x) {
    x += 128;
    return (x + (x >> 8)) >> 8;
}

/// A stored render's YUV multiplied by its alpha into the yuv420p `into` of the same size, as
/// a blend toward black (the luma's floor, neutral chroma): the luma by each pixel's alpha, the
/// chroma by the mean alpha of the pixels it covers. The conversion to RGB is linear in what is
/// above black, so these planes scale and convert to premultiplied RGB and the colour is never
/// brought to full size as RGB: this is the one pass over the full frame. `black` holds a row of
/// black luma and one of neutral chroma, each as long as the frame is wide.
void premultipliedYuv(const AVFrame& frame, const std::vector<std::uint8_t>& black, AVFrame& into) {
    const std::uint8_t* luma = black.data();
    const std::uint8_t* chroma = black.data() + frame.width;
    // A stride of 0 reads the same row of black for every row of the frame.
    if (libyuv::I420Blend(frame.data[0], frame.linesize[0], frame.data[1], frame.linesize[1],
                          frame.data[2], frame.linesize[2], luma, 0, chroma, 0, chroma, 0,
                          frame.data[3], frame.linesize[3], into.data[0], into.linesize[0],
                          into.data[1], into.linesize[1], into.data[2], into.linesize[2],
                          frame.width, frame.height) != 0)
        throw MediaError(MediaError::Domain::media, AVERROR(EINVAL), "convert");
}

/// Rows `first` to `first + rows` of one channel of an RGBA picture (0 red to 3 alpha),
/// multiplied by its alpha unless it already is or is the alpha itself, into a plane of the
/// same width from its first row: planar, the converter scales the colour as it is rather than
/// by way of YUV.
void planePremultiplied(const platform::Image& image, int channel, int first, int rows,
                        std::uint8_t* into, int stride) {
    // The plane and length held apart as restricted pointers: written through bytes, the frames'
    // own fields could change under every store, and the loop would not be vector code.
    const int width = image.width;
    const bool straight = !image.premultiplied && channel != 3;
    for (int y = 0; y < rows; ++y) {
        const std::uint8_t* __restrict in = image.row(first + y);
        std::uint8_t* __restrict out = into + static_cast<std::ptrdiff_t>(y) * stride;
        if (!straight) {
            for (int x = 0; x < width; ++x)
                out[x] = in[4 * x + channel];
            continue;
        }
        for (int x = 0; x < width; ++x)
            out[x] = static_cast<std::uint8_t>(over255(in[4 * x + channel] * in[4 * x + 3]));
    }
}

/// An RGBA picture multiplied by its alpha unless it already is, into `shown` of the same size:
/// what its planes premultiplied, scaled to their own size (a copy) and merged would give, in
/// one pass. A picture marked premultiplied keeps no colour above its alpha.
void packedPremultiplied(const platform::Image& image, platform::Image& shown) {
    static_assert(std::endian::native == std::endian::little, "RGBA read as R | G | B | A");
    // The row's length held apart, and the rows as restricted pointers: written through bytes,
    // the pictures' own fields could change under every store, and the loop would not be vector
    // code.
    const int width = image.width;
    const bool straight = !image.premultiplied;
    for (int y = 0; y < image.height; ++y) {
        const std::uint8_t* __restrict in = image.row(y);
        std::uint8_t* __restrict out = shown.row(y);
        if (!straight) {
            for (int x = 0; x < 4 * width; x += 4) {
                const std::uint8_t a = in[x + 3];
                out[x] = std::min(in[x], a);
                out[x + 1] = std::min(in[x + 1], a);
                out[x + 2] = std::min(in[x + 2], a);
                out[x + 3] = a;
            }
            continue;
        }
        for (int x = 0; x < width; ++x) {
            // A pixel as one word: red and blue side by side in its two 16-bit halves, whose
            // products with the alpha (at most 255 · 255) and the rounding of over255 never
            // carry from one half into the other; green on its own. Four bytes at a time, the
            // loop would shuffle every alpha out to its three colours.
            std::uint32_t pixel;
            std::memcpy(&pixel, in + 4 * static_cast<std::ptrdiff_t>(x), sizeof pixel);
            const std::uint32_t a = pixel >> 24;
            std::uint32_t redBlue = (pixel & 0x00FF00FFu) * a + 0x00800080u;
            redBlue = ((redBlue + ((redBlue >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
            const std::uint32_t green = over255(((pixel >> 8) & 0xFFu) * a);
            const std::uint32_t premultiplied = redBlue | (green << 8) | (a << 24);
            std::memcpy(out + 4 * static_cast<std::ptrdiff_t>(x), &premultiplied, sizeof pixel);
        }
    }
}

/// Lanczos rings: next to an edge it can lift colour above the alpha scaled beside it, which
/// premultiplied is no colour at all.
void clampToAlpha(platform::Image& image) {
    // The row's length held apart: written through bytes, the image's own fields could change
    // under every store, and the loop would not be vector code.
    const int bytes = 4 * image.width;
    for (int y = 0; y < image.height; ++y) {
        std::uint8_t* p = image.row(y);
        for (int x = 0; x < bytes; x += 4) {
            const std::uint8_t a = p[x + 3];
            p[x] = std::min(p[x], a);
            p[x + 1] = std::min(p[x + 1], a);
            p[x + 2] = std::min(p[x + 2], a);
        }
    }
}

}  // namespace

struct FrameConverter::Impl {
    explicit Impl(Parallel parallel) : parallel(std::move(parallel)) {}
    ~Impl() {
        sws_freeContext(sws);
        for (SwsContext* plane : planeSws)
            sws_freeContext(plane);
    }
    /// A stored render's frame at the size shown, RGBA premultiplied, into `shown`.
    void convertRender(const AVFrame& frame, int rotation, bool mirrored, int w, int h,
                       platform::Image& shown);
    /// Any other decoded frame with its colour as it is, at the size shown into `shown`.
    void convertPlanes(const std::uint8_t* const planes[4], const int strides[4],
                       AVPixelFormat format, int width, int height, int rotation, bool mirrored,
                       int w, int h, platform::Image& shown);

    /// A keyer's RGBA picture premultiplied, scaled to `w` x `h` into `shown`.
    void convertKeyed(const platform::Image& image, int w, int h, platform::Image& shown);

    SwsContext* sws = nullptr;
    /// A keyer's pictures: one converter a plane, each fed the premultiplied planes band by band.
    std::array<SwsContext*, 4> planeSws{};
    std::vector<std::uint8_t> black;  ///< a row of black luma, then one of neutral chroma
    /// A stored render's premultiplied planes; a band of a keyer's picture's premultiplied
    /// planes.
    detail::FramePtr source;
    detail::FramePtr scaledPlanes;  ///< those planes at the size shown
    detail::FramePtr scaled;        ///< the converter's output, before it is turned
    detail::PixelBuffers pixels;    ///< the pictures made of keyer frames
    Parallel parallel;
};

void FrameConverter::Impl::convertRender(const AVFrame& frame, int rotation, bool mirrored, int w,
                                         int h, platform::Image& shown) {
    detail::reuseOrAllocate(source, AV_PIX_FMT_YUV420P, frame.width, frame.height);
    const std::uint8_t floor = frame.color_range == AVCOL_RANGE_JPEG ? 0 : 16;
    if (black.size() != 2 * static_cast<std::size_t>(frame.width) || black.front() != floor) {
        black.assign(2 * static_cast<std::size_t>(frame.width), 128);
        std::fill_n(black.begin(), frame.width, floor);
    }
    premultipliedYuv(frame, black, *source);
    const std::uint8_t* planes[4] = {source->data[0], source->data[1], source->data[2],
                                     frame.data[3]};
    const int strides[4] = {source->linesize[0], source->linesize[1], source->linesize[2],
                            frame.linesize[3]};
    // Scaled as YUV, the chroma from its own size straight to the size shown: a quarter of the
    // luma's work each, where scaled as RGB every plane is the luma's size. Accurate rounding:
    // the fast path lifts a wholly transparent 0 to 1. Where every plane is reduced, as on the
    // sign page, an area average: it keeps fine edges from aliasing as Lanczos does, at close
    // to half of Lanczos's cost for a frame. Where the chroma is enlarged, Lanczos, which the
    // area filter would leave to a bilinear one.
    const bool reduced = w <= frame.width / 2 && h <= frame.height / 2;
    const int filter = reduced ? SWS_AREA : SWS_LANCZOS;
    sws = sws_getCachedContext(sws, frame.width, frame.height, AV_PIX_FMT_YUVA420P, w, h,
                               AV_PIX_FMT_YUVA444P, filter | SWS_ACCURATE_RND, nullptr, nullptr,
                               nullptr);
    if (sws == nullptr)
        throw MediaError(MediaError::Domain::media, AVERROR(ENOSYS),
                         "unsupported video pixel format");
    detail::reuseOrAllocate(scaledPlanes, AV_PIX_FMT_YUVA444P, w, h);
    const AVFrame& p = *scaledPlanes;
    detail::check(sws_scale(sws, planes, strides, 0, frame.height, p.data, p.linesize), "convert");
    // Upright frames go straight into the picture; others are turned from the converter's own.
    const bool upright = rotation == 0 && !mirrored;
    if (!upright)
        detail::reuseOrAllocate(scaled, AV_PIX_FMT_RGBA, w, h);
    std::uint8_t* out = upright ? shown.row(0) : scaled->data[0];
    const int outStride = upright ? shown.stride : scaled->linesize[0];
    // RGBA in memory is what libyuv calls ABGR: its ARGB with U and V swapped and the matrix
    // to match. The renders are written untagged: BT.601, full range only where the frame says.
    const libyuv::YuvConstants* matrix = frame.color_range == AVCOL_RANGE_JPEG
                                             ? &libyuv::kYvuJPEGConstants
                                             : &libyuv::kYvuI601Constants;
    if (libyuv::I444AlphaToARGBMatrix(p.data[0], p.linesize[0], p.data[2], p.linesize[2], p.data[1],
                                      p.linesize[1], p.data[3], p.linesize[3], out, outStride,
                                      matrix, w, h, 0) != 0)
        throw MediaError(MediaError::Domain::media, AVERROR(EINVAL), "convert");
    if (!upright)
        detail::copyTurned(*scaled, rotation, mirrored, shown);
    clampToAlpha(shown);
}

void FrameConverter::Impl::convertPlanes(const std::uint8_t* const planes[4], const int strides[4],
                                         AVPixelFormat format, int width, int height, int rotation,
                                         bool mirrored, int w, int h, platform::Image& shown) {
    sws = sws_getCachedContext(sws, width, height, format, w, h, AV_PIX_FMT_RGBA, SWS_LANCZOS,
                               nullptr, nullptr, nullptr);
    if (sws == nullptr)
        throw MediaError(MediaError::Domain::media, AVERROR(ENOSYS),
                         "unsupported video pixel format");
    detail::reuseOrAllocate(scaled, AV_PIX_FMT_RGBA, w, h);
    detail::check(sws_scale(sws, planes, strides, 0, height, scaled->data, scaled->linesize),
                  "convert");
    detail::copyTurned(*scaled, rotation, mirrored, shown);
}

void FrameConverter::Impl::convertKeyed(const platform::Image& image, int w, int h,
                                        platform::Image& shown) {
    // The planes are scaled one by one as grey pictures: swscale would take planar RGB through
    // YUV and back, with a scalar writer to packed RGBA, at two to three times the cost for the
    // same picture. Accurate rounding: the fast grey path lifts a wholly transparent 0 to 1.
    // They are premultiplied a band of rows at a time, each band handed on to the plane's own
    // converter before the next is made: the converters take the bands in order as they would
    // the whole picture, and only a band of the picture is ever held premultiplied, not a copy
    // of all of it (some 3.7 MB at 720p, for every player showing keyed frames).
    for (SwsContext*& plane : planeSws) {
        plane = sws_getCachedContext(plane, image.width, image.height, AV_PIX_FMT_GRAY8, w, h,
                                     AV_PIX_FMT_GRAY8, SWS_LANCZOS | SWS_ACCURATE_RND, nullptr,
                                     nullptr, nullptr);
        if (plane == nullptr)
            throw MediaError(MediaError::Domain::media, AVERROR(ENOSYS),
                             "unsupported video pixel format");
    }
    constexpr int kBand = 64;
    detail::reuseOrAllocate(source, AV_PIX_FMT_GBRAP, image.width, std::min(kBand, image.height));
    detail::reuseOrAllocate(scaledPlanes, AV_PIX_FMT_GBRAP, w, h);
    detail::reuseOrAllocate(scaled, AV_PIX_FMT_RGBA, w, h);
    const AVFrame& band = *source;
    const AVFrame& p = *scaledPlanes;
    // Each plane is its own task, with its own converter and its own plane of the band: the
    // planes share nothing until they are merged, so they come out the same whichever thread
    // made them and in whatever order.
    constexpr std::array<int, 4> kChannel{1, 2, 0, 3};  // gbrap's planes from RGBA's channels
    std::array<int, 4> results{};
    auto plane = [&](int i) {
        for (int first = 0; first < image.height && results[i] >= 0; first += kBand) {
            const int rows = std::min(kBand, image.height - first);
            planePremultiplied(image, kChannel[i], first, rows, band.data[i], band.linesize[i]);
            results[i] = sws_scale(planeSws[i], &band.data[i], &band.linesize[i], first, rows,
                                   &p.data[i], &p.linesize[i]);
        }
    };
    if (parallel) {
        parallel(4, plane);
    } else {
        for (int i = 0; i < 4; ++i)
            plane(i);
    }
    for (const int result : results)
        detail::check(result, "convert");
    // RGBA in memory is what libyuv calls ABGR: its ARGB merge, red and blue swapped.
    libyuv::MergeARGBPlane(p.data[1], p.linesize[1], p.data[0], p.linesize[0], p.data[2],
                           p.linesize[2], p.data[3], p.linesize[3], scaled->data[0],
                           scaled->linesize[0], w, h);
    detail::copyTurned(*scaled, 0, false, shown);
    clampToAlpha(shown);
}

FrameConverter::FrameConverter(Parallel parallel)
    : impl_(std::make_unique<Impl>(std::move(parallel))) {}

FrameConverter::~FrameConverter() = default;

platform::Image FrameConverter::convert(const VideoFrame& frame, FrameSize size) {
    if (frame.empty() || size.width <= 0 || size.height <= 0)
        return {};
    Impl& d = *impl_;
    if (const VideoFrame::Decoded* decoded = frame.decoded()) {
        platform::Image shown = platform::Image::make(size.width, size.height);
        shown.premultiplied = true;
        const AVFrame& f = *decoded->frame;
        // The converter works on coded frames: the upright size is turned back for it.
        const bool sideways = decoded->rotation == 90 || decoded->rotation == 270;
        const int w = sideways ? size.height : size.width;
        const int h = sideways ? size.width : size.height;
        if (f.format == AV_PIX_FMT_YUVA420P) {
            // Premultiplied, as it is composed: scaled as it is beside its alpha, the colour
            // would draw the transparent black around a keyed signer into the edge.
            d.convertRender(f, decoded->rotation, decoded->mirrored, w, h, shown);
        } else {
            const std::uint8_t* planes[4] = {f.data[0], f.data[1], f.data[2], f.data[3]};
            const int strides[4] = {f.linesize[0], f.linesize[1], f.linesize[2], f.linesize[3]};
            d.convertPlanes(planes, strides, static_cast<AVPixelFormat>(f.format), f.width,
                            f.height, decoded->rotation, decoded->mirrored, w, h, shown);
        }
        return shown;
    }
    const platform::Image& image = frame.image();
    // A keyer's frames are shown one after another at one size: their pictures' bytes come
    // from the buffers kept from frame to frame, as a frame of fresh memory costs a page fault
    // for every page of it and its zeroing.
    platform::Image shown;
    shown.width = size.width;
    shown.height = size.height;
    shown.stride = 4 * size.width;
    shown.premultiplied = true;
    shown.pixels = d.pixels.take(static_cast<std::size_t>(shown.stride) *
                                 static_cast<std::size_t>(size.height));
    if (size.width == image.width && size.height == image.height) {
        // At its own size the picture needs only its colour multiplied by its alpha.
        packedPremultiplied(image, shown);
        return shown;
    }
    d.convertKeyed(image, size.width, size.height, shown);
    return shown;
}

}  // namespace korvala::media
