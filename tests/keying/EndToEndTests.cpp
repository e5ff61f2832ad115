// A clip is prepared, keyed, exported and stored; the next preparation comes from the store.
#include <cmath>

#include <gtest/gtest.h>

#include "KeyingFixtures.hpp"
#include "TempDir.hpp"
#include "korvala/keying/KeyedClipCache.hpp"
#include "korvala/keying/VideoDecoder.hpp"

#include <opencv2/imgproc.hpp>

using namespace korvala::keying;
using namespace korvala::keying::testing;
namespace fs = std::filesystem;

namespace {

// Builds a cache wired to the test's own collaborators. Everything but the folder and the services
// is passed as a plain address, so the caller's objects must outlive the returned cache. Each test
// calls this twice with the same store and a different download folder, so the second cache starts
// without the first one's memory or downloads.
std::unique_ptr<KeyedClipCache> makeCache(korvala::testing::FakeHttpClient& http,
                                          korvala::platform::Defaults& defaults,
                                          KeyedVideoStore& store, NetworkCostMonitor& network,
                                          const fs::path& downloads, KeyParameters& parameters) {
    KeyedClipCache::Options options;
    options.http = &http;
    options.defaults = &defaults;
    options.store = &store;
    options.network = &network;
    options.downloadFolder = downloads;
    // Always answers with no image, so a poster found in a preparation cannot have come from this
    // loader.
    options.posterLoader = [](const std::string&) {
        return std::optional<korvala::platform::Image>();
    };
    options.parameters = &parameters;
    options.services = plainServices();
    return std::make_unique<KeyedClipCache>(std::move(options));
}

}  // namespace

TEST(KeyingEndToEnd, PreparesKeysStoresAndServesTheStoredRender) {
    // Locals are destroyed in reverse order: the folder, declared first, outlives the store and
    // the caches that use paths in it, and each cache goes before the objects it points to.
    korvala::testing::TempDir dir;
    const std::string url = "https://media.nzsl.nz/videos/sign.mp4";
    // 1.4 s at 25 frames per second makes 35 frames; the loop range checked below starts at 0.2 s,
    // which leaves out the first 5.
    writeStudioClip(dir / "sign.mp4", 160, 120, 25, 1.4);
    korvala::testing::FakeHttpClient http;
    http.reply(url, korvala::testing::FakeReply::fromFile(dir / "sign.mp4"));
    korvala::platform::MemoryDefaults defaults;
    korvala::platform::NotificationCenter centre;
    NetworkCostMonitor network(centre);
    KeyParameters parameters;
    KeyedVideoStore store(KeyedVideoStore::Options{dir / "KeyedVideos", &parameters,
                                                   [] { return false; }, plainServices()});
    auto cache = makeCache(http, defaults, store, network, dir / "clips-1", parameters);

    const KeyedClipPreparation prepared = cache->prepare(url).get();
    ASSERT_TRUE(prepared.usable());
    EXPECT_FALSE(prepared.isFinished);
    // Fatal checks, because the plate and the keyed poster are dereferenced below.
    ASSERT_TRUE(prepared.poster && prepared.keyedPoster && prepared.plate && prepared.source);
    EXPECT_EQ(prepared.plate->calibration.source, KeyCalibration::Source::bootstrap);
    EXPECT_EQ(prepared.composition->renderSize, cv::Size(160, 120));  // its own size
    ASSERT_TRUE(prepared.loopRange);
    EXPECT_NEAR(prepared.loopRange->start, 0.2, 1e-9);
    // Rows are bytes with four channels to a pixel, so 4 * x + 3 is the alpha of column x: here
    // column 10 of row 10, near the top left corner.
    EXPECT_EQ(prepared.keyedPoster->row(10)[4 * 10 + 3], 0);     // wall keyed away
    EXPECT_EQ(prepared.keyedPoster->row(100)[4 * 80 + 3], 255);  // torso kept
    // An entry here means that the preparation has completed, not that its isFinished is set; that
    // flag turns true only once the render is stored.
    EXPECT_TRUE(cache->finishedPreparation(url));

    std::optional<KeyedClipPreparation> handedBack;
    // The completion writes to a local and is checked on the next line without any wait, so it
    // must have run by the time persist returns.
    store.persist(prepared, url, *cache, [&](const KeyedClipPreparation& p) { handedBack = p; });
    ASSERT_TRUE(handedBack);
    EXPECT_TRUE(handedBack->isFinished);
    EXPECT_FALSE(handedBack->composition);
    // The cache was passed to persist so that its own entry is replaced too: it now answers with
    // the finished preparation without another call to prepare.
    EXPECT_TRUE(cache->finishedPreparation(url)->isFinished);
    const fs::path video = store.fileURL(url, "webm");
    EXPECT_EQ(handedBack->asset->source, video);
    EXPECT_TRUE(fs::exists(store.fileURL(url, "png")));
    // Only the two stored files: no partial or temporary file is left.
    EXPECT_EQ(std::distance(fs::directory_iterator(store.directory()), fs::directory_iterator()),
              2);

    // A second persist finds the movie stored: nothing is exported, the completion still runs.
    int completions = 0;
    store.persist(prepared, url, *cache, [&](const KeyedClipPreparation&) { ++completions; });
    EXPECT_EQ(completions, 1);

    // The next process prepares the same URL from the store at once, with no download.
    const auto requestsBefore = http.requests().size();
    // With an empty download folder and no earlier preparation in memory, this cache would have to
    // request the clip again if the store did not serve it; the unchanged request count shows that
    // it does.
    auto next = makeCache(http, defaults, store, network, dir / "clips-2", parameters);
    const KeyedClipPreparation stored = next->prepare(url).get();
    EXPECT_TRUE(stored.isFinished);
    EXPECT_EQ(http.requests().size(), requestsBefore);
    ASSERT_TRUE(stored.keyedPoster);

    // The stored movie decodes back with its alpha: wall transparent, signer opaque.
    VideoDecoder decoder(video, korvala::media::ClipContainers::keyedRenders);
    EXPECT_EQ(decoder.info().width, 160);
    int frames = 0;
    while (auto frame = decoder.next()) {
        ++frames;
        // The bounds leave about a tenth of the 0 to 255 range for encoding loss, where the
        // poster, never encoded as video, is held to exactly 0 and 255.
        EXPECT_LT(frame->image.row(10)[4 * 10 + 3], 26) << frame->time;
        EXPECT_GT(frame->image.row(100)[4 * 80 + 3], 229) << frame->time;
    }
    EXPECT_EQ(frames, 30);  // 0.2 s to 1.4 s at 25 frames per second
}

