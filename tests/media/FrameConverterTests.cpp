// Frames kept as decoded and made ready to paint: a reader's decoded frame keeps its own
// pixel format and the clip's turn, and the converter makes any frame upright, premultiplied
// and at exactly the size asked, reduced or enlarged, with edges against transparency keeping
// their colour.
#include <gtest/gtest.h>

#include "MediaTestSupport.hpp"
#include "TempDir.hpp"
#include "korvala/media/ClipReader.hpp"
#include "korvala/media/VideoFrame.hpp"

using namespace korvala::media;
using korvala::platform::Image;
using korvala::testing::near;
using korvala::testing::Rgb;
using korvala::testing::TempDir;

namespace {
constexpr Rgb kRed{220, 30, 30};
constexpr Rgb kBlue{30, 30, 220};
}  // namespace

TEST(FrameConverter, MakesDecodedFramesUprightAtTheSizeAsked) {
    TempDir dir;
    struct Case {
        int rotation;
        FrameSize size;
    };
    for (const Case& c : {Case{0, {32, 24}}, Case{0, {160, 120}}, Case{0, {51, 37}},
                          Case{90, {24, 32}}, Case{90, {96, 128}}}) {
        const auto file = dir / ("clip-" + std::to_string(c.rotation) + ".mov");
        korvala::testing::writeClip(file, 64, 48, 2, kRed, kBlue, "mov", c.rotation, 12);
        ClipReader reader(file.string());
        auto decoded = reader.nextDecoded();
        ASSERT_TRUE(decoded);
        ASSERT_NE(decoded->frame.decoded(), nullptr);
        const FrameSize upright = c.rotation == 90 ? FrameSize{48, 64} : FrameSize{64, 48};
        EXPECT_EQ(decoded->frame.size(), upright);
        EXPECT_GT(decoded->frame.bytes(), 0u);

        FrameConverter converter;
        const Image image = converter.convert(decoded->frame, c.size);
        ASSERT_EQ(image.width, c.size.width) << c.rotation;
        ASSERT_EQ(image.height, c.size.height) << c.rotation;
        EXPECT_TRUE(image.premultiplied);
        // Red on the coded frame's top, blue below it: turned a quarter, red is on the right.
        const bool turned = c.rotation == 90;
        EXPECT_TRUE(near(image, turned ? image.width * 4 / 5 : image.width / 2,
                         turned ? image.height / 2 : image.height / 5, kRed, 24))
            << c.rotation;
        EXPECT_TRUE(near(image, turned ? image.width / 5 : image.width / 2,
                         turned ? image.height / 2 : image.height * 4 / 5, kBlue, 24))
            << c.rotation;
        EXPECT_EQ(image.row(0)[3], 255);
    }
    FrameConverter converter;
    EXPECT_TRUE(converter.convert(VideoFrame(), {10, 10}).empty());
}

// A keyer's picture with straight alpha, reduced and enlarged: the colour across the edge is
// the signer's own, not darkened by the transparent black beyond it, and no colour exceeds its
// alpha (Lanczos rings: next to the edge the opaque side may brighten, as FFmpeg's does).
TEST(FrameConverter, KeepsTheColourOfEdgesAgainstTransparency) {
    Image keyed = Image::make(120, 60);
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 120; ++x) {
            std::uint8_t* p = keyed.row(y) + 4 * x;
            if (x < 80) {
                p[0] = 230;
                p[1] = 200;
                p[2] = 60;
                p[3] = 255;
            }
        }
    FrameConverter converter;
    for (const FrameSize size : {FrameSize{45, 23}, FrameSize{300, 150}}) {
        const Image shown = converter.convert(VideoFrame(keyed), size);
        ASSERT_EQ(shown.width, size.width);
        const int edge = 80 * size.width / 120;
        for (int x = edge - 3; x <= edge + 2; ++x) {
            const std::uint8_t* p = shown.row(size.height / 2) + 4 * x;
            for (int c = 0; c < 3; ++c)
                ASSERT_LE(p[c], p[3]) << x;
            if (p[3] > 32 && p[3] < 224) {
                // Divided out, the colour is the signer's.
                EXPECT_NEAR(p[0] * 255.0 / p[3], 230, 12) << size.width << " at " << x;
                EXPECT_NEAR(p[1] * 255.0 / p[3], 200, 12) << size.width << " at " << x;
            }
        }
    }
}

TEST(FrameConverter, ShownSizeFillsTheBoxWithTheAspectKept) {
    struct Case {
        int width, height;
        FrameSize box, expected;
    };
    for (const Case& c :
         {Case{1280, 720, {480, 360}, {480, 270}}, Case{1280, 720, {2000, 1500}, {2000, 1125}},
          Case{720, 1280, {480, 360}, {203, 360}}, Case{64, 48, {1, 1}, {1, 1}},
          Case{0, 48, {10, 10}, {0, 0}}, Case{64, 48, {0, 10}, {0, 0}}})
        EXPECT_EQ(shownSize(c.width, c.height, c.box), c.expected) << c.width << "x" << c.height;
}
