#include <algorithm>
#include <cmath>
#include <fstream>

#include <gtest/gtest.h>

#include "KeyingFixtures.hpp"
#include "TempDir.hpp"
#include "korvala/keying/KeyedVideoWriter.hpp"
#include "korvala/keying/VideoDecoder.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

using namespace korvala::keying;
using namespace korvala::keying::testing;
namespace fs = std::filesystem;

// A list of files under a clip's name would have the decoder read the files it names; the
// keying engine reads clips through the media layer's reader, which opens clip containers only.
TEST(VideoFile, AListOfFilesDisguisedAsAClipIsNotRead) {
    korvala::testing::TempDir dir;
    writeStudioClip(dir / "other.mp4", 64, 48, 12, 1.0);
    const fs::path disguised = dir / "sign.mp4";
    std::ofstream(disguised) << "ffconcat version 1.0\nfile other.mp4\n";

    EXPECT_THROW(VideoDecoder{disguised}, VideoFileError);
    EXPECT_THROW(VideoDecoder::probe(disguised), VideoFileError);
    EXPECT_FALSE(posterFrame(disguised));
    // The clip it names reads as usual.
    EXPECT_TRUE(posterFrame(dir / "other.mp4"));
    EXPECT_EQ(VideoDecoder::probe(dir / "other.mp4").width, 64);
}

namespace {

// A keyed render of `frames` frames at 6 a second (a key frame every sixth): a soft-edged disc
// that moves over a colour gradient, transparent around it.
fs::path writeRender(const fs::path& file, int frames) {
    constexpr int w = 64, h = 48;
    KeyedVideoWriter writer(file, w, h, 6);
    for (int i = 0; i < frames; ++i) {
        korvala::platform::Image image = korvala::platform::Image::make(w, h);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                std::uint8_t* p = image.row(y) + 4 * x;
                const double d = std::hypot(x - 20.0 - 3 * i, y - 24.0);
                p[0] = static_cast<std::uint8_t>(4 * x);
                p[1] = static_cast<std::uint8_t>(5 * y);
                p[2] = static_cast<std::uint8_t>(20 * i);
                p[3] = static_cast<std::uint8_t>(std::clamp((16 - d) * 32, 0.0, 255.0));
            }
        }
        writer.write(image);
    }
    writer.finish();
    return file;
}

struct AvFile {
    AVFormatContext* context = nullptr;
    ~AvFile() { avformat_close_input(&context); }
};

// libvpx's reading of a render, with its own alpha decoding, as RGBA.
std::vector<korvala::platform::Image> libvpxFrames(const fs::path& file) {
    std::vector<korvala::platform::Image> frames;
    AvFile in;
    if (avformat_open_input(&in.context, file.c_str(), nullptr, nullptr) < 0 ||
        avformat_find_stream_info(in.context, nullptr) < 0)
        return frames;
    const AVCodec* codec = avcodec_find_decoder_by_name("libvpx-vp9");
    if (codec == nullptr)
        return frames;
    AVCodecContext* decoder = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(decoder, in.context->streams[0]->codecpar);
    avcodec_open2(decoder, codec, nullptr);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    auto take = [&] {
        while (avcodec_receive_frame(decoder, frame) == 0) {
            auto image = korvala::platform::Image::make(frame->width, frame->height);
            SwsContext* sws = sws_getContext(frame->width, frame->height,
                                             static_cast<AVPixelFormat>(frame->format),
                                             frame->width, frame->height, AV_PIX_FMT_RGBA,
                                             SWS_BILINEAR, nullptr, nullptr, nullptr);
            std::vector<std::uint8_t> out(image.pixels->size() + 256);
            std::uint8_t* planes[4] = {out.data()};
            int strides[4] = {image.stride};
            sws_scale(sws, frame->data, frame->linesize, 0, frame->height, planes, strides);
            sws_freeContext(sws);
            std::copy_n(out.begin(), image.pixels->size(), image.pixels->begin());
            frames.push_back(image);
            av_frame_unref(frame);
        }
    };
    while (av_read_frame(in.context, packet) >= 0) {
        avcodec_send_packet(decoder, packet);
        av_packet_unref(packet);
        take();
    }
    avcodec_send_packet(decoder, nullptr);
    take();
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&decoder);
    return frames;
}

