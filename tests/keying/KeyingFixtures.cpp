#include "KeyingFixtures.hpp"

#include <cmath>
#include <fstream>
#include <stdexcept>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

#include <opencv2/imgproc.hpp>

#include "korvala/keying/KeyingImage.hpp"
#include "korvala/platform/Files.hpp"

namespace korvala::keying::testing {

StudioShot studioShot(int width, int height, int shift) {
    StudioShot shot;
    shot.picture.create(height, width, CV_32FC4);
    for (int r = 0; r < height; ++r) {
        const float shade = 0.9f + 0.2f * static_cast<float>(r) / static_cast<float>(height);
        for (int c = 0; c < width; ++c) {
            shot.picture.at<cv::Vec4f>(r, c) =
                cv::Vec4f(0.12f * shade, 0.30f * shade, 0.16f * shade, 1.0f);
        }
    }
    shot.signer = cv::Mat::zeros(height, width, CV_8UC1);
    const cv::Point headCentre(width / 2, static_cast<int>(height * 0.30));
    const cv::Size headAxes(static_cast<int>(width * 0.08), static_cast<int>(height * 0.13));
    cv::Mat torso = cv::Mat::zeros(height, width, CV_8UC1);
    cv::rectangle(torso, cv::Point(static_cast<int>(width * 0.32), static_cast<int>(height * 0.52)),
                  cv::Point(static_cast<int>(width * 0.68), height - 1), cv::Scalar(255),
                  cv::FILLED);
    cv::rectangle(torso, cv::Point(width / 2 - width / 30, static_cast<int>(height * 0.40)),
                  cv::Point(width / 2 + width / 30, static_cast<int>(height * 0.53)),
                  cv::Scalar(255), cv::FILLED);
    // A raised hand that moves from frame to frame.
    cv::Mat hand = cv::Mat::zeros(height, width, CV_8UC1);
    cv::circle(hand,
               cv::Point(static_cast<int>(width * 0.27) + shift, static_cast<int>(height * 0.45)),
               width / 28, cv::Scalar(255), cv::FILLED);
    cv::Mat head = cv::Mat::zeros(height, width, CV_8UC1);
    cv::ellipse(head, headCentre, headAxes, 0, 0, 360, cv::Scalar(255), cv::FILLED);
    const cv::Vec4f skin(0.55f, 0.33f, 0.24f, 1.0f);
    const cv::Vec4f shirt(0.03f, 0.03f, 0.05f, 1.0f);
    shot.picture.setTo(cv::Scalar(shirt[0], shirt[1], shirt[2], 1.0), torso);
    shot.picture.setTo(cv::Scalar(skin[0], skin[1], skin[2], 1.0), head);
    shot.picture.setTo(cv::Scalar(skin[0], skin[1], skin[2], 1.0), hand);
    shot.signer = torso | head | hand;
    shot.face = cv::Rect(headCentre.x - headAxes.width, headCentre.y - headAxes.height,
                         2 * headAxes.width, 2 * headAxes.height);
    return shot;
}

platform::Image toImage(const cv::Mat& linear) {
    return imageFromLinear(linear, false);
}

void writeStudioClip(const std::filesystem::path& file, int width, int height, int fps,
                     double seconds, int rotation) {
    av_log_set_level(AV_LOG_ERROR);
    const int codedW = rotation == 90 ? height : width;
    const int codedH = rotation == 90 ? width : height;
    AVFormatContext* format = nullptr;
    if (avformat_alloc_output_context2(&format, nullptr, "mp4", file.c_str()) < 0) {
        throw std::runtime_error("no mp4 muxer");
    }
    const AVCodec* encoder = avcodec_find_encoder_by_name("libx264");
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
    av_dict_set(&options, "crf", "10", 0);
    if (avcodec_open2(codec, encoder, &options) < 0)
        throw std::runtime_error("no H.264 encoder");
    av_dict_free(&options);
    avcodec_parameters_from_context(stream->codecpar, codec);
    stream->time_base = codec->time_base;
    if (rotation != 0) {
        auto* matrix = reinterpret_cast<std::int32_t*>(
            av_stream_new_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, sizeof(std::int32_t) * 9));
        // The coded frames are turned a quarter counter-clockwise; showing them needs a
        // quarter turn clockwise.
        av_display_rotation_set(matrix, rotation);
    }
    avio_open(&format->pb, file.c_str(), AVIO_FLAG_WRITE);
    if (avformat_write_header(format, nullptr) < 0)
        throw std::runtime_error("no header");
    AVFrame* frame = av_frame_alloc();
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = codedW;
    frame->height = codedH;
    av_frame_get_buffer(frame, 0);
    SwsContext* sws = sws_getContext(codedW, codedH, AV_PIX_FMT_RGBA, codedW, codedH,
                                     AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
    AVPacket* packet = av_packet_alloc();
    auto drain = [&] {
        while (avcodec_receive_packet(codec, packet) == 0) {
            packet->duration = 1;
            av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            av_interleaved_write_frame(format, packet);
        }
    };
    const int frames = static_cast<int>(std::lround(seconds * fps));
    for (int i = 0; i < frames; ++i) {
        cv::Mat upright = studioShot(width, height, (i % 10) * width / 100).picture;
        cv::Mat coded = upright;
        if (rotation == 90)
            cv::rotate(upright, coded, cv::ROTATE_90_COUNTERCLOCKWISE);
        const platform::Image image = imageFromLinear(coded, false);
        av_frame_make_writable(frame);
        const std::uint8_t* planes[4] = {image.row(0), nullptr, nullptr, nullptr};
        const int strides[4] = {image.stride, 0, 0, 0};
        sws_scale(sws, planes, strides, 0, codedH, frame->data, frame->linesize);
        frame->pts = i;
        avcodec_send_frame(codec, frame);
        drain();
    }
    avcodec_send_frame(codec, nullptr);
    drain();
    av_write_trailer(format);
    avio_closep(&format->pb);
    av_packet_free(&packet);
    sws_freeContext(sws);
    av_frame_free(&frame);
    avcodec_free_context(&codec);
    avformat_free_context(format);
}

std::shared_ptr<KeyingServices> plainServices(std::shared_ptr<FaceDetector> faces) {
    return std::make_shared<KeyingServices>(
        KeyingServices{std::move(faces), std::make_shared<UnavailableSegmenter>()});
}

}  // namespace korvala::keying::testing
