// The frame on show, made from its decoded planes at the size it is painted at.
#include <algorithm>
#include <cstring>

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

/// A stored render's YUV with alpha as premultiplied planes of the gbrap `into` at the same
/// size. libyuv's vector code upsamples the colour bilinearly, converts and multiplies by the
/// alpha in one pass over packed pixels, which are then parted into planes.
void premultipliedPlanes(const AVFrame& frame, AVFrame& packed, AVFrame& into) {
    // The renders are written untagged: BT.601, and full range only where the frame says so.
    const libyuv::YuvConstants* matrix = frame.color_range == AVCOL_RANGE_JPEG
                                             ? &libyuv::kYuvJPEGConstants
                                             : &libyuv::kYuvI601Constants;
    const int failed = libyuv::I420AlphaToARGBMatrixFilter(
        frame.data[0], frame.linesize[0], frame.data[1], frame.linesize[1], frame.data[2],
        frame.linesize[2], frame.data[3], frame.linesize[3], packed.data[0], packed.linesize[0],
        matrix, frame.width, frame.height, 1, libyuv::kFilterBilinear);
    if (failed != 0)
        throw MediaError(MediaError::Domain::media, AVERROR(EINVAL), "convert");
    // libyuv's ARGB is B, G, R, A in memory; gbrap's planes are G, B, R, A.
    libyuv::SplitARGBPlane(packed.data[0], packed.linesize[0], into.data[2], into.linesize[2],
                           into.data[0], into.linesize[0], into.data[1], into.linesize[1],
                           into.data[3], into.linesize[3], frame.width, frame.height);
}

/// An RGBA picture multiplied by its alpha unless it already is, into the planes of a gbrap
/// `into` of the same size: planar, the converter scales the colour as it is rather than by
/// way of YUV.
void planarPremultiplied(const platform::Image& image, AVFrame& into) {
    for (int y = 0; y < image.height; ++y) {
        const std::uint8_t* in = image.row(y);
        std::uint8_t* planes[4];
        for (int i = 0; i < 4; ++i)
            planes[i] = into.data[i] + static_cast<std::ptrdiff_t>(y) * into.linesize[i];
        for (int x = 0; x < image.width; ++x, in += 4) {
            const std::uint32_t a = image.premultiplied ? 255 : in[3];
            planes[0][x] = static_cast<std::uint8_t>(over255(in[1] * a));
            planes[1][x] = static_cast<std::uint8_t>(over255(in[2] * a));
            planes[2][x] = static_cast<std::uint8_t>(over255(in[0] * a));
            planes[3][x] = in[3];
        }
    }
}

/// Lanczos rings: next to an edge it can lift colour above the alpha scaled beside it, which
/// premultiplied is no colour at all.
void clampToAlpha(platform::Image& image) {
    for (int y = 0; y < image.height; ++y) {
        std::uint8_t* p = image.row(y);
        for (int x = 0; x < 4 * image.width; x += 4) {
            const std::uint8_t a = p[x + 3];
            p[x] = std::min(p[x], a);
            p[x + 1] = std::min(p[x + 1], a);
            p[x + 2] = std::min(p[x + 2], a);
        }
    }
}

}  // namespace

struct FrameConverter::Impl {
    ~Impl() { sws_freeContext(sws); }
    SwsContext* sws = nullptr;
    detail::FramePtr packed;        ///< a stored render's frame, premultiplied, as libyuv packs it
    detail::FramePtr source;        ///< the premultiplied planes of a frame with alpha
    detail::FramePtr scaledPlanes;  ///< those planes at the size shown
    detail::FramePtr scaled;        ///< the converter's output, before it is turned
};

FrameConverter::FrameConverter() : impl_(std::make_unique<Impl>()) {}

FrameConverter::~FrameConverter() = default;

