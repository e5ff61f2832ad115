/*
 * Drives a clip cache over fakes, from a URL to a downloaded or local source, its keyed
 * preparation and the cache's order, which runs from least to most recently asked for. The tests
 * steer time by hand: they move the fixture's clock, hold and release HTTP replies, and wait for
 * the cache's background queue before counting requests. Adopted preparations fill the order
 * cheaply; the next new URL, not the adoption, trims it. A warm-up sends nothing until a network
 * path has been reported.
 */
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "KeyingFixtures.hpp"
#include "TempDir.hpp"
#include "TextForm.hpp"
#include "korvala/keying/KeyedClipCache.hpp"

using namespace korvala::keying;
using namespace korvala::keying::testing;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

/// A cache over fakes: a fake HTTP session, memory defaults, its own store, network monitor,
/// clock and download folder; fire-and-forget work runs at once.
struct CacheFixture {
    // Members are destroyed in reverse order, so the folder, declared first, outlives the store
    // and the cache that keep files in it.
    korvala::testing::TempDir dir;
    korvala::testing::FakeHttpClient http;
    korvala::platform::MemoryDefaults defaults;
    korvala::platform::NotificationCenter centre;
    NetworkCostMonitor network{centre};
    KeyParameters parameters;
    std::chrono::steady_clock::time_point now{std::chrono::hours(1000)};
    KeyedVideoStore store{KeyedVideoStore::Options{dir / "KeyedVideos", &parameters,
                                                   [] { return false; }, plainServices()}};
    // Declared last so that it is destroyed first: the cache holds plain pointers to the session,
    // defaults, store, network monitor and parameters above, and its background work may use them
    // until its destructor returns.
    std::unique_ptr<KeyedClipCache> cache;

    explicit CacheFixture(std::vector<std::string> hosts = {"media.nzsl.nz", "media.example.org"},
                          std::uintmax_t memoryBudget = KeyedClipCache::memoryBudget) {
        KeyedClipCache::Options options;
        options.http = &http;
        options.defaults = &defaults;
        options.store = &store;
        options.network = &network;
        options.downloadFolder = dir / "KeyedClips";
        options.mediaHosts = std::move(hosts);
        options.posterLoader = [](const std::string&) {
            return std::optional<korvala::platform::Image>();
        };
        options.posterLoader = [](const std::string&) {
            return std::optional<korvala::platform::Image>();
        };
        // Reads the member at each call, so a test moves the cache's clock with f.now += 15s. The
        // captured this ties the cache to this fixture's address, so a fixture must not be copied
        // or moved.
        options.now = [this] { return now; };
        options.parameters = &parameters;
        options.services = plainServices();
        options.memoryBudget = memoryBudget;
        cache = std::make_unique<KeyedClipCache>(std::move(options));
    }

    std::vector<fs::path> downloads() const {
        std::vector<fs::path> files;
        std::error_code error;
        // The error_code overload makes a folder that does not exist yet read as no downloads
        // instead of throwing.
        for (fs::directory_iterator it(dir / "KeyedClips", error);
             !error && it != fs::directory_iterator(); ++it) {
            files.push_back(it->path());
        }
        return files;
    }
};

}  // namespace

TEST(KeyedClipCache, SharesOneTaskPerUrlAndKeepsTheTwelveNewest) {
    CacheFixture f;
    f.http.hold();  // every preparation stays in flight until released
    auto first = f.cache->prepare("https://media.nzsl.nz/1.mp4");
    auto second = f.cache->prepare("https://media.nzsl.nz/2.mp4");
    // Asking again starts nothing new but moves the URL to the newest end, which is why the order
    // below lists 2 before 1.
    auto again = f.cache->prepare("https://media.nzsl.nz/1.mp4");
    EXPECT_TRUE(first.valid());
    EXPECT_EQ(f.cache->order(), (std::vector<std::string>{"https://media.nzsl.nz/2.mp4",
                                                          "https://media.nzsl.nz/1.mp4"}));
    // Eleven more URLs make thirteen, one over the capacity of twelve. The least recently asked
    // for goes: that is 2, because 1 was asked for again.
    for (int i = 3; i <= 13; ++i)
        f.cache->prepare("https://media.nzsl.nz/" + std::to_string(i) + ".mp4");
    const auto order = f.cache->order();
    ASSERT_EQ(order.size(), KeyedClipCache::capacity);
    EXPECT_EQ(order.front(), "https://media.nzsl.nz/1.mp4");
    EXPECT_EQ(std::count(order.begin(), order.end(), "https://media.nzsl.nz/2.mp4"), 0);
    // Must come before the waits below: while replies are held no preparation can finish, and
    // second.wait() would block for good.
    f.http.release();
    // A task dropped from the order still runs to its end for whoever holds its future; the cache
    // just no longer offers the result.
    second.wait();
    EXPECT_FALSE(f.cache->finishedPreparation("https://media.nzsl.nz/2.mp4"));
    // The same task: waiting on either gives the one result.
    EXPECT_EQ(&first.get(), &again.get());
}

