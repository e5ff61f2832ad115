#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <future>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "FFmpegSupport.hpp"
#include "FfmpegProgram.hpp"
#include "FrameConversion.hpp"
#include "MediaTestSupport.hpp"
#include "TempDir.hpp"
#include "korvala/media/ClipReader.hpp"
#include "korvala/media/MediaError.hpp"
#include "korvala/media/SignMediaError.hpp"
#include "korvala/media/StreamingMediaLoader.hpp"
#include "korvala/media/VideoFrame.hpp"
#include "korvala/media/VideoPosterLoader.hpp"
#include "korvala/platform/Files.hpp"

using namespace korvala::media;
using korvala::testing::near;
using korvala::testing::Rgb;
using korvala::testing::TempDir;
namespace fs = std::filesystem;

namespace {
constexpr Rgb kRed{220, 30, 30};
constexpr Rgb kBlue{30, 30, 220};
}  // namespace

TEST(ClipReader, DescribesTheClipAsDisplayed) {
    TempDir dir;
    struct Case {
        int rotation;
        int width, height;
    };
    const Case cases[] = {{0, 64, 48}, {90, 48, 64}, {180, 64, 48}, {270, 48, 64}};
    for (const auto& c : cases) {
        auto file = dir / ("turned-" + std::to_string(c.rotation) + ".mov");
        korvala::testing::writeClip(file, 64, 48, 18, kRed, kBlue, "mov", c.rotation, 12);
        ClipReader reader(file.string());
        const ClipInfo& info = reader.info();
        EXPECT_EQ(info.width, c.width) << c.rotation;
        EXPECT_EQ(info.height, c.height) << c.rotation;
        EXPECT_EQ(info.rotation, c.rotation);
        EXPECT_FALSE(info.mirrored);
        EXPECT_DOUBLE_EQ(info.frameRate, 12);
        EXPECT_NEAR(info.duration, 1.5, 0.01) << c.rotation;
        EXPECT_NEAR(info.displayAspect, static_cast<double>(c.width) / c.height, 1e-9);
        auto first = reader.next();
        ASSERT_TRUE(first) << c.rotation;
        EXPECT_EQ(first->image.width, c.width);
        EXPECT_EQ(first->image.height, c.height);
    }
}

TEST(ClipReader, ReadsFramesInOrderAndSeeks) {
    TempDir dir;
    auto file = dir / "clip.mp4";
    korvala::testing::writeClip(file, 32, 24, 24, kRed, kBlue, "mp4", 0, 12);
    ClipReader reader("file://" + file.string());
    int frames = 0;
    while (auto frame = reader.next()) {
        EXPECT_NEAR(frame->time, frames / 12.0, 1e-6);
        EXPECT_TRUE(near(frame->image, 16, 4, kRed, 24));
        EXPECT_TRUE(near(frame->image, 16, 20, kBlue, 24));
        ++frames;
    }
    EXPECT_EQ(frames, 24);

    struct Case {
        double to;
        std::optional<double> next;
        std::optional<double> keepFrom = std::nullopt;
    };
    // Key frames at 0 s and 1 s. Frames kept behind a target start at `keepFrom`, but never
    // before the key frame the target needs (1.25 keeping from 0.75 starts at 1.0).
    const Case cases[] = {
        {0.5, 0.5},        {1.0, 1.0},          {0.0, 0.0},          {0.52, 0.5},
        {0.3, 1 / 3.0},    {1.9167, 23 / 12.0}, {5.0, std::nullopt}, {1.5, 1.25, 1.25},
        {0.5, 0.25, 0.25}, {1.25, 1.0, 0.75},   {1.0, 1.0, 1.5},
    };
    for (const auto& c : cases) {
        reader.seek(c.to, c.keepFrom);
        auto frame = reader.next();
        ASSERT_EQ(frame.has_value(), c.next.has_value()) << c.to;
        if (frame) {
            EXPECT_NEAR(frame->time, *c.next, 1e-6) << c.to;
        }
    }
}

