/*
 * Reads clips through a `media::ClipReader`, turning its failures into `VideoFileError`, and
 * writes RGBA pictures as a WebM video in VP9 with an alpha plane. On the writing side the
 * constructor sets up encoder, file and header; each `write` then converts one picture, sends it
 * to the encoder and lets `drain` move the finished packets into the file. `finish` must come
 * last: it flushes the encoder and writes the trailer. The FFmpeg state shared by these steps
 * lives in one `Impl`, whose destructor releases it.
 */
#include "korvala/keying/VideoFile.hpp"

#include <cmath>
#include <cstring>
#include "korvala/media/MediaError.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace korvala::keying {
namespace {

// The text is cut to FFmpeg's own maximum length; a code it does not know still gives a generic
// message.
std::string averror(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// Two frame threads keep decoding off the keying thread's path: a sign clip decodes several
// times faster than it keys, even at 1080p. Letting FFmpeg choose gives one thread per core,
// each with frames of its own in flight: about 4 MB a thread at 720p for no gain.
constexpr int kDecoderThreads = 2;
// Rows are encoded side by side (row-mt); more threads than this buy little at the sizes sign
// clips are stored at and each holds buffers of its own.
constexpr int kEncoderThreads = 2;

}  // namespace

VideoDecoder::VideoDecoder(const std::filesystem::path& file, media::ClipContainers containers) {
    media::ClipReaderOptions options;
    options.containers = containers;
    options.decoderThreads = kDecoderThreads;
    // Making the path absolute can throw too, so it sits inside the `try` and is reported in the
    // same way as a clip that will not open.
    try {
        reader_ =
            std::make_unique<media::ClipReader>(std::filesystem::absolute(file).string(), options);
    } catch (const std::exception& e) {
        throw VideoFileError("The video " + file.string() + " cannot be opened: " + e.what());
    }
}

VideoDecoder::~VideoDecoder() = default;

const VideoInfo& VideoDecoder::info() const noexcept {
    return reader_->info();
}

std::optional<DecodedFrame> VideoDecoder::next() {
    try {
        return reader_->next();
    } catch (const std::exception& e) {
        throw VideoFileError(std::string("The video cannot be decoded: ") + e.what());
    }
}

// The result tells whether the reader was sought; only an exception becomes a `VideoFileError`.
bool VideoDecoder::seek(double seconds, std::optional<double> keepFrom) {
    try {
        return reader_->seek(seconds, keepFrom);
    } catch (const std::exception& e) {
        throw VideoFileError(std::string("The video cannot be sought: ") + e.what());
    }
}

// `info` refers into the temporary decoder, so the return by value takes its copy before that
// decoder is destroyed.
VideoInfo VideoDecoder::probe(const std::filesystem::path& file, media::ClipContainers containers) {
    return VideoDecoder(file, containers).info();
}

// Gives nothing, instead of throwing, when the path cannot be made absolute, the reader raises a
// `MediaError` or no frame is found. Exceptions of other types still reach the caller.
std::optional<platform::Image> posterFrame(const std::filesystem::path& file, double at,
                                           double tolerance) {
    std::error_code error;
    const auto absolute = std::filesystem::absolute(file, error);
    if (error)
        return std::nullopt;
    try {
        media::ClipReader reader(absolute.string());
        auto frame = reader.frameNear(at, tolerance);
        if (!frame)
            return std::nullopt;
        // The image is a member of `frame`, not a local of its own, so without the explicit move
        // it would be copied.
        return std::move(frame->image);
    } catch (const media::MediaError&) {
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
    // Timestamp of the next frame, counted in frames because the codec's time base is one frame
    // long.
    std::int64_t next = 0;
    bool headerWritten = false;
    bool finished = false;

    // Also runs when the writer's constructor throws halfway, since `impl_` is already built by
    // then; handles not yet made are null, which the free calls accept. The output is closed
    // before the format context that holds its pointer is freed.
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

    // Writes out each packet the encoder has ready. `EAGAIN` means it wants another frame first;
    // `EOF` comes once a flush, begun by sending a null frame, has emptied it.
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
            // The muxer may have replaced the stream's time base when the header was written. At
            // 25 frames a second, frame 3 becomes 120 if the stream counts milliseconds.
            av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            // Takes over the packet's data and leaves the packet blank, ready for the next round.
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
    // 4:2:0 stores colour at half width and height, hence the even sides: 1280x720 passes,
    // 1279x720 does not.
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
    // A key frame every second bounds what a step back must decode to a second's frames.
    w.codec->gop_size = frameRate;
    // With libvpx-vp9, a zero bit rate beside `crf` selects constant quality instead of a target
    // rate.
    w.codec->bit_rate = 0;
    w.codec->thread_count = kEncoderThreads;
    // Must be set before the encoder opens, as it decides whether the codec's setup data goes into
    // the container's header.
    if (w.format->oformat->flags & AVFMT_GLOBALHEADER)
        w.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "crf", "28", 0);
    av_dict_set(&options, "deadline", "realtime", 0);
    av_dict_set(&options, "cpu-used", "8", 0);
    av_dict_set(&options, "row-mt", "1", 0);
    // The encoder's look-ahead holds frames (twice over: colour and alpha are encoded apart);
    // at 2560x1440 its default 25 frames cost hundreds of megabytes for a short loop that
    // gains nothing from them.
    av_dict_set(&options, "lag-in-frames", "0", 0);
    // Alternate reference frames are built from frames ahead, and there is no look-ahead to take
    // them from.
    av_dict_set(&options, "auto-alt-ref", "0", 0);
    rc = avcodec_open2(w.codec, encoder, &options);
    // Opening leaves entries it did not use in the dictionary, so it is freed before the result is
    // checked.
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
    // Both sizes are equal, so only the pixel format changes.
    w.sws = sws_getContext(width, height, AV_PIX_FMT_RGBA, width, height, AV_PIX_FMT_YUVA420P,
                           SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (w.sws == nullptr)
        throw VideoFileError("The keyed frames cannot be converted.");
}

// Defaulted here, where `Impl` is complete, as `unique_ptr` needs to delete it.
KeyedVideoWriter::~KeyedVideoWriter() = default;

void KeyedVideoWriter::write(const platform::Image& image) {
    auto& w = *impl_;
    if (w.finished)
        throw VideoFileError("The keyed video is already finished.");
    if (image.width != w.codec->width || image.height != w.codec->height) {
        throw VideoFileError("A keyed frame has the wrong size.");
    }
    // The encoder may still hold a reference to the last picture's buffers; overwriting them would
    // alter a frame in its hands.
    if (av_frame_make_writable(w.frame) < 0)
        throw VideoFileError("Out of memory for a frame.");
    const std::uint8_t* planes[4] = {image.row(0), nullptr, nullptr, nullptr};
    const int strides[4] = {image.stride, 0, 0, 0};
    sws_scale(w.sws, planes, strides, 0, image.height, w.frame->data, w.frame->linesize);
    w.frame->pts = w.next++;
    const int rc = avcodec_send_frame(w.codec, w.frame);
    if (rc < 0)
        throw VideoFileError("The keyed video cannot be encoded: " + averror(rc));
    // Emptied after every frame, or the encoder would in time refuse more input.
    w.drain(false);
}

void KeyedVideoWriter::finish() {
    auto& w = *impl_;
    if (w.finished)
        return;
    // Set before the work, so a second call returns at once even if this one throws.
    w.finished = true;
    w.drain(true);
    const int rc = av_write_trailer(w.format);
    if (rc < 0)
        throw VideoFileError("The keyed video cannot be finished: " + averror(rc));
    // Also nulls the pointer, which keeps the destructor from closing the file again.
    avio_closep(&w.format->pb);
}

}  // namespace korvala::keying