// The cache's work runs on a queue of its own, which it waits for when it goes: its first prune
// has run, and a warm-up or a download still under way when the cache is destroyed ends before
// what they use (the HTTP session) can go.
TEST(KeyedClipCache, ItsBackgroundWorkEndsWithIt) {
    // On the heap so that the test can choose when the cache goes and when the session goes, in
    // two separate steps.
    auto f = std::make_unique<CacheFixture>();
    // The fixture's own first prune has to be over before the stale file is written; otherwise it
    // could remove the file itself, and the check on the second cache would prove nothing.
    f->cache->waitForBackgroundWork();
    const fs::path stale = f->store.directory() / "0123456789abcdef0123456789abcdef.webm";
    fs::create_directories(stale.parent_path());
    std::ofstream(stale) << "old";
    // Back-dated by two days, since a file just written would not count as stale.
    fs::last_write_time(stale, fs::file_time_type::clock::now() - 48h);
    {
        // A second cache over a store holding a stale render prunes it at once.
        KeyedClipCache::Options options;
        // Only the prune is exercised here, so no HTTP session, defaults or media hosts are set.
        options.store = &f->store;
        options.network = &f->network;
        options.parameters = &f->parameters;
        options.services = plainServices();
        options.downloadFolder = f->dir / "Other";
        KeyedClipCache other(std::move(options));
        other.waitForBackgroundWork();
        EXPECT_FALSE(fs::exists(stale));
    }

    f->network.pathChanged({true, false, false});
    f->http.hold();
    f->cache->warmUp();
    auto task = f->cache->prepare("https://media.nzsl.nz/held.mp4");
    // One request is the warm-up, the other the download. Waiting for both makes sure the cache is
    // destroyed with work truly in flight, not merely queued.
    f->http.waitForRequests(2);
    // The cache's destructor waits for the two held requests, so it needs a thread of its own:
    // called here, it would block before release() could be reached.
    std::thread closer([&] { f->cache.reset(); });
    f->http.release();
    closer.join();
    // A zero wait only asks whether the task is over: by the time the destructor has returned, it
    // must be.
    EXPECT_EQ(task.wait_for(0s), std::future_status::ready);
    f.reset();  // the session goes only now, after the cache's work let go of it
}

TEST(KeyedClipCache, RemembersOnlyTheDictionarysMediaHosts) {
    struct Case {
        const char* url;
        std::optional<std::string> stored;
    };
    const Case cases[] = {
        {"https://media.nzsl.nz/a.mp4", std::nullopt},  // the default host: nothing written
        {"https://media.example.org/a.mp4",
         "media.example.org"},                                // another of the dictionary's hosts
        {"https://tracker.example.com/a.mp4", std::nullopt},  // not a dictionary host
        {"file:///tmp/a.mp4", std::nullopt},
    };
    // A new fixture for each case, so that a host remembered by one cannot be read back as the
    // result of the next.
    for (const auto& c : cases) {
        CacheFixture f;
        // The wait matters: the defaults are read on the next line, and an earlier read could miss
        // a host still to be written.
        f.cache->prepare(c.url).wait();
        const auto value = f.defaults.value(std::string(KeyedClipCache::mediaHostKey));
        EXPECT_EQ(value ? std::optional<std::string>(value->get<std::string>()) : std::nullopt,
                  c.stored)
            << c.url;
    }
    CacheFixture f;
    f.cache->prepare("https://media.example.org/a.mp4").wait();
    f.network.pathChanged({true, false, false});
    f.cache->warmUp();
    f.cache->waitForBackgroundWork();
    // The preparation was waited for before the warm-up was sent, so the last request is the
    // warm-up's.
    const auto requests = f.http.requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back().url, "https://media.example.org/");
    EXPECT_EQ(requests.back().method, "HEAD");
    EXPECT_EQ(requests.back().timeout, 10s);
}