// A seek goes to the key frame before its target and passes over the frames up to it; those
// that no other frame is predicted from are not decoded at all. Every frame from the target (or
// from the first kept behind it) on is still the one a read from the start gives, pixel for
// pixel: a moving clip with one key frame and B-frames, some of them references and some not,
// as x264 makes it by default.
TEST(ClipReader, FramesAfterASeekAreThoseReadFromTheStart) {
    TempDir dir;
    const auto file = dir / "moving.mp4";
    ASSERT_TRUE(korvala::testing::runFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=96x64:rate=12",
                                             "-frames:v", "48", "-c:v", "libx264", "-pix_fmt",
                                             "yuv420p", file.string()}));
    auto pixelsOf = [](const korvala::platform::Image& image) {
        std::vector<std::uint8_t> rows;
        for (int y = 0; y < image.height; ++y)
            rows.insert(rows.end(), image.row(y), image.row(y) + 4 * image.width);
        return rows;
    };
    std::vector<std::pair<double, std::vector<std::uint8_t>>> fromStart;
    {
        ClipReader reader(file.string());
        while (auto frame = reader.next())
            fromStart.emplace_back(frame->time, pixelsOf(frame->image));
    }
    ASSERT_EQ(fromStart.size(), 48u);
    struct Case {
        double to;
        std::optional<double> keepFrom = std::nullopt;
    };
    const Case cases[] = {{2.0}, {3.5, 3.0}, {1 / 12.0}, {47 / 12.0}, {0.0}, {2.5, 0.5}, {1.3}};
    ClipReader reader(file.string());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.to);
        reader.seek(c.to, c.keepFrom);
        const double first = std::min(c.to, c.keepFrom.value_or(c.to)) - 0.5 / 12;
        for (const auto& [time, pixels] : fromStart) {
            if (time < first)
                continue;
            auto frame = reader.next();
            ASSERT_TRUE(frame) << time;
            EXPECT_NEAR(frame->time, time, 1e-6);
            EXPECT_EQ(pixelsOf(frame->image), pixels) << time;
        }
        EXPECT_FALSE(reader.next());
    }
}

TEST(ClipReader, FrameNearATimeTakesTheClosestWithinTheTolerance) {
    TempDir dir;
    auto longer = dir / "longer.mp4";
    korvala::testing::writeClip(longer, 32, 24, 24, kRed, kBlue, "mp4", 0, 12);
    auto single = dir / "single.mp4";
    korvala::testing::writeClip(single, 32, 24, 1, kRed, kBlue, "mp4", 0, 12);
    struct Case {
        fs::path file;
        double at, tolerance;
        std::optional<double> time;
    };
    const Case cases[] = {
        {longer, 0.25, 0.5, 0.25},
        {longer, 0.26, 0.5, 0.25},
        {single, 0.25, 0.5, 0.0},  // a one-frame clip still has a poster
        {single, 0.8, 0.5, std::nullopt},
    };
    for (const auto& c : cases) {
        ClipReader reader(c.file.string());
        auto frame = reader.frameNear(c.at, c.tolerance);
        ASSERT_EQ(frame.has_value(), c.time.has_value()) << c.file << " " << c.at;
        if (frame) {
            EXPECT_NEAR(frame->time, *c.time, 1e-6) << c.file << " " << c.at;
        }
    }
}

// A file named like a clip may be a playlist or a list of files that would have the reader
// open another file; only the clip containers are read, so none of these opens.
TEST(ClipReader, RefusesPlaylistsAndListsDisguisedAsClips) {
    TempDir dir;
    korvala::testing::writeClip(dir / "other.mp4", 32, 24, 12, kRed, kBlue);
    const std::string other = (dir / "other.mp4").string();
    struct Case {
        const char* name;
        std::string text;
    };
    const Case cases[] = {
        {"concat.mp4", "ffconcat version 1.0\nfile other.mp4\n"},
        {"playlist.mp4",
         "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:1\n#EXT-X-MEDIA-SEQUENCE:0\n"
         "#EXTINF:1.0,\nother.mp4\n#EXTINF:1.0,\n" +
             other + "\n#EXT-X-ENDLIST\n"},
        {"playlist.mov",
         "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1.0,\nfile:" + other + "\n#EXT-X-ENDLIST\n"},
    };
    StreamingMediaLoader loader;
    for (const auto& c : cases) {
        const fs::path file = dir / c.name;
        korvala::platform::files::writeAtomically(file, c.text);
        EXPECT_THROW(ClipReader{file.string()}, MediaError) << c.name;
        EXPECT_THROW(VideoPosterLoader::makePoster(file.string(), ClipReaderOptions{}), MediaError)
            << c.name;
        try {
            loader.prepare(file.string());
            ADD_FAILURE() << c.name << " was playable";
        } catch (const SignMediaError& e) {
            EXPECT_EQ(e.errorCase(), SignMediaError::Case::unplayable) << c.name;
        }
    }
}

