// The loop decoder on clips made at test time whose frame n is coloured n: the window it keeps
// for a frame size, frames kept as decoded around a position that moves either way, the frames
// behind filled in while the player rests, failures told with their cause, a keyed loop that
// goes on from its stored render, and a decoder destroyed in the middle of a pass.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

#include "ClipWriter.hpp"
#include "KeyingFixtures.hpp"
#include "TempDir.hpp"
#include "korvala/keying/BackgroundKeyer.hpp"
#include "korvala/keying/CrossfadeLoop.hpp"
#include "korvala/keying/FrameUpscaler.hpp"
#include "korvala/keying/KeyedVideoStore.hpp"
#include "korvala/keying/KeyedVideoWriter.hpp"
#include "korvala/keying/LoopDecoder.hpp"
#include "korvala/keying/RecentSourceFrames.hpp"
#include "korvala/media/VideoFrame.hpp"

using namespace korvala;
using namespace std::chrono_literals;
using keying::LoopDecoder;
namespace kt = korvala::testing;

namespace {

int colourOf(int n) {
    return 12 * n % 240 + 6;
}

void writeNumberedClip(const std::filesystem::path& file, int fps, int frames) {
    kt::writeClip(file, {64, 48, fps, 0, 4}, frames, [](int n, kt::ClipFrame& frame) {
        frame.fill(static_cast<std::uint8_t>(colourOf(n)), 0, 0);
    });
}

/// The frame number a kept frame shows, read off its converted centre.
int numberOf(const LoopDecoder::Frame& frame, int frames) {
    media::FrameConverter converter;
    const platform::Image image = converter.convert(frame.picture, {16, 12});
    const int red = image.row(6)[4 * 8];
    for (int n = 0; n < frames; ++n)
        if (std::abs(red - colourOf(n)) <= 4)
            return n;
    return -1;
}

/// What a decoder holds besides its kept frames: a keyed loop's source frames, while it shows
/// nothing at a view's size.
std::size_t sourceBytesOf(const LoopDecoder& decoder, int frames) {
    std::size_t kept = 0;
    for (std::int64_t i = 0; i < frames; ++i)
        if (const auto frame = decoder.frame(i))
            kept += frame->picture.bytes();
    return decoder.heldFrameBytes() - kept;
}

struct Reports {
    std::mutex mutex;
    int arrived = 0;
    std::vector<std::string> failures;
    LoopDecoder::Listener listener() {
        return {[this](std::uint64_t) {
                    std::lock_guard lock(mutex);
                    ++arrived;
                },
                [this](std::uint64_t, const std::string& cause) {
                    std::lock_guard lock(mutex);
                    failures.push_back(cause);
                }};
    }
};

struct LoopDecoderTest : ::testing::Test {
    static constexpr int kFrames = 20;
    static void SetUpTestSuite() {
        folder = new kt::TempDir();
        clip = new std::filesystem::path(folder->path() / "numbered.mp4");
        writeNumberedClip(*clip, 10, kFrames);
    }
    static void TearDownTestSuite() {
        delete clip;
        delete folder;
    }
    static inline kt::TempDir* folder = nullptr;
    static inline std::filesystem::path* clip = nullptr;

    Reports reports;
    LoopDecoder decoder{reports.listener()};

    void installClip() {
        keying::LoopItem item;
        item.url = clip->string();
        decoder.install(item);
        ASSERT_TRUE(decoder.waitUntilIdle(10s));
    }
    /// The indices kept around `from`, `-span` to `span`, that show their own number.
    std::vector<std::int64_t> keptAround(std::int64_t from, std::int64_t span) {
        std::vector<std::int64_t> kept;
        for (std::int64_t i = from - span; i <= from + span; ++i) {
            const std::int64_t index = (i % kFrames + kFrames) % kFrames;
            if (auto frame = decoder.frame(index)) {
                EXPECT_EQ(numberOf(*frame, kFrames), index);
                kept.push_back(i - from);
            }
        }
        return kept;
    }
};

}  // namespace