TEST(KeyedClipCache, WarmsUpAtMostEveryFifteenSecondsOnAFreeNetwork) {
    CacheFixture f;
    // The HEAD request is sent from the cache's background queue, so the count is taken only once
    // that queue has run dry. The count is a running total, not the number since the last call.
    auto heads = [&] {
        f.cache->waitForBackgroundWork();
        const auto requests = f.http.requests();
        return std::count_if(requests.begin(), requests.end(),
                             [](const auto& r) { return r.method == "HEAD"; });
    };
    f.cache->warmUp();  // costly until the first path update: nothing
    EXPECT_EQ(heads(), 0);
    f.network.pathChanged({true, false, false});
    f.cache->warmUp();
    // Asked for at the same instant as the one before, so it is dropped.
    f.cache->warmUp();
    EXPECT_EQ(heads(), 1);
    // The limit is strict: exactly 15 s after the last warm-up is still too soon, and the extra
    // millisecond below lets the next one through.
    f.now += 15s;
    f.cache->warmUp();
    EXPECT_EQ(heads(), 1);
    f.now += 1ms;
    f.cache->warmUp();
    EXPECT_EQ(heads(), 2);
    f.network.pathChanged({true, false, true});  // constrained counts as costly
    // An hour rules out the fifteen-second limit, leaving the constrained path as the only reason
    // nothing is sent.
    f.now += 1h;
    f.cache->warmUp();
    EXPECT_EQ(heads(), 2);
    // The skipped warm-up left the last one's time alone: a free network a second later sends.
    f.network.pathChanged({true, false, false});
    f.now += 1s;
    f.cache->warmUp();
    EXPECT_EQ(heads(), 3);

    // A stored host that makes no valid URL sends nothing and does not count as a warm-up.
    f.defaults.set(std::string(KeyedClipCache::mediaHostKey), "bad host/");
    // Again long past the limit, so only the unusable host can keep the count at 3.
    f.now += 1h;
    f.cache->warmUp();
    EXPECT_EQ(heads(), 3);
    f.defaults.set(std::string(KeyedClipCache::mediaHostKey), "media.example.org");
    f.now += 1s;
    f.cache->warmUp();
    EXPECT_EQ(heads(), 4);
    EXPECT_EQ(f.http.requests().back().url, "https://media.example.org/");
}

TEST(KeyedClipCache, FailedDownloadsLeaveNothingBehind) {
    CacheFixture f;
    korvala::testing::TempDir clips;
    const auto big = clips / "big.mp4";
    // 2048 bytes, twice the 1024 that the bounded cache below accepts.
    std::ofstream(big, std::ios::binary) << std::string(2048, 'x');
    f.http.reply("https://media.nzsl.nz/missing", korvala::testing::FakeReply::answer(404));
    f.http.reply("https://media.nzsl.nz/big.mp4", korvala::testing::FakeReply::fromFile(big));
    EXPECT_FALSE(f.cache->localFile("https://media.nzsl.nz/missing"));
    EXPECT_TRUE(f.downloads().empty());

    KeyedClipCache::Options options;
    options.http = &f.http;
    options.defaults = &f.defaults;
    options.store = &f.store;
    options.network = &f.network;
    options.downloadFolder = f.dir / "Bounded";
    options.maxDownloadBytes = 1024;
    options.posterLoader = [](const std::string&) {
        return std::optional<korvala::platform::Image>();
    };
    options.parameters = &f.parameters;
    options.services = plainServices();
    KeyedClipCache bounded(std::move(options));
    EXPECT_FALSE(bounded.localFile("https://media.nzsl.nz/big.mp4"));
    // The limit travels with the request itself, so the session knows it while the body is still
    // arriving.
    EXPECT_EQ(f.http.requests().back().maxBytes, 1024u);
    // This overload of is_empty throws for a missing path, so the check also needs the folder to
    // have been created.
    EXPECT_TRUE(fs::is_empty(f.dir / "Bounded"));
}

