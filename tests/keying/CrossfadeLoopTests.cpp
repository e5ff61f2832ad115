#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

#include "KeyingFixtures.hpp"
#include "TempDir.hpp"
#include "korvala/keying/CrossfadeLoop.hpp"
#include "korvala/keying/KeyingCompositor.hpp"
#include "korvala/keying/KeyingImage.hpp"

using namespace korvala::keying;
using namespace korvala::keying::testing;
using namespace std::chrono_literals;

namespace {

std::shared_ptr<BackgroundKeyer> disabledKeyer(KeyParameters& parameters) {
    return std::make_shared<BackgroundKeyer>(parameters, std::nullopt, nullptr, plainServices());
}

/// A seam of six frames at 30 fps from 2.8 s, from track 1 to track 2, keying nothing.
KeyingInstruction unkeyedSeam(KeyParameters& parameters) {
    return {{2.8, 0.2}, disabledKeyer(parameters),
            1,          2,
            1.0 / 30,   std::make_shared<FrameUpscaler>(Upscale::off, 0ms),
            nullptr};
}

KeySettings disabled() {
    KeySettings settings;
    settings.enabled = false;
    return settings;
}

VideoInfo infoOf(double duration, double rate = 30) {
    VideoInfo info;
    info.width = 64;
    info.height = 48;
    info.duration = duration;
    info.frameRate = rate;
    return info;
}

}  // namespace

TEST(CrossfadeLoop, LoopsClipsLongerThanOneSecond) {
    KeyParameters parameters(disabled());
    auto keyer = disabledKeyer(parameters);
    auto upscaler = std::make_shared<FrameUpscaler>(Upscale::off, 0ms);
    EXPECT_FALSE(CrossfadeLoop::make("clip.mp4", infoOf(1.0), keyer, upscaler, nullptr));
    const auto loop = CrossfadeLoop::make("clip.mp4", infoOf(1.01), keyer, upscaler, nullptr);
    ASSERT_TRUE(loop);
    EXPECT_NEAR(loop->loopRange.start, 0.2, 1e-12);
    EXPECT_NEAR(loop->loopRange.end(), 1.01, 1e-12);
    const auto& instructions = loop->videoComposition->instructions;
    ASSERT_EQ(instructions.size(), 2u);
    EXPECT_EQ(instructions[0].requiredSourceTrackIDs(), std::vector<std::int32_t>{1});
    EXPECT_EQ(instructions[1].requiredSourceTrackIDs(), (std::vector<std::int32_t>{1, 2}));
    // The seam lies on the frame grid: from the 26th of the 31 frames before 1.01 s.
    EXPECT_NEAR(instructions[1].timeRange.start, 25.0 / 30, 1e-12);
    for (const auto& instruction : instructions) {
        EXPECT_FALSE(instruction.enablePostProcessing);
        EXPECT_TRUE(instruction.containsTweening);
        EXPECT_EQ(instruction.passthroughTrackID, 0);
        EXPECT_EQ(instruction.keyer, keyer);  // both halves share one keyer
        EXPECT_NEAR(instruction.frameDuration, 1.0 / 30, 1e-12);
    }
    EXPECT_FALSE(instructions[0].incoming);
    EXPECT_NEAR(instructions[0].timeRange.start, 0, 1e-12);
    EXPECT_NEAR(instructions[0].timeRange.end(), 25.0 / 30, 1e-12);
    EXPECT_NEAR(instructions[1].timeRange.end(), 31.0 / 30, 1e-12);
    EXPECT_NEAR(loop->asset->tracks[0].duration, 1.01, 1e-12);
    EXPECT_NEAR(loop->asset->tracks[0].at, 0, 1e-12);
    EXPECT_NEAR(loop->asset->tracks[1].at, 25.0 / 30, 1e-12);
    EXPECT_NEAR(loop->asset->tracks[1].duration, 0.2, 1e-12);
}

