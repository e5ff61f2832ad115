// The FFmpeg player engine on a clip made at test time whose frame n is coloured n: frames in
// order, loops counted, exact steps either way across the seam, rates, loop ranges, bad files.
#include <gtest/gtest.h>

#include <QPainter>
#include <QSignalSpy>
#include <cmath>
#include <fstream>
#include <numeric>

#include "ClipWriter.hpp"
#include "TempDir.hpp"
#include "VideoFakes.hpp"
#include "korvala/keying/BackgroundKeyer.hpp"
#include "korvala/keying/CrossfadeLoop.hpp"
#include "korvala/keying/FrameUpscaler.hpp"
#include "korvala/keying/KeyedVideoWriter.hpp"
#include "korvala/keying/VideoDecoder.hpp"
#include "korvala/ui/video/FfmpegPlayerEngine.hpp"
#include "korvala/ui/video/widgets/VideoSurface.hpp"

using namespace korvala;
using namespace std::chrono_literals;
namespace kt = korvala::testing;

namespace {

constexpr int kFrames = 20;
constexpr int kFps = 10;

struct EngineTest : ::testing::Test {
    static void SetUpTestSuite() {
        folder = new kt::TempDir();
        clip = new std::filesystem::path(folder->path() / "colours.mp4");
        kt::writeColourClip(*clip, 64, 48, kFps, kFrames);
    }
    static void TearDownTestSuite() {
        delete clip;
        delete folder;
    }
    static inline kt::TempDir* folder = nullptr;
    static inline std::filesystem::path* clip = nullptr;

    ui::ManualExecutor clock;
    ui::FfmpegPlayerEngine engine{clock};