// The window follows from the budget at the frames' size: the widest up to 720p kept as
// decoded, two frames ahead at a keyed 2x loop of 720p, never less than one ahead.
TEST(LoopDecoderWindow, TheBudgetSetsTheWindowForTheFrameSize) {
    struct Case {
        int width, height;
        LoopDecoder::FrameWindow expected;
    };
    for (const Case& c :
         {Case{64, 48, LoopDecoder::widestWindow}, Case{1280, 720, LoopDecoder::widestWindow},
          Case{1920, 1080, {6, 8, 1}}, Case{2560, 1440, {2, 0, 0}}, Case{3840, 2160, {1, 0, 0}},
          Case{7680, 4320, {1, 0, 0}}}) {
        // Frames as decoded are 1.5 bytes a pixel; the keyer's 4.
        const std::size_t bytes = c.width >= 2560 ? std::size_t{4} * c.width * c.height
                                                  : std::size_t{3} * c.width * c.height / 2;
        const auto window = LoopDecoder::frameWindow(bytes);
        EXPECT_EQ(window, c.expected) << c.width << "x" << c.height;
        if (c.width < 3840) {
            EXPECT_LE(static_cast<std::size_t>(window.frames()) * bytes,
                      LoopDecoder::frameWindowBytes)
                << c.width;
        }
    }
    EXPECT_EQ(LoopDecoder::frameWindow(0), LoopDecoder::widestWindow) << "no frame size known yet";
}

// Frames come out as the decoder made them, at the clip's own size, and the window ahead of
// the position fills; a move far ahead seeks and fills the window there; the loop's length
// becomes known at its end.
TEST_F(LoopDecoderTest, KeepsFramesAsDecodedAheadOfAPositionThatMoves) {
    installClip();
    auto first = decoder.moveTo(0);
    ASSERT_TRUE(first);
    ASSERT_NE(first->picture.decoded(), nullptr) << "kept as decoded, not converted";
    EXPECT_EQ(first->picture.size(), (media::FrameSize{64, 48}));
    const std::int64_t ahead = decoder.window().ahead;
    auto kept = keptAround(0, ahead);
    ASSERT_FALSE(kept.empty());
    EXPECT_EQ(kept.back(), ahead);

    EXPECT_FALSE(decoder.moveTo(15)) << "out of reach: sought, not kept yet";
    ASSERT_TRUE(decoder.waitUntilIdle(10s));
    auto at = decoder.frame(15);
    ASSERT_TRUE(at);
    EXPECT_EQ(numberOf(*at, kFrames), 15);
    EXPECT_NEAR(at->time, 1.5, 1e-3);
    EXPECT_NEAR(decoder.frameDuration(), 0.1, 1e-9);
    EXPECT_EQ(decoder.frameCount(), kFrames);
    EXPECT_LE(decoder.heldFrameBytes(),
              static_cast<std::size_t>(decoder.window().frames()) * decoder.frameBytes());
}

// While the player rests the frames behind the position are decoded too, so that every step
// back of a run of them finds its frame kept once the decoder is idle; while it plays, only
// those a seek passes on its way from the key frame are kept behind a sought position.
TEST_F(LoopDecoderTest, FillsTheFramesBehindWhileThePlayerRests) {
    installClip();
    decoder.moveTo(17);
    ASSERT_TRUE(decoder.waitUntilIdle(10s));
    const auto playing = keptAround(17, 0);
    ASSERT_EQ(playing, (std::vector<std::int64_t>{0}));
    std::int64_t behindWhilePlaying = 0;
    for (std::int64_t d = 1; d <= decoder.window().behind; ++d)
        behindWhilePlaying += decoder.frame(17 - d) ? 1 : 0;

    EXPECT_LE(behindWhilePlaying, decoder.window().behind) << "only those the seek passed";

    decoder.setResting(true);
    ASSERT_TRUE(decoder.waitUntilIdle(10s));

    for (std::int64_t index = 16; index >= 0; --index) {
        auto kept = decoder.moveTo(index);
        ASSERT_TRUE(kept) << "a step back to " << index << " waited for a decode";
        EXPECT_EQ(numberOf(*kept, kFrames), index);
        ASSERT_TRUE(decoder.waitUntilIdle(10s));
    }
    // Across the seam, once the length is known.
    auto last = decoder.moveTo(kFrames - 1);
    ASSERT_TRUE(last);
    EXPECT_EQ(numberOf(*last, kFrames), kFrames - 1);
}

