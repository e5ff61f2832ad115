#include <sys/resource.h>

#include <csignal>
#include <fstream>
#include <future>
#include <regex>
#include <thread>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include "KeyingFixtures.hpp"
#include "LogRecorder.hpp"
#include "TempDir.hpp"
#include "korvala/keying/CrossfadeLoop.hpp"
#include "korvala/keying/KeyRefinements.hpp"
#include "korvala/keying/KeyedClipCache.hpp"
#include "korvala/keying/KeyedVideoStore.hpp"
#include "korvala/keying/VideoFile.hpp"

using namespace korvala::keying;
using namespace korvala::keying::testing;
namespace fs = std::filesystem;

namespace {

const std::string kUrl = "https://media.nzsl.nz/videos/hello.mp4";

void writeBytes(const fs::path& file, std::uintmax_t size) {
    std::ofstream out(file, std::ios::binary);
    out.seekp(static_cast<std::streamoff>(size) - 1);
    out.put('\0');
}

void age(const fs::path& file, std::chrono::seconds by) {
    fs::last_write_time(file, fs::file_time_type::clock::now() - by);
}

struct StoreFixture {
    korvala::testing::TempDir dir;
    KeyParameters parameters;
    bool constrained = false;
    KeyedVideoStore store{KeyedVideoStore::Options{
        dir / "KeyedVideos", &parameters, [this] { return constrained; }, plainServices()}};
};

}  // namespace

TEST(KeyedVideoStore, RecipeTagNamesEverySettingThatChangesThePicture) {
    StoreFixture f;
    // v5: the steadier measures motion on lumas kept in 16-bit steps, which moves a matte's
    // value by a step here and there; v4 dissolved the seam's two keyed figures. Renders of
    // earlier versions are not shown again.
    EXPECT_EQ(f.store.recipeTag(),
              "r2-steady-k0.75-m4.0-dgs-v5-on-plate-result-clear-t1.25-s1.0-uoff");
    const std::string name = f.store.fileURL(kUrl, "webm").filename().string();
    EXPECT_TRUE(std::regex_match(name, std::regex("[0-9a-f]{32}\\.webm"))) << name;
    EXPECT_EQ(f.store.fileURL(kUrl, "png").stem(), f.store.fileURL(kUrl, "webm").stem());
    EXPECT_NE(f.store.fileURL(kUrl, "webm"), f.store.fileURL(kUrl + "?v=2", "webm"));

    using Change = void (*)(KeySettings&);
    const Change changes[] = {
        [](KeySettings& s) { s.matteSmoothing = 5.0; },
        [](KeySettings& s) { s.enabled = false; },
        [](KeySettings& s) { s.method = KeySettings::Method::person; },
        [](KeySettings& s) { s.display = KeySettings::Display::matte; },
        [](KeySettings& s) { s.backdrop = KeySettings::Backdrop::blue; },
        [](KeySettings& s) { s.thresholdScale = 1.5; },
        [](KeySettings& s) { s.softnessScale = 0.5; },
        [](KeySettings& s) { s.upscale = Upscale::ml; },
    };
    const fs::path original = f.store.fileURL(kUrl, "webm");
    for (const auto change : changes) {
        KeySettings settings;
        change(settings);
        f.parameters.replace(settings);
        EXPECT_NE(f.store.fileURL(kUrl, "webm"), original) << f.store.recipeTag();
    }
    f.parameters.replace(KeySettings{});
    KeyRefinements::replaceSwitches({true, true, true, true});
    EXPECT_NE(f.store.fileURL(kUrl, "webm"), original);
    KeyRefinements::replaceSwitches({});
    EXPECT_EQ(f.store.fileURL(kUrl, "webm"), original);
}

