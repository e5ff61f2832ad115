#include "VideoFakes.hpp"

#include <cmath>
#include <cstdint>
#include <fstream>
#include <stdexcept>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
}

namespace korvala::testing {

keying::KeyedClipPreparation liveKeyed(const std::string& url) {
    keying::KeyedClipPreparation p;
    p.url = url;
    auto asset = std::make_shared<keying::Composition>();
    asset->source = "/clips/local-copy.mp4";
    asset->duration = 3.0;
    p.asset = asset;
    p.composition = std::make_shared<keying::VideoComposition>();
    p.loopRange = keying::TimeRange{0.2, 2.6};
    p.source = asset->source;
    p.poster = platform::Image::make(4, 4);
    return p;
}

keying::KeyedClipPreparation renderedKeyed(const std::string& url) {
    keying::KeyedClipPreparation p;
    p.url = url;
    auto asset = std::make_shared<keying::Composition>();
    asset->source = "/cache/KeyedVideos/render.webm";
    asset->duration = 2.6;
    p.asset = asset;
    p.isFinished = true;
    return p;
}

void writeColourClip(const std::filesystem::path& file, int width, int height, int fps, int frames,
                     int rotation) {
    av_log_set_level(AV_LOG_ERROR);
    const int codedW = rotation == 90 ? height : width;
    const int codedH = rotation == 90 ? width : height;
    AVFormatContext* format = nullptr;
    if (avformat_alloc_output_context2(&format, nullptr, "mp4", file.c_str()) < 0)
        throw std::runtime_error("no mp4 muxer");
    const AVCodec* encoder = avcodec_find_encoder_by_name("libx264");
    if (encoder == nullptr)
        throw std::runtime_error("no H.264 encoder");
    AVStream* stream = avformat_new_stream(format, nullptr);
    AVCodecContext* codec = avcodec_alloc_context3(encoder);
    codec->width = codedW;
    codec->height = codedH;
    codec->pix_fmt = AV_PIX_FMT_YUV420P;
    codec->time_base = AVRational{1, fps};
    codec->framerate = AVRational{fps, 1};
    codec->gop_size = fps;
    if (format->oformat->flags & AVFMT_GLOBALHEADER)
        codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "preset", "ultrafast", 0);
    av_dict_set(&options, "crf", "4", 0);
    if (avcodec_open2(codec, encoder, &options) < 0)
        throw std::runtime_error("the H.264 encoder does not start");
    av_dict_free(&options);
    avcodec_parameters_from_context(stream->codecpar, codec);
    stream->time_base = codec->time_base;
    if (rotation != 0) {
        auto* matrix = reinterpret_cast<std::int32_t*>(
            av_stream_new_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, sizeof(std::int32_t) * 9));
        av_display_rotation_set(matrix, rotation);
    }
    if (avio_open(&format->pb, file.c_str(), AVIO_FLAG_WRITE) < 0 ||
        avformat_write_header(format, nullptr) < 0)
        throw std::runtime_error("the clip cannot be written");
    AVFrame* frame = av_frame_alloc();
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = codedW;
    frame->height = codedH;
    av_frame_get_buffer(frame, 0);
    AVPacket* packet = av_packet_alloc();
    auto drain = [&] {
        while (avcodec_receive_packet(codec, packet) == 0) {
            packet->duration = 1;
            av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            av_interleaved_write_frame(format, packet);
        }
    };
    for (int i = 0; i < frames; ++i) {
        av_frame_make_writable(frame);
        // Full-range red r, no green or blue, in the limited-range BT.601 YUV the decoder reads.
        const double r = colourOf(i) / 255.0;
        const auto y = static_cast<std::uint8_t>(std::lround(16 + 219 * 0.299 * r));
        const auto u = static_cast<std::uint8_t>(std::lround(128 - 224 * 0.168736 * r));
        const auto v = static_cast<std::uint8_t>(std::lround(128 + 224 * 0.5 * r));
        for (int row = 0; row < codedH; ++row)
            std::fill_n(frame->data[0] + row * frame->linesize[0], codedW, y);
        for (int row = 0; row < codedH / 2; ++row) {
            std::fill_n(frame->data[1] + row * frame->linesize[1], codedW / 2, u);
            std::fill_n(frame->data[2] + row * frame->linesize[2], codedW / 2, v);
        }
        frame->pts = i;
        avcodec_send_frame(codec, frame);
        drain();
    }
    avcodec_send_frame(codec, nullptr);
    drain();
    av_write_trailer(format);
    avio_closep(&format->pb);
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&codec);
    avformat_free_context(format);
}

int frameNumberOf(const platform::Image& picture) {
    if (picture.empty())
        return -1;
    const std::uint8_t* pixel = picture.row(picture.height / 2) + 4 * (picture.width / 2);
    return static_cast<int>(std::lround((pixel[0] - 6) / 12.0));
}

void writeAudioOnlyFile(const std::filesystem::path& file) {
    const std::uint32_t rate = 8000;
    const std::uint32_t bytes = rate * 2;
    std::ofstream out(file, std::ios::binary);
    auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out.write("RIFF", 4);
    u32(36 + bytes);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(1);
    u32(rate);
    u32(rate * 2);
    u16(2);
    u16(16);
    out.write("data", 4);
    u32(bytes);
    const std::vector<char> silence(bytes, 0);
    out.write(silence.data(), static_cast<std::streamsize>(silence.size()));
}

}  // namespace korvala::testing