// At any frame rate the seam starts on a frame, at weight 0, and lasts the fewest whole frames
// that last 0.2 s, its last at weight 1; the loop goes back to the frame after the last one the
// seam's incoming track shows.
TEST(CrossfadeLoop, TheSeamLiesOnTheFrameGrid) {
    struct Case {
        double rate, duration;
        int seamFrames;
    };
    KeyParameters parameters(disabled());
    for (const Case c : {Case{12, 2.0, 3}, Case{30, 3.0, 6}, Case{25, 1.7, 5}, Case{24, 2.0, 5},
                         Case{29.97, 2.0, 6}, Case{5, 2.0, 1}, Case{12, 2.03, 3}}) {
        const auto loop =
            CrossfadeLoop::make("clip.mp4", infoOf(c.duration, c.rate), disabledKeyer(parameters),
                                std::make_shared<FrameUpscaler>(Upscale::off, 0ms), nullptr);
        ASSERT_TRUE(loop) << c.rate;
        const int n = loop->videoComposition->framesPerSecond;
        EXPECT_EQ(seamFrames(n), c.seamFrames) << c.rate;
        const KeyingInstruction& seam = loop->videoComposition->instructions.back();
        const double first = seam.timeRange.start * n;
        EXPECT_NEAR(first, std::round(first), 1e-9) << c.rate;
        EXPECT_NEAR(seam.timeRange.duration * n, c.seamFrames, 1e-9) << c.rate;
        // The last seam frame is the last frame before the clip's end.
        const double last = (std::round(first) + c.seamFrames - 1) / n;
        EXPECT_LT(last, c.duration) << c.rate;
        EXPECT_GE(last + 1.0 / n, c.duration - 1e-9) << c.rate;
        EXPECT_EQ(KeyingCompositor::seamWeight(seam, seam.timeRange.start),
                  c.seamFrames > 1 ? 0 : 1)
            << c.rate;
        EXPECT_NEAR(KeyingCompositor::seamWeight(seam, last), 1.0, 1e-9) << c.rate;
        EXPECT_NEAR(loop->loopRange.start, seam.timeRange.duration, 1e-12) << c.rate;
        EXPECT_NEAR(loop->loopRange.end(), c.duration, 1e-12) << c.rate;
        EXPECT_NEAR(loop->asset->tracks[1].at, seam.timeRange.start, 1e-12) << c.rate;
    }
}

TEST(CrossfadeLoop, FrameRateAndRenderSize) {
    struct Rate {
        double nominal;
        int fps;
    };
    for (const Rate r :
         {Rate{0, 25}, Rate{29.97, 30}, Rate{23.5, 24}, Rate{25, 25}, Rate{-1, 25}}) {
        EXPECT_EQ(loopFramesPerSecond(r.nominal), r.fps) << r.nominal;
    }
    KeyParameters parameters(disabled());
    // Only a super-resolution scaler doubles the picture; Lanczos alone is left to the display.
    MLScaler scaler(nullptr);
    struct Size {
        Upscale mode;
        MLScaler* scaler;
        cv::Size size;
    };
    for (const Size s :
         {Size{Upscale::off, nullptr, {64, 48}}, Size{Upscale::lanczos, nullptr, {64, 48}},
          Size{Upscale::steady, nullptr, {64, 48}}, Size{Upscale::lanczos, &scaler, {64, 48}},
          Size{Upscale::steady, &scaler, {128, 96}}}) {
        const auto loop =
            CrossfadeLoop::make("clip.mp4", infoOf(2), disabledKeyer(parameters),
                                std::make_shared<FrameUpscaler>(s.mode, 0ms, s.scaler), nullptr);
        ASSERT_TRUE(loop);
        EXPECT_EQ(loop->videoComposition->renderSize, s.size) << rawValue(s.mode);
    }
}

TEST(KeyingCompositor, SeamWeightsRiseFromZeroToOne) {
    KeyingInstruction seam;
    seam.timeRange = {2.8, 0.2};
    seam.frameDuration = 1.0 / 30;
    const double expected[] = {0, 0.2, 0.4, 0.6, 0.8, 1.0};
    for (int i = 0; i < 6; ++i) {
        EXPECT_NEAR(KeyingCompositor::seamWeight(seam, 2.8 + i / 30.0), expected[i], 1e-9) << i;
    }
    seam.frameDuration = 0.2;
    EXPECT_EQ(KeyingCompositor::seamWeight(seam, 2.8), 1.0);
    seam.frameDuration = 0.25;
    EXPECT_EQ(KeyingCompositor::seamWeight(seam, 2.9), 1.0);
}

