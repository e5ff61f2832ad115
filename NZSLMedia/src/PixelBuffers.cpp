#include <algorithm>
#include <exception>
#include <iterator>
#include <utility>

#include "FFmpegSupport.hpp"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

namespace korvala::media::detail {

// The buffers let go of come back under one lock: the holder's release of the pixels happens
// before the lock is taken here, so the next frame's writes never meet its last reads.
struct PixelBuffers::Returned {
    std::mutex mutex;
    std::unique_ptr<std::vector<std::uint8_t>> spare;  // the one kept for the next frame
    bool closed = false;

    void giveBack(std::vector<std::uint8_t>* buffer) noexcept {
        std::unique_ptr<std::vector<std::uint8_t>> back(buffer);
        std::lock_guard lock(mutex);
        // A player keeps a window of a dozen frames or so; of those it has let go of, one is
        // kept for the next frame and the rest freed (the one it replaces, once the lock is let
        // go).
        if (!closed)
            std::swap(spare, back);
    }
};

PixelBuffers::PixelBuffers() : returned_(std::make_shared<Returned>()) {}

PixelBuffers::~PixelBuffers() {
    std::unique_ptr<std::vector<std::uint8_t>> spare;
    std::lock_guard lock(returned_->mutex);
    returned_->closed = true;  // buffers still held are freed by their last holder
    spare = std::move(returned_->spare);
}

std::shared_ptr<std::vector<std::uint8_t>> PixelBuffers::take(std::size_t size) {
    std::unique_ptr<std::vector<std::uint8_t>> buffer;
    {
        std::lock_guard lock(returned_->mutex);
        buffer = std::move(returned_->spare);
    }
    if (!buffer || buffer->size() != size)
        buffer = std::make_unique<std::vector<std::uint8_t>>(size);
    std::weak_ptr<Returned> home = returned_;
    return {buffer.release(), [home](std::vector<std::uint8_t>* given) noexcept {
                if (auto returned = home.lock())
                    returned->giveBack(given);
                else
                    delete given;
            }};
}

PictureBuffers* PictureBuffers::open() {
    auto* buffers = new PictureBuffers();
    buffers->free_.reserve(kKeptFree);
    return buffers;
}

PictureBuffers::~PictureBuffers() {
    for (std::uint8_t* data : free_)
        av_free(data);
}

void PictureBuffers::close() {
    bool last = false;
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        last = lent_.empty();
    }
    if (last)
        delete this;
}

AVBufferRef* PictureBuffers::take(std::size_t size) {
    std::uint8_t* data = nullptr;
    {
        std::lock_guard lock(mutex_);
        if (size_ == size && !free_.empty()) {
            data = free_.back();
            free_.pop_back();
        }
    }
    if (data == nullptr)
        data = static_cast<std::uint8_t*>(av_malloc(size));
    if (data == nullptr)
        return nullptr;
    // Called by the decoder through C: nothing may throw past here.
    try {
        std::lock_guard lock(mutex_);
        lent_[data] = size;
    } catch (const std::exception&) {
        av_free(data);
        return nullptr;
    }
    AVBufferRef* buffer = av_buffer_create(data, size, giveBack, this, 0);
    if (buffer == nullptr) {
        {
            std::lock_guard lock(mutex_);
            lent_.erase(data);
        }
        av_free(data);
    }
    return buffer;
}

void PictureBuffers::giveBack(void* opaque, std::uint8_t* data) {
    auto* self = static_cast<PictureBuffers*>(opaque);
    bool last = false;
    {
        std::lock_guard lock(self->mutex_);
        const auto lent = self->lent_.find(data);
        const std::size_t size = lent != self->lent_.end() ? lent->second : 0;
        if (lent != self->lent_.end())
            self->lent_.erase(lent);
        if (size != self->size_) {
            // Pictures of another size from here on (a new stream's): the old ones go.
            for (std::uint8_t* old : self->free_)
                av_free(old);
            self->free_.clear();
            self->size_ = size;
        }
        // Within the room reserved at the start: no allocation on the decoder's path back.
        if (!self->closed_ && self->free_.size() < kKeptFree)
            self->free_.push_back(std::exchange(data, nullptr));
        last = self->closed_ && self->lent_.empty();
    }
    av_free(data);
    if (last)
        delete self;
}

int PictureBuffers::allocate(AVCodecContext* decoder, AVFrame* frame, int flags) {
    const auto format = static_cast<AVPixelFormat>(frame->format);
    const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(format);
    if (decoder->opaque == nullptr || (decoder->codec->capabilities & AV_CODEC_CAP_DR1) == 0 ||
        descriptor == nullptr ||
        (descriptor->flags & (AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_PAL)) != 0)
        return avcodec_default_get_buffer2(decoder, frame, flags);
    int width = frame->width;
    int height = frame->height;
    int alignment[AV_NUM_DATA_POINTERS] = {};
    avcodec_align_dimensions2(decoder, &width, &height, alignment);
    int linesize[4] = {};
    // As FFmpeg's own: the width is widened until every plane's lines meet their alignment.
    for (;;) {
        if (av_image_fill_linesizes(linesize, format, width) < 0)
            return AVERROR(EINVAL);
        bool aligned = true;
        for (int i = 0; i < 4; ++i)
            aligned = aligned && (alignment[i] <= 0 || linesize[i] % alignment[i] == 0);
        if (aligned)
            break;
        width += width & ~(width - 1);  // the lowest bit set: the next coarser alignment
    }
    std::ptrdiff_t strides[4] = {};
    std::size_t sizes[4] = {};
    std::copy(std::begin(linesize), std::end(linesize), strides);
    if (av_image_fill_plane_sizes(sizes, format, height, strides) < 0)
        return AVERROR(EINVAL);
    // Each plane starts on 64 bytes and is padded past its end for the decoders' vector code,
    // as FFmpeg pads the planes it allocates.
    constexpr std::size_t kPlaneAlignment = 64;
    constexpr std::size_t kPadding = 16 + 64 - 1;
    std::size_t offsets[4] = {};
    std::size_t total = 0;
    for (int i = 0; i < 4; ++i) {
        offsets[i] = total;
        if (sizes[i] != 0)
            total +=
                (sizes[i] + kPadding + kPlaneAlignment - 1) / kPlaneAlignment * kPlaneAlignment;
    }
    frame->buf[0] = static_cast<PictureBuffers*>(decoder->opaque)->take(total);
    if (frame->buf[0] == nullptr)
        return AVERROR(ENOMEM);
    for (int i = 0; i < AV_NUM_DATA_POINTERS; ++i) {
        const bool plane = i < 4 && sizes[i] != 0;
        frame->data[i] = plane ? frame->buf[0]->data + offsets[i] : nullptr;
        frame->linesize[i] = plane ? linesize[i] : 0;
    }
    frame->extended_data = frame->data;
    return 0;
}

}  // namespace korvala::media::detail