// The settings and the face and person services are handed in, never taken from the process
// behind the caller's back: without them neither the store nor a keyer is made.
TEST(KeyedVideoStore, TheStoreAndTheKeyerRefuseToRunWithoutTheirParameters) {
    korvala::testing::TempDir dir;
    KeyParameters parameters;
    EXPECT_THROW(KeyedVideoStore(KeyedVideoStore::Options{dir / "a", nullptr, {}, plainServices()}),
                 std::invalid_argument);
    EXPECT_THROW(KeyedVideoStore(KeyedVideoStore::Options{dir / "b", &parameters, {}, nullptr}),
                 std::invalid_argument);
    EXPECT_THROW(BackgroundKeyer(parameters, std::nullopt, nullptr, nullptr),
                 std::invalid_argument);
}

TEST(KeyedVideoStore, NumbersReadBackWithAFractionalPart) {
    EXPECT_EQ(numberText(4.0), "4.0");
    EXPECT_EQ(numberText(0.75f), "0.75");
    EXPECT_EQ(numberText(1.25), "1.25");
    EXPECT_EQ(numberText(0.1), "0.1");
}

TEST(KeyedVideoStore, LookupRenewsTheDatesAndReadsThePoster) {
    StoreFixture f;
    EXPECT_FALSE(f.store.entry(kUrl));
    fs::create_directories(f.store.directory());
    const fs::path video = f.store.fileURL(kUrl, "webm");
    writeBytes(video, 100);
    age(video, std::chrono::hours(5));
    const auto entry = f.store.entry(kUrl);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->video, video);
    EXPECT_FALSE(entry->poster);
    EXPECT_FALSE(fs::exists(f.store.fileURL(kUrl, "png")));  // renewing makes no poster file
    EXPECT_LT(fs::file_time_type::clock::now() - fs::last_write_time(video),
              std::chrono::minutes(1));
}

TEST(KeyedVideoStore, PruneKeepsTheFolderUnderItsLimitAndADayOld) {
    struct Case {
        const char* name;
        std::uintmax_t extra;  // bytes beyond the limit
        bool oldestDeleted;
    };
    for (const Case c : {Case{"at the limit", 0, false}, Case{"one byte more", 1, true}}) {
        StoreFixture f;
        fs::create_directories(f.store.directory());
        const auto oldest = f.store.directory() / "a.webm";
        const auto newer = f.store.directory() / "b.webm";
        writeBytes(oldest, 100);
        writeBytes(newer, KeyedVideoStore::sizeLimit - 100 + c.extra);
        age(oldest, std::chrono::hours(2));
        age(newer, std::chrono::hours(1));
        f.store.prune();
        EXPECT_EQ(!fs::exists(oldest), c.oldestDeleted) << c.name;
        EXPECT_TRUE(fs::exists(newer)) << c.name;
    }
    StoreFixture f;
    fs::create_directories(f.store.directory());
    const auto stale = f.store.directory() / "stale.png";
    const auto fresh = f.store.directory() / "fresh.png";
    writeBytes(stale, 10);
    writeBytes(fresh, 10);
    age(stale, std::chrono::hours(24) + std::chrono::seconds(5));
    age(fresh, std::chrono::hours(23));
    f.store.prune();
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(fresh));
    StoreFixture missing;
    EXPECT_NO_THROW(missing.store.prune());
}

TEST(KeyedVideoStore, ExportsNothingWithoutASourceOrOnAConstrainedMachine) {
    StoreFixture f;
    KeyedClipPreparation stored;
    stored.url = kUrl;
    stored.isFinished = true;
    EXPECT_FALSE(f.store.exportRendering(stored));

    korvala::testing::TempDir clips;
    writeStudioClip(clips / "clip.mp4", 64, 48, 25, 1.2);
    KeyedClipPreparation fresh;
    fresh.url = kUrl;
    fresh.source = clips / "clip.mp4";
    f.constrained = true;
    EXPECT_FALSE(f.store.exportRendering(fresh));
    EXPECT_FALSE(fs::exists(f.store.fileURL(kUrl, "webm")));
    EXPECT_TRUE(f.store.inFlight().empty());
}

namespace {

/// A face detector that blocks its first call until released, holding a render mid-way.
class GateFaceDetector final : public FaceDetector {
  public:
    std::vector<FaceBox> faces(const cv::Mat&) override {
        std::call_once(first_, [this] {
            entered_.set_value();
            release_.get_future().wait();
        });
        return {};
    }
    void waitUntilEntered() { entered_.get_future().wait(); }
    void release() { release_.set_value(); }