TEST(KeyedClipCache, NamesDownloadsWithAUuidAndTheExtension) {
    CacheFixture f;
    korvala::testing::TempDir clips;
    const auto body = clips / "body";
    std::ofstream(body) << "clip";
    struct Case {
        const char* url;
        const char* extension;
    };
    // No extension falls back to .mp4, and a query is not part of the extension. In the last case
    // %2F is an escaped slash, which cannot stand in a file name, so it falls back to .mp4 too.
    for (const Case c : {Case{"https://media.nzsl.nz/videos/hello", ".mp4"},
                         Case{"https://media.nzsl.nz/videos/hello.mov?x=1", ".mov"},
                         Case{"https://media.nzsl.nz/videos/hello.m%2F", ".mp4"}}) {
        f.http.reply(c.url, korvala::testing::FakeReply::fromFile(body));
        const auto file = f.cache->localFile(c.url);
        ASSERT_TRUE(file) << c.url;
        EXPECT_EQ(file->parent_path(), f.dir / "KeyedClips");
        EXPECT_EQ(file->extension(), c.extension) << c.url;
        // A UUID in text is 32 hexadecimal digits and 4 hyphens, hence 36 characters.
        EXPECT_EQ(file->stem().string().size(), 36u);
        EXPECT_TRUE(korvala::testing::hasForm(file->stem().string(),
                                              "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX"))
            << file->stem();
    }
}

TEST(KeyedClipCache, UnusablePreparationsAreForgottenAndTheirDownloadsRemoved) {
    CacheFixture f;
    korvala::testing::TempDir clips;
    const auto junk = clips / "junk.mp4";
    std::ofstream(junk) << "not a video";
    f.http.reply("https://media.nzsl.nz/junk.mp4", korvala::testing::FakeReply::fromFile(junk));
    auto task = f.cache->prepare("https://media.nzsl.nz/junk.mp4");
    const auto result = task.get();
    EXPECT_FALSE(result.usable());
    EXPECT_FALSE(f.cache->finishedPreparation("https://media.nzsl.nz/junk.mp4"));
    // Checked straight after get(), with no wait for background work: the cache has to forget the
    // URL and delete the download before it makes the result ready.
    EXPECT_TRUE(f.cache->order().empty());
    EXPECT_TRUE(f.downloads().empty());
    auto next = f.cache->prepare("https://media.nzsl.nz/junk.mp4");
    next.wait();
    EXPECT_EQ(f.http.requests().size(), 2u);  // a fresh task downloads again
}

TEST(KeyedClipCache, AdoptionGrowsTheOrderUntilTheNextPreparation) {
    CacheFixture f;
    // Thirteen is one over the capacity, and the order still holds them all below, since adopting
    // does not trim.
    for (int i = 0; i < 13; ++i) {
        KeyedClipPreparation finished;
        finished.url = "https://media.nzsl.nz/adopted/" + std::to_string(i);
        finished.isFinished = true;
        f.cache->adopt(finished);
    }
    EXPECT_EQ(f.cache->order().size(), 13u);
    EXPECT_TRUE(f.cache->finishedPreparation("https://media.nzsl.nz/adopted/0"));
    EXPECT_TRUE(f.cache->prepare("https://media.nzsl.nz/adopted/5").get().isFinished);
    EXPECT_EQ(f.cache->order().size(), 13u);  // an already known URL keeps the count
    // The new URL makes fourteen, so trimming to twelve drops two at once, adopted/0 and
    // adopted/1.
    f.cache->prepare("https://media.nzsl.nz/new");
    EXPECT_EQ(f.cache->order().size(), 12u);
    EXPECT_FALSE(f.cache->finishedPreparation("https://media.nzsl.nz/adopted/0"));
}

