/*
 * Encodes caller-painted pictures into an H.264 MP4 file through FFmpeg. writeClip sets up the
 * muxer, the encoder and the file, then lends one reused YUV buffer to the paint callback as a
 * ClipFrame, frame after frame, and muxes the packets the encoder gives back. A null frame and the
 * trailer end the clip. The FFmpeg objects sit in unique_ptrs, so an exception from setup,
 * painting or writing still releases them.
 */
#include "ClipWriter.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

namespace korvala::testing {

namespace {

// Rounds first and clamps before narrowing, so an out-of-range value saturates instead of
// wrapping: 300.0 gives 255 and -3.2 gives 0.
std::uint8_t level(double value) {
    return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L));
}

struct OutputCloser {
    void operator()(AVFormatContext* format) const {
        // Freeing the context does not close its file, so that comes first; pb is still null when
        // setup failed before avio_open.
        if (format->pb != nullptr)
            avio_closep(&format->pb);
        avformat_free_context(format);
    }
};
struct CodecFreer {
    void operator()(AVCodecContext* codec) const { avcodec_free_context(&codec); }
};
struct FrameFreer {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketFreer {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};

}  // namespace

void ClipFrame::fill(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    const double r = red / 255.0;
    const double g = green / 255.0;
    const double b = blue / 255.0;
    // Luma spans 16 to 235 and chroma is centred on 128. Pure red (255, 0, 0) gives y 81, u 90, v
    // 240; white gives 235, 128, 128.
    const std::uint8_t y = level(16 + 219 * (0.299 * r + 0.587 * g + 0.114 * b));
    const std::uint8_t u = level(128 + 224 * (-0.168736 * r - 0.331264 * g + 0.5 * b));
    const std::uint8_t v = level(128 + 224 * (0.5 * r - 0.418688 * g - 0.081312 * b));
    // A stride may be wider than the visible row because of padding, so each row is found by its
    // stride and filled on its own.
    for (int row = 0; row < height_; ++row)
        std::fill_n(planes_[0] + row * strides_[0], width_, y);
    for (int row = 0; row < height_ / 2; ++row) {
        std::fill_n(planes_[1] + row * strides_[1], width_ / 2, u);
        std::fill_n(planes_[2] + row * strides_[2], width_ / 2, v);
    }
}