// While the player plays, the frames it has shown stay kept behind it as decoded, as many as
// the bytes for them hold (all the window's, at this size), so that a step back after a pause
// finds them; the window's bytes still bound what is held.
TEST_F(LoopDecoderTest, WhilePlayingKeepsTheFramesBehindAsDecoded) {
    installClip();
    const std::int64_t behind = std::min<std::int64_t>(decoder.window().behind, 12);
    ASSERT_GT(behind, 1);
    for (std::int64_t index = 1; index <= 12; ++index) {
        ASSERT_TRUE(decoder.moveTo(index)) << "kept ahead: " << index;
        ASSERT_TRUE(decoder.waitUntilIdle(10s));
    }
    for (std::int64_t d = 1; d <= behind; ++d) {
        auto kept = decoder.frame(12 - d);
        ASSERT_TRUE(kept) << "kept behind while playing: " << 12 - d;
        EXPECT_NE(kept->picture.decoded(), nullptr) << "as decoded, not converted";
    }
    EXPECT_LE(decoder.heldFrameBytes(),
              static_cast<std::size_t>(decoder.window().frames()) * decoder.frameBytes());
    EXPECT_GE(static_cast<std::int64_t>(LoopDecoder::behindWhilePlayingBytes /
                                        (std::size_t{3} * 1280 * 720 / 2)),
              12)
        << "a dozen steps of a 720p clip";
}

// Frames read from a file are decoded again in a few milliseconds: while the player plays,
// those of a 720p clip kept ahead fit the bytes for a file's frames rather than the whole
// window ahead; once it rests, the window's are kept.
TEST_F(LoopDecoderTest, WhilePlayingKeepsFewerLargeFramesOfAFileAhead) {
    const auto large = folder->path() / "large.mp4";
    kt::writeClip(large, {1280, 720, 10, 0, 30}, 12, [](int n, kt::ClipFrame& frame) {
        frame.fill(static_cast<std::uint8_t>(20 * n), 0, 0);
    });
    keying::LoopItem item;
    item.url = large.string();
    decoder.install(item);
    ASSERT_TRUE(decoder.waitUntilIdle(10s));
    auto keptAhead = [&] {
        std::int64_t ahead = 0;
        while (decoder.frame(ahead + 1))
            ++ahead;
        return ahead;
    };
    const std::int64_t playing = keptAhead();
    EXPECT_GE(playing, LoopDecoder::fewestAheadWhilePlaying);
    EXPECT_LT(playing, decoder.window().ahead);
    EXPECT_LE(static_cast<std::size_t>(playing) * decoder.frameBytes(),
              LoopDecoder::aheadFromFileWhilePlayingBytes);

    decoder.setResting(true);
    ASSERT_TRUE(decoder.waitUntilIdle(10s));
    EXPECT_EQ(keptAhead(), decoder.window().ahead);
}

// A clip that cannot be read is told with why, once; the decoder then plays a good one.
TEST_F(LoopDecoderTest, TellsAFailureWithItsCause) {
    const auto broken = folder->path() / "broken.mp4";
    std::ofstream(broken) << "this is not a movie";
    for (const std::string& url : {broken.string(), std::string("https://x/y")}) {
        keying::LoopItem item;
        item.url = url;
        decoder.install(item);
        ASSERT_TRUE(decoder.waitUntilIdle(10s));
    }
    {
        std::lock_guard lock(reports.mutex);
        ASSERT_EQ(reports.failures.size(), 2u);
        EXPECT_NE(reports.failures[0].find(broken.filename().string()), std::string::npos)
            << reports.failures[0];
        EXPECT_EQ(reports.failures[1], "The clip has no local file.");
    }
    installClip();
    EXPECT_TRUE(decoder.moveTo(0));
}

// Destroyed while a pass decodes, or while it waits for the position to move on, the decoder
// stops its thread and lets go of its frames; no report comes after.
namespace {

/// Writes the frames of the first pass into a render of its own and stores it when the pass is
/// finished: stored at `file`, or, when `readable` is false, at a file that is not there.
struct StoringRecording final : keying::LoopRecording {
    StoringRecording(std::filesystem::path file, int fps, bool readable)
        : file(std::move(file)), fps(fps), readable(readable) {}
    const std::filesystem::path file;
    const int fps;
    const bool readable;
    std::unique_ptr<keying::KeyedVideoWriter> writer;
    mutable std::mutex mutex;
    std::optional<std::filesystem::path> storedFile;
    int taken = 0;

    bool take(std::int64_t index, const platform::Image& frame) override {
        if (index != taken)
            return false;
        if (!writer)
            writer =
                std::make_unique<keying::KeyedVideoWriter>(file, frame.width, frame.height, fps);
        writer->write(frame);
        ++taken;
        return true;
    }
    void finish() override {
        writer->finish();
        writer.reset();
        std::lock_guard lock(mutex);
        storedFile = readable ? file : file.parent_path() / "gone.webm";
    }
    void abandon() override { writer.reset(); }
    std::optional<std::filesystem::path> stored() const override {
        std::lock_guard lock(mutex);
        return storedFile;
    }
};

}  // namespace