TEST(KeyedClipCache, EvictionRemovesTheClipsDownload) {
    CacheFixture f;
    korvala::testing::TempDir clips;
    writeStudioClip(clips / "sign.mp4", 96, 72, 25, 1.2);
    const std::string url = "https://media.nzsl.nz/videos/sign.mp4";
    f.http.reply(url, korvala::testing::FakeReply::fromFile(clips / "sign.mp4"));
    const auto prepared = f.cache->prepare(url).get();
    ASSERT_TRUE(prepared.usable());
    ASSERT_TRUE(prepared.source);
    EXPECT_TRUE(fs::exists(*prepared.source));
    // Eleven adoptions and the clip make twelve, exactly the capacity, so the clip is the oldest
    // entry but nothing is over the limit yet.
    for (int i = 0; i < 11; ++i) {
        KeyedClipPreparation finished;
        finished.url = "https://media.nzsl.nz/adopted/" + std::to_string(i);
        finished.isFinished = true;
        f.cache->adopt(finished);
    }
    EXPECT_TRUE(fs::exists(*prepared.source));
    // The thirteenth URL pushes out the oldest, the downloaded clip. The copy in prepared does not
    // keep its file alive.
    f.cache->prepare("https://media.nzsl.nz/one-more");
    EXPECT_FALSE(f.cache->finishedPreparation(url));
    EXPECT_FALSE(fs::exists(*prepared.source));
}

TEST(KeyedClipCache, AFileUrlIsPlayedInPlaceAndNeverDeleted) {
    CacheFixture f;
    korvala::testing::TempDir clips;
    // The space in the name is written as %20 in the URL below, so the source can equal this path
    // only if the cache decodes the escape.
    const fs::path clip = clips / "own sign.mp4";
    writeStudioClip(clip, 96, 72, 25, 1.2);
    const std::string url = "file://" + (clips / "own%20sign.mp4").string();
    const auto prepared = f.cache->prepare(url).get();
    ASSERT_TRUE(prepared.usable());
    // Usable but not finished: the clip is keyed live while it plays, whereas isFinished marks a
    // stored render.
    EXPECT_FALSE(prepared.isFinished);
    ASSERT_TRUE(prepared.source);
    EXPECT_EQ(*prepared.source, clip);
    EXPECT_TRUE(prepared.poster && prepared.keyedPoster && prepared.plate && prepared.loopRange);
    EXPECT_TRUE(f.http.requests().empty());
    EXPECT_TRUE(f.downloads().empty());
    // Dropping the URL from the cache leaves the learner's own file where it was.
    for (int i = 0; i < 12; ++i) {
        KeyedClipPreparation finished;
        finished.url = "https://media.nzsl.nz/adopted/" + std::to_string(i);
        finished.isFinished = true;
        f.cache->adopt(finished);
    }
    // Twelve adoptions and the clip make thirteen, and this URL fourteen, so the two oldest go,
    // the clip first among them.
    f.cache->prepare("https://media.nzsl.nz/one-more");
    EXPECT_FALSE(f.cache->finishedPreparation(url));
    EXPECT_TRUE(fs::exists(clip));
}

TEST(KeyedClipCache, KeyedPosterPrefersTheStoredRenderThenKeysThePoster) {
    CacheFixture f;
    const std::string stored = "https://media.nzsl.nz/stored.mp4";
    fs::create_directories(f.store.directory());
    std::ofstream(f.store.fileURL(stored, "webm"), std::ios::binary) << "movie";
    // A stored render without a poster file: nothing, and no poster is fetched.
    EXPECT_FALSE(f.cache->keyedPoster(stored));

    const auto shot = studioShot(160, 120);
    struct Case {
        const char* name;
        std::optional<korvala::platform::Image> poster;
        bool expected;
        bool keyed;
        int wall;  // row and column of a wall pixel
    };
    const Case cases[] = {
        {"a poster with a signer is keyed", toImage(shot.picture), true, true, 20},
        {"a poster too small to key comes back plain", toImage(studioShot(20, 10).picture), true,
         false, 2},
        {"no poster at all", std::nullopt, false, false, 0},
    };
    for (const auto& c : cases) {
        KeyedClipCache::Options options;
        options.http = &f.http;
        options.defaults = &f.defaults;
        options.store = &f.store;
        options.network = &f.network;
        options.downloadFolder = f.dir / "Posters";
        options.posterLoader = [&c](const std::string&) { return c.poster; };
        options.parameters = &f.parameters;
        options.services = plainServices();
        KeyedClipCache cache(std::move(options));
        // The cases share one URL although each expects a different answer, so a poster keyed by
        // one cache must not turn up in the next.
        const auto poster = cache.keyedPoster("https://media.nzsl.nz/fresh.mp4");
        ASSERT_EQ(poster.has_value(), c.expected) << c.name;
        if (!poster)
            continue;
        // A pixel takes four bytes with alpha last: for wall 20 this is byte 83 of row 20. Keying
        // turns the wall fully transparent, 0, while a plain poster stays opaque, 255.
        EXPECT_EQ(poster->row(c.wall)[4 * c.wall + 3], c.keyed ? 0 : 255) << c.name;
        // Asking for a poster alone is not a preparation and takes no place in the order.
        EXPECT_TRUE(cache.order().empty()) << c.name;
    }
}