  private:
    std::once_flag first_;
    std::promise<void> entered_, release_;
};

}  // namespace

TEST(KeyedVideoStore, ARenderInProgressIsNeitherRepeatedNorPruned) {
    korvala::testing::TempDir dir;
    writeStudioClip(dir / "clip.mp4", 96, 72, 25, 1.2);
    auto gate = std::make_shared<GateFaceDetector>();
    KeyParameters parameters;
    KeyedVideoStore store(KeyedVideoStore::Options{dir / "KeyedVideos", &parameters,
                                                   [] { return false; }, plainServices(gate)});
    korvala::testing::FakeHttpClient http;
    korvala::platform::MemoryDefaults defaults;
    korvala::platform::NotificationCenter centre;
    NetworkCostMonitor network(centre);
    KeyedClipCache::Options options;
    options.http = &http;
    options.defaults = &defaults;
    options.store = &store;
    options.network = &network;
    options.downloadFolder = dir / "KeyedClips";
    options.posterLoader = [](const std::string&) {
        return std::optional<korvala::platform::Image>();
    };
    options.parameters = &parameters;
    options.services = plainServices();
    KeyedClipCache cache(std::move(options));
    cache.waitForBackgroundWork();  // its first prune

    KeyedClipPreparation preparation;
    preparation.url = kUrl;
    preparation.source = dir / "clip.mp4";
    int firstCompletions = 0, secondCompletions = 0;
    std::thread first([&] {
        store.persist(preparation, kUrl, cache,
                      [&](const KeyedClipPreparation&) { ++firstCompletions; });
    });
    gate->waitUntilEntered();

    std::vector<fs::path> partials;
    for (const auto& item : fs::directory_iterator(store.directory()))
        partials.push_back(item.path());
    ASSERT_EQ(partials.size(), 1u);
    EXPECT_NE(partials.front().filename().string().find(".webm.tmp-"), std::string::npos);
    age(partials.front(), std::chrono::hours(48));
    store.prune();
    EXPECT_TRUE(fs::exists(partials.front()));
    EXPECT_EQ(store.inFlight().count(store.fileURL(kUrl, "webm").string()), 1u);

    store.persist(preparation, kUrl, cache,
                  [&](const KeyedClipPreparation&) { ++secondCompletions; });
    EXPECT_EQ(secondCompletions, 0);

    gate->release();
    first.join();
    EXPECT_EQ(firstCompletions, 1);
    EXPECT_TRUE(fs::exists(store.fileURL(kUrl, "webm")));
    EXPECT_FALSE(fs::exists(partials.front()));
    EXPECT_TRUE(store.inFlight().empty());
    EXPECT_TRUE(cache.finishedPreparation(kUrl)->isFinished);
}

namespace {

/// A cache over fakes, for the store to hand its renders to.
struct CacheOverStore {
    korvala::testing::FakeHttpClient http;
    korvala::platform::MemoryDefaults defaults;
    korvala::platform::NotificationCenter centre;
    NetworkCostMonitor network{centre};
    KeyParameters parameters;
    std::unique_ptr<KeyedClipCache> cache;

    CacheOverStore(KeyedVideoStore& store, const fs::path& downloads) {
        KeyedClipCache::Options options;
        options.http = &http;
        options.defaults = &defaults;
        options.store = &store;
        options.network = &network;
        options.downloadFolder = downloads;
        options.posterLoader = [](const std::string&) {
            return std::optional<korvala::platform::Image>();
        };
        options.parameters = &parameters;
        options.services = plainServices();
        cache = std::make_unique<KeyedClipCache>(std::move(options));
        cache->waitForBackgroundWork();  // its first prune
    }
};

}  // namespace

