#include <fstream>

#include <gtest/gtest.h>

#include "KeyingFixtures.hpp"
#include "TempDir.hpp"
#include "korvala/keying/VideoFile.hpp"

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