TEST(KeyingCompositor, DissolvesInsideTheSeamAndFailsWithoutAnInstruction) {
    KeyParameters parameters(disabled());
    const KeyingInstruction seam = unkeyedSeam(parameters);
    const cv::Mat end(4, 4, CV_32FC4, cv::Scalar(1, 0, 0, 1));
    const cv::Mat start(4, 4, CV_32FC4, cv::Scalar(0, 0, 1, 1));
    struct Case {
        double time;
        bool withIncoming;
        float red;
    };
    for (const Case c : {Case{2.8, true, 1.0f}, Case{2.8 + 3 / 30.0, true, 0.4f},
                         Case{2.8 + 5 / 30.0, true, 0.0f}, Case{2.9, false, 1.0f}}) {
        CompositionRequest request{c.time, &seam, end, c.withIncoming ? start : cv::Mat()};
        EXPECT_NEAR(KeyingCompositor::render(request).at<cv::Vec4f>(1, 1)[0], c.red, 1e-5)
            << c.time;
    }
    EXPECT_THROW(KeyingCompositor::render(CompositionRequest{0, nullptr, end, {}}),
                 KeyingCompositorError);
    EXPECT_THROW(KeyingCompositor::render(CompositionRequest{0, &seam, cv::Mat(), {}}),
                 KeyingCompositorError);
    EXPECT_STREQ(KeyingCompositorError::domain, "KeyingCompositor");
    EXPECT_EQ(KeyingCompositorError::code, 1);
}

// The seam's first frame shows the outgoing track's frame alone and its last the incoming
// one's: the frame that does not show is never keyed, in float or in bytes.
TEST(KeyingCompositor, SeamEndsKeyOnlyTheFrameThatShows) {
    KeyParameters parameters(disabled());
    const KeyingInstruction seam = unkeyedSeam(parameters);
    const auto filled = [](std::uint8_t red) {
        auto out = korvala::platform::Image::make(4, 4);
        for (int y = 0; y < 4; ++y) {
            for (int x = 0; x < 4; ++x) {
                std::uint8_t* px = out.row(y) + 4 * x;
                px[0] = red, px[1] = 0, px[2] = 255 - red, px[3] = 255;
            }
        }
        return out;
    };
    const auto end = filled(255), start = filled(0);
    struct Case {
        int frame;  // of the seam's six
        int outgoingKeyed, incomingKeyed;
        std::uint8_t red;  // of the frame that shows at the ends
    };
    for (const bool bytes : {false, true}) {
        for (const Case c : {Case{0, 1, 0, 255}, Case{3, 1, 1, 0}, Case{5, 0, 1, 0}}) {
            int outgoing = 0, incoming = 0;
            CompositionRequest request{2.8 + c.frame / 30.0, &seam, {}, {}, end};
            request.incomingBytes = start;
            request.makeOutgoing = [&] { return ++outgoing, linearFromImage(end); };
            request.makeIncoming = [&] { return ++incoming, linearFromImage(start); };
            std::uint8_t red = 0;
            if (bytes) {
                red = KeyingCompositor::renderImage(request).row(1)[4];
            } else {
                const float linear = KeyingCompositor::render(request).at<cv::Vec4f>(1, 1)[0];
                red = linear > 0.5f ? 255 : 0;
            }
            EXPECT_EQ(outgoing, c.outgoingKeyed) << c.frame << (bytes ? " bytes" : " float");
            EXPECT_EQ(incoming, c.incomingKeyed) << c.frame << (bytes ? " bytes" : " float");
            if (c.frame == 0 || c.frame == 5) {
                EXPECT_EQ(red, c.red) << c.frame << (bytes ? " bytes" : " float");
            }
        }
    }
}

TEST(KeyingCompositor, UpscalesByModeAndFallsBackToLanczos) {
    KeyParameters parameters(disabled());
    const cv::Mat frame(6, 8, CV_32FC4, cv::Scalar(0.3, 0.3, 0.3, 1));
    MLScaler failing(nullptr);  // a super-resolution scaler that never gives a frame
    for (MLScaler* scaler : {static_cast<MLScaler*>(nullptr), &failing}) {
        for (Upscale mode : allUpscales) {
            auto upscaler = std::make_shared<FrameUpscaler>(mode, 200ms, scaler);
            KeyingInstruction body{
                {0, 2}, disabledKeyer(parameters), 1, std::nullopt, 1.0 / 30, upscaler, nullptr};
            const int scale = upscaler->enlarges() ? 2 : 1;
            EXPECT_EQ(scale == 2,
                      scaler != nullptr && mode != Upscale::off && mode != Upscale::lanczos)
                << rawValue(mode);
            for (double time : {0.5, std::nan("")}) {
                const cv::Mat out =
                    KeyingCompositor::render(CompositionRequest{time, &body, frame, {}});
                EXPECT_EQ(out.size(), cv::Size(8 * scale, 6 * scale)) << rawValue(mode);
            }
        }
    }
}