    // Lets the decode thread catch up and hands its frames to the main thread.
    void settle() {
        do {
            ASSERT_TRUE(engine.waitForDecoder(10s));
        } while (clock.runPending() > 0);
    }
    int shown() const { return kt::frameNumberOf(engine.currentFrame()); }
    void installClip() {
        ui::PlayerItem item;
        item.url = clip->string();
        engine.install(item);
        settle();
    }
    // One frame's time of the clock at rate 1, then the decoder catches up.
    void tick(std::chrono::milliseconds by = 100ms) {
        clock.advance(by);
        settle();
    }
};

TEST_F(EngineTest, PlaysEveryFrameInOrderAndCountsItsLoops) {
    QSignalSpy ready(&engine, &ui::PlayerEngine::ready);
    QSignalSpy loops(&engine, &ui::PlayerEngine::loopCountChanged);
    installClip();
    EXPECT_EQ(ready.count(), 1);
    EXPECT_TRUE(engine.isReady());
    EXPECT_EQ(shown(), 0) << "the first frame shows while paused";
    EXPECT_EQ(engine.currentFrame().width, 64);
    engine.play();
    std::vector<int> seen;
    for (int i = 0; i < 2 * kFrames + 5; ++i) {
        tick();
        seen.push_back(shown());
    }
    for (std::size_t i = 0; i < seen.size(); ++i)
        ASSERT_EQ(seen[i], static_cast<int>((i + 1) % kFrames)) << "at tick " << i;
    EXPECT_EQ(engine.loopCount(), 2);
    EXPECT_EQ(loops.count(), 2);
    EXPECT_EQ(engine.frameCount(), kFrames);
    EXPECT_EQ(engine.statistics().lateFrames, 0);
    engine.pause();
    tick();
    EXPECT_EQ(seen.back(), shown()) << "paused stands still";
}

TEST_F(EngineTest, StepsLandOnTheNeighbouringFrameEitherWayAcrossTheSeam) {
    installClip();
    // Back from the first frame before the loop's length is known.
    engine.step(-1);
    settle();
    EXPECT_EQ(shown(), kFrames - 1);
    struct Step {
        int by, expected;
    };
    for (const Step& s : {Step{1, 0}, Step{1, 1}, Step{-1, 0}, Step{-1, kFrames - 1},
                          Step{-1, kFrames - 2}, Step{2, 0}, Step{5, 5}, Step{-7, kFrames - 2}}) {
        engine.step(s.by);
        settle();
        EXPECT_EQ(shown(), s.expected) << "step " << s.by;
        EXPECT_TRUE(engine.isPaused());
    }
    EXPECT_EQ(engine.loopCount(), 2) << "two steps went forward over the seam";
}

TEST_F(EngineTest, HalfRateAdvancesHalfAsFast) {
    installClip();
    engine.setRate(0.5F);
    engine.play();
    for (int i = 0; i < 10; ++i)
        tick(100ms);
    EXPECT_EQ(shown(), 5);
    engine.setRate(1.0F);
    for (int i = 0; i < 10; ++i)
        tick(100ms);
    EXPECT_EQ(shown(), 15);
}

// An engine whose budget holds five frames plays, loops and steps exactly as a wide one does,
// and never holds more than its budget.
TEST(EngineWindow, ANarrowWindowStillPlaysAndStepsExactlyWithinItsBudget) {
    kt::TempDir dir;
    const auto file = dir.path() / "colours.mp4";
    kt::writeColourClip(file, 64, 48, kFps, kFrames);
    ui::ManualExecutor clock;
    ui::PlayerItem item;
    item.url = file.string();
    auto settleOn = [&](ui::FfmpegPlayerEngine& engine, auto&& watch) {
        do {
            ASSERT_TRUE(engine.waitForDecoder(10s));
            watch();
        } while (clock.runPending() > 0);
    };
    std::size_t frameBytes = 0;  // as the decoder lays a frame out
    {
        ui::FfmpegPlayerEngine wide{clock};
        wide.install(item);
        settleOn(wide, [] {});
        ASSERT_TRUE(wide.isReady());
        frameBytes = wide.decodedFrameBytes();
    }
    const std::size_t budget = 5 * frameBytes;
    ui::FfmpegPlayerEngine engine{clock, {}, budget};
    std::size_t mostHeld = 0;
    auto settle = [&] {
        settleOn(engine, [&] { mostHeld = std::max(mostHeld, engine.heldFrameBytes()); });
    };
    engine.install(item);
    settle();
    EXPECT_EQ(engine.window(), (ui::FfmpegPlayerEngine::FrameWindow{3, 1, 0}));
    engine.play();
    std::vector<int> seen;
    for (int i = 0; i < 2 * kFrames + 3; ++i) {
        clock.advance(100ms);
        settle();
        seen.push_back(kt::frameNumberOf(engine.currentFrame()));
    }
    for (std::size_t i = 0; i < seen.size(); ++i)
        ASSERT_EQ(seen[i], static_cast<int>((i + 1) % kFrames)) << "at tick " << i;
    EXPECT_EQ(engine.statistics().lateFrames, 0);
    EXPECT_GT(mostHeld, 0U);
    EXPECT_LE(mostHeld, budget) << "playing";
    struct Step {
        int by, expected;
    };
    for (const Step& s : {Step{-1, 2}, Step{-1, 1}, Step{-2, kFrames - 1}, Step{1, 0},
                          Step{-1, kFrames - 1}, Step{7, 6}, Step{-5, 1}}) {
        engine.step(s.by);
        settle();
        EXPECT_EQ(kt::frameNumberOf(engine.currentFrame()), s.expected) << "step " << s.by;
    }
    // A jump out of the window keeps the frame on show until the one wanted is decoded.
    EXPECT_LE(mostHeld, budget + frameBytes) << "stepping";
}

TEST_F(EngineTest, ALoopRangeLoopsOnlyItsFrames) {
    auto asset = std::make_shared<keying::Composition>();
    asset->source = *clip;
    asset->duration = 2.0;
    ui::PlayerItem item;
    item.url = clip->string();
    item.asset = asset;
    item.loopRange = keying::TimeRange{0.5, 1.0};
    engine.install(item);
    settle();
    EXPECT_EQ(shown(), 5);
    engine.play();
    std::vector<int> seen;
    for (int i = 0; i < 12; ++i) {
        tick();
        seen.push_back(shown());
    }
    EXPECT_EQ(seen, (std::vector<int>{6, 7, 8, 9, 10, 11, 12, 13, 14, 5, 6, 7}));
    EXPECT_EQ(engine.loopCount(), 1);
}

TEST_F(EngineTest, AStoredKeyedRenderPlaysWithItsTransparency) {
    const auto render = folder->path() / "render.webm";
    {
        keying::KeyedVideoWriter writer(render, 64, 48, kFps);
        for (int n = 0; n < 6; ++n) {
            auto frame = platform::Image::make(64, 48);
            for (int y = 0; y < 48; ++y)
                for (int x = 0; x < 64; ++x) {
                    std::uint8_t* p = frame.row(y) + 4 * x;
                    p[0] = static_cast<std::uint8_t>(kt::colourOf(n));
                    p[3] = x < 32 ? 255 : 0;  // the wall keyed away on the right
                }
            writer.write(frame);
        }
        writer.finish();
    }
    auto asset = std::make_shared<keying::Composition>();
    asset->source = render;
    ui::PlayerItem item;
    item.url = clip->string();
    item.asset = asset;
    engine.install(item);
    settle();
    ASSERT_TRUE(engine.isReady());
    EXPECT_EQ(engine.currentFrame().row(24)[4 * 60 + 3], 0) << "transparent where keyed";
    EXPECT_GT(engine.currentFrame().row(24)[4 * 4 + 3], 250);
    engine.step(-1);
    settle();
    // Back across the seam to the last frame, read off the opaque half.
    EXPECT_NEAR(engine.currentFrame().row(24)[4 * 4], kt::colourOf(5), 4);
}

TEST_F(EngineTest, AnUnreadableClipReportsFailureWithoutAFrame) {
    const auto broken = folder->path() / "broken.mp4";
    std::ofstream(broken) << "this is not a movie";
    for (const std::string& url :
         {broken.string(), (folder->path() / "missing.mp4").string(), std::string("https://x/y")}) {
        QSignalSpy failed(&engine, &ui::PlayerEngine::failed);
        ui::PlayerItem item;
        item.url = url;
        const auto id = engine.install(item);
        engine.play();
        settle();
        ASSERT_EQ(failed.count(), 1) << url;
        EXPECT_EQ(failed.at(0).at(0).value<ui::PlayerEngine::ItemID>(), id);
        EXPECT_EQ(failed.at(0).at(1).toString(), QStringLiteral("The clip could not be read."));
        EXPECT_FALSE(engine.isReady());
        EXPECT_TRUE(engine.currentFrame().empty());
    }
    // The engine still plays a good clip after a bad one.
    installClip();
    EXPECT_EQ(shown(), 0);
}

TEST_F(EngineTest, ARemoteClipPlaysFromTheClipCachesLocalFile) {
    kt::FakeKeyedClips clips;
    clips.localFiles["https://media.nzsl.nz/signs/1.mp4"] = *clip;
    auto remote = ui::makePlayerEngine(clock, &clips);
    QSignalSpy ready(remote.get(), &ui::PlayerEngine::ready);
    QSignalSpy failed(remote.get(), &ui::PlayerEngine::failed);
    for (const char* url : {"https://media.nzsl.nz/signs/1.mp4", "https://media.nzsl.nz/2.mp4"}) {
        ui::PlayerItem item;
        item.url = url;
        remote->install(item);
        auto& engine = static_cast<ui::FfmpegPlayerEngine&>(*remote);
        do {
            ASSERT_TRUE(engine.waitForDecoder(10s));
        } while (clock.runPending() > 0);
    }
    EXPECT_EQ(ready.count(), 1);
    EXPECT_EQ(failed.count(), 1) << "a remote clip without a download cannot play";
}

/// A keyed render of `frames` frames at `width` x `height`, painted by `paint`.
void writeRender(const std::filesystem::path& file, int width, int height, int fps, int frames,
                 const std::function<void(int n, platform::Image&)>& paint) {
    keying::KeyedVideoWriter writer(file, width, height, fps);
    for (int n = 0; n < frames; ++n) {
        auto frame = platform::Image::make(width, height);
        paint(n, frame);
        writer.write(frame);
    }
    writer.finish();
}

/// The number of a frame painted red for its ones and green for its twenties, read a third of
/// the way across (inside the opaque part of the renders below); -1 for no picture.
int numberOf(const platform::Image& picture) {
    if (picture.empty())
        return -1;
    const std::uint8_t* p = picture.row(picture.height / 2) + 4 * (picture.width / 3);
    return static_cast<int>(std::lround((p[0] - 6) / 12.0) + 20 * std::lround((p[1] - 6) / 12.0));
}

/// A keyed loop of `file` with keying switched off, so that its frames keep their numbers.
auto unkeyedLoop(const std::filesystem::path& file) {
    static keying::KeyParameters unkeyed([] {
        keying::KeySettings settings;
        settings.enabled = false;
        return settings;
    }());
    return keying::CrossfadeLoop::make(
        file,
        std::make_shared<keying::BackgroundKeyer>(unkeyed, std::nullopt, nullptr,
                                                  keying::KeyingServices::shared()),
        std::make_shared<keying::FrameUpscaler>(keying::Upscale::off, 0ms), nullptr);
}

/// A player item and the clip's frame it shows at index 0.
struct NumberedCase {
    const char* name;
    ui::PlayerItem item;
    int firstFrame;
};

/// The three forms a player is given of one clip of numbered frames: the clip itself, its loop
/// with keying switched off (so that the frames keep their numbers) and the same frames as a
/// stored keyed render, opaque over its left three quarters, whose alpha layer is decoded apart.
std::vector<NumberedCase> numberedItems(const std::filesystem::path& dir, int width, int height,
                                        int fps, int frames) {
    const auto file = dir / "numbered.mp4";
    kt::writeClip(file, {width, height, fps, 0, 4}, frames, [](int n, kt::ClipFrame& frame) {
        frame.fill(static_cast<std::uint8_t>(kt::colourOf(n % 20)),
                   static_cast<std::uint8_t>(kt::colourOf(n / 20)), 0);
    });
    const auto render = dir / "numbered.webm";
    writeRender(render, width, height, fps, frames, [](int n, platform::Image& frame) {
        for (int y = 0; y < frame.height; ++y)
            for (int x = 0; x < frame.width; ++x) {
                std::uint8_t* p = frame.row(y) + 4 * x;
                p[0] = static_cast<std::uint8_t>(kt::colourOf(n % 20));
                p[1] = static_cast<std::uint8_t>(kt::colourOf(n / 20));
                p[3] = x < 3 * frame.width / 4 ? 255 : 0;
            }
    });
    auto loop = unkeyedLoop(file);
    if (!loop) {
        ADD_FAILURE() << "no loop of " << file;
        return {};
    }
    ui::PlayerItem plain;
    plain.url = file.string();
    ui::PlayerItem keyed = plain;
    keyed.asset = loop->asset;
    keyed.composition = loop->videoComposition;
    keyed.loopRange = loop->loopRange;
    ui::PlayerItem stored = plain;
    auto renderAsset = std::make_shared<keying::Composition>();
    renderAsset->source = render;
    stored.asset = renderAsset;
    return {{"plain", plain, 0}, {"keyed", keyed, 2}, {"stored render", stored, 0}};
}

/// Lets the engine's decode thread catch up and hands its frames to the main thread.
void settleEngine(ui::FfmpegPlayerEngine& engine, ui::ManualExecutor& clock) {
    do {
        ASSERT_TRUE(engine.waitForDecoder(10s));
    } while (clock.runPending() > 0);
}

}  // namespace