// A keyed loop item over the fixture's clip, keying nothing (its frames keep their numbers),
// whose first pass is recorded into `folder`; the render is readable or not there.
std::optional<keying::LoopItem> recordedLoopItem(const std::filesystem::path& clip,
                                                 const std::filesystem::path& folder, bool readable,
                                                 std::shared_ptr<StoringRecording>& recording) {
    static keying::KeyParameters unkeyed([] {
        keying::KeySettings settings;
        settings.enabled = false;
        return settings;
    }());
    auto loop = keying::CrossfadeLoop::make(
        clip,
        std::make_shared<keying::BackgroundKeyer>(unkeyed, std::nullopt, nullptr,
                                                  keying::testing::plainServices()),
        std::make_shared<keying::FrameUpscaler>(keying::Upscale::off, 0ms), nullptr);
    if (!loop)
        return std::nullopt;
    recording = std::make_shared<StoringRecording>(
        folder / "render.webm", loop->videoComposition->framesPerSecond, readable);
    keying::LoopItem item;
    item.url = clip.string();
    item.asset = loop->asset;
    item.composition = loop->videoComposition;
    item.loopRange = loop->loopRange;
    item.recording = recording;
    return item;
}

// The same over a numbered clip of 320x240 at 10 fps made in `folder`, `frames` long: frames
// large enough that a keyed one takes more than twice what a decoded one does, as at the sizes
// sign clips come in.
std::optional<keying::LoopItem> largeRecordedLoopItem(
    const std::filesystem::path& folder, int frames, std::shared_ptr<StoringRecording>& recording) {
    const auto large = folder / "numbered-320.mp4";
    kt::writeClip(large, {320, 240, 10, 0, 4}, frames, [](int n, kt::ClipFrame& frame) {
        frame.fill(static_cast<std::uint8_t>(colourOf(n)), 0, 0);
    });
    return recordedLoopItem(large, folder, true, recording);
}

// Once the first pass of a keyed loop is stored, the passes after it take their frames from
// the render (decoded, not keyed again): the same frames at the same indices, also after a seek
// inside it. A render that cannot be read leaves the loop keyed as before, with no failure.
TEST_F(LoopDecoderTest, AKeyedLoopGoesOnFromItsStoredRender) {
    for (const bool readable : {true, false}) {
        SCOPED_TRACE(readable ? "readable render" : "render not there");
        kt::TempDir dir;
        std::shared_ptr<StoringRecording> recording;
        const auto item = recordedLoopItem(*clip, dir.path(), readable, recording);
        ASSERT_TRUE(item);
        // A window of ten keyed frames of this size, well short of the loop.
        LoopDecoder decoder{reports.listener(), {}, 10 * 64 * 48 * 4};
        decoder.install(*item);

        // Plays the loop through once from its first frame: the number each frame shows, and
        // whether it was decoded from a file rather than keyed.
        struct Shown {
            int number;
            bool decoded;
        };
        auto playThrough = [&] {
            std::vector<Shown> shown;
            for (std::int64_t i = 0;; ++i) {
                const auto count = decoder.frameCount();
                if (count && i >= *count)
                    break;
                decoder.moveTo(i);
                EXPECT_TRUE(decoder.waitUntilIdle(10s));
                const auto frame = decoder.frame(i);
                if (!frame) {
                    ADD_FAILURE() << "frame " << i << " was not kept";
                    break;
                }
                shown.push_back({numberOf(*frame, kFrames), frame->picture.decoded() != nullptr});
            }
            return shown;
        };
        const std::vector<Shown> first = playThrough();
        ASSERT_GT(first.size(), 5u);
        EXPECT_EQ(recording->taken, static_cast<int>(first.size()));
        // The loop's opening frames are still kept from the first pass.
        // So are those still kept behind and ahead of its last.
        const auto opening = static_cast<std::size_t>(decoder.window().opening);
        std::vector<bool> keptKeyed;
        for (std::size_t i = 0; i < first.size(); ++i) {
            const auto kept = decoder.frame(static_cast<std::int64_t>(i));
            keptKeyed.push_back(kept && kept->picture.decoded() == nullptr);
        }
        const std::vector<Shown> second = playThrough();
        ASSERT_EQ(second.size(), first.size());
        bool anyDecoded = false;
        for (std::size_t i = 0; i < first.size(); ++i) {
            // The last is asked for once the recording is stored, and may come from it.
            if (i + 1 < first.size()) {
                EXPECT_FALSE(first[i].decoded) << "frame " << i << " of the first pass is keyed";
            }
            // A frame kept keyed when the first pass ended may still be shown keyed, or may have
            // gone behind the second pass and come back from the render; any other frame past
            // the opening comes from the render when it can be read, and only then.
            const bool mayBeRendered = readable && i >= opening;
            if (!mayBeRendered || !keptKeyed[i]) {
                EXPECT_EQ(second[i].decoded, mayBeRendered)
                    << "frame " << i << " of the second pass";
            }
            anyDecoded = anyDecoded || second[i].decoded;
            EXPECT_EQ(second[i].number, first[i].number) << "frame " << i;
        }
        EXPECT_EQ(anyDecoded, readable) << "the second pass reads the render";
        // A seek far ahead inside the loop lands on the same frame, from the render.
        const auto last = static_cast<std::int64_t>(first.size()) - 2;
        decoder.moveTo(last);
        ASSERT_TRUE(decoder.waitUntilIdle(10s));
        const auto frame = decoder.frame(last);
        ASSERT_TRUE(frame);
        EXPECT_EQ(numberOf(*frame, kFrames), first[static_cast<std::size_t>(last)].number);
        EXPECT_EQ(frame->picture.decoded() != nullptr, readable);
        std::lock_guard lock(reports.mutex);
        EXPECT_TRUE(reports.failures.empty());
    }
}