// Steps back one frame at a time, each a pass of its own from the frame on show, as a player
// makes them: every frame is the one a single pass through the loop shows at that time,
// whether the pass seeks and decodes or starts from frames an earlier pass kept.
TEST(CompositionReader, PassesThatStepBackShowTheFramesOfAPassThroughTheLoop) {
    korvala::testing::TempDir dir;
    const auto clip = dir / "steps.mp4";
    writeStudioClip(clip, 64, 48, 25, 2.0);
    KeyParameters parameters(disabled());
    auto make = [&] {
        return *CrossfadeLoop::make(clip, disabledKeyer(parameters),
                                    std::make_shared<FrameUpscaler>(Upscale::off, 0ms), nullptr);
    };
    const auto through = make();
    std::vector<cv::Mat> expected;
    CompositionReader(through.asset, through.videoComposition)
        .render(through.loopRange, [&](double, const cv::Mat& frame) {
            expected.push_back(frame.clone());
            return true;
        });
    ASSERT_EQ(expected.size(), 45u);  // 0.2 s to 2 s at 25 frames per second

    const auto stepped = make();
    // From inside the seam back across a key frame, then a pass that plays on from a step.
    for (int index = 42; index >= 14; --index) {
        const double time = through.loopRange.start + index / 25.0;
        const int wanted = index == 20 ? 6 : 1;
        int got = 0;
        CompositionReader(stepped.asset, stepped.videoComposition)
            .render({time, through.loopRange.end() - time}, [&](double, const cv::Mat& frame) {
                EXPECT_EQ(
                    cv::norm(frame, expected[static_cast<std::size_t>(index + got)], cv::NORM_INF),
                    0.0)
                    << "frame " << index + got << " of a pass from " << index;
                return ++got < wanted;
            });
        EXPECT_EQ(got, wanted) << "a pass from " << index;
    }
    // Frames are kept for the next step back until a pass plays on to its range's end.
    const double step = through.loopRange.start + 13 / 25.0;
    EXPECT_TRUE(stepped.asset->recent->from(step, 1e-6));
    CompositionReader(stepped.asset, stepped.videoComposition)
        .render({step, through.loopRange.end() - step},
                [](double, const cv::Mat&) { return true; });
    EXPECT_FALSE(stepped.asset->recent->from(step, 1e-6));
}

// The source frames kept before a pass's start are those a step back can come to: none before
// the loop's first frame (a step back from it goes to the loop's last), however far into the loop
// the pass starts; and they are kept only while the pass runs, a pass from the loop's start
// (every pass of a playing loop) keeping none at all.
TEST(CompositionReader, APassKeepsTheFramesBeforeItsStartThatTheLoopShows) {
    korvala::testing::TempDir dir;
    const auto clip = dir / "kept.mp4";
    writeStudioClip(clip, 64, 48, 25, 2.0);
    KeyParameters parameters(disabled());
    struct Case {
        int start;  // the pass's first frame, in the loop
        int kept;   // the frames just before it that stay kept
    };
    for (const Case c : {Case{0, 0}, Case{1, 1}, Case{2, 2}, Case{9, 3}}) {
        SCOPED_TRACE("a pass from frame " + std::to_string(c.start));
        const auto loop =
            *CrossfadeLoop::make(clip, disabledKeyer(parameters),
                                 std::make_shared<FrameUpscaler>(Upscale::off, 0ms), nullptr);
        const double first = loop.loopRange.start + c.start / 25.0;
        int kept = 0;
        CompositionReader(loop.asset, loop.videoComposition)
            .render({first, loop.loopRange.end() - first}, [&](double, const cv::Mat&) {
                for (int back = 1; back <= 4; ++back)
                    kept += loop.asset->recent->holds(first - back / 25.0 + 0.01, 1e-6);
                return false;
            });
        EXPECT_EQ(kept, c.kept);
        if (c.kept == 0) {
            EXPECT_EQ(loop.asset->recent->bytes(), 0u);
        }
    }
}

