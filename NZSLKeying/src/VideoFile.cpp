#include "korvala/keying/VideoFile.hpp"

#include <cmath>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <opencv2/core.hpp>

namespace korvala::keying {
namespace {

std::string averror(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

int rotationOf(const AVStream* stream) {
    const std::uint8_t* matrix =
        av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr);
    if (matrix == nullptr)
        return 0;
    const double angle = -av_display_rotation_get(reinterpret_cast<const std::int32_t*>(matrix));
    if (std::isnan(angle))
        return 0;
    int quarter = static_cast<int>(std::lround(angle / 90.0)) % 4;
    if (quarter < 0)
        quarter += 4;
    return quarter * 90;
}

platform::Image rotated(const platform::Image& image, int rotation) {
    if (rotation == 0)
        return image;
    cv::Mat in(image.height, image.width, CV_8UC4, const_cast<std::uint8_t*>(image.row(0)),
               static_cast<std::size_t>(image.stride));
    const int code = rotation == 90    ? cv::ROTATE_90_CLOCKWISE
                     : rotation == 180 ? cv::ROTATE_180
                                       : cv::ROTATE_90_COUNTERCLOCKWISE;
    cv::Mat out;
    cv::rotate(in, out, code);
    auto result = platform::Image::make(out.cols, out.rows);
    for (int r = 0; r < out.rows; ++r) {
        std::memcpy(result.row(r), out.ptr(r), static_cast<std::size_t>(out.cols) * 4);
    }
    return result;
}

}  // namespace

struct VideoDecoder::Impl {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    SwsContext* sws = nullptr;
    int stream = -1;
    AVRational timeBase{1, 1};
    std::int64_t startTime = 0;
    bool draining = false;
    bool finished = false;
    VideoInfo info;

    ~Impl() {
        sws_freeContext(sws);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
    }

