// Frames kept as decoded and made ready to paint: a reader's decoded frame keeps its own
// pixel format and the clip's turn, and the converter makes any frame upright, premultiplied
// and at exactly the size asked, reduced or enlarged, with edges against transparency keeping
// their colour.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "DecodedFrame.hpp"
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

// A keyer's picture scaled with its planes handed to other threads, in any order, comes out
// byte for byte as scaled on the calling thread: straight or premultiplied, reduced or
// enlarged, over more rows than one band.
TEST(FrameConverter, AKeyersPictureIsTheSameWhateverThreadsScaleItsPlanes) {
    Image keyed = Image::make(150, 140);
    for (int y = 0; y < keyed.height; ++y)
        for (int x = 0; x < keyed.width; ++x) {
            std::uint8_t* p = keyed.row(y) + 4 * x;
            p[0] = static_cast<std::uint8_t>(x * 7 + y);
            p[1] = static_cast<std::uint8_t>(x * 3 + y * 5);
            p[2] = static_cast<std::uint8_t>(255 - x - y);
            p[3] = static_cast<std::uint8_t>(x < 40 ? 0 : std::min(255, (x - 40) * 9 + y % 7));
        }
    int tasks = 0;
    FrameConverter::Parallel elsewhere = [&](int count, const std::function<void(int)>& each) {
        std::vector<std::thread> threads;
        for (int i = count - 1; i >= 0; --i)
            threads.emplace_back([&each, i] { each(i); });
        for (auto& thread : threads)
            thread.join();
        tasks += count;
    };
    for (const bool premultiplied : {false, true}) {
        keyed.premultiplied = premultiplied;
        for (const FrameSize size : {FrameSize{61, 57}, FrameSize{301, 279}}) {
            FrameConverter here, threaded(elsewhere);
            const Image a = here.convert(VideoFrame(keyed), size);
            const Image b = threaded.convert(VideoFrame(keyed), size);
            ASSERT_EQ(a.width, b.width);
            ASSERT_EQ(a.height, b.height);
            for (int y = 0; y < a.height; ++y)
                ASSERT_TRUE(std::equal(a.row(y), a.row(y) + 4 * a.width, b.row(y)))
                    << "row " << y << " at " << size.width
                    << (premultiplied ? ", premultiplied" : "");
        }
    }
    EXPECT_EQ(tasks, 16) << "four planes a picture, each a task";
}

// A keyer's pictures shown at their own size, one after another, as the live loop shows them:
// each comes out premultiplied to the nearest step (a picture already marked premultiplied keeps
// its colour, clamped to its alpha), at widths off any vector block, and a picture still held
// is never written over by the next.
TEST(FrameConverter, PremultipliesKeyerPicturesShownAtTheirOwnSize) {
    auto picture = [](int width, int height, int seed, bool premultiplied) {
        Image image = Image::make(width, height);
        image.premultiplied = premultiplied;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < 4 * width; ++x)
                image.row(y)[x] = static_cast<std::uint8_t>((x * 37 + y * 101 + seed * 53) % 256);
        image.row(0)[3] = 0;  // wholly transparent, and wholly opaque, beside the rest
        image.row(height - 1)[4 * width - 1] = 255;
        return image;
    };
    auto expected = [](const Image& in, int y, int x) {
        const std::uint8_t* p = in.row(y) + x - x % 4;
        const int a = p[3];
        if (x % 4 == 3)
            return a;
        return in.premultiplied ? std::min<int>(p[x % 4], a) : (p[x % 4] * a + 127) / 255;
    };
    FrameConverter converter;  // one for every case, as a player keeps one
    for (const FrameSize size : {FrameSize{1, 1}, FrameSize{37, 5}, FrameSize{64, 3}}) {
        std::vector<Image> held;
        for (int i = 0; i < 4; ++i) {
            const bool premultiplied = i == 2;
            const Image in = picture(size.width, size.height, i, premultiplied);
            held.push_back(converter.convert(VideoFrame(in), size));
            const Image& shown = held.back();
            ASSERT_EQ(shown.width, size.width);
            ASSERT_EQ(shown.height, size.height);
            EXPECT_TRUE(shown.premultiplied);
            for (int y = 0; y < size.height; ++y)
                for (int x = 0; x < 4 * size.width; ++x)
                    ASSERT_EQ(shown.row(y)[x], expected(in, y, x))
                        << size.width << "x" << size.height << " picture " << i << " at byte " << x
                        << "," << y;
            if (i == 1)
                held.clear();  // let go of: their bytes may be used again
        }
        for (std::size_t k = 0; k < held.size(); ++k) {
            const int i = static_cast<int>(k) + 2;
            const Image in = picture(size.width, size.height, i, i == 2);
            for (int y = 0; y < size.height; ++y)
                for (int x = 0; x < 4 * size.width; ++x)
                    ASSERT_EQ(held[k].row(y)[x], expected(in, y, x))
                        << "held picture " << i << " written over at byte " << x << "," << y;
        }
    }
}