// Keys frames as they are rendered, with no cache or store, and compares each with the signer mask
// of the generated shot. The result is judged by the worst frame, so one bad frame cannot hide in
// an average.
TEST(KeyingEndToEnd, PlaybackKeysAGeneratedClipRightAwayFromTheOutline) {
    korvala::testing::TempDir dir;
    const int w = 320, h = 240;
    writeStudioClip(dir / "sign.mp4", w, h, 25, 1.2);
    const auto poster = posterFrame(dir / "sign.mp4");
    ASSERT_TRUE(poster);
    auto services = plainServices();
    const auto keyedPoster = BackgroundKeyer::keyPoster(*poster, *services);
    ASSERT_TRUE(keyedPoster);
    KeyParameters parameters;
    auto keyer =
        std::make_shared<BackgroundKeyer>(parameters, keyedPoster->second, nullptr, services);
    // The upscaler is given no super-resolution scaler, so this mode works with its steadier
    // alone.
    const auto loop = CrossfadeLoop::make(
        dir / "sign.mp4", keyer,
        std::make_shared<FrameUpscaler>(Upscale::steady, std::chrono::milliseconds(200)), nullptr);
    ASSERT_TRUE(loop);
    CompositionReader reader(loop->asset, loop->videoComposition);
    double worst = 1.0;
    reader.render(loop->loopRange, [&](double time, const cv::Mat& keyed) {
        // The frame shown at this time, upscaled: the hand moves with the frame number.
        const int frame = static_cast<int>(std::lround(time * 25));
        cv::Mat signer;
        // The hand's offset repeats every 10 frames: frames 7 and 17 both give 7 * 320 / 100 = 22
        // pixels. Nearest-neighbour scaling keeps the mask free of in-between values.
        cv::resize(studioShot(w, h, (frame % 10) * w / 100).signer, signer, keyed.size(), 0, 0,
                   cv::INTER_NEAREST);
        cv::Mat inner, outer;
        // The 7 by 7 disc reaches 3 pixels from its centre, so a band of about that width on both
        // sides of the outline is left out of the count, where alpha may rightly be partial.
        const cv::Mat disc = cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(7, 7));
        // Replicated borders keep the signer from being eroded where the frame's edge cuts the
        // body off.
        cv::erode(signer, inner, disc, cv::Point(-1, -1), 1, cv::BORDER_REPLICATE);
        cv::dilate(signer, outer, disc);
        long counted = 0, right = 0;
        for (int r = 0; r < keyed.rows; ++r) {
            for (int c = 0; c < keyed.cols; ++c) {
                const bool isSigner = inner.at<std::uint8_t>(r, c) != 0;
                const bool isWall = outer.at<std::uint8_t>(r, c) == 0;
                if (!isSigner && !isWall)
                    continue;
                ++counted;
                // Alpha is a float from 0 to 1 here, not a byte; exactly 0.5 counts as wrong for
                // signer and wall alike.
                const float alpha = keyed.at<cv::Vec4f>(r, c)[3];
                if ((isSigner && alpha > 0.5f) || (isWall && alpha < 0.5f))
                    ++right;
            }
        }
        // The cast comes before the division: dividing the two integers would give 0 for every
        // frame short of perfect.
        worst = std::min(worst, static_cast<double>(right) / counted);
        return true;
    });
    EXPECT_GE(worst, 0.99);
}