// While its first pass is recorded and the player plays, a keyed loop runs no more than three
// frames ahead, each a keyed frame held beside the encoder's; a move a little further ahead
// still decodes on to it, without a seek that would give the recording up. Once the pass is
// over, the whole reach ahead is kept again.
TEST_F(LoopDecoderTest, ARecordedFirstPassRunsFewFramesAheadYetDoesNotSeekWithinReach) {
    kt::TempDir dir;
    std::shared_ptr<StoringRecording> recording;
    const auto item = recordedLoopItem(*clip, dir.path(), true, recording);
    ASSERT_TRUE(item);
    decoder.install(*item);
    auto keptAhead = [&](std::int64_t from) {
        std::int64_t ahead = 0;
        while (decoder.frame(from + ahead + 1))
            ++ahead;
        return ahead;
    };
    decoder.moveTo(0);
    ASSERT_TRUE(decoder.waitUntilIdle(10s));
    EXPECT_EQ(keptAhead(0), LoopDecoder::fewestAheadWhilePlaying);
    ASSERT_GT(decoder.window().ahead, LoopDecoder::fewestAheadWhilePlaying + 1);

    const std::int64_t further = LoopDecoder::fewestAheadWhilePlaying + 2;
    decoder.moveTo(further);
    ASSERT_TRUE(decoder.waitUntilIdle(10s));
    ASSERT_TRUE(decoder.frame(further));
    for (std::int64_t i = further + 1;; ++i) {
        const auto count = decoder.frameCount();
        if (count && i >= *count)
            break;
        decoder.moveTo(i);
        ASSERT_TRUE(decoder.waitUntilIdle(10s));
    }
    EXPECT_TRUE(recording->stored()) << "the pass was recorded whole";
    EXPECT_EQ(recording->taken, static_cast<int>(*decoder.frameCount()));
    decoder.moveTo(0);
    ASSERT_TRUE(decoder.waitUntilIdle(10s));
    // The whole window ahead again, and maybe more: the frames kept behind the loop's first
    // frame are the loop's last ones, which run on from those ahead.
    EXPECT_GE(keptAhead(0), decoder.window().ahead);
}