// A copy of a render whose packets from `from` to `to` (exclusive) lose their alpha layer.
fs::path withoutAlpha(const fs::path& render, const fs::path& file, int from, int to) {
    AvFile in;
    avformat_open_input(&in.context, render.c_str(), nullptr, nullptr);
    avformat_find_stream_info(in.context, nullptr);
    AVFormatContext* out = nullptr;
    avformat_alloc_output_context2(&out, nullptr, "webm", file.c_str());
    AVStream* stream = avformat_new_stream(out, nullptr);
    avcodec_parameters_copy(stream->codecpar, in.context->streams[0]->codecpar);
    stream->time_base = in.context->streams[0]->time_base;
    avio_open(&out->pb, file.c_str(), AVIO_FLAG_WRITE);
    EXPECT_GE(avformat_write_header(out, nullptr), 0);
    AVPacket* packet = av_packet_alloc();
    for (int index = 0; av_read_frame(in.context, packet) >= 0; ++index) {
        if (index >= from && index < to)
            av_packet_free_side_data(packet);
        av_packet_rescale_ts(packet, in.context->streams[0]->time_base, stream->time_base);
        av_interleaved_write_frame(out, packet);
    }
    av_packet_free(&packet);
    av_write_trailer(out);
    avio_closep(&out->pb);
    avformat_free_context(out);
    return file;
}

int largestDifference(const korvala::platform::Image& a, const korvala::platform::Image& b) {
    int largest = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < 4 * a.width; ++x)
            largest = std::max(largest, std::abs(a.row(y)[x] - b.row(y)[x]));
    return largest;
}

}  // namespace

// A keyed render reads back as libvpx reads it, alpha included, frame for frame; blocks that
// carry no alpha layer read as opaque.
TEST(VideoFile, KeyedRendersReadAsLibvpxReadsThem) {
    korvala::testing::TempDir dir;
    const fs::path render = writeRender(dir / "render.webm", 12);
    const auto expected = libvpxFrames(render);
    if (expected.empty())
        GTEST_SKIP() << "no libvpx decoder to compare with";
    ASSERT_EQ(expected.size(), 12u);
    struct Case {
        const char* name;
        int opaqueFrom, opaqueTo;  // frames whose packets lose their alpha layer
    };
    const Case cases[] = {{"whole", 0, 0}, {"first second opaque", 0, 6}, {"last opaque", 6, 12}};
    for (const auto& c : cases) {
        const fs::path file = c.opaqueTo == 0
                                  ? render
                                  : withoutAlpha(render, dir / (std::string(c.name) + ".webm"),
                                                 c.opaqueFrom, c.opaqueTo);
        VideoDecoder decoder(file, korvala::media::ClipContainers::keyedRenders);
        std::size_t index = 0;
        while (auto frame = decoder.next()) {
            ASSERT_LT(index, expected.size()) << c.name;
            korvala::platform::Image want = expected[index];
            const bool opaque =
                static_cast<int>(index) >= c.opaqueFrom && static_cast<int>(index) < c.opaqueTo;
            if (opaque) {
                want.pixels = std::make_shared<std::vector<std::uint8_t>>(*want.pixels);
                for (int y = 0; y < want.height; ++y)
                    for (int x = 0; x < want.width; ++x)
                        want.row(y)[4 * x + 3] = 255;
            }
            EXPECT_LE(largestDifference(frame->image, want), 2) << c.name << " frame " << index;
            ++index;
        }
        EXPECT_EQ(index, expected.size()) << c.name;
    }
    // The render does carry alpha: the disc is opaque, the corners are clear.
    EXPECT_EQ(expected[0].row(24)[4 * 20 + 3], 255);
    EXPECT_EQ(expected[0].row(2)[4 * 60 + 3], 0);
}