// A clip longer than its key-frame interval: a step back from well inside it starts decoding at
// the key frame before the target, and must still land on the exact frame, in a plain file as
// in a keyed loop (here with keying switched off, so the frames keep their numbers).
TEST(EngineSteps, StepsBackLandOnTheExactFrameOfALongClip) {
    constexpr int fps = 10, frames = 60;  // a key frame every 10 frames
    kt::TempDir dir;
    const auto cases = numberedItems(dir.path(), 64, 48, fps, frames);
    ASSERT_EQ(cases.size(), 3u);
    for (const auto& c : cases) {
        ui::ManualExecutor clock;
        ui::FfmpegPlayerEngine engine{clock};
        auto settle = [&] { settleEngine(engine, clock); };
        engine.install(c.item);
        settle();
        ASSERT_EQ(numberOf(engine.currentFrame()), c.firstFrame) << c.name;
        // Far forward first, then back one at a time across a key frame (30), then in a jump
        // across two.
        engine.step(44);
        settle();
        int expected = c.firstFrame + 44;
        ASSERT_EQ(numberOf(engine.currentFrame()), expected) << c.name;
        for (int i = 0; i < 16; ++i) {
            engine.step(-1);
            settle();
            --expected;
            ASSERT_EQ(numberOf(engine.currentFrame()), expected) << c.name << " step " << i;
            EXPECT_EQ(engine.currentIndex(), expected - c.firstFrame) << c.name;
            if (c.item.asset && !c.item.composition) {
                EXPECT_EQ(engine.currentFrame().row(24)[4 * 60 + 3], 0) << c.name << " " << i;
                EXPECT_EQ(engine.currentFrame().row(24)[4 * 8 + 3], 255) << c.name << " " << i;
            }
        }
        engine.step(-21);
        settle();
        EXPECT_EQ(numberOf(engine.currentFrame()), expected - 21) << c.name;
        engine.step(1);
        settle();
        EXPECT_EQ(numberOf(engine.currentFrame()), expected - 20) << c.name;
    }
}

