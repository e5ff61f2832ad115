/*
 * Holds a picture as either a decoded FFmpeg frame or a ready platform image, and answers queries
 * about both. Where a decoded frame is present it decides the answer. Turning a frame into an
 * upright image applies its rotation and mirroring, while a ready image is returned as it is.
 */
#include "korvala/media/VideoFrame.hpp"

#include <algorithm>
#include <cmath>

#include "DecodedFrame.hpp"

namespace korvala::media {

VideoFrame::VideoFrame(std::shared_ptr<const Decoded> decoded) : decoded_(std::move(decoded)) {}

VideoFrame::VideoFrame(platform::Image image) : image_(std::move(image)) {}

bool VideoFrame::empty() const noexcept {
    if (decoded_)
        return !decoded_->frame || decoded_->frame->width <= 0 || decoded_->frame->height <= 0;
    return image_.empty();
}

FrameSize VideoFrame::size() const noexcept {
    if (empty())
        return {};
    if (!decoded_)
        return {image_.width, image_.height};
    const AVFrame& f = *decoded_->frame;
    // A quarter turn swaps the sides: a stored 1920x1080 frame with rotation 90 reports 1080x1920.
    const bool sideways = decoded_->rotation == 90 || decoded_->rotation == 270;
    return sideways ? FrameSize{f.height, f.width} : FrameSize{f.width, f.height};
}

std::size_t VideoFrame::bytes() const noexcept {
    if (!decoded_)
        return image_.pixels ? image_.pixels->size() : 0;
    std::size_t total = 0;
    if (decoded_->frame) {
        for (const AVBufferRef* buffer : decoded_->frame->buf)
            if (buffer != nullptr)
                total += buffer->size;
    }
    return total;
}

platform::Image uprightImage(const VideoFrame& frame) {
    // This check also guarantees that a decoded frame's pointer is non-null before it is
    // dereferenced below.
    if (frame.empty())
        return {};
    const VideoFrame::Decoded* decoded = frame.decoded();
    if (decoded == nullptr)
        return frame.image();
    return detail::toUprightImage(*decoded->frame, decoded->rotation, decoded->mirrored);
}

struct UprightConverter::Impl {
    Impl() = default;
    ~Impl() { sws_freeContext(sws); }
    // The struct owns the raw scaler context, so a copy would free it twice.
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;
    SwsContext* sws = nullptr;
    detail::PixelBuffers buffers;
};

UprightConverter::UprightConverter() : impl_(std::make_unique<Impl>()) {}

UprightConverter::~UprightConverter() = default;

platform::Image UprightConverter::convert(const VideoFrame& frame) {
    if (frame.empty())
        return {};
    const VideoFrame::Decoded* decoded = frame.decoded();
    if (decoded == nullptr)
        return frame.image();
    // Passes the same context and buffers on every call, so one converter must not run on two
    // threads at once.
    return detail::toUprightImage(*decoded->frame, decoded->rotation, decoded->mirrored,
                                  &impl_->sws, &impl_->buffers);
}

FrameSize shownSize(int width, int height, FrameSize box) {
    if (width <= 0 || height <= 0 || box.width <= 0 || box.height <= 0)
        return {};
    // The smaller ratio keeps the whole picture inside the box: 1920x1080 in 400x400 scales by
    // 0.2083 to 400x225. The clamp keeps a very thin side visible: 10000x10 in 100x100 rounds to a
    // height of 0, which becomes 1.
    const double scale =
        std::min(static_cast<double>(box.width) / width, static_cast<double>(box.height) / height);
    return {std::clamp(static_cast<int>(std::lround(width * scale)), 1, box.width),
            std::clamp(static_cast<int>(std::lround(height * scale)), 1, box.height)};
}

}  // namespace korvala::media