// While the player rests on a keyed loop that no longer records, a step back past the frames
// kept behind is keyed from the source frames kept while the loop played: the frame asked for
// first, then the nearest behind it, each the frame its place in the loop shows; and on to the
// loop's first frame, refilling the source frames as they run out. They are let go with the
// item, and none are kept while the first pass records.
TEST_F(LoopDecoderTest, ARestingKeyedLoopKeysTheFramesBehindItNearestFirst) {
    kt::TempDir dir;
    // Longer than a loop kept whole at this budget, whose steps back find every frame kept.
    constexpr int kLong = 30;
    std::shared_ptr<StoringRecording> recording;
    auto item = largeRecordedLoopItem(dir.path(), kLong, recording);
    ASSERT_TRUE(item);
    {
        LoopDecoder recorded{reports.listener()};
        recorded.install(*item);
        for (std::int64_t i = 0; i < 8; ++i) {
            recorded.moveTo(i);
            ASSERT_TRUE(recorded.waitUntilIdle(10s));
        }
        EXPECT_LE(sourceBytesOf(recorded, kLong), keying::RecentSourceFrames::kept * 320 * 240 * 4)
            << "no more than the frames before a pass's start kept while the first pass records";
    }
    item->recording.reset();
    const auto first = static_cast<int>(std::lround(item->loopRange->start * 10));

    // The frames that came into the window, in the order they came.
    std::mutex mutex;
    std::vector<std::int64_t> order;
    std::set<std::int64_t> seen;
    LoopDecoder* watched = nullptr;
    LoopDecoder::Listener listener{[&](std::uint64_t) {
                                       std::lock_guard lock(mutex);
                                       for (std::int64_t i = 0; watched && i < kLong; ++i) {
                                           if (!seen.contains(i) && watched->frame(i)) {
                                               seen.insert(i);
                                               order.push_back(i);
                                           }
                                       }
                                   },
                                   [](std::uint64_t, const std::string&) {}};
    // A budget of two dozen keyed frames, half of it the source frames': four kept behind.
    LoopDecoder decoder{std::move(listener), {}, 24 * 320 * 240 * 4};
    {
        std::lock_guard lock(mutex);
        watched = &decoder;
    }
    decoder.install(*item);
    for (std::int64_t i = 0; i <= 14; ++i) {
        decoder.moveTo(i);
        ASSERT_TRUE(decoder.waitUntilIdle(10s));
    }
    ASSERT_EQ(decoder.window().behind, 4);
    EXPECT_GT(sourceBytesOf(decoder, kLong), 0u) << "source frames kept while playing";
    EXPECT_TRUE(decoder.frame(16));
    decoder.setResting(true);
    ASSERT_TRUE(decoder.waitUntilIdle(10s));
    EXPECT_TRUE(decoder.frame(15));
    EXPECT_FALSE(decoder.frame(16)) << "one frame kept ahead while resting, the room behind";
    {
        std::lock_guard lock(mutex);
        seen.clear();
        for (std::int64_t i = 0; i < kLong; ++i)
            if (decoder.frame(i))
                seen.insert(i);
        order.clear();
        ASSERT_FALSE(seen.contains(9));
    }
    decoder.moveTo(9);
    ASSERT_TRUE(decoder.waitUntilIdle(10s));
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(order, (std::vector<std::int64_t>{9, 8, 7, 6, 5}));
    }
    for (std::int64_t index = 9; index >= 0; --index) {
        auto kept = index == 9 ? decoder.frame(9) : decoder.moveTo(index);
        ASSERT_TRUE(kept) << "a step back to " << index << " waited for a decode";
        // Those checked are among the first 20, whose colours differ.
        EXPECT_EQ(numberOf(*kept, kFrames), first + index);
        ASSERT_TRUE(decoder.waitUntilIdle(10s));
    }
    decoder.clear();
    EXPECT_EQ(decoder.heldFrameBytes(), 0u) << "let go with the item";
    std::lock_guard lock(reports.mutex);
    EXPECT_TRUE(reports.failures.empty());
}

// A frame keyed alone for the one on show reaches the player ready to show at the view's size,
// so the player never converts it on its own thread; the one before it follows, made ready
// beside the keying of the next.
TEST_F(LoopDecoderTest, AFrameKeyedAloneForTheOneOnShowComesReadyToShow) {
    kt::TempDir dir;
    std::shared_ptr<StoringRecording> recording;
    // Longer than a loop kept whole at the budget below.
    auto item = largeRecordedLoopItem(dir.path(), 60, recording);
    ASSERT_TRUE(item);
    item->recording.reset();
    // Twice the frames' size: making one ready takes long enough that a frame told before it is
    // ready would be found so.
    constexpr media::FrameSize kView{640, 480};

    std::mutex mutex;
    std::optional<std::int64_t> target;  // the frame stepped back to
    std::optional<LoopDecoder::Frame> firstSeen;
    LoopDecoder* watched = nullptr;
    LoopDecoder::Listener listener{[&](std::uint64_t) {
                                       std::lock_guard lock(mutex);
                                       if (watched && target && !firstSeen)
                                           firstSeen = watched->frame(*target);
                                   },
                                   [](std::uint64_t, const std::string&) {}};
    // Room for the pictures made ready at that size beside the frames and their source frames.
    LoopDecoder decoder{std::move(listener), {}, 2 * 24 * 320 * 240 * 4};
    decoder.setDisplaySize(kView);
    decoder.install(*item);
    for (std::int64_t i = 0; i <= 14; ++i) {
        decoder.moveTo(i);
        ASSERT_TRUE(decoder.waitUntilIdle(10s));
    }
    decoder.setResting(true);
    ASSERT_TRUE(decoder.waitUntilIdle(10s));
    // The nearest frame behind that is not kept: keyed alone from its kept source frame.
    std::int64_t back = 13;
    while (back > 1 && decoder.frame(back))
        --back;
    ASSERT_GT(back, 1) << "a frame behind is left to key";
    ASSERT_FALSE(decoder.frame(back));
    {
        std::lock_guard lock(mutex);
        watched = &decoder;
        target = back;
    }
    decoder.moveTo(back);
    ASSERT_TRUE(decoder.waitUntilIdle(10s));
    std::lock_guard lock(mutex);
    ASSERT_TRUE(firstSeen) << "told of frame " << back << " once kept";
    EXPECT_FALSE(firstSeen->shown.empty());
    EXPECT_EQ(firstSeen->shownFor, kView);
    for (const std::int64_t index : {back - 1, back + 1}) {
        const auto next = decoder.frame(index);
        ASSERT_TRUE(next) << index;
        EXPECT_EQ(next->shownFor, kView) << "the neighbour " << index << " made ready too";
    }
    watched = nullptr;
}