TEST(KeyedVideoStore, PersistCompletesOnlyWhenAMovieIsStored) {
    struct Case {
        const char* name;
        bool movieStored;
        bool constrained;
        bool withSource;
        int completions;
    };
    const Case cases[] = {
        {"a stored movie is handed back without a new export", true, false, true, 1},
        {"a constrained machine still hands back a stored movie", true, true, true, 1},
        {"a constrained machine without a movie does nothing", false, true, true, 0},
        {"a preparation without a source is never exported", false, false, false, 0},
    };
    for (const auto& c : cases) {
        StoreFixture f;
        f.constrained = c.constrained;
        CacheOverStore over(f.store, f.dir / "KeyedClips");
        const fs::path video = f.store.fileURL(kUrl, "webm");
        if (c.movieStored) {
            fs::create_directories(f.store.directory());
            writeBytes(video, 64);
        }
        KeyedClipPreparation preparation;
        preparation.url = kUrl;
        if (c.withSource)
            preparation.source = f.dir / "no-such-clip.mp4";
        std::vector<KeyedClipPreparation> handed;
        f.store.persist(preparation, kUrl, *over.cache,
                        [&](const KeyedClipPreparation& p) { handed.push_back(p); });
        ASSERT_EQ(static_cast<int>(handed.size()), c.completions) << c.name;
        EXPECT_EQ(fs::exists(video), c.movieStored) << c.name;
        if (c.movieStored) {
            EXPECT_EQ(fs::file_size(video), 64u) << c.name;  // the stored movie was not redone
            EXPECT_TRUE(handed.front().isFinished) << c.name;
            EXPECT_FALSE(handed.front().composition) << c.name;
            EXPECT_EQ(handed.front().asset->source, video) << c.name;
            ASSERT_TRUE(over.cache->finishedPreparation(kUrl)) << c.name;
            EXPECT_TRUE(over.cache->finishedPreparation(kUrl)->isFinished) << c.name;
        } else {
            EXPECT_FALSE(over.cache->finishedPreparation(kUrl)) << c.name;
        }
        EXPECT_TRUE(f.store.inFlight().empty()) << c.name;
    }
}

TEST(KeyedVideoStore, LookupReadsThePosterBackAndSkipsAnUnreadableOne) {
    StoreFixture f;
    fs::create_directories(f.store.directory());
    const fs::path video = f.store.fileURL(kUrl, "webm");
    const fs::path poster = f.store.fileURL(kUrl, "png");
    writeBytes(video, 100);
    // Red, half-transparent on the left; opaque blue on the right (OpenCV writes BGRA).
    cv::Mat bgra(2, 4, CV_8UC4, cv::Scalar(0, 0, 255, 128));
    bgra(cv::Rect(2, 0, 2, 2)).setTo(cv::Scalar(255, 0, 0, 255));
    ASSERT_TRUE(cv::imwrite(poster.string(), bgra));
    age(video, std::chrono::hours(5));
    age(poster, std::chrono::hours(5));

    const auto entry = f.store.entry(kUrl);
    ASSERT_TRUE(entry);
    ASSERT_TRUE(entry->poster);
    EXPECT_EQ(entry->poster->width, 4);
    EXPECT_EQ(entry->poster->height, 2);
    const std::uint8_t* left = entry->poster->row(1);
    EXPECT_EQ((std::vector<int>{left[0], left[1], left[2], left[3]}),
              (std::vector<int>{255, 0, 0, 128}));
    const std::uint8_t* right = entry->poster->row(0) + 4 * 3;
    EXPECT_EQ((std::vector<int>{right[0], right[1], right[2], right[3]}),
              (std::vector<int>{0, 0, 255, 255}));
    for (const auto& file : {video, poster}) {
        EXPECT_LT(fs::file_time_type::clock::now() - fs::last_write_time(file),
                  std::chrono::minutes(1))
            << file;
    }

    std::ofstream(poster, std::ios::binary | std::ios::trunc) << "not a picture";
    const auto damaged = f.store.entry(kUrl);
    ASSERT_TRUE(damaged);
    EXPECT_EQ(damaged->video, video);
    EXPECT_FALSE(damaged->poster);
}