// A learner who pauses and steps back at once finds the frames behind kept while it played (as
// decoded, keyed where the loop keys), each step shown as it is asked; and a burst of steps
// asked before the first is shown is folded into one: only the frame last asked for is shown.
// The budget holds forty keyed frames, too few to keep the keyed loop whole.
TEST(EngineSteps, FramesBehindAreKeptWhilePlayingAndABurstOfStepsIsFolded) {
    constexpr int fps = 10, frames = 60;  // a key frame every 10 frames
    constexpr std::size_t budget = 40 * 64 * 48 * 4;
    kt::TempDir dir;
    for (const auto& c : numberedItems(dir.path(), 64, 48, fps, frames)) {
        ui::ManualExecutor clock;
        ui::FfmpegPlayerEngine engine{clock, {}, budget};
        auto settle = [&] { settleEngine(engine, clock); };
        engine.install(c.item);
        settle();
        engine.step(40);
        settle();
        engine.play();
        for (int i = 0; i < 8; ++i) {
            clock.advance(100ms);
            settle();
        }
        int expected = c.firstFrame + 48;
        ASSERT_EQ(numberOf(engine.currentFrame()), expected) << c.name;
        for (int i = 0; i < 6; ++i) {
            engine.step(-1);  // no waiting: kept while it played
            --expected;
            ASSERT_EQ(numberOf(engine.currentFrame()), expected) << c.name << " step " << i;
        }
        // The decoder runs on while the steps are asked, so a step may find its frame decoded
        // already and show it at once; what a queue would do, and folding must not, is show an
        // earlier step's frame after a later step was asked.
        std::vector<int> shownFrames;
        QObject::connect(&engine, &ui::PlayerEngine::frameShown, &engine,
                         [&] { shownFrames.push_back(numberOf(engine.currentFrame())); });
        std::size_t shownWhenAsked = 0;
        for (const int by : {-25, -1, -1, -1}) {  // the first out of what is kept
            expected += by;
            shownWhenAsked = shownFrames.size();
            engine.step(by);
            ASSERT_LE(shownFrames.size(), shownWhenAsked + 1) << c.name;
            if (shownFrames.size() > shownWhenAsked) {
                ASSERT_EQ(shownFrames.back(), expected) << c.name << ": shown as it is asked";
            }
        }
        settle();
        EXPECT_EQ(numberOf(engine.currentFrame()), expected) << c.name;
        const std::vector<int> afterLastAsked(shownFrames.begin() + shownWhenAsked,
                                              shownFrames.end());
        EXPECT_EQ(afterLastAsked, std::vector<int>{expected})
            << c.name << ": the burst is one step, not a queue";
    }
}