// Whatever it plays, a decoder never holds more than its budget: its frames, the pictures made
// ready to show and a keyed loop's source frames together, while it plays, through the steps
// back of a held key (asked without waiting for the decoder), while a key is pressed back and
// forth, and once it settles. So does a second decoder on the same prepared keyed item, once
// the first has stored its render: the source frames either keeps are its own.
TEST_F(LoopDecoderTest, HoldsNoMoreThanItsBudgetThroughHeldStepsBackOnEveryPath) {
    kt::TempDir dir;
    const auto large = dir.path() / "numbered-320.mp4";
    kt::writeClip(large, {320, 240, 10, 0, 4}, kFrames, [](int n, kt::ClipFrame& frame) {
        frame.fill(static_cast<std::uint8_t>(colourOf(n)), 0, 0);
    });
    // A dozen keyed frames; 32 frames as decoded.
    constexpr std::size_t budget = 12 * 320 * 240 * 4;
    enum class Path { clip, keyedLoop, storedRender };
    for (const Path path : {Path::clip, Path::keyedLoop, Path::storedRender}) {
        const char* name = path == Path::clip        ? "clip"
                           : path == Path::keyedLoop ? "keyed loop"
                                                     : "stored render";
        SCOPED_TRACE(name);
        keying::LoopItem item;
        item.url = large.string();
        std::shared_ptr<StoringRecording> recording;
        if (path != Path::clip) {
            std::filesystem::create_directories(dir.path() / name);
            auto keyed = recordedLoopItem(large, dir.path() / name, true, recording);
            ASSERT_TRUE(keyed);
            item = *keyed;
            if (path == Path::keyedLoop)
                item.recording.reset();  // it keeps its source frames for steps back
        }
        // The first decoder records the render where there is a recording; the second, on the
        // same item, plays from it.
        for (const int player : {1, 2}) {
            if (player == 2 && path == Path::clip)
                break;
            SCOPED_TRACE(player == 1 ? "first decoder" : "second decoder");
            LoopDecoder decoder{reports.listener(), {}, budget};
            decoder.setDisplaySize(media::FrameSize{320, 240});
            decoder.install(item);
            std::size_t most = 0;
            auto watch = [&] { most = std::max(most, decoder.heldFrameBytes()); };
            // Plays through, the recorded first pass stored on the way where there is one.
            for (std::int64_t i = 0; i < 2 * kFrames; ++i) {
                const auto count = decoder.frameCount();
                decoder.moveTo(count ? i % *count : i);
                ASSERT_TRUE(decoder.waitUntilIdle(10s));
                watch();
            }
            if (path == Path::storedRender) {
                ASSERT_TRUE(recording->stored()) << "the first pass was stored";
            }
            const std::int64_t count = decoder.frameCount().value_or(kFrames);
            decoder.moveTo(count - 2);
            ASSERT_TRUE(decoder.waitUntilIdle(10s));
            decoder.setResting(true);
            for (std::int64_t index = count - 3; index >= 0; --index) {
                decoder.moveTo(index);
                watch();
                std::this_thread::yield();
                watch();
            }
            // Back and forth between two frames, as fast as a held pair of keys repeats.
            for (int i = 0; i < 24; ++i) {
                decoder.moveTo(count / 2 + i % 2);
                watch();
                std::this_thread::sleep_for(i % 3 == 0 ? 30ms : 1ms);
                watch();
            }
            ASSERT_TRUE(decoder.waitUntilIdle(10s));
            watch();
            EXPECT_GT(most, budget / 2) << "the budget is used";
            EXPECT_LE(most, budget);
        }
        std::lock_guard lock(reports.mutex);
        EXPECT_TRUE(reports.failures.empty());
    }
}