    DecodedFrame convert() {
        const int w = frame->width, h = frame->height;
        sws = sws_getCachedContext(sws, w, h, static_cast<AVPixelFormat>(frame->format), w, h,
                                   AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (sws == nullptr)
            throw VideoFileError("The video's frames cannot be converted.");
        auto image = platform::Image::make(w, h);
        std::uint8_t* planes[4] = {image.row(0), nullptr, nullptr, nullptr};
        int strides[4] = {image.stride, 0, 0, 0};
        sws_scale(sws, frame->data, frame->linesize, 0, h, planes, strides);
        DecodedFrame out;
        const std::int64_t pts =
            frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : 0;
        out.time = static_cast<double>(pts - startTime) * av_q2d(timeBase);
        out.image = rotated(image, info.rotation);
        return out;
    }
};

VideoDecoder::VideoDecoder(const std::filesystem::path& file) : impl_(std::make_unique<Impl>()) {
    auto& d = *impl_;
    int rc = avformat_open_input(&d.format, file.c_str(), nullptr, nullptr);
    if (rc < 0)
        throw VideoFileError("The video " + file.string() + " cannot be opened: " + averror(rc));
    if ((rc = avformat_find_stream_info(d.format, nullptr)) < 0) {
        throw VideoFileError("The video " + file.string() + " cannot be read: " + averror(rc));
    }
    d.stream = av_find_best_stream(d.format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (d.stream < 0)
        throw VideoFileError("The file " + file.string() + " holds no video.");
    AVStream* stream = d.format->streams[d.stream];
    const AVCodec* decoder = nullptr;
    // FFmpeg's own VP9 decoder drops the alpha layer; libvpx keeps it.
    if (stream->codecpar->codec_id == AV_CODEC_ID_VP9)
        decoder = avcodec_find_decoder_by_name("libvpx-vp9");
    if (decoder == nullptr)
        decoder = avcodec_find_decoder(stream->codecpar->codec_id);
    if (decoder == nullptr)
        throw VideoFileError("The video's codec is not supported.");
    d.codec = avcodec_alloc_context3(decoder);
    avcodec_parameters_to_context(d.codec, stream->codecpar);
    d.codec->thread_count = 0;
    if ((rc = avcodec_open2(d.codec, decoder, nullptr)) < 0) {
        throw VideoFileError("The video's decoder cannot start: " + averror(rc));
    }
    d.packet = av_packet_alloc();
    d.frame = av_frame_alloc();
    d.timeBase = stream->time_base;
    d.startTime = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    d.info.rotation = rotationOf(stream);
    const int w = stream->codecpar->width, h = stream->codecpar->height;
    const bool sideways = d.info.rotation == 90 || d.info.rotation == 270;
    d.info.width = sideways ? h : w;
    d.info.height = sideways ? w : h;
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0) {
        d.info.duration = static_cast<double>(stream->duration) * av_q2d(stream->time_base);
    } else if (d.format->duration > 0) {
        d.info.duration = static_cast<double>(d.format->duration) / AV_TIME_BASE;
    }
    // The stream's base rate is exact for constant-rate clips; the average (frames over
    // duration) is only a fallback, as container durations round.
    AVRational rate = stream->r_frame_rate;
    if (rate.num <= 0 || rate.den <= 0 || av_q2d(rate) > 120)
        rate = stream->avg_frame_rate;
    d.info.frameRate = rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 0;
}

VideoDecoder::~VideoDecoder() = default;

const VideoInfo& VideoDecoder::info() const noexcept {
    return impl_->info;
}

std::optional<DecodedFrame> VideoDecoder::next() {
    auto& d = *impl_;
    while (!d.finished) {
        int rc = avcodec_receive_frame(d.codec, d.frame);
        if (rc == 0) {
            auto out = d.convert();
            av_frame_unref(d.frame);
            return out;
        }
        if (rc == AVERROR_EOF) {
            d.finished = true;
            break;
        }
        if (rc != AVERROR(EAGAIN))
            throw VideoFileError("The video cannot be decoded: " + averror(rc));
        if (d.draining) {
            d.finished = true;
            break;
        }
        rc = av_read_frame(d.format, d.packet);
        if (rc < 0) {
            d.draining = true;
            avcodec_send_packet(d.codec, nullptr);
            continue;
        }
        if (d.packet->stream_index == d.stream) {
            rc = avcodec_send_packet(d.codec, d.packet);
            if (rc < 0 && rc != AVERROR(EAGAIN)) {
                av_packet_unref(d.packet);
                throw VideoFileError("The video cannot be decoded: " + averror(rc));
            }
        }
        av_packet_unref(d.packet);
    }
    return std::nullopt;
}

VideoInfo VideoDecoder::probe(const std::filesystem::path& file) {
    return VideoDecoder(file).info();
}

std::optional<platform::Image> posterFrame(const std::filesystem::path& file, double at,
                                           double tolerance) {
    try {
        VideoDecoder decoder(file);
        std::optional<DecodedFrame> best;
        while (auto frame = decoder.next()) {
            if (frame->time > at + tolerance)
                break;
            if (frame->time >= at - tolerance &&
                (!best || std::abs(frame->time - at) < std::abs(best->time - at))) {
                best = std::move(frame);
            }
            if (best && best->time >= at)
                break;
        }
        if (!best)
            return std::nullopt;
        return best->image;
    } catch (const VideoFileError&) {
        return std::nullopt;
    }
}

struct KeyedVideoWriter::Impl {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVStream* stream = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    SwsContext* sws = nullptr;
    std::int64_t next = 0;
    bool headerWritten = false;
    bool finished = false;

    ~Impl() {
        sws_freeContext(sws);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        if (format != nullptr) {
            if (format->pb != nullptr)
                avio_closep(&format->pb);
            avformat_free_context(format);
        }
    }