// A keyed render carries colour and alpha as two streams written one after the other: every
// frame must come back with its own alpha, not a neighbour's. The signer's edge moves four
// pixels a frame and the colour steps with it.
TEST(VideoFile, AKeyedRenderGivesEveryFrameItsOwnAlpha) {
    korvala::testing::TempDir dir;
    const fs::path file = dir / "render.webm";
    constexpr int frames = 12, width = 96, height = 48;
    auto edgeOf = [](int n) { return 16 + 5 * n; };
    {
        KeyedVideoWriter writer(file, width, height, 10);
        for (int n = 0; n < frames; ++n) {
            auto frame = korvala::platform::Image::make(width, height);
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < width; ++x) {
                    std::uint8_t* p = frame.row(y) + 4 * x;
                    p[0] = static_cast<std::uint8_t>(20 * n + 10);
                    p[1] = p[2] = 60;
                    p[3] = x < edgeOf(n) ? 255 : 0;
                }
            }
            writer.write(frame);
        }
        writer.finish();
        EXPECT_THROW(writer.write(korvala::platform::Image::make(width, height)), VideoFileError);
    }
    VideoDecoder decoder(file, korvala::media::ClipContainers::keyedRenders);
    int n = 0;
    while (auto frame = decoder.next()) {
        ASSERT_LT(n, frames);
        const std::uint8_t* row = frame->image.row(height / 2);
        EXPECT_NEAR(row[4 * 4], 20 * n + 10, 8) << "frame " << n;
        EXPECT_GT(row[4 * (edgeOf(n) - 4) + 3], 200) << "frame " << n;
        EXPECT_LT(row[4 * (edgeOf(n) + 4) + 3], 50) << "frame " << n;
        ++n;
    }
    EXPECT_EQ(n, frames);
}

namespace {

struct SeenFrame {
    double time = 0;
    int width = 0, height = 0;
    std::vector<std::uint8_t> pixels;  // empty for a frame kept as decoded
    bool operator==(const SeenFrame&) const = default;
};

// Three frames, a seek, two frames, a smaller size, two frames, the clip's own size, one frame
// kept as decoded, and the rest: what a player and a keyed clip's passes ask of a decoder.
std::vector<SeenFrame> readTheWayAround(const fs::path& clip, VideoDecoder::Reading reading) {
    VideoDecoder decoder(clip, korvala::media::ClipContainers::signClips, reading);
    std::vector<SeenFrame> seen;
    auto take = [&](int count) {
        for (int n = 0; n < count; ++n) {
            auto frame = decoder.next();
            if (!frame)
                return;
            const auto& image = frame->image;
            std::vector<std::uint8_t> pixels;
            for (int y = 0; y < image.height; ++y)
                pixels.insert(pixels.end(), image.row(y), image.row(y) + 4 * image.width);
            seen.push_back({frame->time, image.width, image.height, std::move(pixels)});
        }
    };
    take(3);
    EXPECT_TRUE(decoder.seek(1.0));
    take(2);
    decoder.fitWithin(korvala::media::FrameSize{32, 24});
    take(2);
    decoder.fitWithin(std::nullopt);
    if (auto kept = decoder.nextDecoded()) {
        const auto size = kept->frame.size();
        seen.push_back({kept->time, size.width, size.height, {}});
    }
    take(1000);
    return seen;
}

}  // namespace

// A decoder that reads the next frame while the caller works on the one before hands out the
// very frames one that reads when asked does, whatever the caller does between frames.
TEST(VideoFile, ReadingAheadGivesTheFramesReadingWhenAskedGives) {
    korvala::testing::TempDir dir;
    const fs::path clip = dir / "clip.mp4";
    writeStudioClip(clip, 64, 48, 12, 2.0);
    const auto asked = readTheWayAround(clip, VideoDecoder::Reading::onRequest);
    const auto ahead = readTheWayAround(clip, VideoDecoder::Reading::ahead);
    ASSERT_EQ(asked.size(), ahead.size());
    for (std::size_t n = 0; n < asked.size(); ++n)
        EXPECT_TRUE(asked[n] == ahead[n]) << "frame " << n << " at " << asked[n].time << " s";
    // 3, then the 12 frames from 1 s on (2 + 2 halved + 1 kept as decoded + the 7 left).
    EXPECT_EQ(asked.size(), 3u + 12);
    EXPECT_EQ(ahead[5].width, 32);
    EXPECT_EQ(ahead[7].width, 64);

    // A decoder let go of while it reads ahead stops cleanly, at any frame.
    for (int frames = 0; frames < 4; ++frames) {
        VideoDecoder decoder(clip);
        for (int n = 0; n < frames; ++n)
            ASSERT_TRUE(decoder.next());
    }
}