namespace {

/// Notes what the engine hands a recording.
struct NotedRecording final : keying::LoopRecording {
    std::vector<std::int64_t> taken;
    std::vector<int> widths;
    int finished = 0, abandoned = 0;
    bool ended = false;
    bool take(std::int64_t index, const platform::Image& frame) override {
        if (ended || index != static_cast<std::int64_t>(taken.size()) || frame.empty()) {
            ended = true;
            return false;
        }
        taken.push_back(index);
        widths.push_back(frame.width);
        return true;
    }
    void finish() override {
        ++finished;
        ended = true;
    }
    void abandon() override {
        ++abandoned;
        ended = true;
    }
};

}  // namespace

// The first pass through a keyed loop hands every frame to the recording once, in order, and
// finishes it; a step back that makes the decoder leave that pass gives the recording up.
TEST_F(EngineTest, TheFirstPassThroughAKeyedLoopIsRecordedOnce) {
    static keying::KeyParameters unkeyed([] {
        keying::KeySettings settings;
        settings.enabled = false;
        return settings;
    }());
    auto loop = keying::CrossfadeLoop::make(
        *clip,
        std::make_shared<keying::BackgroundKeyer>(unkeyed, std::nullopt, nullptr,
                                                  keying::KeyingServices::shared()),
        std::make_shared<keying::FrameUpscaler>(keying::Upscale::off, 0ms), nullptr);
    ASSERT_TRUE(loop);
    auto keyedItem = [&](std::shared_ptr<NotedRecording> recording) {
        ui::PlayerItem item;
        item.url = clip->string();
        item.asset = loop->asset;
        item.composition = loop->videoComposition;
        item.loopRange = loop->loopRange;
        item.recording = std::move(recording);
        return item;
    };

    auto whole = std::make_shared<NotedRecording>();
    engine.install(keyedItem(whole));
    settle();
    engine.play();
    for (int i = 0; i < 2 * kFrames; ++i)
        tick();
    const auto count = engine.frameCount();
    ASSERT_TRUE(count);
    std::vector<std::int64_t> every(static_cast<std::size_t>(*count));
    std::iota(every.begin(), every.end(), 0);
    EXPECT_EQ(whole->taken, every);
    EXPECT_EQ(whole->finished, 1);
    EXPECT_EQ(whole->abandoned, 0);

    // In a window of a few frames of this size, a step beyond what the first pass comes to
    // soon makes the decoder leave it.
    ui::FfmpegPlayerEngine narrow{clock, {}, 8 * 64 * 48 * 4};
    auto cut = std::make_shared<NotedRecording>();
    narrow.install(keyedItem(cut));
    settleEngine(narrow, clock);
    narrow.step(10);
    settleEngine(narrow, clock);
    narrow.step(-9);  // past the frames kept behind: the decoder starts again at frame 1
    settleEngine(narrow, clock);
    EXPECT_EQ(cut->finished, 0);
    EXPECT_EQ(cut->abandoned, 1);
    EXPECT_LT(cut->taken.size(), static_cast<std::size_t>(*count));
}

