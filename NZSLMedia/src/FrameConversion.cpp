// Decoded frames to upright RGBA, scaled on the way when asked, with edges against
// transparency scaled premultiplied.
#include <algorithm>
#include <cstring>

extern "C" {
#include <libavutil/imgutils.h>
}
#include <libyuv/planar_functions.h>
#include <libyuv/rotate_argb.h>

#include "FFmpegSupport.hpp"
#include "FrameConversion.hpp"

namespace korvala::media::detail {

namespace {

/// A frame's planes as the converter reads them.
struct SourcePlanes {
    const std::uint8_t* data[4] = {};
    int linesize[4] = {};
};

/// Rounds `sum` / `divisor` to the nearest whole number, either side of zero.
inline int roundedQuotient(std::int64_t sum, std::int64_t divisor) {
    return static_cast<int>(sum >= 0 ? (sum + divisor / 2) / divisor
                                     : -((-sum + divisor / 2) / divisor));
}

/// The planes of a yuva420p frame with its colour multiplied by its alpha (chroma by the mean
/// alpha of the pixels it covers) and each plane reduced by `1 << shift` each way, averaging
/// whole blocks, written into `room` (a frame of FFmpeg's own, reused while it fits). Scaled as it
/// is beside its alpha, the colour would draw the transparent black around a keyed signer into the
/// edge pixels, a dark rim; scaled premultiplied and divided out after, an edge keeps its own
/// colour. The reduction by whole blocks, in the same pass, leaves the converter a factor under two
/// to filter: its filter widens with the factor, and at a fifth of a 2560x1440 frame it costs more
/// than decoding. The frame's width and height are multiples of `2 << shift`.
SourcePlanes premultipliedPlanes(const AVFrame& frame, int shift, FramePtr& room) {
    const int f = 1 << shift;
    const int w = frame.width >> shift;
    const int h = frame.height >> shift;
    const int cw = w / 2;
    const int ch = h / 2;
    const bool reduces = shift > 0;
    reuseOrAllocate(room, reduces ? AV_PIX_FMT_YUVA420P : AV_PIX_FMT_YUV420P, w, h);
    auto outRow = [&](int index, int y) {
        return room->data[index] + static_cast<std::ptrdiff_t>(y) * room->linesize[index];
    };
    const std::uint32_t black = frame.color_range == AVCOL_RANGE_JPEG ? 0 : 16;
    const auto area = static_cast<std::uint32_t>(f * f);
    const std::uint32_t lumaDivisor = 255 * area;
    auto row = [&](int plane, int y) {
        return frame.data[plane] + static_cast<std::ptrdiff_t>(y) * frame.linesize[plane];
    };
    const std::uint8_t* alphaRows[16];
    const std::uint8_t* lumaRows[16];
    for (int y = 0; y < h; ++y) {
        for (int dy = 0; dy < f; ++dy) {
            alphaRows[dy] = row(3, y * f + dy);
            lumaRows[dy] = row(0, y * f + dy);
        }
        std::uint8_t* out = outRow(0, y);
        std::uint8_t* alphaRow = reduces ? outRow(3, y) : nullptr;
        for (int x = 0; x < w; ++x) {
            const int x0 = x * f;
            // Most of a keyed frame is wall: a block with no alpha at all is black at once.
            std::uint32_t any = 0;
            for (int dy = 0; dy < f; ++dy)
                for (int dx = 0; dx < f; ++dx)
                    any |= alphaRows[dy][x0 + dx];
            if (any == 0) {
                out[x] = static_cast<std::uint8_t>(black);
                if (reduces)
                    alphaRow[x] = 0;
                continue;
            }
            std::uint32_t sumY = 0, sumA = 0;
            for (int dy = 0; dy < f; ++dy)
                for (int dx = 0; dx < f; ++dx) {
                    const std::uint32_t alpha = alphaRows[dy][x0 + dx];
                    sumY += (std::max<std::uint32_t>(lumaRows[dy][x0 + dx], black) - black) * alpha;
                    sumA += alpha;
                }
            out[x] = static_cast<std::uint8_t>(black + (sumY + lumaDivisor / 2) / lumaDivisor);
            if (reduces)
                alphaRow[x] = static_cast<std::uint8_t>((sumA + area / 2) / area);
        }
    }
    const std::uint8_t* chromaRows[2][16];
    const std::uint8_t* pairRows[32];
    const auto chromaDivisor = static_cast<std::int32_t>(lumaDivisor);
    for (int cy = 0; cy < ch; ++cy) {
        for (int dy = 0; dy < f; ++dy) {
            chromaRows[0][dy] = row(1, cy * f + dy);
            chromaRows[1][dy] = row(2, cy * f + dy);
        }
        for (int dy = 0; dy < 2 * f; ++dy)
            pairRows[dy] = row(3, 2 * cy * f + dy);
        std::uint8_t* outU = outRow(1, cy);
        std::uint8_t* outV = outRow(2, cy);
        for (int cx = 0; cx < cw; ++cx) {
            const int x0 = cx * f;
            std::uint32_t any = 0;
            for (int dy = 0; dy < 2 * f; ++dy)
                for (int dx = 0; dx < 2 * f; ++dx)
                    any |= pairRows[dy][2 * x0 + dx];
            if (any == 0) {
                outU[cx] = outV[cx] = 128;
                continue;
            }
            std::int32_t sumU = 0, sumV = 0;
            for (int dy = 0; dy < f; ++dy) {
                const std::uint8_t* a0 = pairRows[2 * dy];
                const std::uint8_t* a1 = pairRows[2 * dy + 1];
                for (int dx = 0; dx < f; ++dx) {
                    const int c = x0 + dx;
                    const auto mean = static_cast<std::int32_t>(
                        (a0[2 * c] + a0[2 * c + 1] + a1[2 * c] + a1[2 * c + 1] + 2) / 4);
                    sumU += (chromaRows[0][dy][c] - 128) * mean;
                    sumV += (chromaRows[1][dy][c] - 128) * mean;
                }
            }
            outU[cx] = static_cast<std::uint8_t>(
                std::clamp(128 + roundedQuotient(sumU, chromaDivisor), 0, 255));
            outV[cx] = static_cast<std::uint8_t>(
                std::clamp(128 + roundedQuotient(sumV, chromaDivisor), 0, 255));
        }
    }
    SourcePlanes planes;
    for (int i = 0; i < 3; ++i) {
        planes.data[i] = room->data[i];
        planes.linesize[i] = room->linesize[i];
    }
    planes.data[3] = reduces ? room->data[3] : frame.data[3];
    planes.linesize[3] = reduces ? room->linesize[3] : frame.linesize[3];
    return planes;
}

}  // namespace

/// Divides premultiplied RGBA back to straight alpha; wholly transparent pixels become
/// transparent black.
void unpremultiply(platform::Image& image) {
    for (int y = 0; y < image.height; ++y) {
        std::uint8_t* p = image.row(y);
        for (int x = 0; x < image.width; ++x, p += 4) {
            const std::uint32_t a = p[3];
            if (a == 255)
                continue;
            for (int c = 0; c < 3; ++c)
                p[c] = a == 0 ? 0
                              : static_cast<std::uint8_t>(
                                    std::min<std::uint32_t>(255, (p[c] * 255u + a / 2) / a));
        }
    }
}

platform::Image toUprightImage(const AVFrame& frame, int clockwiseRotation, bool flipped,
                               SwsContext** cache, PixelBuffers* buffers, FrameSize upright) {
    const int srcW = frame.width;
    const int srcH = frame.height;
    if (srcW <= 0 || srcH <= 0) {
        throw MediaError(MediaError::Domain::media, AVERROR_INVALIDDATA, "empty video frame");
    }
    const bool sideways = clockwiseRotation == 90 || clockwiseRotation == 270;
    // The converter works on coded frames: an upright size is turned back for it.
    int w = srcW;
    int h = srcH;
    if (upright.width > 0 && upright.height > 0) {
        w = sideways ? upright.height : upright.width;
        h = sideways ? upright.width : upright.height;
    }
    const bool scales = w != srcW || h != srcH;
    const auto format = static_cast<AVPixelFormat>(frame.format);
    const bool premultiplies = scales && format == AV_PIX_FMT_YUVA420P;
    // Halvings done by whole blocks before the converter, as far as they stay above the target
    // and the frame divides evenly.
    int shift = 0;
    while (premultiplies && shift < 3 && (srcW >> (shift + 1)) >= w && (srcH >> (shift + 1)) >= h &&
           srcW % (4 << shift) == 0 && srcH % (4 << shift) == 0)
        ++shift;
    if (premultiplies && (srcW % 2 != 0 || srcH % 2 != 0))
        shift = -1;  // no premultiplied pass over odd frames: scaled straight
    const int fromW = shift > 0 ? srcW >> shift : srcW;
    const int fromH = shift > 0 ? srcH >> shift : srcH;
    // Bicubic keeps a reduced picture as sharp as the view's own smooth scaling of the full one
    // (bilinear swscale blurs when it reduces); a conversion at the same size keeps bilinear.
    const int filter = scales ? SWS_BICUBIC : SWS_BILINEAR;
    SwsPtr own;
    SwsContext* sws = nullptr;
    if (cache != nullptr) {
        *cache = sws_getCachedContext(*cache, fromW, fromH, format, w, h, AV_PIX_FMT_RGBA, filter,
                                      nullptr, nullptr, nullptr);
        sws = *cache;
    } else {
        own.reset(sws_getContext(fromW, fromH, format, w, h, AV_PIX_FMT_RGBA, filter, nullptr,
                                 nullptr, nullptr));
        sws = own.get();
    }
    if (!sws) {
        throw MediaError(MediaError::Domain::media, AVERROR(ENOSYS),
                         "unsupported video pixel format");
    }
    const bool quarter = clockwiseRotation == 90 || clockwiseRotation == 270;
    platform::Image out;
    out.width = quarter ? h : w;
    out.height = quarter ? w : h;
    out.stride = 4 * out.width;
    const std::size_t size =
        static_cast<std::size_t>(out.stride) * static_cast<std::size_t>(out.height);
    out.pixels = buffers != nullptr ? buffers->take(size)
                                    : std::make_shared<std::vector<std::uint8_t>>(size);
    // The converter writes whole vector blocks past a line's end, so it writes into FFmpeg's own
    // padded buffer, which is then copied (turned) into the picture's rows.
    FramePtr ownScaled;
    FramePtr& scaled = buffers != nullptr ? buffers->scaled() : ownScaled;
    reuseOrAllocate(scaled, AV_PIX_FMT_RGBA, w, h);
    if (premultiplies && shift >= 0) {
        FramePtr ownRoom;
        const SourcePlanes planes =
            premultipliedPlanes(frame, shift, buffers != nullptr ? buffers->scratch() : ownRoom);
        check(
            sws_scale(sws, planes.data, planes.linesize, 0, fromH, scaled->data, scaled->linesize),
            "convert");
    } else {
        check(sws_scale(sws, frame.data, frame.linesize, 0, srcH, scaled->data, scaled->linesize),
              "convert");
    }
    copyTurned(*scaled, clockwiseRotation, flipped, out);
    if (premultiplies && shift >= 0)
        unpremultiply(out);
    return out;
}

FramePtr allocatedFrame(AVPixelFormat format, int width, int height) {
    FramePtr frame = makeFrame();
    frame->format = format;
    frame->width = width;
    frame->height = height;
    check(av_frame_get_buffer(frame.get(), 0), "frame buffer");
    return frame;
}

void reuseOrAllocate(FramePtr& frame, AVPixelFormat format, int width, int height) {
    if (frame && frame->format == format && frame->width == width && frame->height == height &&
        av_frame_is_writable(frame.get()))
        return;
    frame = allocatedFrame(format, width, height);
}

void copyTurned(const AVFrame& rgba, int rotation, bool flipped, platform::Image& into) {
    const int w = rgba.width;
    const int h = rgba.height;
    const std::uint8_t* source = rgba.data[0];
    int stride = rgba.linesize[0];
    // libyuv moves whole 32-bit pixels, whatever the order of their bytes.
    const libyuv::RotationMode mode = rotation == 90    ? libyuv::kRotate90
                                      : rotation == 180 ? libyuv::kRotate180
                                      : rotation == 270 ? libyuv::kRotate270
                                                        : libyuv::kRotate0;
    if (flipped && mode == libyuv::kRotate0) {
        libyuv::ARGBMirror(source, stride, into.row(0), into.stride, w, h);
        return;
    }
    // Mirrored first, as the display matrix has it, then turned.
    platform::Image mirrored;
    if (flipped) {
        mirrored = platform::Image::make(w, h);
        libyuv::ARGBMirror(source, stride, mirrored.row(0), mirrored.stride, w, h);
        source = mirrored.row(0);
        stride = mirrored.stride;
    }
    libyuv::ARGBRotate(source, stride, into.row(0), into.stride, w, h, mode);
}

}  // namespace korvala::media::detail
