/*
 * Checks how posters are made from clips, turned for display, cached and shared between callers.
 * The loader's own counters and queries show whether a poster was made anew, reused or left out of
 * the cache. One test holds a local server's reply behind a mutex and a condition variable so that
 * several callers overlap on one URL. The failure cases require that nothing is kept, so a later
 * request tries again.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "MediaTestSupport.hpp"
#include "TempDir.hpp"
#include "TestHttpServer.hpp"
#include "korvala/media/MediaError.hpp"
#include "korvala/media/VideoPosterLoader.hpp"
#include "korvala/platform/Files.hpp"

using namespace korvala::media;
using korvala::testing::near;
using korvala::testing::Rgb;
using korvala::testing::TempDir;
using korvala::testing::TestHttpServer;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {
constexpr Rgb kRed{220, 30, 30};
constexpr Rgb kBlue{30, 30, 220};
}  // namespace

TEST(VideoPosterLoader, PosterIsTurnedTheWayTheVideoIsDisplayed) {
    TempDir dir;
    struct Case {
        int rotation;
        int width, height;
        std::pair<int, int> red, blue;  // a pixel of each half after turning
    };
    // Unturned, red fills the top half and blue the bottom. A quarter turn swaps the sides to 48
    // by 64 and moves the top to the right: the red pixel (32, 8) lands at about (47 - 8, 32),
    // which is tested as (40, 32).
    const Case cases[] = {
        {0, 64, 48, {32, 8}, {32, 40}},
        {90, 48, 64, {40, 32}, {8, 32}},
        {180, 64, 48, {32, 40}, {32, 8}},
        {270, 48, 64, {8, 32}, {40, 32}},
    };
    VideoPosterLoader loader;
    for (const auto& c : cases) {
        auto file = dir / ("turned-" + std::to_string(c.rotation) + ".mov");
        korvala::testing::writeClip(file, 64, 48, 12, kRed, kBlue, "mov", c.rotation);
        auto poster = loader.poster(file.string());
        EXPECT_EQ(poster.width, c.width) << c.rotation;
        EXPECT_EQ(poster.height, c.height) << c.rotation;
        // The points lie well inside each half, away from the colour edge, and the tolerance
        // allows for lossy encoding.
        EXPECT_TRUE(near(poster, c.red.first, c.red.second, kRed, 24)) << c.rotation;
        EXPECT_TRUE(near(poster, c.blue.first, c.blue.second, kBlue, 24)) << c.rotation;
    }
}

TEST(VideoPosterLoader, CachesSuccessesAndRetriesFailures) {
    TempDir dir;
    auto file = dir / "clip.mp4";
    korvala::testing::writeClip(file, 32, 24, 12, kRed, kBlue);
    VideoPosterLoader loader;
    auto first = loader.poster(file.string());
    EXPECT_TRUE(loader.isCached(file.string()));
    EXPECT_FALSE(loader.isInFlight(file.string()));
    auto again = loader.poster(file.string());
    EXPECT_EQ(again.pixels, first.pixels);  // the same kept picture
    // Two requests but one generation: the second was answered from the cache.
    EXPECT_EQ(loader.generations(), 1u);

    loader.removeAll();
    EXPECT_FALSE(loader.isCached(file.string()));
    loader.poster(file.string());
    // Clearing the cache does not reset the counter, so the new poster brings it to 2.
    EXPECT_EQ(loader.generations(), 2u);

    auto broken = dir / "broken.mp4";
    korvala::platform::files::writeAtomically(broken, "not a video");
    // The second attempt shows that a failure is not remembered: each try counts as a generation,
    // which takes the counter from 2 to 4.
    for (int attempt = 1; attempt <= 2; ++attempt) {
        EXPECT_THROW(loader.poster(broken.string()), MediaError);
        EXPECT_FALSE(loader.isCached(broken.string()));
        EXPECT_FALSE(loader.isInFlight(broken.string()));
    }
    EXPECT_EQ(loader.generations(), 4u);
    EXPECT_THROW(loader.poster((dir / "missing.mp4").string()), MediaError);
}

TEST(VideoPosterLoader, CallersForOneUrlShareOneGeneration) {
    TempDir dir;
    auto file = dir / "clip.mp4";
    korvala::testing::writeClip(file, 32, 24, 12, kRed, kBlue);
    const std::string bytes = korvala::platform::files::readFile(file);
    TestHttpServer server;
    // Atomic because the server's handler reads it on another thread while the test sets it.
    std::atomic<bool> failing{false};
    std::mutex gate;
    std::condition_variable opened;
    bool open = false;
    server.get("/slow.mp4", [&](const auto&, auto& response) {
        {
            // Held until every caller has asked, so that they all find the work in flight.
            std::unique_lock lock(gate);
            // The predicate covers spurious wakeups and also a request that arrives after the gate
            // has opened, which would otherwise wait for a notification already sent.
            opened.wait(lock, [&] { return open; });
        }
        if (failing) {
            response.status = 404;
            return;
        }
        response.set_content(bytes, "video/mp4");
    });
    // The 5 s limit must be longer than the time the gate is held shut, or the callers would time
    // out instead of sharing the reply.
    VideoPosterLoader loader(VideoPosterLoader::defaultByteLimit, 5s);
    const std::string url = server.url("/slow.mp4");

    // Shuts the gate, starts four callers for the same URL, confirms that the work is in flight
    // and then opens the gate. The returned futures carry each caller's result or exception.
    // Shutting the gate first matters for the second round, because the first leaves it open.
    auto together = [&](auto&& check) {
        {
            std::lock_guard lock(gate);
            open = false;
        }
        std::vector<std::future<void>> callers;
        for (int i = 0; i < 4; ++i) {
            callers.push_back(std::async(std::launch::async, [&] { check(loader.poster(url)); }));
        }
        // Gives the callers time to join the request in progress; one that came after it had ended
        // could start another generation and upset the counts below.
        std::this_thread::sleep_for(300ms);
        EXPECT_TRUE(loader.isInFlight(url));
        {
            // Setting the flag under the lock keeps a waiter from missing the change between
            // testing the predicate and going to sleep.
            std::lock_guard lock(gate);
            open = true;
        }
        opened.notify_all();
        return callers;
    };

    failing = true;
    // The check is empty because poster throws before it can be called; get() then rethrows that
    // error for each caller.
    auto failures = together([](const korvala::platform::Image&) {});
    for (auto& f : failures)
        EXPECT_ANY_THROW(f.get());
    EXPECT_EQ(loader.generations(), 1u);
    EXPECT_FALSE(loader.isInFlight(url));
    EXPECT_FALSE(loader.isCached(url));

    failing = false;
    auto successes = together([](const korvala::platform::Image& poster) {
        EXPECT_EQ(poster.width, 32);
        EXPECT_EQ(poster.height, 24);
    });
    for (auto& f : successes)
        f.get();
    // The shared failure counted once and was not cached, so the second round adds exactly one
    // more generation.
    EXPECT_EQ(loader.generations(), 2u);
    EXPECT_TRUE(loader.isCached(url));
    EXPECT_FALSE(loader.isInFlight(url));
}

TEST(VideoPosterLoader, KeptPostersAreBoundedLeastRecentlyUsedFirst) {
    TempDir dir;
    std::vector<std::string> urls;
    for (const char* name : {"a.mp4", "b.mp4", "c.mp4"}) {
        auto file = dir / name;
        korvala::testing::writeClip(file, 32, 24, 2, kRed, kBlue);
        urls.push_back(file.string());
    }
    // A poster takes four bytes per pixel, so 32 * 24 * 4 = 3072 bytes. The budget of 6144 holds
    // exactly two, and the third must push one out.
    const std::size_t one = 32 * 24 * 4;
    VideoPosterLoader loader(2 * one);
    loader.poster(urls[0]);
    loader.poster(urls[1]);
    loader.poster(urls[0]);  // a is now the most recent
    loader.poster(urls[2]);  // b goes
    EXPECT_TRUE(loader.isCached(urls[0]));
    EXPECT_FALSE(loader.isCached(urls[1]));
    EXPECT_TRUE(loader.isCached(urls[2]));
    EXPECT_EQ(loader.cachedBytes(), 2 * one);

    VideoPosterLoader tiny(one - 1);  // a poster larger than the budget is served, not kept
    EXPECT_EQ(tiny.poster(urls[0]).width, 32);
    EXPECT_FALSE(tiny.isCached(urls[0]));
    EXPECT_EQ(tiny.cachedBytes(), 0u);
}

TEST(VideoPosterLoader, UnusableFilesFailWithoutBeingKept) {
    TempDir dir;
    auto good = dir / "good.mp4";
    korvala::testing::writeClip(good, 32, 24, 12, kRed, kBlue);
    const std::string bytes = korvala::platform::files::readFile(good);
    struct Case {
        const char* name;
        std::string contents;
    };
    // These contents cover no data, text under a video name, a clip cut in half and its first 48
    // bytes alone.
    const Case cases[] = {
        {"empty.mp4", ""},
        {"text.mov", "words, not pictures\n"},
        {"truncated.mp4", bytes.substr(0, bytes.size() / 2)},
        {"header-only.mp4", bytes.substr(0, 48)},
    };
    VideoPosterLoader loader;
    for (const auto& c : cases) {
        auto file = dir / c.name;
        korvala::platform::files::writeAtomically(file, c.contents);
        EXPECT_THROW(loader.poster(file.string()), MediaError) << c.name;
        EXPECT_FALSE(loader.isCached(file.string())) << c.name;
        EXPECT_FALSE(loader.isInFlight(file.string())) << c.name;
    }
    // Failed files must not use up the byte budget either, so the total is still zero after all
    // the cases.
    EXPECT_EQ(loader.cachedBytes(), 0u);
}