// The clips kept are bounded by what they hold in memory, not only by their number: past the
// budget the least recently prepared go, but never the two newest (the clip on screen and the
// next one opened), however much those hold.
TEST(KeyedClipCache, KeepsWhatTheMemoryBudgetAllowsAndAlwaysTheTwoNewest) {
    korvala::testing::TempDir clips;
    std::vector<std::string> urls;
    for (int i = 0; i < 4; ++i) {
        const auto file = clips / ("sign-" + std::to_string(i) + ".mp4");
        writeStudioClip(file, 96, 72, 25, 1.2);
        urls.push_back("file://" + file.string());
    }
    // Measured first, so that the budgets below can be given in clips. This relies on the four
    // clips being written with the same settings and so holding the same number of bytes.
    std::uintmax_t oneClip = 0;
    {
        CacheFixture f;
        const auto prepared = f.cache->prepare(urls[0]).get();
        ASSERT_TRUE(prepared.usable());
        oneClip = KeyedClipCache::heldBytes(prepared);
        // 96 x 72 pixels at 4 bytes each are 27,648 bytes, one full picture, as a lower bound.
        ASSERT_GT(oneClip, 96u * 72 * 4) << "posters and plate at least";
        EXPECT_EQ(f.cache->heldBytes(), oneClip);
    }
    struct Case {
        const char* name;
        std::uintmax_t budget;
        std::size_t kept;
    };
    // With room for three and a half clips the fourth goes over, and dropping the oldest leaves
    // three. With room for half a clip even one is too much, yet two stay.
    for (const Case& c : {Case{"room for all", 10 * oneClip, 4},
                          Case{"room for three", 3 * oneClip + oneClip / 2, 3},
                          Case{"room for less than one", oneClip / 2, 2}}) {
        CacheFixture f({"media.nzsl.nz"}, c.budget);
        // Waiting for each clip before the next means its bytes are known when the later ones are
        // weighed against the budget.
        for (const auto& url : urls)
            ASSERT_TRUE(f.cache->prepare(url).get().usable()) << c.name;
        const auto order = f.cache->order();
        ASSERT_EQ(order.size(), c.kept) << c.name;
        EXPECT_EQ(order.back(), urls.back()) << c.name;
        EXPECT_EQ(static_cast<bool>(f.cache->finishedPreparation(urls.front())), c.kept == 4)
            << c.name;
        EXPECT_TRUE(f.cache->finishedPreparation(urls[2])) << c.name;
        // When only the two newest are left they may exceed the budget, as two clips do against
        // half a clip, so the bound is checked only above that.
        if (c.kept > 2) {
            EXPECT_LE(f.cache->heldBytes(), c.budget) << c.name;
        }
    }
}

