// Decoding an opened clip's video stream, with the alpha layer a keyed render carries in a side
// stream of its own, and seeking it.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

#include "FFmpegSupport.hpp"

namespace korvala::media::detail {

bool OpenClip::seekNear(double seconds) {
    AVStream* s = stream();
    auto target = static_cast<std::int64_t>(seconds / av_q2d(s->time_base));
    if (s->start_time != AV_NOPTS_VALUE)
        target += s->start_time;
    if (av_seek_frame(format_.get(), streamIndex_, target, AVSEEK_FLAG_BACKWARD) >= 0) {
        avcodec_flush_buffers(decoder_.get());
        if (alphaDecoder_)
            avcodec_flush_buffers(alphaDecoder_.get());
        colour_.clear();
        alpha_.clear();
        alphaSent_.clear();
        inputEnded_ = false;
        return true;
    }
    return false;
}

void OpenClip::skipUnreferencedBefore(std::optional<double> seconds) {
    unreferencedBefore_.reset();
    if (!seconds)
        return;
    const AVStream* s = stream();
    auto pts = static_cast<std::int64_t>(std::floor(*seconds / av_q2d(s->time_base)));
    if (s->start_time != AV_NOPTS_VALUE)
        pts += s->start_time;
    unreferencedBefore_ = pts;
}

double OpenClip::timeOf(const AVFrame& frame) const {
    const AVStream* s = stream();
    std::int64_t pts = frame.best_effort_timestamp != AV_NOPTS_VALUE ? frame.best_effort_timestamp
                       : frame.pts != AV_NOPTS_VALUE                 ? frame.pts
                                                                     : 0;
    if (s->start_time != AV_NOPTS_VALUE)
        pts -= s->start_time;
    return static_cast<double>(pts) * av_q2d(s->time_base);
}

namespace {

/// The alpha layer's VP9 data in a block's additional data, whose first eight bytes give its
/// kind (1: alpha) big-endian.
std::optional<std::pair<const std::uint8_t*, std::size_t>> alphaLayer(const AVPacket& packet) {
    std::size_t size = 0;
    const std::uint8_t* data =
        av_packet_get_side_data(&packet, AV_PKT_DATA_MATROSKA_BLOCKADDITIONAL, &size);
    if (data == nullptr || size <= 8)
        return std::nullopt;
    std::uint64_t kind = 0;
    for (int i = 0; i < 8; ++i)
        kind = kind << 8 | data[i];
    if (kind != 1)
        return std::nullopt;
    return std::pair{data + 8, size - 8};
}

AVPixelFormat withAlpha(int format) {
    switch (format) {
        case AV_PIX_FMT_YUV420P:
            return AV_PIX_FMT_YUVA420P;
        case AV_PIX_FMT_YUV422P:
            return AV_PIX_FMT_YUVA422P;
        case AV_PIX_FMT_YUV444P:
            return AV_PIX_FMT_YUVA444P;
        default:
            return AV_PIX_FMT_NONE;
    }
}

/// Makes `alpha`'s luma the A plane of `colour`, sharing its buffer rather than copying it.
/// False when the two do not fit together.
bool attachAlpha(AVFrame& colour, const AVFrame& alpha) {
    const AVPixelFormat format = withAlpha(colour.format);
    if (format == AV_PIX_FMT_NONE || alpha.width != colour.width || alpha.height != colour.height ||
        alpha.data[0] == nullptr)
        return false;
    AVBufferRef* holder = nullptr;
    for (AVBufferRef* buffer : alpha.buf) {
        if (buffer != nullptr && alpha.data[0] >= buffer->data &&
            alpha.data[0] < buffer->data + buffer->size) {
            holder = buffer;
            break;
        }
    }
    AVBufferRef** slot = std::find(std::begin(colour.buf), std::end(colour.buf), nullptr);
    if (holder == nullptr || slot == std::end(colour.buf))
        return false;
    *slot = av_buffer_ref(holder);
    if (*slot == nullptr)
        throw MediaError(MediaError::Domain::media, AVERROR(ENOMEM), "out of memory");
    colour.format = format;
    colour.data[3] = alpha.data[0];
    colour.linesize[3] = alpha.linesize[0];
    return true;
}

}  // namespace

void OpenClip::receive(AVCodecContext* decoder, std::deque<FramePtr>& into) {
    for (;;) {
        // Most attempts find nothing: the frame they were given waits for the next one.
        if (!spareFrame_)
            spareFrame_ = makeFrame();
        const int rc = avcodec_receive_frame(decoder, spareFrame_.get());
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
            return;
        if (rc < 0)
            fail(rc, "decode");
        into.push_back(std::move(spareFrame_));
    }
}

void OpenClip::decode(const AVPacket* packet) {
    if (packet != nullptr && splitsAlpha_) {
        if (auto layer = alphaLayer(*packet)) {
            if (!alphaDecoder_) {
                alphaDecoder_ = openDecoder(decoder_->codec);
                alphaPacket_ = makePacket();
            }
            AVPacket& alpha = *alphaPacket_;
            if (av_new_packet(&alpha, static_cast<int>(layer->second)) < 0)
                fail(AVERROR(ENOMEM), "decode");
            std::memcpy(alpha.data, layer->first, layer->second);
            alpha.pts = packet->pts;
            alpha.dts = packet->dts;
            alpha.duration = packet->duration;
            alpha.flags = packet->flags;
            const int rc = avcodec_send_packet(alphaDecoder_.get(), &alpha);
            av_packet_unref(&alpha);
            if (rc < 0 && rc != AVERROR(EAGAIN))
                fail(rc, "decode");
            alphaSent_.push_back(packet->pts);
        }
    }
    if (packet != nullptr &&
        (decoder_->codec_id == AV_CODEC_ID_H264 || decoder_->codec_id == AV_CODEC_ID_HEVC)) {
        const bool passedOver = unreferencedBefore_ && packet->pts != AV_NOPTS_VALUE &&
                                packet->pts < *unreferencedBefore_;
        decoder_->skip_frame = passedOver ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
    }
    int rc = avcodec_send_packet(decoder_.get(), packet);
    if (rc < 0 && rc != AVERROR(EAGAIN) && rc != AVERROR_EOF)
        fail(rc, "decode");
    if (packet == nullptr && alphaDecoder_) {
        rc = avcodec_send_packet(alphaDecoder_.get(), nullptr);
        if (rc < 0 && rc != AVERROR_EOF)
            fail(rc, "decode");
    }
    receive(decoder_.get(), colour_);
    if (alphaDecoder_)
        receive(alphaDecoder_.get(), alpha_);
}

FramePtr OpenClip::takeDecoded() {
    if (colour_.empty())
        return nullptr;
    AVFrame& colour = *colour_.front();
    // Decoded frames come out in the order their packets went in; a packet that carried an
    // alpha layer has its alpha frame at the same time.
    const std::int64_t time = colour.pts;
    while (!alphaSent_.empty() && alphaSent_.front() < time)
        alphaSent_.pop_front();
    const bool hasAlpha = !alphaSent_.empty() && alphaSent_.front() == time;
    if (hasAlpha) {
        while (!alpha_.empty() && alpha_.front()->pts < time)
            alpha_.pop_front();
        if (alpha_.empty() && !inputEnded_)
            return nullptr;  // the alpha decoder is still a frame behind
        if (!alpha_.empty() && alpha_.front()->pts == time) {
            attachAlpha(colour, *alpha_.front());
            alpha_.pop_front();
        }
        alphaSent_.pop_front();
    }
    FramePtr frame = std::move(colour_.front());
    colour_.pop_front();
    return frame;
}

FramePtr OpenClip::nextFrame() {
    AVPacket* packet = packet_.get();
    for (;;) {
        if (FramePtr frame = takeDecoded())
            return frame;
        if (inputEnded_)
            return nullptr;
        const int rc = av_read_frame(format_.get(), packet);
        if (rc == AVERROR_EOF) {
            inputEnded_ = true;
            decode(nullptr);
            continue;
        }
        if (rc < 0)
            fail(rc, "read");
        if (packet->stream_index == streamIndex_)
            decode(packet);
        av_packet_unref(packet);
    }
}

}  // namespace korvala::media::detail