TEST(KeyedVideoStore, PruneDeletesAnItemWhoseDateCannotBeRead) {
    StoreFixture f;
    fs::create_directories(f.store.directory());
    const auto broken = f.store.directory() / "broken.webm";
    fs::create_symlink(f.dir / "nowhere", broken);  // its date cannot be read
    const auto fresh = f.store.directory() / "fresh.webm";
    writeBytes(fresh, 10);
    f.store.prune();
    EXPECT_EQ(fs::symlink_status(broken).type(), fs::file_type::not_found);
    EXPECT_TRUE(fs::exists(fresh));
}

namespace {

/// A store and a keyed loop to record, for the recording tests.
struct RecordingFixture {
    korvala::testing::TempDir dir;
    KeyParameters parameters;
    std::unique_ptr<KeyedVideoStore> store =
        std::make_unique<KeyedVideoStore>(KeyedVideoStore::Options{
            dir / "KeyedVideos", &parameters, [] { return false; }, plainServices()});
    std::optional<CrossfadeLoop> loop;

    RecordingFixture() {
        writeStudioClip(dir / "sign.mp4", 64, 48, 25, 1.2);
        loop = CrossfadeLoop::make(
            dir / "sign.mp4",
            std::make_shared<BackgroundKeyer>(parameters, std::nullopt, nullptr, plainServices()),
            std::make_shared<FrameUpscaler>(Upscale::steady, std::chrono::milliseconds(200)),
            nullptr);
    }
    KeyedClipPreparation preparationOf(const std::string& url) const {
        KeyedClipPreparation preparation;
        preparation.url = url;
        preparation.asset = loop->asset;
        preparation.composition = loop->videoComposition;
        preparation.loopRange = loop->loopRange;
        preparation.source = dir / "sign.mp4";
        return preparation;
    }
};

}  // namespace

// A render recorded from frames keyed elsewhere is stored like an export, and holds the store's
// claim on the file while it runs, so no export keys the same clip beside it; a recording
// given up, or fed out of order, stores nothing and leaves nothing behind.
TEST(KeyedVideoStore, RecordsARenderFromFramesKeyedElsewhere) {
    RecordingFixture f;
    ASSERT_TRUE(f.loop);
    KeyedVideoStore& store = *f.store;
    const auto& loop = f.loop;
    const auto& dir = f.dir;
    auto preparationOf = [&](const std::string& url) { return f.preparationOf(url); };
    std::vector<korvala::platform::Image> frames;
    CompositionReader(loop->asset, loop->videoComposition)
        .renderImages(loop->loopRange, [&](double, korvala::platform::Image frame) {
            frames.push_back(std::move(frame));
            return true;
        });
    ASSERT_EQ(frames.size(), 25u);

    struct Case {
        const char* name;
        int fed;          // frames handed over, in order
        bool outOfOrder;  // then one frame out of order
        bool finished;    // then finish (else abandon)
        bool stored;
    };
    for (const Case& c :
         {Case{"whole", 25, false, true, true}, Case{"given up", 10, false, false, false},
          Case{"out of order", 10, true, true, false},
          // Ended before the first frame: the encoder is never made.
          Case{"given up at once", 0, false, false, false},
          Case{"finished with no frame", 0, false, true, false}}) {
        const auto preparation = preparationOf(std::string("file:///") + c.name + ".mp4");
        std::promise<bool> done;
        auto recording = store.record(preparation, [&](bool stored) { done.set_value(stored); });
        ASSERT_TRUE(recording) << c.name;
        EXPECT_FALSE(store.exportRendering(preparation)) << c.name << ": the claim is held";
        EXPECT_FALSE(store.record(preparation, nullptr)) << c.name;
        for (int i = 0; i < c.fed; ++i)
            ASSERT_TRUE(recording->take(i, frames[static_cast<std::size_t>(i)])) << c.name;
        if (c.outOfOrder) {
            EXPECT_FALSE(recording->take(c.fed + 1, frames.back())) << c.name;
        }
        if (c.finished)
            recording->finish();
        else
            recording->abandon();
        EXPECT_EQ(done.get_future().get(), c.stored) << c.name;
        // The taker learns where the render went, to play on from it.
        const auto stored = recording->stored();
        recording.reset();
        const auto entry = store.entry(preparation.url);
        EXPECT_EQ(static_cast<bool>(entry), c.stored) << c.name;
        EXPECT_EQ(stored, entry ? std::optional(entry->video) : std::nullopt) << c.name;
        EXPECT_TRUE(store.inFlight().empty()) << c.name;
        if (entry) {
            VideoDecoder decoder(entry->video, korvala::media::ClipContainers::keyedRenders);
            EXPECT_EQ(decoder.info().width, 64) << c.name;  // the clip's own size
            int decoded = 0;
            while (decoder.next())
                ++decoded;
            EXPECT_EQ(decoded, 25) << c.name;
        }
    }
    int files = 0;
    for (const auto& item : fs::directory_iterator(dir / "KeyedVideos"))
        files += item.path().extension() == ".webm";
    EXPECT_EQ(files, 1) << "only the whole recording is stored, no temporary is left";
}