TEST(ClipReader, ReadsKeyedRendersOnlyWhenAskedTo) {
    TempDir dir;
    auto render = dir / "render.mkv";
    korvala::testing::writeClip(render, 32, 24, 4, kRed, kBlue, "matroska");
    auto clip = dir / "clip.mp4";
    korvala::testing::writeClip(clip, 32, 24, 4, kRed, kBlue);
    ClipReaderOptions renders;
    renders.containers = ClipContainers::keyedRenders;
    EXPECT_THROW(ClipReader{render.string()}, MediaError);
    EXPECT_NO_THROW(ClipReader(render.string(), renders));
    EXPECT_THROW(ClipReader(clip.string(), renders), MediaError);
}

// The converter reads and writes whole blocks of pixels; frames whose width is no multiple of
// its block end short of one, and the last row's block must not land outside a buffer, source
// or destination (a memory checker sees it; without one the heap is corrupted silently): plain
// frames at their size, and keyed frames with alpha, whose colour is premultiplied into planes
// of the conversion's own before it scales them, reduced and turned.
TEST(ClipReader, ConvertsFramesOfWidthsOffTheConvertersBlock) {
    TempDir dir;
    for (const int width : {40, 100, 854}) {
        auto file = dir / ("wide-" + std::to_string(width) + ".mp4");
        korvala::testing::writeClip(file, width, 16, 3, kRed, kBlue, "mp4", 0, 12);
        ClipReader reader(file.string());
        int frames = 0;
        while (auto frame = reader.next()) {
            ASSERT_EQ(frame->image.width, width);
            EXPECT_TRUE(near(frame->image, width - 8, 2, kRed, 24)) << width;
            EXPECT_TRUE(near(frame->image, width - 8, 14, kBlue, 24)) << width;
            ++frames;
        }
        EXPECT_EQ(frames, 3) << width;
    }

    SwsContext* sws = nullptr;
    detail::PixelBuffers buffers;
    for (const int width : {40, 100, 854}) {
        // Red where opaque, as a keyed render decodes: the last quarter is the wall.
        detail::FramePtr frame = detail::makeFrame();
        frame->format = AV_PIX_FMT_YUVA420P;
        frame->width = width;
        frame->height = 16;
        ASSERT_GE(av_frame_get_buffer(frame.get(), 0), 0);
        for (int y = 0; y < 16; ++y) {
            std::memset(frame->data[0] + y * frame->linesize[0], 91, width);
            for (int x = 0; x < width; ++x)
                frame->data[3][y * frame->linesize[3] + x] = x < 3 * width / 4 ? 255 : 0;
        }
        for (int y = 0; y < 8; ++y) {
            std::memset(frame->data[1] + y * frame->linesize[1], 100, width / 2);
            std::memset(frame->data[2] + y * frame->linesize[2], 211, width / 2);
        }
        struct Fit {
            int rotation;
            FrameSize upright;
        };
        for (const Fit& fit : {Fit{0, {width / 2, 8}}, Fit{0, {width / 4, 4}},
                               Fit{0, {width * 2 / 3, 10}}, Fit{90, {8, width / 2}}}) {
            const auto image =
                detail::toUprightImage(*frame, fit.rotation, false, &sws, &buffers, fit.upright);
            ASSERT_EQ(image.width, fit.upright.width) << width;
            ASSERT_EQ(image.height, fit.upright.height) << width;
            const int x = fit.rotation == 0 ? image.width / 4 : image.width / 2;
            const int y = fit.rotation == 0 ? image.height / 2 : image.height / 4;
            EXPECT_TRUE(near(image, x, y, kRed, 24)) << width << " turned " << fit.rotation;
        }
    }
    sws_freeContext(sws);
}

