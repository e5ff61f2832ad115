// The passes of a keyed loop as the sign page plays it through its loop decoder (the default
// budget, the sign page's view, playing at the clip's own rate): every pass shows the frames of
// the first, byte for byte. A dictionary clip (640x480, 12 fps, 2 s) is kept whole, so the
// passes after the first key nothing; a loop too large to keep (720p at 30 fps) is keyed again,
// to the same frames. What the decoder holds stays within its budget throughout.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "KeyingFixtures.hpp"
#include "TempDir.hpp"
#include "korvala/keying/BackgroundKeyer.hpp"
#include "korvala/keying/CrossfadeLoop.hpp"
#include "korvala/keying/FrameUpscaler.hpp"
#include "korvala/keying/KeyingCompositor.hpp"
#include "korvala/keying/LoopDecoder.hpp"
#include "korvala/keying/VideoDecoder.hpp"

using namespace korvala;
using namespace std::chrono_literals;
using keying::LoopDecoder;
namespace kt = korvala::testing;

namespace {

/// The frames that came into a decoder's window are told here; a waiter wakes on each.
struct Arrivals {
    std::mutex mutex;
    std::condition_variable arrived;
    std::uint64_t serial = 0;
    std::vector<std::string> failures;
    LoopDecoder::Listener listener() {
        return {[this](std::uint64_t) {
                    {
                        std::lock_guard lock(mutex);
                        ++serial;
                    }
                    arrived.notify_all();
                },
                [this](std::uint64_t, const std::string& cause) {
                    {
                        std::lock_guard lock(mutex);
                        failures.push_back(cause);
                    }
                    arrived.notify_all();
                }};
    }
    /// Waits until `done` holds, checking it whenever a frame arrives (and now and then).
    template <class Done>
    bool waitFor(Done done, std::chrono::seconds patience) {
        const auto giveUp = std::chrono::steady_clock::now() + patience;
        std::unique_lock lock(mutex);
        while (true) {
            const std::uint64_t seen = serial;
            lock.unlock();
            if (done())
                return true;
            lock.lock();
            if (!failures.empty() || std::chrono::steady_clock::now() > giveUp)
                return false;
            arrived.wait_for(lock, 20ms, [&] { return serial != seen; });
        }
    }
};

std::uint64_t hashOf(const platform::Image& image) {
    if (image.empty())
        return 0;
    std::uint64_t h = 1469598103934665603ull;
    for (const std::uint8_t byte : *image.pixels) {
        h ^= byte;
        h *= 1099511628211ull;
    }
    return h;
}

struct PassCase {
    const char* name;
    int width, height, fps;
    double seconds;
    bool keptWhole;
};

}  // namespace

TEST(LoopDecoderPasses, EveryPassShowsTheFramesOfTheFirstAndAWholeLoopKeysNoneAgain) {
    kt::TempDir dir;
    for (const PassCase& c : {PassCase{"dictionary clip", 640, 480, 12, 2.0, true},
                              PassCase{"720p at 30 fps", 1280, 720, 30, 1.5, false}}) {
        SCOPED_TRACE(c.name);
        const auto clip = dir.path() / (std::string(c.name).substr(0, 4) + ".mp4");
        keying::testing::writeStudioClip(clip, c.width, c.height, c.fps, c.seconds);
        // Keyed as the sign page keys it: its plate from the poster, its matte steadied.
        auto services = keying::testing::plainServices();
        std::optional<keying::KeyPlate> plate;
        if (const auto poster = keying::posterFrame(clip))
            if (auto keyed = keying::BackgroundKeyer::keyPoster(*poster, *services))
                plate = keyed->second;
        auto stats = std::make_shared<keying::RenderStats>();
        const auto loop = keying::CrossfadeLoop::make(
            clip,
            std::make_shared<keying::BackgroundKeyer>(keying::KeyParameters::shared(), plate,
                                                      nullptr, services),
            std::make_shared<keying::FrameUpscaler>(keying::Upscale::steady, 200ms), stats);
        ASSERT_TRUE(loop);
        keying::LoopItem item;
        item.url = clip.string();
        item.asset = loop->asset;
        item.composition = loop->videoComposition;
        item.loopRange = loop->loopRange;

        Arrivals arrivals;
        LoopDecoder decoder{arrivals.listener()};
        decoder.setDisplaySize(media::FrameSize{480, 360});
        decoder.install(item);
        decoder.setResting(false);
        std::size_t most = 0;

        // Plays the loop through once from its first frame at the clip's rate, each frame
        // waited for when it is not kept in time: the hash of every frame shown.
        auto playThrough = [&] {
            std::vector<std::uint64_t> shown;
            for (std::int64_t i = 0;; ++i) {
                std::optional<LoopDecoder::Frame> frame;
                const bool came = arrivals.waitFor(
                    [&] {
                        if (const auto count = decoder.frameCount(); count && i >= *count)
                            return true;
                        frame = decoder.moveTo(i);
                        return frame.has_value();
                    },
                    300s);  // only a guard against a hang: sanitizer builds key slowly
                most = std::max(most, decoder.heldFrameBytes());
                if (!came) {
                    ADD_FAILURE() << "frame " << i << " never came";
                    break;
                }
                if (!frame)
                    break;  // the loop's end
                EXPECT_EQ(frame->picture.decoded(), nullptr) << "keyed, frame " << i;
                shown.push_back(hashOf(frame->picture.image()));
                std::this_thread::sleep_for(std::chrono::milliseconds(1000 / c.fps));
            }
            return shown;
        };
        const std::vector<std::uint64_t> first = playThrough();
        ASSERT_GE(first.size(), static_cast<std::size_t>(c.fps * c.seconds) / 2);
        const std::uint64_t keyedBefore = stats->frames();
        for (const int pass : {2, 3}) {
            const std::vector<std::uint64_t> again = playThrough();
            ASSERT_EQ(again.size(), first.size()) << "pass " << pass;
            int differing = 0;
            for (std::size_t i = 0; i < first.size(); ++i)
                differing += again[i] != first[i] ? 1 : 0;
            EXPECT_EQ(differing, 0) << "frames of pass " << pass << " unlike the first's";
        }
        const std::uint64_t keyedAgain = stats->frames() - keyedBefore;
        if (c.keptWhole) {
            EXPECT_EQ(keyedAgain, 0u) << "passes 2 and 3 replay the frames kept";
        } else {
            EXPECT_GE(keyedAgain, first.size()) << "keyed again, not read from a render";
        }
        EXPECT_LE(most, LoopDecoder::frameWindowBytes);
        std::lock_guard lock(arrivals.mutex);
        EXPECT_TRUE(arrivals.failures.empty());
    }
}