platform::Image FrameConverter::convert(const VideoFrame& frame, FrameSize size) {
    if (frame.empty() || size.width <= 0 || size.height <= 0)
        return {};
    Impl& d = *impl_;
    int rotation = 0;
    bool mirrored = false;
    bool alpha = false;
    const std::uint8_t* planes[4] = {};
    int strides[4] = {};
    int width = 0;
    int height = 0;
    AVPixelFormat format = AV_PIX_FMT_NONE;
    if (const VideoFrame::Decoded* decoded = frame.decoded()) {
        const AVFrame& f = *decoded->frame;
        rotation = decoded->rotation;
        mirrored = decoded->mirrored;
        width = f.width;
        height = f.height;
        format = static_cast<AVPixelFormat>(f.format);
        for (int i = 0; i < 4; ++i) {
            planes[i] = f.data[i];
            strides[i] = f.linesize[i];
        }
        if (format == AV_PIX_FMT_YUVA420P) {
            // Premultiplied in RGB, as it is composed: scaled as it is beside its alpha, the
            // colour would draw the transparent black around a keyed signer into the edge.
            alpha = true;
            detail::reuseOrAllocate(d.packed, AV_PIX_FMT_BGRA, width, height);
            detail::reuseOrAllocate(d.source, AV_PIX_FMT_GBRAP, width, height);
            premultipliedPlanes(f, *d.packed, *d.source);
            format = AV_PIX_FMT_GBRAP;
            for (int i = 0; i < 4; ++i) {
                planes[i] = d.source->data[i];
                strides[i] = d.source->linesize[i];
            }
        }
    } else {
        const platform::Image& image = frame.image();
        width = image.width;
        height = image.height;
        format = AV_PIX_FMT_GBRAP;
        alpha = true;
        detail::reuseOrAllocate(d.source, AV_PIX_FMT_GBRAP, width, height);
        planarPremultiplied(image, *d.source);
        for (int i = 0; i < 4; ++i) {
            planes[i] = d.source->data[i];
            strides[i] = d.source->linesize[i];
        }
    }
    // The converter works on coded frames: the upright size is turned back for it.
    const bool sideways = rotation == 90 || rotation == 270;
    const int w = sideways ? size.height : size.width;
    const int h = sideways ? size.width : size.height;
    // The planes of a frame with alpha are scaled one by one as grey pictures: swscale would
    // take planar RGB through YUV and back, with a scalar writer to packed RGBA, at two to
    // three times the cost for the same picture.
    // Accurate rounding: the fast grey path lifts a wholly transparent 0 to 1.
    const AVPixelFormat scaledFormat = alpha ? AV_PIX_FMT_GRAY8 : AV_PIX_FMT_RGBA;
    const int flags = alpha ? SWS_LANCZOS | SWS_ACCURATE_RND : SWS_LANCZOS;
    d.sws = sws_getCachedContext(d.sws, width, height, alpha ? AV_PIX_FMT_GRAY8 : format, w, h,
                                 scaledFormat, flags, nullptr, nullptr, nullptr);
    if (d.sws == nullptr)
        throw MediaError(MediaError::Domain::media, AVERROR(ENOSYS),
                         "unsupported video pixel format");
    detail::reuseOrAllocate(d.scaled, AV_PIX_FMT_RGBA, w, h);
    if (alpha) {
        detail::reuseOrAllocate(d.scaledPlanes, AV_PIX_FMT_GBRAP, w, h);
        const AVFrame& p = *d.scaledPlanes;
        for (int i = 0; i < 4; ++i)
            detail::check(
                sws_scale(d.sws, &planes[i], &strides[i], 0, height, &p.data[i], &p.linesize[i]),
                "convert");
        // RGBA in memory is what libyuv calls ABGR: its ARGB merge, red and blue swapped.
        libyuv::MergeARGBPlane(p.data[1], p.linesize[1], p.data[0], p.linesize[0], p.data[2],
                               p.linesize[2], p.data[3], p.linesize[3], d.scaled->data[0],
                               d.scaled->linesize[0], w, h);
    } else {
        detail::check(
            sws_scale(d.sws, planes, strides, 0, height, d.scaled->data, d.scaled->linesize),
            "convert");
    }
    platform::Image shown = platform::Image::make(size.width, size.height);
    detail::copyTurned(*d.scaled, rotation, mirrored, shown);
    if (alpha)
        clampToAlpha(shown);
    shown.premultiplied = true;
    return shown;
}

}  // namespace korvala::media