// A taker keeps its recording's handle for as long as it plays the loop: once the writer ends,
// stored or given up, its encoders, the clip's keying and what the completion captured are gone
// all the same, and a second recording of the same clip is refused while the first one runs.
TEST(KeyedVideoStore, AnEndedRecordingHoldsNoEncoderNorKeying) {
    RecordingFixture f;
    ASSERT_TRUE(f.loop);
    std::vector<korvala::platform::Image> frames;
    CompositionReader(f.loop->asset, f.loop->videoComposition)
        .renderImages(f.loop->loopRange, [&](double, korvala::platform::Image frame) {
            frames.push_back(std::move(frame));
            return true;
        });
    ASSERT_EQ(frames.size(), 25u);
    const long compositionHolds = f.loop->videoComposition.use_count();
    for (const bool whole : {true, false}) {
        SCOPED_TRACE(whole ? "stored" : "given up");
        const auto preparation = f.preparationOf(whole ? "file:///whole.mp4" : "file:///part.mp4");
        auto captured = std::make_shared<int>(0);
        const std::weak_ptr<int> watch = captured;
        std::promise<bool> done;
        auto recording = f.store->record(
            preparation, [&done, captured](bool stored) { done.set_value(stored); });
        captured.reset();
        ASSERT_TRUE(recording);
        ASSERT_TRUE(recording->take(0, frames[0]));
        EXPECT_FALSE(f.store->record(preparation, nullptr)) << "one recording a clip";
        const std::size_t fed = whole ? frames.size() : 10;
        for (std::size_t i = 1; i < fed; ++i)
            ASSERT_TRUE(recording->take(static_cast<std::int64_t>(i), frames[i]));
        EXPECT_GE(KeyedVideoWriter::openEncoders(), 1) << "encoding while frames come";
        if (whole)
            recording->finish();
        else
            recording->abandon();
        EXPECT_EQ(done.get_future().get(), whole);
        f.store->stopRecording();  // the writer has returned
        EXPECT_EQ(KeyedVideoWriter::openEncoders(), 0);
        EXPECT_TRUE(watch.expired()) << "the completion is let go with its writer";
        EXPECT_EQ(f.loop->videoComposition.use_count(), compositionHolds + 1)
            << "only the test's preparation keeps the keying";
        f.store = std::make_unique<KeyedVideoStore>(KeyedVideoStore::Options{
            f.dir / "KeyedVideos", &f.parameters, [] { return false; }, plainServices()});
    }
}

// The completion may hold the last hold of its own recording (a player torn down from it): the
// recording goes, but the completion runs to its end with everything it captured.
TEST(KeyedVideoStore, ACompletionThatDropsItsRecordingRunsToItsEnd) {
    RecordingFixture f;
    ASSERT_TRUE(f.loop);
    struct Holder {
        std::shared_ptr<LoopRecording> recording;
    };
    auto holder = std::make_shared<Holder>();
    std::promise<void> go;
    std::promise<std::string> said;
    const std::string text(200, 'k');  // long enough to live on the heap
    holder->recording =
        f.store->record(f.preparationOf("file:///held.mp4"),
                        [holder, wait = go.get_future().share(), text, &said](bool stored) {
                            wait.wait();
                            EXPECT_FALSE(stored);
                            holder->recording.reset();  // the last hold, on the writer
                            said.set_value(text);
                        });
    ASSERT_TRUE(holder->recording);
    holder->recording->abandon();
    holder.reset();
    go.set_value();
    EXPECT_EQ(said.get_future().get(), text);
    f.store.reset();
}