// The frame on show is made at the size the view shows it, aspect kept, for a plain clip, a
// keyed loop (whose recording still takes the full frames) and a stored render; a new size
// holds from the frame on show on, and steps stay exact.
TEST(EngineDisplaySize, FramesAreMadeAtTheViewsSizeAndFollowANewOne) {
    constexpr int fps = 10, frames = 60, width = 320, height = 180;
    kt::TempDir dir;
    auto cases = numberedItems(dir.path(), width, height, fps, frames);
    ASSERT_EQ(cases.size(), 3u);
    auto recording = std::make_shared<NotedRecording>();
    cases[1].item.recording = recording;
    struct Size {
        int width, height;
        bool operator==(const Size&) const = default;
    };
    auto sizeOf = [](const platform::Image& picture) {
        return Size{picture.width, picture.height};
    };
    for (const auto& c : cases) {
        ui::ManualExecutor clock;
        ui::FfmpegPlayerEngine engine{clock};
        auto settle = [&] { settleEngine(engine, clock); };
        engine.setDisplaySize({80, 80});
        engine.install(c.item);
        settle();
        int expected = c.firstFrame;
        auto stepTo = [&](int by, Size size) {
            engine.step(by);
            settle();
            expected += by;
            ASSERT_EQ(numberOf(engine.currentFrame()), expected) << c.name << " step " << by;
            EXPECT_EQ(sizeOf(engine.currentFrame()), size) << c.name << " at " << expected;
            if (c.item.asset && !c.item.composition) {
                const platform::Image& f = engine.currentFrame();
                EXPECT_EQ(f.row(f.height / 2)[4 * (f.width - 1) + 3], 0) << c.name;
                EXPECT_GE(f.row(f.height / 2)[4 * 2 + 3], 250) << c.name;
            }
        };
        EXPECT_EQ(sizeOf(engine.currentFrame()), (Size{80, 45})) << c.name;
        stepTo(1, {80, 45});
        stepTo(2, {80, 45});
        // Taller than wide: the width bounds the picture. The frame on show is made again.
        engine.setDisplaySize({160, 400});
        EXPECT_EQ(sizeOf(engine.currentFrame()), (Size{160, 90})) << c.name;
        stepTo(20, {160, 90});
        for (int i = 0; i < 4; ++i)
            stepTo(-1, {160, 90});
        stepTo(-12, {160, 90});
        // A view larger than the clip gets the picture enlarged to fill it.
        engine.setDisplaySize({1000, 1000});
        stepTo(25, {1000, 563});
        stepTo(-1, {1000, 563});
    }
    ASSERT_FALSE(recording->widths.empty());
    for (int w : recording->widths)
        EXPECT_EQ(w, width) << "a render stored from the recording keeps the full frames";
}