TEST(CrossfadeLoop, RendersTheLoopRangeOfARealClipUpright) {
    korvala::testing::TempDir dir;
    const auto clip = dir / "rotated.mp4";
    writeStudioClip(clip, 64, 48, 25, 1.2, 90);
    const VideoInfo info = VideoDecoder::probe(clip);
    EXPECT_EQ(info.rotation, 90);
    EXPECT_EQ(info.width, 64);
    EXPECT_EQ(info.height, 48);
    KeyParameters parameters(disabled());
    MLScaler failing(nullptr);
    const auto loop = CrossfadeLoop::make(
        clip, disabledKeyer(parameters),
        std::make_shared<FrameUpscaler>(Upscale::steady, 0ms, &failing), nullptr);
    ASSERT_TRUE(loop);
    EXPECT_EQ(loop->videoComposition->renderSize, cv::Size(128, 96));
    CompositionReader reader(loop->asset, loop->videoComposition);
    std::vector<double> times;
    const int frames = reader.render(loop->loopRange, [&](double time, const cv::Mat& frame) {
        EXPECT_EQ(frame.size(), cv::Size(128, 96));
        times.push_back(time);
        return true;
    });
    EXPECT_EQ(frames, 25);  // 0.2 s to 1.2 s at 25 frames per second
    EXPECT_NEAR(times.front(), 0.2, 1e-9);
    EXPECT_NEAR(times.back(), 1.16, 1e-9);
    // The upright frame shows the wall at the top left and the signer's shirt at the bottom.
    const auto first = VideoDecoder(clip).next();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->image.width, 64);
    EXPECT_EQ(first->image.height, 48);
    EXPECT_LT(first->image.row(46)[4 * 32 + 1], 80);  // dark shirt at the bottom middle
    EXPECT_GT(first->image.row(2)[4 * 2 + 1], 100);   // green wall at the top left
}

// The 8-bit frames players and the store take are, pixel for pixel, the float frames the
// compositor renders, converted: keyed or not, enlarged or not, with the steadier's state
// carried from frame to frame, and with the matte made from the decoded frame's bytes.
TEST(KeyingCompositor, EightBitFramesAreTheRenderedFramesConverted) {
    // `linearFrames`: how many of the four frames left unmade are made linear on the way.
    struct Case {
        const char* name;
        bool enabled;
        Upscale mode;
        KeySettings::Backdrop backdrop;
        KeySettings::Display display;
        bool plateGiven;
        int linearFrames;
        bool superResolution = false;
    };
    using B = KeySettings::Backdrop;
    using D = KeySettings::Display;
    const Case cases[] = {
        // Never made: the face search reads the bytes as well.
        {"keyed at its own size", true, Upscale::off, B::clear, D::result, true, 0},
        // Made only for capturing the plate from the first frame.
        {"plate from the first frame", true, Upscale::off, B::clear, D::result, false, 1},
        {"matte at its own size", true, Upscale::off, B::clear, D::matte, true, 4},
        {"plate at its own size", true, Upscale::off, B::clear, D::plate, true, 4},
        {"over a checker at its own size", true, Upscale::off, B::checker, D::result, true, 4},
        {"unkeyed at its own size", false, Upscale::off, B::clear, D::result, true, 4},
        // Without a super-resolution scaler every mode stays at the clip's own size.
        {"Lanczos at its own size", true, Upscale::lanczos, B::clear, D::result, true, 0},
        // The steadier reads the frame's bytes as well.
        {"steadied at its own size", true, Upscale::steady, B::clear, D::result, true, 0},
        // With one (that never gives a frame, so Lanczos stands in), frames are enlarged.
        {"keyed, enlarged", true, Upscale::ml, B::clear, D::result, true, 4, true},
        {"keyed, steadied, enlarged", true, Upscale::steady, B::clear, D::result, true, 4, true},
        {"keyed over a checker", true, Upscale::steady, B::checker, D::result, true, 4, true},
        {"unkeyed, enlarged", false, Upscale::hybrid, B::clear, D::result, true, 4, true},
    };
    MLScaler failing(nullptr);
    const auto services = plainServices();
    const auto first = studioShot(96, 72);
    const auto plate = BackgroundKeyer::keyPoster(toImage(first.picture), *services);
    ASSERT_TRUE(plate);
    for (const auto& c : cases) {
        KeySettings settings;
        settings.enabled = c.enabled;
        settings.backdrop = c.backdrop;
        settings.display = c.display;
        KeyParameters parameters(settings);
        auto instruction = [&] {
            return KeyingInstruction{
                {0, 10},
                std::make_shared<BackgroundKeyer>(
                    parameters, c.plateGiven ? std::optional(plate->second) : std::nullopt, nullptr,
                    services),
                1,
                std::nullopt,
                1.0 / 25,
                std::make_shared<FrameUpscaler>(c.mode, 200ms,
                                                c.superResolution ? &failing : nullptr),
                nullptr};
        };
        const KeyingInstruction floats = instruction(), bytes = instruction(),
                                unmade = instruction();
        int linearFrames = 0;
        for (int i = 0; i < 4; ++i) {
            // The frame as a clip is decoded: 8-bit, then linear. The 8-bit render is also
            // handed the bytes, from which the plate matte reads its colours; the last is
            // handed the bytes alone, and makes the linear frame only when asked.
            const auto decoded = toImage(studioShot(96, 72, i * 3).picture);
            const cv::Mat frame = linearFromImage(decoded);
            const auto expected = imageFromLinear(
                KeyingCompositor::render(CompositionRequest{i / 25.0, &floats, frame, {}}), true);
            bool made = false;
            CompositionRequest lazy{i / 25.0, &unmade, {}, {}, decoded};
            lazy.makeOutgoing = [&] {
                made = true;
                return linearFromImage(decoded);
            };
            const korvala::platform::Image got[] = {
                KeyingCompositor::renderImage(
                    CompositionRequest{i / 25.0, &bytes, frame, {}, decoded}),
                KeyingCompositor::renderImage(lazy)};
            linearFrames += made;
            for (const auto& image : got) {
                ASSERT_EQ(image.width, expected.width) << c.name;
                ASSERT_EQ(image.height, expected.height) << c.name;
                int differing = 0;
                for (int y = 0; y < image.height; ++y) {
                    differing += std::memcmp(image.row(y), expected.row(y),
                                             4 * static_cast<std::size_t>(image.width)) != 0;
                }
                EXPECT_EQ(differing, 0)
                    << c.name << ", frame " << i << (&image == got ? "" : ", left unmade");
            }
        }
        EXPECT_EQ(linearFrames, c.linearFrames) << c.name;
    }
}