// Fitted frames keep the clip's aspect and its upright turn, never grow past its own size, and
// a box set between frames holds from the next one.
TEST(ClipReader, FitsFramesInsideABoxAsTheyAreConverted) {
    struct Size {
        int width, height;
        FrameSize box, expected;
    };
    for (const Size& s :
         {Size{1280, 720, {640, 640}, {640, 360}}, Size{1280, 720, {100, 30}, {53, 30}},
          Size{720, 1280, {640, 640}, {360, 640}}, Size{64, 48, {1000, 10}, {13, 10}},
          Size{64, 48, {1000, 1000}, {64, 48}}, Size{64, 48, {1, 1}, {1, 1}},
          Size{0, 48, {10, 10}, {0, 0}}})
        EXPECT_EQ(fittedSize(s.width, s.height, s.box), s.expected) << s.width << "x" << s.height;

    TempDir dir;
    struct Case {
        int rotation;
        int width, height;  // fitted inside 32 x 32
        int redX, redY, blueX, blueY;
    };
    for (const Case& c : {Case{0, 32, 24, 16, 3, 16, 20}, Case{90, 24, 32, 20, 16, 3, 16}}) {
        auto file = dir / ("fitted-" + std::to_string(c.rotation) + ".mov");
        korvala::testing::writeClip(file, 64, 48, 4, kRed, kBlue, "mov", c.rotation, 12);
        ClipReader reader(file.string());
        reader.fitWithin(FrameSize{32, 32});
        auto first = reader.next();
        ASSERT_TRUE(first) << c.rotation;
        EXPECT_EQ(first->image.width, c.width) << c.rotation;
        EXPECT_EQ(first->image.height, c.height) << c.rotation;
        EXPECT_TRUE(near(first->image, c.redX, c.redY, kRed, 24)) << c.rotation;
        EXPECT_TRUE(near(first->image, c.blueX, c.blueY, kBlue, 24)) << c.rotation;
        reader.fitWithin(std::nullopt);
        auto second = reader.next();
        ASSERT_TRUE(second);
        EXPECT_EQ(second->image.width, c.width * 2) << "its own size again";
    }
}

// The reader fills buffers again once their frames are let go of; a frame still held keeps its
// own pixels, whatever is read after it.
namespace {

/// The shade of frame `n` of a fading clip.
Rgb fadingShade(int n) {
    return Rgb{10 + 20 * n, 128, 240 - 20 * n};
}

/// A 32x16 clip of `frames` frames, each filled with its `fadingShade`.
void writeFadingClip(const fs::path& file, int frames) {
    korvala::media::detail::ClipSettings settings;
    settings.width = 32;
    settings.height = 16;
    settings.container = "mp4";
    korvala::media::detail::H264ClipWriter writer(file, settings);
    for (int n = 0; n < frames; ++n) {
        auto image = korvala::platform::Image::make(32, 16);
        for (int i = 0; i < 32 * 16; ++i) {
            const Rgb c = fadingShade(n);
            std::uint8_t* p = image.pixels->data() + 4 * i;
            p[0] = static_cast<std::uint8_t>(c.r);
            p[1] = static_cast<std::uint8_t>(c.g);
            p[2] = static_cast<std::uint8_t>(c.b);
            p[3] = 255;
        }
        writer.writeFrame(image.pixels->data(), image.stride);
    }
    writer.finish();
}

}  // namespace

TEST(ClipReader, FramesStillHeldKeepTheirPixels) {
    TempDir dir;
    const auto file = dir / "fading.mp4";
    constexpr int frames = 12;
    writeFadingClip(file, frames);
    ClipReader reader(file.string());
    std::vector<std::pair<int, korvala::platform::Image>> kept;
    for (int n = 0; auto frame = reader.next(); ++n) {
        ASSERT_TRUE(near(frame->image, 16, 8, fadingShade(n), 6)) << n;
        if (n % 3 == 0)
            kept.emplace_back(n, frame->image);
    }
    reader.seek(0);
    while (reader.next()) {
    }
    ASSERT_EQ(kept.size(), 4u);
    for (const auto& [n, image] : kept) {
        EXPECT_TRUE(near(image, 16, 8, fadingShade(n), 6)) << n;
        EXPECT_TRUE(near(image, 31, 15, fadingShade(n), 6)) << n;
    }
}