// Past their budget, the source frames kept are those around the player's frame, more of them
// before it than after, whatever order a pass decoded them in: a pass runs ahead of the frame
// on show, and a step back needs the frames behind it. Without a player's frame, the latest.
TEST(RecentSourceFrames, KeepsTheFramesAroundThePlayersFrameMostlyBehindIt) {
    auto frame = [](int n) {
        return keying::DecodedFrame{
            n / 10.0, {}, std::make_shared<const media::VideoFrame>(platform::Image::make(8, 8))};
    };
    const std::size_t bytes = media::VideoFrame(platform::Image::make(8, 8)).bytes();
    for (const bool around : {true, false}) {
        SCOPED_TRACE(around ? "around frame 12" : "no player's frame");
        keying::RecentSourceFrames kept;
        kept.setBudget(6 * bytes);
        if (around)
            kept.keepAround(1.2);
        for (int n = 0; n < 16; ++n)  // a pass that went four frames past the player's
            kept.append(frame(n), 0.1);
        std::vector<int> held;
        for (int n = 0; n < 16; ++n)
            if (kept.holds(n / 10.0, 1e-4))
                held.push_back(n);
        EXPECT_EQ(held, around ? (std::vector<int>{8, 9, 10, 11, 12, 13})
                               : (std::vector<int>{10, 11, 12, 13, 14, 15}));
        EXPECT_EQ(kept.bytes(), 6 * bytes);
    }
}

// A refill takes room for the frames it decodes before they are kept, so that those kept and
// those on their way stay within the budget together: the room the budget leaves, then what
// letting go of the frames after the player's frame frees, never that frame or those before
// it, which the steps back need. The room counts as held until the frames come with it.
TEST(RecentSourceFrames, ARefillsRoomComesFromTheFramesAfterThePlayersFrameOnly) {
    auto frame = [](int n) {
        return keying::DecodedFrame{
            n / 10.0, {}, std::make_shared<const media::VideoFrame>(platform::Image::make(8, 8))};
    };
    const std::size_t bytes = media::VideoFrame(platform::Image::make(8, 8)).bytes();
    keying::RecentSourceFrames kept;
    kept.setBudget(8 * bytes);
    kept.keepAround(1.2);
    for (int n = 8; n < 15; ++n)
        kept.append(frame(n), 0.1);
    auto held = [&] {
        std::vector<int> frames;
        for (int n = 0; n < 16; ++n)
            if (kept.holds(n / 10.0, 1e-4))
                frames.push_back(n);
        return frames;
    };
    for (int taken = 1; taken <= 3; ++taken)
        EXPECT_TRUE(kept.reserve(bytes)) << taken;  // the budget's own, then frames 14 and 13
    EXPECT_FALSE(kept.reserve(bytes)) << "none at or before the player's frame";
    EXPECT_EQ(held(), (std::vector<int>{8, 9, 10, 11, 12}));
    EXPECT_EQ(kept.bytes(), 8 * bytes);

    keying::RecentSourceFrames::Run run;
    for (int n = 5; n < 8; ++n)
        run.frames.push_back(frame(n));
    run.following = 0.8;
    kept.append(std::move(run), 0.1, 0.8, 3 * bytes);
    EXPECT_EQ(held(), (std::vector<int>{5, 6, 7, 8, 9, 10, 11, 12}));
    EXPECT_EQ(kept.bytes(), 8 * bytes);
    EXPECT_EQ(kept.runAround(1.2, 1e-4), (std::pair(0.5, 1.3)));
}

TEST(LoopDecoderLifetime, StopsAndJoinsItsThreadWhenDestroyedMidPass) {
    kt::TempDir dir;
    const auto file = dir.path() / "long.mp4";
    writeNumberedClip(file, 25, 100);
    std::atomic<int> afterwards{0};
    for (int wait : {0, 5, 50}) {
        std::atomic<bool> gone{false};
        {
            LoopDecoder::Listener listener{[&](std::uint64_t) { afterwards += gone ? 1 : 0; },
                                           [&](std::uint64_t, const std::string&) {}};
            LoopDecoder decoder(std::move(listener));
            keying::LoopItem item;
            item.url = file.string();
            decoder.install(item);
            decoder.setResting(true);
            decoder.moveTo(80);
            std::this_thread::sleep_for(std::chrono::milliseconds(wait));
        }
        gone = true;
    }
    EXPECT_EQ(afterwards, 0);
}