// A seam's dissolve goes into the reader's buffer only while nothing else holds it: never over
// a frame a caller kept, nor over either frame dissolved.
TEST(KeyingCompositor, DissolvesIntoItsBufferOnlyWhenNothingElseHoldsIt) {
    const cv::Mat end(4, 4, CV_32FC4, cv::Scalar(1, 0, 0, 1));
    const cv::Mat start(4, 4, CV_32FC4, cv::Scalar(0, 0, 1, 1));
    struct Case {
        const char* name;
        int holder;  // 0 none, 1 a caller's copy, 2 the outgoing frame, 3 the incoming frame
        bool reused;
    };
    for (const Case c :
         {Case{"free", 0, true}, Case{"kept by a caller", 1, false},
          Case{"the outgoing frame", 2, false}, Case{"the incoming frame", 3, false}}) {
        cv::Mat outgoing = end.clone(), incoming = start.clone();
        cv::Mat buffer = c.holder == 2 ? outgoing : c.holder == 3 ? incoming : cv::Mat();
        if (c.holder < 2)
            KeyingCompositor::blend(end, start, 0.5,
                                    buffer);  // the buffer of the seam's last frame
        const cv::Mat kept = c.holder == 1 ? buffer : cv::Mat();
        const uchar* before = buffer.data;
        const cv::Mat out = KeyingCompositor::blend(outgoing, incoming, 0.25, buffer);
        EXPECT_EQ(out.data == before, c.reused) << c.name;
        EXPECT_NEAR(out.at<cv::Vec4f>(2, 2)[0], 0.75f, 1e-6) << c.name;
        EXPECT_NEAR(out.at<cv::Vec4f>(2, 2)[2], 0.25f, 1e-6) << c.name;
        EXPECT_EQ(cv::norm(outgoing, end, cv::NORM_INF), 0.0) << c.name;
        EXPECT_EQ(cv::norm(incoming, start, cv::NORM_INF), 0.0) << c.name;
        if (c.holder == 1) {
            EXPECT_EQ(kept.at<cv::Vec4f>(2, 2)[0], 0.5f) << c.name;
        }
    }
}

