#pragma once
// A picture kept as it was decoded, and what makes the one about to be shown out of it. A
// player keeps a window of decoded frames for steps either way; only the frame it shows is
// converted, once, straight to the size it is painted at, so no frame is ever held at a size
// nobody sees.
#include <cstddef>
#include <functional>
#include <memory>

#include "korvala/media/ClipReader.hpp"
#include "korvala/platform/Image.hpp"

namespace korvala::media {

/// A decoded picture, shared and never changed: a frame of the decoder's own (planar YUV, with
/// an A plane in a keyed render) with the turn and mirroring it is shown with, or an RGBA
/// picture with straight alpha (a keyer's output).
class VideoFrame {
  public:
    struct Decoded;  ///< the decoder's frame; defined where FFmpeg is

    VideoFrame() = default;
    explicit VideoFrame(std::shared_ptr<const Decoded> decoded);
    explicit VideoFrame(platform::Image image);

    bool empty() const noexcept;
    /// The upright size.
    FrameSize size() const noexcept;
    /// What its pixels take.
    std::size_t bytes() const noexcept;

    const Decoded* decoded() const noexcept { return decoded_.get(); }
    const platform::Image& image() const noexcept { return image_; }

  private:
    std::shared_ptr<const Decoded> decoded_;
    platform::Image image_;
};

/// The frame as upright RGBA with straight alpha at its own size: for a frame a clip reader
/// decoded, the very picture its `next` would have handed out; an RGBA frame as it is; an empty
/// frame gives an empty picture. For frames kept decoded (a third of the bytes at 4:2:0) and
/// made into pictures only when one is used. Throws `MediaError` for a pixel format it cannot
/// convert.
platform::Image uprightImage(const VideoFrame& frame);

/// `uprightImage` frame after frame: the conversion's set-up and buffers are kept from one
/// frame to the next, as a clip reader keeps them, so that each picture is the very one the
/// reader's `next` hands out, made without setting the conversion up again. One thread at a
/// time.
class UprightConverter {
  public:
    UprightConverter();
    ~UprightConverter();
    UprightConverter(const UprightConverter&) = delete;
    UprightConverter& operator=(const UprightConverter&) = delete;

    /// As `uprightImage`. Throws `MediaError` for a pixel format it cannot convert.
    platform::Image convert(const VideoFrame& frame);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

/// Where the decoded frames of a clip reader come out, instead of being converted.
struct DecodedClipFrame {
    double time = 0;
    VideoFrame frame;
};

/// The size a `width` x `height` picture is shown at inside `box`: aspect kept, as large as
/// fits (larger than its own size too), at least one pixel each way.
FrameSize shownSize(int width, int height, FrameSize box);

/// Makes frames ready to paint: upright RGBA, premultiplied, at exactly the size asked, by one
/// Lanczos pass from the decoded planes. Colour is scaled premultiplied where the frame has
/// alpha, so that an edge against transparency keeps its own colour rather than taking the
/// transparent black beside it. Keeps its converter and buffers from one frame to the next;
/// one thread at a time.
class FrameConverter {
  public:
    /// Runs `each(0)` to `each(count - 1)`, in any order and on any threads, and returns once
    /// all of them have: a keyer's picture is scaled one plane to a task.
    using Parallel = std::function<void(int count, const std::function<void(int)>& each)>;

    /// With no `parallel`, every plane is scaled on the calling thread.
    explicit FrameConverter(Parallel parallel = {});
    ~FrameConverter();
    FrameConverter(const FrameConverter&) = delete;
    FrameConverter& operator=(const FrameConverter&) = delete;

    /// `frame` at `size` (upright pixels); an empty frame or size gives an empty picture.
    /// Throws `MediaError` for a pixel format it cannot convert.
    platform::Image convert(const VideoFrame& frame, FrameSize size);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace korvala::media
