#pragma once
// What the frame conversions of the media layer share. Every plane handed to the converter,
// source or destination, comes from FFmpeg's own allocator, with the alignment and the padding
// past each row and past the last one that its vector code reads and writes.
#include <cstddef>

#include "FFmpegSupport.hpp"
#include "korvala/platform/Image.hpp"

namespace korvala::media::detail {

/// A frame of `format` at `width` x `height` with buffers of its own. Throws `MediaError`.
FramePtr allocatedFrame(AVPixelFormat format, int width, int height);

/// `frame` again when it is of this format and size and nobody else holds its buffers, else a
/// new one.
void reuseOrAllocate(FramePtr& frame, AVPixelFormat format, int width, int height);

/// Copies an RGBA frame into `into` (already sized to the turned frame), turned clockwise by
/// `rotation` and mirrored left to right when `flipped`.
void copyTurned(const AVFrame& rgba, int rotation, bool flipped, platform::Image& into);

/// Divides premultiplied RGBA back to straight alpha; wholly transparent pixels become
/// transparent black.
void unpremultiply(platform::Image& image);

}  // namespace korvala::media::detail
