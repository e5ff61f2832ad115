/*
 * Encodes raw frames as H.264 with libx264 and muxes them into a clip file. The constructor opens
 * encoder, output and pixel converter and writes the header, so frames can follow at once. Each
 * writeFrame converts the pixels into one reused YUV 4:2:0 frame, numbers it and sends it to the
 * encoder, and drain passes finished packets to the muxer. A finish call must come last: it
 * flushes delayed frames and writes the trailer, which the destructor does not do.
 */
#include "H264ClipWriter.hpp"

extern "C" {
#include <libavutil/display.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

#include <mutex>

namespace korvala::media::detail {

H264ClipWriter::H264ClipWriter(const std::filesystem::path& file, const ClipSettings& settings)
    : settings_(settings) {
    // The encoder reports its settings at the information level for every clip; keep the
    // console for warnings and errors unless the program chose a level of its own.
    static std::once_flag quiet;
    std::call_once(quiet, [] {
        if (av_log_get_level() == AV_LOG_INFO)
            av_log_set_level(AV_LOG_WARNING);
    });
    // Chroma planes in 4:2:0 have half the width and height, so odd sizes are refused: 640x360
    // gives 320x180 chroma, 641x360 throws.
    if (settings.width <= 0 || settings.height <= 0 || settings.width % 2 || settings.height % 2 ||
        settings.framesPerSecond <= 0) {
        throw MediaError(MediaError::Domain::media, AVERROR(EINVAL), "bad clip size or rate");
    }
    check(
        avformat_alloc_output_context2(&format_, nullptr, settings.container.c_str(), file.c_str()),
        "output container");
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if (!codec) {
        throw MediaError(MediaError::Domain::media, AVERROR_ENCODER_NOT_FOUND,
                         "the H.264 encoder (libx264) is not available");
    }
    stream_ = avformat_new_stream(format_, nullptr);
    if (!stream_)
        throw MediaError(MediaError::Domain::media, AVERROR(ENOMEM), "out of memory");
    encoder_.reset(avcodec_alloc_context3(codec));
    if (!encoder_)
        throw MediaError(MediaError::Domain::media, AVERROR(ENOMEM), "out of memory");
    encoder_->width = settings.width;
    encoder_->height = settings.height;
    // One tick is one frame, so a plain counter serves as the timestamp: at 12 frames per second,
    // pts 18 is 1.5 seconds.
    encoder_->time_base = AVRational{1, settings.framesPerSecond};
    encoder_->framerate = AVRational{settings.framesPerSecond, 1};
    encoder_->pix_fmt = AV_PIX_FMT_YUV420P;
    encoder_->gop_size = settings.framesPerSecond;
    encoder_->thread_count = 1;
    // Such containers keep the codec headers in the file header instead of the packets. The flag
    // must be set before the encoder opens, because the parameters copied to the stream afterwards
    // carry those headers.
    if (format_->oformat->flags & AVFMT_GLOBALHEADER) {
        encoder_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    AVDictionary* options = nullptr;
    av_dict_set(&options, "preset", settings.preset.c_str(), 0);
    av_dict_set(&options, "crf", "23", 0);
    int rc = avcodec_open2(encoder_.get(), codec, &options);
    av_dict_free(&options);
    check(rc, "open the H.264 encoder");
    check(avcodec_parameters_from_context(stream_->codecpar, encoder_.get()), "stream parameters");
    // Only a request: avformat_write_header may choose another time base, which is why drain
    // rescales every packet.
    stream_->time_base = encoder_->time_base;
    stream_->avg_frame_rate = encoder_->framerate;

    // Whole turns need no matrix. The side data has to be attached before the header is written.
    if (settings.clockwiseRotation % 360 != 0) {
        auto* matrix = reinterpret_cast<std::int32_t*>(
            av_stream_new_side_data(stream_, AV_PKT_DATA_DISPLAYMATRIX, 9 * sizeof(std::int32_t)));
        if (!matrix)
            throw MediaError(MediaError::Domain::media, AVERROR(ENOMEM), "out of memory");
        av_display_rotation_set(matrix, static_cast<double>(settings.clockwiseRotation));
    }

    if (!(format_->oformat->flags & AVFMT_NOFILE)) {
        check(avio_open(&format_->pb, file.c_str(), AVIO_FLAG_WRITE), "create the clip file");
    }
    check(avformat_write_header(format_, nullptr), "write the clip header");
    headerWritten_ = true;

    sws_.reset(sws_getContext(settings.width, settings.height, settings.sourceFormat,
                              settings.width, settings.height, AV_PIX_FMT_YUV420P,
                              SWS_FAST_BILINEAR, nullptr, nullptr, nullptr));
    if (!sws_)
        throw MediaError(MediaError::Domain::media, AVERROR(ENOSYS), "pixel conversion");
    frame_ = makeFrame();
    frame_->format = AV_PIX_FMT_YUV420P;
    frame_->width = settings.width;
    frame_->height = settings.height;
    check(av_frame_get_buffer(frame_.get(), 0), "frame buffer");
    packet_ = makePacket();
}

H264ClipWriter::~H264ClipWriter() {
    if (format_) {
        if (format_->pb && !(format_->oformat->flags & AVFMT_NOFILE))
            avio_closep(&format_->pb);
        avformat_free_context(format_);
    }
}

void H264ClipWriter::drain(bool flushing) {
    for (;;) {
        int rc = avcodec_receive_packet(encoder_.get(), packet_.get());
        // The encoder wants more input before it can give another packet. During a flush no input
        // will come, so there the same code falls through to check as an error.
        if (rc == AVERROR(EAGAIN) && !flushing)
            return;
        if (rc == AVERROR_EOF)
            return;
        check(rc, "encode");
        // With a 1/12 encoder tick and a 1/12288 stream tick, pts 18 becomes 18432.
        av_packet_rescale_ts(packet_.get(), encoder_->time_base, stream_->time_base);
        packet_->stream_index = stream_->index;
        rc = av_interleaved_write_frame(format_, packet_.get());
        av_packet_unref(packet_.get());
        check(rc, "write a frame");
    }
}

void H264ClipWriter::writeFrame(const std::uint8_t* pixels, int stride) {
    if (finished_)
        throw MediaError(MediaError::Domain::media, AVERROR(EINVAL), "clip is finished");
    // The encoder may still hold a reference to the previous picture; this gives the frame fresh
    // buffers in that case, so the conversion cannot overwrite it.
    check(av_frame_make_writable(frame_.get()), "frame buffer");
    const std::uint8_t* src[4] = {pixels, nullptr, nullptr, nullptr};
    int srcStride[4] = {stride, 0, 0, 0};
    check(
        sws_scale(sws_.get(), src, srcStride, 0, settings_.height, frame_->data, frame_->linesize),
        "convert a frame");
    frame_->pts = next_++;
    check(avcodec_send_frame(encoder_.get(), frame_.get()), "encode");
    drain(false);
}

void H264ClipWriter::finish() {
    if (finished_)
        return;
    // Set before the flush, so a later finish does nothing and writeFrame refuses frames even if a
    // step below throws.
    finished_ = true;
    // A null frame tells the encoder that input has ended, so drain can run until AVERROR_EOF.
    check(avcodec_send_frame(encoder_.get(), nullptr), "encode");
    drain(true);
    check(av_write_trailer(format_), "finish the clip");
    if (format_->pb && format_->pb->error < 0)
        check(format_->pb->error, "write the clip");
    if (format_->pb) {
        // Closing flushes buffered bytes and can fail, hence the check. It also nulls pb, so the
        // destructor does not close it again.
        check(avio_closep(&format_->pb), "close the clip file");
    }
}

}  // namespace korvala::media::detail
