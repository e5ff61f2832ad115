#include "korvala/keying/KeyedVideoWriter.hpp"

#include <atomic>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "PackedPlane.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/intreadwrite.h>
#include <libavutil/opt.h>
}

#include <libyuv/convert.h>
#include <libyuv/planar_functions.h>

namespace korvala::keying {
namespace {

std::string averror(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// One encoding thread: at the sizes sign clips are stored at and the realtime settings it
// encodes several times faster than a clip plays, while every thread more holds buffers of its
// own (6 MB a thread at 720p) and costs CPU time in handing rows over.
constexpr int kEncoderThreads = 1;

std::atomic<int> encodersOpen{0};

/// A failure to write the keyed video: with the system's error as its cause when FFmpeg's code
/// carries one (its codes of its own lie far below any errno's).
VideoFileError writeFailure(const std::string& what, int rc) {
    const std::string text = what + averror(rc);
    if (rc < 0 && rc > -4096)
        return VideoFileError(text, std::error_code(AVUNERROR(rc), std::generic_category()));
    return VideoFileError(text);
}

/// The VP9 encoder of one plane set: colour, or the alpha carried as the luma of a second
/// stream. Throws `VideoFileError`.
AVCodecContext* openVp9Encoder(int width, int height, int frameRate, bool globalHeader) {
    const AVCodec* encoder = avcodec_find_encoder_by_name("libvpx-vp9");
    if (encoder == nullptr)
        throw VideoFileError("No VP9 encoder is available.");
    AVCodecContext* codec = avcodec_alloc_context3(encoder);
    if (codec == nullptr)
        throw VideoFileError("Out of memory for the VP9 encoder.");
    codec->width = width;
    codec->height = height;
    codec->pix_fmt = AV_PIX_FMT_YUV420P;
    codec->time_base = AVRational{1, frameRate};
    codec->framerate = AVRational{frameRate, 1};
    // A key frame every second bounds what a step back must decode to a second's frames.
    codec->gop_size = frameRate;
    codec->bit_rate = 0;
    codec->thread_count = kEncoderThreads;
    if (globalHeader)
        codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "crf", "28", 0);
    av_dict_set(&options, "deadline", "realtime", 0);
    av_dict_set(&options, "cpu-used", "8", 0);
    av_dict_set(&options, "row-mt", "1", 0);
    // The encoder's look-ahead holds frames; its default 25 frames cost a hundred megabytes
    // at 720p for a short loop that gains nothing from them. Without it every frame gives
    // exactly one packet, in order, which is how the alpha packets are paired with the colour.
    av_dict_set(&options, "lag-in-frames", "0", 0);
    av_dict_set(&options, "auto-alt-ref", "0", 0);
    const int rc = avcodec_open2(codec, encoder, &options);
    av_dict_free(&options);
    if (rc < 0) {
        avcodec_free_context(&codec);
        throw VideoFileError("The VP9 encoder cannot start: " + averror(rc));
    }
    encodersOpen.fetch_add(1, std::memory_order_relaxed);
    return codec;
}

void closeVp9Encoder(AVCodecContext*& codec) {
    if (codec == nullptr)
        return;
    avcodec_free_context(&codec);
    encodersOpen.fetch_sub(1, std::memory_order_relaxed);
}

}  // namespace

// The colour and the alpha of a keyed video are two VP9 streams, the alpha stream riding in the
// colour packets' block additions. A VP9 encoder at 2560x1440 holds about 290 MB, most of it a
// token buffer sized for the worst case and cleared when the encoder starts, so the two are not
// run side by side: the colour is encoded as the frames come, while each frame's alpha plane is
// kept packed (keyed mattes are mostly flat, some 25 KB a frame at 720p); the alpha is encoded
// once the colour encoder has been closed, and the file is written then.
struct KeyedVideoWriter::Impl {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;  // the colour encoder while frames come, then the alpha's
    AVStream* stream = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    AVRational timeBase{1, 25};
    int width = 0, height = 0, frameRate = 25;
    std::vector<std::uint8_t> alphaPlane;
    // Where each alpha plane is packed: its room is kept from frame to frame, since room made
    // afresh costs a page fault and the zeroing of each of its pages, while only the packed
    // bytes are kept.
    std::vector<std::uint8_t> packingRoom;
    std::vector<std::vector<std::uint8_t>> alphas;  // one packed plane a frame, in order
    std::map<std::int64_t, AVPacket*> colour;       // encoded colour frames by their time
    std::int64_t next = 0;
    bool finished = false;