void ClipFrame::draw(const platform::Image& picture) {
    if (picture.width != width_ || picture.height != height_)
        throw std::invalid_argument("the picture is not the clip's coded size");
    // The cached call hands back the same context while sizes and formats stay the same, so later
    // draws skip the setup.
    auto* scaler = sws_getCachedContext(static_cast<SwsContext*>(scaler_), width_, height_,
                                        AV_PIX_FMT_RGBA, width_, height_, AV_PIX_FMT_YUV420P,
                                        SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (scaler == nullptr)
        throw std::runtime_error("no RGBA to YUV scaler");
    scaler_ = scaler;
    const std::uint8_t* source[4] = {picture.row(0), nullptr, nullptr, nullptr};
    const int sourceStrides[4] = {picture.stride, 0, 0, 0};
    std::uint8_t* target[4] = {planes_[0], planes_[1], planes_[2], nullptr};
    const int targetStrides[4] = {strides_[0], strides_[1], strides_[2], 0};
    sws_scale(scaler, source, sourceStrides, 0, height_, target, targetStrides);
}

void writeClip(const std::filesystem::path& file, const ClipFormat& format, int frames,
               const std::function<void(int, ClipFrame&)>& paint) {
    av_log_set_level(AV_LOG_ERROR);
    if (format.rotation != 0 && format.rotation != 90)
        throw std::invalid_argument("a clip is turned by 0 or 90 degrees");
    // The caller gives the size as shown: 320 × 240 turned by 90 is coded as 240 × 320.
    const int codedW = format.rotation == 90 ? format.height : format.width;
    const int codedH = format.rotation == 90 ? format.width : format.height;
    const int fps = format.framesPerSecond;

    AVFormatContext* opened = nullptr;
    if (avformat_alloc_output_context2(&opened, nullptr, "mp4", file.c_str()) < 0)
        throw std::runtime_error("no mp4 muxer");
    const std::unique_ptr<AVFormatContext, OutputCloser> output(opened);
    const AVCodec* encoder = avcodec_find_encoder_by_name("libx264");
    if (encoder == nullptr)
        throw std::runtime_error("no H.264 encoder");
    AVStream* stream = avformat_new_stream(output.get(), nullptr);
    const std::unique_ptr<AVCodecContext, CodecFreer> codec(avcodec_alloc_context3(encoder));
    if (stream == nullptr || !codec)
        throw std::runtime_error("the H.264 encoder cannot be set up");
    codec->width = codedW;
    codec->height = codedH;
    codec->pix_fmt = AV_PIX_FMT_YUV420P;
    // One tick lasts one frame, which lets the frame index serve directly as the pts.
    codec->time_base = AVRational{1, fps};
    codec->framerate = AVRational{fps, 1};
    codec->gop_size = fps;
    // MP4 keeps the codec parameter sets in its header; the flag must be set before the encoder
    // opens.
    if (output->oformat->flags & AVFMT_GLOBALHEADER)
        codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "preset", "ultrafast", 0);
    av_dict_set(&options, "crf", std::to_string(format.quality).c_str(), 0);
    const int started = avcodec_open2(codec.get(), encoder, &options);
    // Freed before the result is checked, so the throw below leaks no options.
    av_dict_free(&options);
    if (started < 0)
        throw std::runtime_error("the H.264 encoder does not start");
    // Copied only after opening, when the encoder has filled in its extradata.
    avcodec_parameters_from_context(stream->codecpar, codec.get());
    stream->time_base = codec->time_base;
    // The matrix has to be attached before the header is written, since the muxer stores it there.
    if (format.rotation != 0) {
        auto* matrix = reinterpret_cast<std::int32_t*>(
            av_stream_new_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, sizeof(std::int32_t) * 9));
        av_display_rotation_set(matrix, format.rotation);
    }
    if (avio_open(&output->pb, file.c_str(), AVIO_FLAG_WRITE) < 0 ||
        avformat_write_header(output.get(), nullptr) < 0)
        throw std::runtime_error("the clip cannot be written: " + file.string());

    const std::unique_ptr<AVFrame, FrameFreer> frame(av_frame_alloc());
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = codedW;
    frame->height = codedH;
    const std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());
    if (av_frame_get_buffer(frame.get(), 0) < 0 || !packet)
        throw std::runtime_error("no frame buffer");
    auto drain = [&] {
        // Receiving stops when the encoder wants more input or, after the flush, has nothing left;
        // a single frame may yield no packet at all.
        while (avcodec_receive_packet(codec.get(), packet.get()) == 0) {
            packet->duration = 1;
            // Writing the header may change the stream's time base. At 25 fps with a stream base
            // of 1/12800, pts 3 becomes 1536 and duration 1 becomes 512.
            av_packet_rescale_ts(packet.get(), codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            if (av_interleaved_write_frame(output.get(), packet.get()) < 0)
                throw std::runtime_error("the clip cannot be written: " + file.string());
        }
    };

    ClipFrame canvas;
    canvas.width_ = codedW;
    canvas.height_ = codedH;
    // Owns only the scaler inside the stack-allocated canvas: the deleter frees that context and
    // leaves the canvas alone.
    const std::unique_ptr<ClipFrame, void (*)(ClipFrame*)> scaler(
        &canvas, [](ClipFrame* c) { sws_freeContext(static_cast<SwsContext*>(c->scaler_)); });
    for (int i = 0; i < frames; ++i) {
        // The encoder may still hold a reference to the previous buffer. Making the frame writable
        // can move it to a new one, hence the plane pointers are fetched again for every frame.
        av_frame_make_writable(frame.get());
        for (std::size_t p = 0; p < 3; ++p) {
            canvas.planes_[p] = frame->data[p];
            canvas.strides_[p] = frame->linesize[p];
        }
        paint(i, canvas);
        frame->pts = i;
        avcodec_send_frame(codec.get(), frame.get());
        drain();
    }
    // A null frame puts the encoder into flushing, so the drain after it collects the delayed
    // packets; without it the last frames could be lost.
    avcodec_send_frame(codec.get(), nullptr);
    drain();
    if (av_write_trailer(output.get()) < 0)
        throw std::runtime_error("the clip cannot be finished: " + file.string());
}

}  // namespace korvala::testing