// A clip whose recording was given up (its loop unloaded mid-pass) records again at once when
// it is loaded again, while the writer of the given-up one may still be winding down; a
// recording beside one still open is refused all the same.
TEST(KeyedVideoStore, AGivenUpRecordingLetsTheClipRecordAgain) {
    RecordingFixture f;
    ASSERT_TRUE(f.loop);
    const auto preparation = f.preparationOf("file:///again.mp4");
    for (int round = 0; round < 5; ++round) {
        std::vector<std::future<bool>> ends;
        std::vector<std::shared_ptr<std::promise<bool>>> dones;
        auto recordOnce = [&] {
            auto done = std::make_shared<std::promise<bool>>();
            auto recording =
                f.store->record(preparation, [done](bool stored) { done->set_value(stored); });
            if (recording) {
                ends.push_back(done->get_future());
                dones.push_back(done);
            }
            return recording;
        };
        auto first = recordOnce();
        ASSERT_TRUE(first) << round;
        first->abandon();
        auto second = recordOnce();
        ASSERT_TRUE(second) << round << ": refused while the given-up writer winds down";
        EXPECT_FALSE(f.store->record(preparation, nullptr)) << round << ": one open a clip";
        EXPECT_FALSE(f.store->exportRendering(preparation)) << round;
        second->abandon();
        for (auto& end : ends)
            EXPECT_FALSE(end.get()) << round;
        EXPECT_TRUE(f.store->inFlight().empty()) << round;
    }
}

// A store that goes while recordings are open gives them up and waits for their writers, and a
// recording's taker may let go of it after that; recordings beyond the store's writers are
// refused (the store renders those clips itself) until a writer is free again.
TEST(KeyedVideoStore, RecordingsEndWithTheirStoreAndAreBoundedByItsWriters) {
    RecordingFixture f;
    ASSERT_TRUE(f.loop);
    std::vector<std::shared_ptr<LoopRecording>> open;
    std::vector<std::future<bool>> ends;
    std::vector<std::promise<bool>> dones(5);
    for (int i = 0;; ++i) {
        auto recording =
            f.store->record(f.preparationOf("file:///clip" + std::to_string(i) + ".mp4"),
                            [&dones, i](bool stored) { dones[i].set_value(stored); });
        if (!recording)
            break;
        ends.push_back(dones[i].get_future());
        open.push_back(std::move(recording));
    }
    ASSERT_EQ(open.size(), 4u) << "one recording for each writer";
    EXPECT_TRUE(f.store->inFlight().count(f.store->fileURL("file:///clip4.mp4", "webm").string()) ==
                0)
        << "a refused recording keeps no claim";
    open.front()->abandon();
    EXPECT_FALSE(ends.front().get());
    std::promise<bool> fifth;
    auto again = f.store->record(f.preparationOf("file:///clip4.mp4"),
                                 [&fifth](bool stored) { fifth.set_value(stored); });
    ASSERT_TRUE(again) << "a free writer records again";
    open.push_back(std::move(again));
    ends.push_back(fifth.get_future());

    f.store.reset();
    for (std::size_t i = 1; i < ends.size(); ++i)
        EXPECT_FALSE(ends[i].get()) << i;
    open.clear();  // the takers let go after their store has gone
}

namespace {

/// Files written by this process may hold no more than `bytes` while it lives: a write beyond
/// fails as on a full disk (EFBIG, and no signal).
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) : signal_(std::signal(SIGXFSZ, SIG_IGN)) {
        getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit limit = previous_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, signal_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  private:
    rlimit previous_{};
    void (*signal_)(int);
};

}  // namespace