// A seam request given only the two frames' bytes keys to the same frame as one given the
// linear frames, at sizes whose rows do and do not fill the keyer's bands.
TEST(KeyingCompositor, ASeamGivenBytesKeysAsOneGivenLinearFrames) {
    struct Case {
        int width, height;
        double weight;
    };
    for (const Case c :
         {Case{1280, 720, 0.4}, Case{66, 35, 0.2}, Case{3, 1, 0.8}, Case{2, 17, 1}}) {
        const auto image = [&](int seed) {
            korvala::platform::Image out = korvala::platform::Image::make(c.width, c.height);
            cv::Mat view(c.height, c.width, CV_8UC4, out.row(0), out.stride);
            cv::RNG(seed).fill(view, cv::RNG::UNIFORM, 0, 256);
            return out;
        };
        const auto end = image(1), start = image(2);
        KeyParameters parameters(disabled());
        const KeyingInstruction seam = unkeyedSeam(parameters);
        const double time = 2.8 + c.weight * (0.2 - 1.0 / 30);
        CompositionRequest linear{time, &seam, linearFromImage(end), linearFromImage(start)};
        CompositionRequest bytes{time, &seam, {}, {}, end};
        bytes.incomingBytes = start;
        const auto fromLinear = KeyingCompositor::renderImage(linear);
        const auto fromBytes = KeyingCompositor::renderImage(bytes);
        ASSERT_EQ(fromBytes.width, fromLinear.width) << c.width;
        int differing = 0;
        for (int y = 0; y < fromBytes.height; ++y) {
            differing += std::memcmp(fromBytes.row(y), fromLinear.row(y),
                                     4 * static_cast<std::size_t>(fromBytes.width)) != 0;
        }
        EXPECT_EQ(differing, 0) << c.width << "x" << c.height << " keyed";
    }
}

// A loop that rests (no longer the clip on screen) lets go of its keyer's and upscaler's
// buffers and the steadier's remembered frames, but only once no pass of it runs; played again
// it keys every frame as before, and lets them go again when the pass ends.
TEST(CompositionReader, ARestingLoopLetsGoOfItsBuffersOnceNoPassRuns) {
    korvala::testing::TempDir dir;
    const auto clip = dir / "rest.mp4";
    writeStudioClip(clip, 96, 72, 25, 1.4);
    KeyParameters parameters{KeySettings{}};
    const auto keyer = keyerForClip(clip, parameters, plainServices());
    ASSERT_TRUE(keyer);
    auto upscaler = std::make_shared<FrameUpscaler>(Upscale::steady, 200ms);
    const auto loop = CrossfadeLoop::make(clip, keyer, upscaler, nullptr);
    ASSERT_TRUE(loop);
    const VideoComposition& composition = *loop->videoComposition;
    auto pass = [&](const std::function<void(int)>& during = {}) {
        std::vector<cv::Mat> frames;
        CompositionReader(loop->asset, loop->videoComposition)
            .render(loop->loopRange, [&](double, const cv::Mat& frame) {
                frames.push_back(frame.clone());
                if (during)
                    during(static_cast<int>(frames.size()));
                return true;
            });
        return frames;
    };
    auto held = [&] {
        return keyer->heldBytes() + upscaler->heldBytes() +
               (upscaler->steadier()->stream("matte 1") ? 1 : 0);
    };
    const auto expected = pass();
    ASSERT_EQ(expected.size(), 30u);  // 0.2 s to 1.4 s at 25 frames per second, seam included
    ASSERT_GT(held(), 0u);

    // Set resting while it plays: the pass keeps its buffers to its end.
    const auto again = pass([&](int frame) {
        if (frame == 3)
            composition.setResting(true);
        if (frame == 10) {
            EXPECT_GT(held(), 0u) << "let go while its pass ran";
        }
    });
    EXPECT_EQ(held(), 0u);
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(cv::norm(again[i], expected[i], cv::NORM_INF), 0.0) << "frame " << i;

    // Resting, it plays as before and lets go again; woken, it keeps them for its next pass.
    const auto resting = pass();
    ASSERT_EQ(resting.size(), expected.size());
    EXPECT_EQ(cv::norm(resting.back(), expected.back(), cv::NORM_INF), 0.0);
    EXPECT_EQ(held(), 0u);
    composition.setResting(false);
    pass();
    EXPECT_GT(held(), 0u);
    // Set resting with no pass running, it lets go at once.
    composition.setResting(true);
    EXPECT_EQ(held(), 0u);
}