    ~Impl() {
        for (auto& [pts, kept] : colour)
            av_packet_free(&kept);
        av_frame_free(&frame);
        av_packet_free(&packet);
        closeVp9Encoder(codec);
        if (format != nullptr) {
            if (format->pb != nullptr)
                avio_closep(&format->pb);
            avformat_free_context(format);
        }
    }

    bool globalHeader() const { return (format->oformat->flags & AVFMT_GLOBALHEADER) != 0; }

    /// Hands every packet the encoder has ready to `take`.
    template <typename Take>
    void drain(bool flushing, Take&& take) {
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
            take(packet);
            av_packet_unref(packet);
        }
    }

    void keepColour(AVPacket* encoded) {
        AVPacket* kept = av_packet_clone(encoded);
        if (kept == nullptr)
            throw VideoFileError("Out of memory for the keyed video.");
        colour[kept->pts] = kept;
    }

    void writePacket(AVPacket* out) {
        av_packet_rescale_ts(out, timeBase, stream->time_base);
        out->stream_index = stream->index;
        const int written = av_interleaved_write_frame(format, out);
        if (written < 0)
            throw writeFailure("The keyed video cannot be written: ", written);
    }

    /// Writes the colour frame of the alpha packet's time, carrying the alpha with it.
    void writeWithAlpha(AVPacket* alpha) {
        const auto found = colour.find(alpha->pts);
        if (found == colour.end())
            throw VideoFileError("The keyed video's alpha has no colour frame.");
        AVPacket* out = found->second;
        colour.erase(found);
        std::uint8_t* side = av_packet_new_side_data(out, AV_PKT_DATA_MATROSKA_BLOCKADDITIONAL,
                                                     static_cast<std::size_t>(alpha->size) + 8);
        if (side == nullptr) {
            av_packet_free(&out);
            throw VideoFileError("Out of memory for the keyed video.");
        }
        AV_WB64(side, 1);  // the block addition that carries the alpha
        std::memcpy(side + 8, alpha->data, static_cast<std::size_t>(alpha->size));
        try {
            writePacket(out);
        } catch (...) {
            av_packet_free(&out);
            throw;
        }
        av_packet_free(&out);
    }
};

KeyedVideoWriter::KeyedVideoWriter(const std::filesystem::path& file, int width, int height,
                                   int frameRate)
    : impl_(std::make_unique<Impl>()) {
    auto& w = *impl_;
    if (width <= 0 || height <= 0 || width % 2 != 0 || height % 2 != 0 || frameRate <= 0) {
        throw VideoFileError("A keyed video needs an even size and a frame rate.");
    }
    w.width = width;
    w.height = height;
    w.frameRate = frameRate;
    int rc = avformat_alloc_output_context2(&w.format, nullptr, "webm", file.c_str());
    if (rc < 0 || w.format == nullptr)
        throw VideoFileError("The keyed video cannot be created.");
    w.stream = avformat_new_stream(w.format, nullptr);
    if (w.stream == nullptr)
        throw VideoFileError("The keyed video cannot be created.");
    w.codec = openVp9Encoder(width, height, frameRate, w.globalHeader());
    w.timeBase = w.codec->time_base;
    avcodec_parameters_from_context(w.stream->codecpar, w.codec);
    w.stream->time_base = w.codec->time_base;
    w.stream->avg_frame_rate = w.codec->framerate;
    // The colour stream's frames carry an alpha stream: the track says so.
    w.stream->codecpar->format = AV_PIX_FMT_YUVA420P;
    if ((rc = avio_open(&w.format->pb, file.c_str(), AVIO_FLAG_WRITE)) < 0) {
        throw writeFailure("The keyed video cannot be written: ", rc);
    }
    if ((rc = avformat_write_header(w.format, nullptr)) < 0) {
        throw writeFailure("The keyed video cannot be written: ", rc);
    }
    w.frame = av_frame_alloc();
    w.frame->format = AV_PIX_FMT_YUV420P;
    w.frame->width = width;
    w.frame->height = height;
    if (av_frame_get_buffer(w.frame, 0) < 0)
        throw VideoFileError("Out of memory for a frame.");
    w.alphaPlane.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    w.packet = av_packet_alloc();
    if (w.packet == nullptr)
        throw VideoFileError("Out of memory for the keyed video.");
}