// A render that fails for a cause a second try would meet again (a folder that cannot be made,
// no room for the file) is said once, and no render is claimed again for a while, though the
// cause has gone by then; a store whose pause is over tries again, and says the same cause no
// second time.
TEST(KeyedVideoStore, ARenderThatFailsForALastingCauseIsSaidOnceAndNotRetriedAtOnce) {
    struct Case {
        const char* name;
        bool folderBlocked;  // else the disk is "full"
        const char* says;
    };
    for (const Case& c : {Case{"a folder that cannot be made", true, "File exists"},
                          Case{"no room for the file", false, "too large"}}) {
        RecordingFixture f;
        ASSERT_TRUE(f.loop);
        const fs::path blocker = f.dir / "blocker";
        const fs::path folder = c.folderBlocked ? blocker / "KeyedVideos" : f.dir / "KeyedVideos";
        if (c.folderBlocked)
            writeBytes(blocker, 16);
        auto storeWithPause = [&](std::chrono::seconds pause) {
            KeyedVideoStore::Options options{folder, &f.parameters, [] { return false; },
                                             plainServices()};
            options.pauseAfterLastingFailure = pause;
            return std::make_unique<KeyedVideoStore>(std::move(options));
        };
        korvala::testing::LogRecorder log;
        auto held = storeWithPause(std::chrono::minutes(10));
        auto retrying = storeWithPause(std::chrono::seconds(0));
        {
            std::optional<FileSizeLimit> full;
            if (!c.folderBlocked)
                full.emplace(512);
            EXPECT_FALSE(held->exportRendering(f.preparationOf("file:///one.mp4"))) << c.name;
            EXPECT_FALSE(retrying->exportRendering(f.preparationOf("file:///one.mp4"))) << c.name;
            EXPECT_FALSE(retrying->exportRendering(f.preparationOf("file:///two.mp4"))) << c.name;
        }
        const auto said = log.in("korvala.keying");
        ASSERT_EQ(said.size(), 2u) << c.name << ": once for each store";
        for (const auto& line : said) {
            EXPECT_EQ(line.level, korvala::platform::log::Level::warning) << c.name;
            EXPECT_NE(line.message.find(c.says), std::string::npos) << c.name << line.message;
            EXPECT_NE(line.message.find("file:///one.mp4"), std::string::npos) << c.name;
        }

        fs::remove(blocker);
        const auto preparation = f.preparationOf("file:///three.mp4");
        EXPECT_FALSE(held->exportRendering(preparation)) << c.name << ": held back";
        EXPECT_FALSE(held->record(preparation, nullptr)) << c.name << ": held back";
        EXPECT_FALSE(fs::exists(held->fileURL("file:///three.mp4", "webm"))) << c.name;
        EXPECT_TRUE(retrying->exportRendering(preparation)) << c.name << ": tried again";
        EXPECT_EQ(log.in("korvala.keying").size(), 2u) << c.name;
        EXPECT_TRUE(held->inFlight().empty()) << c.name;
    }
}

// A recording given up, before its first frame or after some, stores nothing and says nothing:
// that is the learner leaving the page, not a failure.
TEST(KeyedVideoStore, AGivenUpRecordingStaysQuiet) {
    RecordingFixture f;
    ASSERT_TRUE(f.loop);
    korvala::testing::LogRecorder log;
    std::vector<korvala::platform::Image> frames;
    CompositionReader(f.loop->asset, f.loop->videoComposition)
        .renderImages(f.loop->loopRange, [&](double, korvala::platform::Image frame) {
            frames.push_back(std::move(frame));
            return frames.size() < 5;
        });
    for (const std::size_t fed : {std::size_t{0}, frames.size()}) {
        std::promise<bool> done;
        auto recording = f.store->record(f.preparationOf("file:///left.mp4"),
                                         [&](bool stored) { done.set_value(stored); });
        ASSERT_TRUE(recording);
        for (std::size_t i = 0; i < fed; ++i)
            ASSERT_TRUE(recording->take(static_cast<std::int64_t>(i), frames[i]));
        recording->abandon();
        EXPECT_FALSE(done.get_future().get()) << fed;
    }
    EXPECT_TRUE(log.in("korvala.keying").empty());
}