// Frames kept as decoded share the decoder's picture buffers: one still held is never handed
// to a later picture, and it stays whole once the reader and its decoder are gone.
TEST(ClipReader, FramesKeptAsDecodedKeepTheirPicturesPastTheirReader) {
    TempDir dir;
    const auto file = dir / "fading.mp4";
    constexpr int frames = 12;
    writeFadingClip(file, frames);
    std::vector<std::pair<int, VideoFrame>> kept;
    {
        ClipReader reader(file.string());
        for (int n = 0; auto decoded = reader.nextDecoded(); ++n) {
            if (n % 3 == 0)
                kept.emplace_back(n, decoded->frame);
        }
        // Read through again, so that every buffer let go of is filled once more.
        reader.seek(0);
        while (reader.nextDecoded()) {
        }
    }
    ASSERT_EQ(kept.size(), 4u);
    FrameConverter converter;
    for (const auto& [n, frame] : kept) {
        const auto image = converter.convert(frame, FrameSize{32, 16});
        EXPECT_TRUE(near(image, 16, 8, fadingShade(n), 6)) << n;
        EXPECT_TRUE(near(image, 31, 15, fadingShade(n), 6)) << n;
    }
}

// A frame kept as decoded and made into a picture later is the very picture the reader's `next`
// hands out for it, turned clips included: made on its own, or by one converter frame after
// frame (clips of other sizes between), or from the decoded frame `next` hands out beside its
// picture when asked to.
TEST(ClipReader, FramesKeptAsDecodedMakeTheReadersOwnPictures) {
    TempDir dir;
    UprightConverter converter;
    for (const int rotation : {0, 90}) {
        const auto file = dir / ("kept-" + std::to_string(rotation) + ".mov");
        korvala::testing::writeClip(file, 100, 48, 6, kRed, kBlue, "mov", rotation, 12);
        ClipReader converted(file.string());
        ClipReader decoded(file.string());
        ClipReader both(file.string());
        both.keepDecoded(true);
        int frames = 0;
        while (auto frame = converted.next()) {
            SCOPED_TRACE(std::to_string(rotation) + " frame " + std::to_string(frames));
            EXPECT_FALSE(frame->decoded) << "only when asked";
            auto kept = decoded.nextDecoded();
            auto paired = both.next();
            ASSERT_TRUE(kept);
            ASSERT_TRUE(paired && paired->decoded);
            EXPECT_EQ(kept->time, frame->time);
            EXPECT_EQ(*paired->image.pixels, *frame->image.pixels);
            for (const auto& picture : {uprightImage(kept->frame), converter.convert(kept->frame),
                                        converter.convert(*paired->decoded)}) {
                ASSERT_EQ(picture.width, frame->image.width);
                ASSERT_EQ(picture.height, frame->image.height);
                EXPECT_EQ(*picture.pixels, *frame->image.pixels);
            }
            ++frames;
        }
        EXPECT_EQ(frames, 6) << rotation;
        EXPECT_FALSE(decoded.nextDecoded());
    }
    EXPECT_TRUE(uprightImage(VideoFrame()).empty());
    EXPECT_TRUE(converter.convert(VideoFrame()).empty());
    const auto rgba = korvala::platform::Image::make(4, 2);
    EXPECT_EQ(uprightImage(VideoFrame(rgba)).pixels, rgba.pixels);
    EXPECT_EQ(converter.convert(VideoFrame(rgba)).pixels, rgba.pixels);
}

// A mirrored frame is the upright one with its rows reversed, at the frame's size or scaled,
// opaque or with alpha.
TEST(ClipReader, ConvertsTheSamePixelsWhereverTheyAreWritten) {
    struct Case {
        AVPixelFormat format;
        int width, height;
        FrameSize upright;
    };
    const Case cases[] = {{AV_PIX_FMT_YUV420P, 1280, 720, {}},
                          {AV_PIX_FMT_YUV420P, 854, 480, {640, 360}},
                          {AV_PIX_FMT_YUVA420P, 640, 360, {}},
                          {AV_PIX_FMT_YUVA420P, 1280, 720, {640, 360}}};
    for (const Case& c : cases) {
        detail::FramePtr frame = detail::makeFrame();
        frame->format = c.format;
        frame->width = c.width;
        frame->height = c.height;
        ASSERT_GE(av_frame_get_buffer(frame.get(), 0), 0);
        // Every pixel different from its neighbours, so that any filter tap shows.
        for (int plane = 0; plane < (c.format == AV_PIX_FMT_YUVA420P ? 4 : 3); ++plane) {
            const bool chroma = plane == 1 || plane == 2;
            const int w = chroma ? c.width / 2 : c.width;
            const int h = chroma ? c.height / 2 : c.height;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    frame->data[plane][y * frame->linesize[plane] + x] = static_cast<std::uint8_t>(
                        plane == 3 ? (x * 7 + y * 3) % 256 : (x * 13 + y * 29 + plane * 71) % 256);
        }
        SwsContext* sws = nullptr;
        detail::PixelBuffers buffers;
        const auto upright = detail::toUprightImage(*frame, 0, false, &sws, &buffers, c.upright);
        auto mirrored = detail::toUprightImage(*frame, 0, true, &sws, &buffers, c.upright);
        sws_freeContext(sws);
        ASSERT_EQ(mirrored.width, upright.width);
        ASSERT_EQ(mirrored.height, upright.height);
        for (int y = 0; y < mirrored.height; ++y) {
            auto* row = reinterpret_cast<std::uint32_t*>(mirrored.row(y));
            std::reverse(row, row + mirrored.width);
        }
        EXPECT_EQ(*mirrored.pixels, *upright.pixels) << c.width << "x" << c.height;
    }
}