// A keyed render's frame as it decodes, its alpha in a plane of its own, at widths off the
// converter's vector block and at odd sizes, reduced, enlarged, turned and mirrored: the signer
// keeps its colour, and its brightness up to the edge; the wall beyond (whatever colour it was
// left) is transparent black, and no colour exceeds its alpha. The chroma, one sample for four
// pixels, is premultiplied by the mean alpha of the pixels it covers: right at the edge the
// colour may be as pale as grey, but it is never the wall's.
TEST(FrameConverter, MakesKeyedRendersPremultipliedAtAnySize) {
    struct Fit {
        int rotation;
        bool mirrored;
        double scale;
    };
    FrameConverter converter;  // one for every case, as a player keeps one
    for (const FrameSize coded :
         {FrameSize{40, 16}, FrameSize{100, 16}, FrameSize{854, 16}, FrameSize{41, 15}}) {
        // Red over the left three quarters; beyond, a green wall keyed away.
        constexpr double kSignerBrightness = 0.299 * kRed.r + 0.587 * kRed.g + 0.114 * kRed.b;
        auto decoded = std::make_shared<VideoFrame::Decoded>();
        decoded->frame = detail::makeFrame();
        AVFrame& f = *decoded->frame;
        f.format = AV_PIX_FMT_YUVA420P;
        f.width = coded.width;
        f.height = coded.height;
        ASSERT_GE(av_frame_get_buffer(&f, 0), 0);
        const int edge = 3 * coded.width / 4;
        for (int y = 0; y < coded.height; ++y)
            for (int x = 0; x < coded.width; ++x) {
                f.data[0][y * f.linesize[0] + x] = x < edge ? 91 : 145;
                f.data[3][y * f.linesize[3] + x] = x < edge ? 255 : 0;
            }
        for (int y = 0; y < (coded.height + 1) / 2; ++y)
            for (int x = 0; x < (coded.width + 1) / 2; ++x) {
                f.data[1][y * f.linesize[1] + x] = 2 * x < edge ? 100 : 54;
                f.data[2][y * f.linesize[2] + x] = 2 * x < edge ? 211 : 34;
            }
        for (const Fit& fit : {Fit{0, false, 0.5}, Fit{0, false, 2.0}, Fit{90, false, 0.75},
                               Fit{0, true, 1.0}, Fit{270, true, 0.5}}) {
            decoded->rotation = fit.rotation;
            decoded->mirrored = fit.mirrored;
            const bool sideways = fit.rotation == 90 || fit.rotation == 270;
            const FrameSize upright = sideways ? FrameSize{coded.height, coded.width} : coded;
            const FrameSize size{std::max(1, static_cast<int>(upright.width * fit.scale + 0.5)),
                                 std::max(1, static_cast<int>(upright.height * fit.scale + 0.5))};
            const std::string name =
                std::to_string(coded.width) + "x" + std::to_string(coded.height) + " turned " +
                std::to_string(fit.rotation) + (fit.mirrored ? " mirrored" : "") + " at " +
                std::to_string(size.width) + "x" + std::to_string(size.height);
            const Image shown = converter.convert(VideoFrame(decoded), size);
            ASSERT_EQ(shown.width, size.width) << name;
            ASSERT_EQ(shown.height, size.height) << name;
            EXPECT_TRUE(shown.premultiplied) << name;
            // The shown pixel of a point of the coded frame, given as fractions of its size.
            auto at = [&](double fx, double fy) {
                if (fit.mirrored)
                    fx = 1 - fx;
                double ux = fx, uy = fy;
                if (fit.rotation == 90) {
                    ux = 1 - fy;
                    uy = fx;
                } else if (fit.rotation == 270) {
                    ux = fy;
                    uy = 1 - fx;
                }
                return shown.row(static_cast<int>(uy * size.height)) +
                       4 * static_cast<int>(ux * size.width);
            };
            const std::uint8_t* signer = at(0.3, 0.5);
            EXPECT_NEAR(signer[0], kRed.r, 24) << name;
            EXPECT_NEAR(signer[1], kRed.g, 24) << name;
            EXPECT_NEAR(signer[2], kRed.b, 24) << name;
            EXPECT_EQ(signer[3], 255) << name;
            const std::uint8_t* wall = at(0.95, 0.5);
            EXPECT_EQ(wall[0] | wall[1] | wall[2] | wall[3], 0) << name;
            for (int y = 0; y < shown.height; ++y)
                for (int x = 0; x < shown.width; ++x) {
                    const std::uint8_t* p = shown.row(y) + 4 * x;
                    for (int c = 0; c < 3; ++c)
                        ASSERT_LE(p[c], p[3]) << name << " at " << x << "," << y;
                    if (p[3] > 32 && p[3] < 224) {
                        // Across the edge, divided out, the brightness is the signer's: neither
                        // darkened by the transparency beside it nor lit by the wall's green.
                        const double r = p[0] * 255.0 / p[3], g = p[1] * 255.0 / p[3],
                                     b = p[2] * 255.0 / p[3];
                        EXPECT_NEAR(0.299 * r + 0.587 * g + 0.114 * b, kSignerBrightness, 16)
                            << name << " at " << x << "," << y;
                        EXPECT_LE(g, r + 8) << name << " at " << x << "," << y;
                    }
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