// Once a clip's stored render is adopted, or the clip is dropped, nothing in the cache holds its
// live-keyed preparation any more: its keyer, upscaler and buffers are freed.
TEST(KeyedClipCache, LetsGoOfALiveKeyedPreparationOnceAdoptedOrDropped) {
    korvala::testing::TempDir clips;
    const auto file = clips / "sign.mp4";
    writeStudioClip(file, 96, 72, 25, 1.2);
    const std::string url = "file://" + file.string();
    for (const bool adopted : {true, false}) {
        CacheFixture f;
        // Watches the composition without keeping it alive, so it expires when the last real
        // holder lets go.
        std::weak_ptr<const VideoComposition> live;
        {
            // The inner scope ends the test's own copy of the preparation, which would otherwise
            // keep the composition alive.
            const auto prepared = f.cache->prepare(url).get();
            ASSERT_TRUE(prepared.composition);
            live = prepared.composition;
        }
        if (adopted) {
            // Takes the place of the live preparation under the same URL and carries no
            // composition of its own.
            KeyedClipPreparation stored;
            stored.url = url;
            stored.isFinished = true;
            f.cache->adopt(stored);
        } else {
            for (int i = 0; i < static_cast<int>(KeyedClipCache::capacity); ++i) {
                KeyedClipPreparation other;
                other.url = "https://media.nzsl.nz/adopted/" + std::to_string(i);
                other.isFinished = true;
                f.cache->adopt(other);
            }
            // The suffix makes this a different URL to the cache. It is the fourteenth after the
            // clip and twelve adoptions, so the two oldest are dropped.
            f.cache->prepare(url + "?again");  // trims the order, dropping the first clip
        }
        // The worker that ran the preparation lets go of its result only once its task ends.
        f.cache->waitForBackgroundWork();
        EXPECT_TRUE(live.expired()) << (adopted ? "adopted" : "dropped");
    }
}

// Only the loop of the clip asked for last is the one playing: the others rest, letting go of
// the keying buffers their last passes left, and the one asked for again wakes.
TEST(KeyedClipCache, RestsTheLoopsOfAllButTheNewestClip) {
    korvala::testing::TempDir clips;
    std::vector<std::string> urls;
    for (int i = 0; i < 2; ++i) {
        const auto file = clips / ("sign-" + std::to_string(i) + ".mp4");
        writeStudioClip(file, 96, 72, 25, 1.2);
        urls.push_back("file://" + file.string());
    }
    CacheFixture f;
    // Played, then stepped back into (which keeps the source frames before the step for the
    // next step back).
    auto played = [](const KeyedClipPreparation& preparation) {
        CompositionReader(preparation.asset, preparation.composition)
            .render(*preparation.loopRange, [](double, const cv::Mat&) { return true; });
        const double step = preparation.loopRange->start + 0.6;
        // Returning false stops the pass at its first frame; the full pass above returns true to
        // run through the loop.
        CompositionReader(preparation.asset, preparation.composition)
            .render({step, 0.1}, [](double, const cv::Mat&) { return false; });
        EXPECT_TRUE(preparation.asset->recent->from(step - 0.04, 1e-6));
        return preparation;
    };
    const auto first = played(f.cache->prepare(urls[0]).get());
    // What the clip holds without the buffers of its keyer and upscaler. It has to be taken now,
    // while the clip is awake and those buffers are still filled.
    const std::uintmax_t unplayed = KeyedClipCache::heldBytes(first) -
                                    first.composition->instructions.front().keyer->heldBytes() -
                                    first.composition->instructions.front().upscaler->heldBytes();
    ASSERT_GT(KeyedClipCache::heldBytes(first), unplayed);
    EXPECT_FALSE(first.composition->activity->resting());

    const auto second = played(f.cache->prepare(urls[1]).get());
    EXPECT_TRUE(first.composition->activity->resting());
    // An exact match: resting gives back what playing added to the keyer and upscaler, and nothing
    // of the posters or plate.
    EXPECT_EQ(KeyedClipCache::heldBytes(first), unplayed);
    // The same moment that played() found, 0.6 - 0.04 = 0.56 s into the loop, so the kept source
    // frames are gone as well.
    EXPECT_FALSE(first.asset->recent->from(first.loopRange->start + 0.56, 1e-6));
    EXPECT_FALSE(second.composition->activity->resting());
    EXPECT_GT(KeyedClipCache::heldBytes(second), KeyedClipCache::heldBytes(first));

    // Already prepared, so this only makes the first clip the newest again: it wakes, and the
    // second takes its turn to rest.
    f.cache->prepare(urls[0]).get();
    EXPECT_FALSE(first.composition->activity->resting());
    EXPECT_TRUE(second.composition->activity->resting());
}