// Each turn and mirror of a frame whose every pixel differs: mirrored left to right first, as
// the display matrix has it, then turned clockwise; a turn of 90 or 270 swaps the sides.
TEST(ClipReader, TurnsAndMirrorsFramesAsTheDisplayMatrixSays) {
    const int w = 5, h = 3;
    detail::FramePtr frame = detail::makeFrame();
    frame->format = AV_PIX_FMT_RGBA;
    frame->width = w;
    frame->height = h;
    ASSERT_GE(av_frame_get_buffer(frame.get(), 0), 0);
    auto pixelAt = [](int x, int y) { return static_cast<std::uint32_t>(0x01000000 + 16 * y + x); };
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const std::uint32_t value = pixelAt(x, y);
            std::memcpy(frame->data[0] + y * frame->linesize[0] + 4 * x, &value, 4);
        }
    }
    for (const int rotation : {0, 90, 180, 270}) {
        for (const bool flipped : {false, true}) {
            const bool sideways = rotation == 90 || rotation == 270;
            auto into = korvala::platform::Image::make(sideways ? h : w, sideways ? w : h);
            detail::copyTurned(*frame, rotation, flipped, into);
            for (int y = 0; y < into.height; ++y) {
                for (int x = 0; x < into.width; ++x) {
                    // The source pixel shown at (x, y), before mirroring.
                    int sx = x, sy = y;
                    if (rotation == 90) {
                        sx = y;
                        sy = h - 1 - x;
                    } else if (rotation == 180) {
                        sx = w - 1 - x;
                        sy = h - 1 - y;
                    } else if (rotation == 270) {
                        sx = w - 1 - y;
                        sy = x;
                    }
                    if (flipped)
                        sx = w - 1 - sx;
                    std::uint32_t got = 0;
                    std::memcpy(&got, into.row(y) + 4 * x, 4);
                    EXPECT_EQ(got, pixelAt(sx, sy))
                        << rotation << (flipped ? " mirrored" : "") << " at " << x << "," << y;
                }
            }
        }
    }
}

// A FIFO would block the reader until something wrote to it, and a device or a socket is no
// clip: each is refused at once, before FFmpeg opens it.
TEST(ClipReader, RefusesWhatIsNoRegularFile) {
    TempDir dir;
    const fs::path fifo = dir / "waiting.mp4";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path socketPath = dir / "socket.mp4";
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const fs::path linkToFifo = dir / "link.mp4";
    fs::create_symlink(fifo, linkToFifo);

    for (const fs::path& path : {fifo, linkToFifo, fs::path("/dev/null"), socketPath}) {
        auto opening = std::async(std::launch::async, [&] {
            try {
                ClipReader reader("file://" + path.string());
                return std::string("opened");
            } catch (const MediaError& e) {
                return std::string(e.what());
            }
        });
        if (opening.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
            ADD_FAILURE() << path << " blocked the reader";
            // Lets the blocked open go on so that the test can end.
            const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            ::close(writer);
        }
        EXPECT_EQ(opening.get(), "Not a regular file: " + path.string()) << path;
    }
    ::close(listener);
    // A regular file behind a link still reads.
    korvala::testing::writeClip(dir / "clip.mp4", 32, 24, 2, kRed, kBlue);
    fs::create_symlink(dir / "clip.mp4", dir / "linked.mp4");
    EXPECT_TRUE(ClipReader((dir / "linked.mp4").string()).next());
}
