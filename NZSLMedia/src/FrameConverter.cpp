// The frame on show, made from its decoded planes at the size it is painted at.
#include <algorithm>
#include <cstring>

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

/// Multiplies the colour planes of a gbrap frame by its alpha, in place.
void premultiplyInPlace(AVFrame& frame) {
    for (int y = 0; y < frame.height; ++y) {
        const std::uint8_t* alpha =
            frame.data[3] + static_cast<std::ptrdiff_t>(y) * frame.linesize[3];
        for (int p = 0; p < 3; ++p) {
            std::uint8_t* row = frame.data[p] + static_cast<std::ptrdiff_t>(y) * frame.linesize[p];
            for (int x = 0; x < frame.width; ++x)
                row[x] = static_cast<std::uint8_t>(over255(row[x] * std::uint32_t{alpha[x]}));
        }
    }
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
    ~Impl() {
        sws_freeContext(sws);
        sws_freeContext(planar);
    }
    SwsContext* sws = nullptr;
    SwsContext* planar = nullptr;  ///< a frame with alpha to planar RGB at its own size
    detail::FramePtr source;       ///< the premultiplied planes of a frame with alpha
    detail::FramePtr scaled;       ///< the converter's output, before it is turned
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
            d.planar =
                sws_getCachedContext(d.planar, width, height, format, width, height,
                                     AV_PIX_FMT_GBRAP, SWS_BICUBIC, nullptr, nullptr, nullptr);
            if (d.planar == nullptr)
                throw MediaError(MediaError::Domain::media, AVERROR(ENOSYS),
                                 "unsupported video pixel format");
            detail::reuseOrAllocate(d.source, AV_PIX_FMT_GBRAP, width, height);
            detail::check(sws_scale(d.planar, f.data, f.linesize, 0, height, d.source->data,
                                    d.source->linesize),
                          "convert");
            premultiplyInPlace(*d.source);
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
    d.sws = sws_getCachedContext(d.sws, width, height, format, w, h, AV_PIX_FMT_RGBA, SWS_LANCZOS,
                                 nullptr, nullptr, nullptr);
    if (d.sws == nullptr)
        throw MediaError(MediaError::Domain::media, AVERROR(ENOSYS),
                         "unsupported video pixel format");
    detail::reuseOrAllocate(d.scaled, AV_PIX_FMT_RGBA, w, h);
    detail::check(sws_scale(d.sws, planes, strides, 0, height, d.scaled->data, d.scaled->linesize),
                  "convert");
    platform::Image shown = platform::Image::make(size.width, size.height);
    detail::copyTurned(*d.scaled, rotation, mirrored, shown);
    if (alpha)
        clampToAlpha(shown);
    shown.premultiplied = true;
    return shown;
}

}  // namespace korvala::media