KeyedVideoWriter::~KeyedVideoWriter() = default;

int KeyedVideoWriter::openEncoders() noexcept {
    return encodersOpen.load(std::memory_order_relaxed);
}

void KeyedVideoWriter::write(const platform::Image& image) {
    auto& w = *impl_;
    if (w.finished)
        throw VideoFileError("The keyed video is already finished.");
    if (image.width != w.width || image.height != w.height) {
        throw VideoFileError("A keyed frame has the wrong size.");
    }
    if (av_frame_make_writable(w.frame) < 0)
        throw VideoFileError("Out of memory for a frame.");
    // RGBA in memory is what libyuv calls ABGR; its matrix is BT.601 at video range, as the
    // colour stream is tagged. The alpha byte is the fourth in either order.
    if (libyuv::ABGRToI420(image.row(0), image.stride, w.frame->data[0], w.frame->linesize[0],
                           w.frame->data[1], w.frame->linesize[1], w.frame->data[2],
                           w.frame->linesize[2], w.width, w.height) != 0 ||
        libyuv::ARGBExtractAlpha(image.row(0), image.stride, w.alphaPlane.data(), w.width, w.width,
                                 w.height) != 0)
        throw VideoFileError("The keyed frames cannot be converted.");
    detail::packPlane(w.alphaPlane.data(), w.alphaPlane.size(), w.packingRoom);
    w.alphas.emplace_back(w.packingRoom.begin(), w.packingRoom.end());
    w.frame->pts = w.next++;
    const int rc = avcodec_send_frame(w.codec, w.frame);
    if (rc < 0)
        throw VideoFileError("The keyed video cannot be encoded: " + averror(rc));
    w.drain(false, [&](AVPacket* encoded) { w.keepColour(encoded); });
}

void KeyedVideoWriter::finish() {
    auto& w = *impl_;
    if (w.finished)
        return;
    w.finished = true;
    w.packingRoom = {};  // every plane is packed
    w.drain(true, [&](AVPacket* encoded) { w.keepColour(encoded); });
    // The colour encoder's buffers go before the alpha encoder makes its own.
    closeVp9Encoder(w.codec);
    w.codec = openVp9Encoder(w.width, w.height, w.frameRate, w.globalHeader());
    if (av_frame_make_writable(w.frame) < 0)
        throw VideoFileError("Out of memory for a frame.");
    // The alpha is the luma of a picture without colour.
    for (int plane = 1; plane < 3; ++plane) {
        for (int y = 0; y < w.height / 2; ++y)
            std::memset(
                w.frame->data[plane] + static_cast<std::ptrdiff_t>(y) * w.frame->linesize[plane],
                128, static_cast<std::size_t>(w.width / 2));
    }
    auto writeAlpha = [&](AVPacket* encoded) { w.writeWithAlpha(encoded); };
    for (std::size_t n = 0; n < w.alphas.size(); ++n) {
        if (!detail::unpackPlane(w.alphas[n], w.alphaPlane.data(), w.alphaPlane.size()))
            throw VideoFileError("A keyed frame's alpha cannot be read back.");
        w.alphas[n] = {};
        for (int y = 0; y < w.height; ++y) {
            std::memcpy(w.frame->data[0] + static_cast<std::ptrdiff_t>(y) * w.frame->linesize[0],
                        w.alphaPlane.data() + static_cast<std::size_t>(y) * w.width,
                        static_cast<std::size_t>(w.width));
        }
        w.frame->pts = static_cast<std::int64_t>(n);
        const int rc = avcodec_send_frame(w.codec, w.frame);
        if (rc < 0)
            throw VideoFileError("The keyed video cannot be encoded: " + averror(rc));
        w.drain(false, writeAlpha);
    }
    w.drain(true, writeAlpha);
    if (!w.colour.empty())
        throw VideoFileError("The keyed video's colour and alpha do not pair up.");
    closeVp9Encoder(w.codec);
    w.alphas.clear();
    int rc = av_write_trailer(w.format);
    if (rc < 0)
        throw writeFailure("The keyed video cannot be finished: ", rc);
    if ((rc = avio_closep(&w.format->pb)) < 0)
        throw writeFailure("The keyed video cannot be finished: ", rc);
}

}  // namespace korvala::keying