// Reduced as it is decoded, a stored render's frame looks as painting the full frame scaled
// into the view did: as sharp, and without a dark rim where the signer meets the transparency.
TEST(EngineDisplaySize, AReducedFrameLooksAsPaintingTheFullOneScaledDid) {
    constexpr int width = 512, height = 288, edge = 384;
    kt::TempDir dir;
    const auto render = dir.path() / "stripes.webm";
    writeRender(render, width, height, 10, 3, [](int, platform::Image& frame) {
        for (int y = 0; y < frame.height; ++y)
            for (int x = 0; x < frame.width; ++x) {
                std::uint8_t* p = frame.row(y) + 4 * x;
                // Stripes, then a plain band up to the edge, so the edge shows only the rim.
                const bool light = x >= edge - 64 || (x / 4 + y / 24) % 2 == 0;
                p[0] = light ? 230 : 40;
                p[1] = light ? 200 : 70;
                p[2] = light ? 60 : 190;
                p[3] = x < edge ? 255 : 0;
                if (x >= edge)
                    p[0] = p[1] = p[2] = 0;  // the wall keyed away, as the keyer writes it
            }
    });
    keying::VideoDecoder decoder(render, media::ClipContainers::keyedRenders);
    const auto full = decoder.next();
    ASSERT_TRUE(full);
    // A view a little under half the picture's size, as views are: no whole factor.
    constexpr int shownWidth = 224, shownHeight = 126, shownEdge = edge * shownWidth / width;
    QImage painted(shownWidth, shownHeight, QImage::Format_ARGB32_Premultiplied);
    painted.fill(Qt::transparent);
    {
        QPainter painter(&painted);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(0, 0, shownWidth, shownHeight), ui::imageOf(full->image));
    }

    ui::ManualExecutor clock;
    ui::FfmpegPlayerEngine engine{clock};
    engine.setDisplaySize({shownWidth, shownHeight});
    ui::PlayerItem item;
    item.url = render.string();
    auto asset = std::make_shared<keying::Composition>();
    asset->source = render;
    item.asset = asset;
    engine.install(item);
    do {
        ASSERT_TRUE(engine.waitForDecoder(10s));
    } while (clock.runPending() > 0);
    ASSERT_EQ(engine.currentFrame().width, shownWidth);
    const QImage reduced =
        ui::imageOf(engine.currentFrame()).convertToFormat(QImage::Format_ARGB32_Premultiplied);

    // Sharpness: the summed steps across the stripes, in the opaque part.
    auto detail = [](const QImage& image) {
        double sum = 0;
        for (int y = 4; y < image.height() - 4; ++y)
            for (int x = 4; x < shownEdge - 40; ++x)
                sum += std::abs(qGreen(image.pixel(x + 1, y)) - qGreen(image.pixel(x, y)));
        return sum;
    };
    EXPECT_GE(detail(reduced), 0.9 * detail(painted)) << detail(reduced) / detail(painted);
    // The edge column and its neighbours, premultiplied as they are drawn.
    for (int x = shownEdge - 3; x <= shownEdge + 2; ++x) {
        for (int y = 10; y < shownHeight - 10; y += 17) {
            const QRgb a = reduced.pixel(x, y);
            const QRgb b = painted.pixel(x, y);
            EXPECT_NEAR(qAlpha(a), qAlpha(b), 24) << x << "," << y;
            EXPECT_NEAR(qRed(a), qRed(b), 24) << x << "," << y;
            EXPECT_NEAR(qGreen(a), qGreen(b), 24) << x << "," << y;
            EXPECT_NEAR(qBlue(a), qBlue(b), 24) << x << "," << y;
        }
    }
}