// Takes the same path as the generated clip, but the size, length and frame rate are read from the
// sample, so the expectations are computed from them.
TEST(KeyingEndToEnd, ASampleClipIsKeyedStoredAndServedFromTheStore) {
    const fs::path clip = fs::path(KORVALA_BUILD_SHARE_DIR) / "clips" / "sign-101.mp4";
    if (!fs::exists(clip))
        GTEST_SKIP() << "the sample clips are made by the sample media build";
    korvala::testing::TempDir dir;
    const std::string url = "https://media.nzsl.nz/videos/sign-101.mp4";
    korvala::testing::FakeHttpClient http;
    http.reply(url, korvala::testing::FakeReply::fromFile(clip));
    korvala::platform::MemoryDefaults defaults;
    korvala::platform::NotificationCenter centre;
    NetworkCostMonitor network(centre);
    KeyParameters parameters;
    KeyedVideoStore store(KeyedVideoStore::Options{dir / "KeyedVideos", &parameters,
                                                   [] { return false; }, plainServices()});
    auto cache = makeCache(http, defaults, store, network, dir / "clips-1", parameters);

    const KeyedClipPreparation prepared = cache->prepare(url).get();
    ASSERT_TRUE(prepared.usable());
    ASSERT_TRUE(prepared.source && prepared.plate && prepared.keyedPoster);
    const VideoInfo info = VideoDecoder::probe(clip);
    EXPECT_EQ(prepared.composition->renderSize, cv::Size(info.width, info.height));
    int completions = 0;
    store.persist(prepared, url, *cache, [&](const KeyedClipPreparation&) { ++completions; });
    ASSERT_EQ(completions, 1);

    const auto downloads = http.requests().size();
    auto next = makeCache(http, defaults, store, network, dir / "clips-2", parameters);
    const KeyedClipPreparation stored = next->prepare(url).get();
    EXPECT_TRUE(stored.isFinished);
    EXPECT_EQ(http.requests().size(), downloads);

    // Decoded back: the wall's corner transparent, the middle of the body (below the head, in
    // the middle of the frame) opaque.
    VideoDecoder decoder(store.fileURL(url, "webm"), korvala::media::ClipContainers::keyedRenders);
    const int w = decoder.info().width, h = decoder.info().height;
    EXPECT_EQ(w, info.width);  // stored at the clip's own size
    int frames = 0;
    while (auto frame = decoder.next()) {
        ++frames;
        // The sample points scale with the frame: at 160 by 120 this is row 10, column 10, and the
        // next is row 105, column 80.
        EXPECT_LT(frame->image.row(h / 12)[4 * (w / 16) + 3], 26) << frame->time;
        EXPECT_GT(frame->image.row(h * 7 / 8)[4 * (w / 2) + 3], 229) << frame->time;
    }
    // Every output frame time k / rate from 0.2 s up to the clip's end.
    const double rate = static_cast<double>(std::lround(info.frameRate));
    // Counts the whole k from 0.2 * rate up to, but not including, duration * rate. For 2.01 s at
    // 30 that is ceil(60.3) - ceil(6) = 55, frames 6 to 60. The 1e-9 stops a product a rounding
    // error above a whole number from being raised to the next.
    EXPECT_EQ(frames, static_cast<int>(std::ceil(info.duration * rate - 1e-9) -
                                       std::ceil(0.2 * rate - 1e-9)));
}