    void drain(bool flushing) {
        if (flushing)
            avcodec_send_frame(codec, nullptr);
        while (true) {
            const int rc = avcodec_receive_packet(codec, packet);
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
                return;
            if (rc < 0)
                throw VideoFileError("The keyed video cannot be encoded: " + averror(rc));
            if (packet->duration <= 0)
                packet->duration = 1;  // one frame, in the codec's time base
            av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            const int written = av_interleaved_write_frame(format, packet);
            if (written < 0)
                throw VideoFileError("The keyed video cannot be written: " + averror(written));
        }
    }
};

KeyedVideoWriter::KeyedVideoWriter(const std::filesystem::path& file, int width, int height,
                                   int frameRate)
    : impl_(std::make_unique<Impl>()) {
    auto& w = *impl_;
    if (width <= 0 || height <= 0 || width % 2 != 0 || height % 2 != 0 || frameRate <= 0) {
        throw VideoFileError("A keyed video needs an even size and a frame rate.");
    }
    int rc = avformat_alloc_output_context2(&w.format, nullptr, "webm", file.c_str());
    if (rc < 0 || w.format == nullptr)
        throw VideoFileError("The keyed video cannot be created.");
    const AVCodec* encoder = avcodec_find_encoder_by_name("libvpx-vp9");
    if (encoder == nullptr)
        throw VideoFileError("No VP9 encoder is available.");
    w.stream = avformat_new_stream(w.format, nullptr);
    w.codec = avcodec_alloc_context3(encoder);
    w.codec->width = width;
    w.codec->height = height;
    w.codec->pix_fmt = AV_PIX_FMT_YUVA420P;
    w.codec->time_base = AVRational{1, frameRate};
    w.codec->framerate = AVRational{frameRate, 1};
    w.codec->gop_size = frameRate * 2;
    w.codec->bit_rate = 0;
    w.codec->thread_count = 4;
    if (w.format->oformat->flags & AVFMT_GLOBALHEADER)
        w.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "crf", "28", 0);
    av_dict_set(&options, "deadline", "realtime", 0);
    av_dict_set(&options, "cpu-used", "8", 0);
    av_dict_set(&options, "row-mt", "1", 0);
    rc = avcodec_open2(w.codec, encoder, &options);
    av_dict_free(&options);
    if (rc < 0)
        throw VideoFileError("The VP9 encoder cannot start: " + averror(rc));
    avcodec_parameters_from_context(w.stream->codecpar, w.codec);
    w.stream->time_base = w.codec->time_base;
    w.stream->avg_frame_rate = w.codec->framerate;
    if ((rc = avio_open(&w.format->pb, file.c_str(), AVIO_FLAG_WRITE)) < 0) {
        throw VideoFileError("The keyed video cannot be written: " + averror(rc));
    }
    if ((rc = avformat_write_header(w.format, nullptr)) < 0) {
        throw VideoFileError("The keyed video cannot be written: " + averror(rc));
    }
    w.headerWritten = true;
    w.frame = av_frame_alloc();
    w.frame->format = AV_PIX_FMT_YUVA420P;
    w.frame->width = width;
    w.frame->height = height;
    if (av_frame_get_buffer(w.frame, 0) < 0)
        throw VideoFileError("Out of memory for a frame.");
    w.packet = av_packet_alloc();
    w.sws = sws_getContext(width, height, AV_PIX_FMT_RGBA, width, height, AV_PIX_FMT_YUVA420P,
                           SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (w.sws == nullptr)
        throw VideoFileError("The keyed frames cannot be converted.");
}

KeyedVideoWriter::~KeyedVideoWriter() = default;

void KeyedVideoWriter::write(const platform::Image& image) {
    auto& w = *impl_;
    if (w.finished)
        throw VideoFileError("The keyed video is already finished.");
    if (image.width != w.codec->width || image.height != w.codec->height) {
        throw VideoFileError("A keyed frame has the wrong size.");
    }
    if (av_frame_make_writable(w.frame) < 0)
        throw VideoFileError("Out of memory for a frame.");
    const std::uint8_t* planes[4] = {image.row(0), nullptr, nullptr, nullptr};
    const int strides[4] = {image.stride, 0, 0, 0};
    sws_scale(w.sws, planes, strides, 0, image.height, w.frame->data, w.frame->linesize);
    w.frame->pts = w.next++;
    const int rc = avcodec_send_frame(w.codec, w.frame);
    if (rc < 0)
        throw VideoFileError("The keyed video cannot be encoded: " + averror(rc));
    w.drain(false);
}

void KeyedVideoWriter::finish() {
    auto& w = *impl_;
    if (w.finished)
        return;
    w.finished = true;
    w.drain(true);
    const int rc = av_write_trailer(w.format);
    if (rc < 0)
        throw VideoFileError("The keyed video cannot be finished: " + averror(rc));
    avio_closep(&w.format->pb);
}

}  // namespace korvala::keying
