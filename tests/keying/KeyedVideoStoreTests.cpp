// The keyed video store on its own: the names its files go under, what a lookup reads back,
// pruning, exporting a render and handing a stored one back, and a render that fails for a
// lasting cause.
#include <sys/resource.h>

#include <csignal>
#include <fstream>
#include <future>
#include <thread>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include "KeyedVideoStoreFixture.hpp"
#include "LogRecorder.hpp"
#include "TextForm.hpp"
#include "korvala/keying/KeyRefinements.hpp"
#include "korvala/keying/KeyedClipCache.hpp"

using namespace korvala::keying;
using namespace korvala::keying::testing;
namespace fs = std::filesystem;

// The store reads the parameters anew on each call, so a replaced setting shows in the next
// recipeTag and fileURL. The tag is compared as a whole string: a change of any part of it gives
// every stored movie a new name.
TEST(KeyedVideoStore, RecipeTagNamesEverySettingThatChangesThePicture) {
    StoreFixture f;
    // v5: the steadier measures motion on lumas kept in 16-bit steps, which moves a matte's
    // value by a step here and there; v4 dissolved the seam's two keyed figures. Renders of
    // earlier versions are not shown again.
    EXPECT_EQ(f.store.recipeTag(),
              "r2-steady-k0.75-m4.0-dgs-v5-on-plate-result-clear-t1.25-s1.0-uoff");
    // The stem hangs on the address and the recipe and not on the extension, which is how a movie
    // and its poster are found as a pair. The address counts in full, so the same path with a
    // query is another clip.
    const std::string name = f.store.fileURL(kUrl, "webm").filename().string();
    EXPECT_TRUE(korvala::testing::hasForm(name, std::string(32, 'x') + ".webm")) << name;
    EXPECT_EQ(f.store.fileURL(kUrl, "png").stem(), f.store.fileURL(kUrl, "webm").stem());
    EXPECT_NE(f.store.fileURL(kUrl, "webm"), f.store.fileURL(kUrl + "?v=2", "webm"));

    using Change = void (*)(KeySettings&);
    // Each change is applied to fresh default settings, so a name that differs from the original
    // can be put down to that one setting.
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
    // Back to the default settings first, so that the switches alone account for the next
    // difference.
    f.parameters.replace(KeySettings{});
    KeyRefinements::replaceSwitches({true, true, true, true});
    EXPECT_NE(f.store.fileURL(kUrl, "webm"), original);
    // The switches are set through a static call and belong to no fixture. Left on, they would
    // change the names in every later test of the same process.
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
    // The keyer takes its parameters by reference, so the services are the one pointer it can be
    // handed as null here.
    EXPECT_THROW(BackgroundKeyer(parameters, std::nullopt, nullptr, nullptr),
                 std::invalid_argument);
}

// These texts become parts of the recipe tag, as in "k0.75" and "m4.0". A whole number keeps its
// ".0", and 0.1 has to come out in its short form and not with the trailing digits of its binary
// value.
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
    // Five hours back, so that the check for less than a minute at the end can hold only if the
    // lookup itself wrote a new date.
    age(video, std::chrono::hours(5));
    const auto entry = f.store.entry(kUrl);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->video, video);
    EXPECT_FALSE(entry->poster);
    EXPECT_FALSE(fs::exists(f.store.fileURL(kUrl, "png")));  // renewing makes no poster file
    EXPECT_LT(fs::file_time_type::clock::now() - fs::last_write_time(video),
              std::chrono::minutes(1));
}

// The two rules are tested apart: first the size limit with files younger than a day, then the age
// limit with files of ten bytes.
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
        // The two files add up to the limit plus extra: 100 + (sizeLimit - 100 + 0) is just at the
        // limit and stays, and one byte more costs the oldest file. writeBytes seeks to the last
        // byte and writes only that, so a large size takes little writing.
        writeBytes(newer, KeyedVideoStore::sizeLimit - 100 + c.extra);
        // The dates decide which file goes first. Both are well under a day old, so the age rule
        // cannot be what deletes one.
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
    // Five seconds past the day, while the other file is an hour short of it. Their sizes are far
    // too small for the size rule to matter.
    age(stale, std::chrono::hours(24) + std::chrono::seconds(5));
    age(fresh, std::chrono::hours(23));
    f.store.prune();
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(fresh));
    // The folder has not been made for this store; pruning has to take that as nothing to do and
    // not throw.
    StoreFixture missing;
    EXPECT_NO_THROW(missing.store.prune());
}

TEST(KeyedVideoStore, ExportsNothingWithoutASourceOrOnAConstrainedMachine) {
    StoreFixture f;
    KeyedClipPreparation stored;
    stored.url = kUrl;
    // Finished and without a source: there is no clip to render from, so the export is refused
    // although the machine is not constrained.
    stored.isFinished = true;
    EXPECT_FALSE(f.store.exportRendering(stored));

    korvala::testing::TempDir clips;
    writeStudioClip(clips / "clip.mp4", 64, 48, 25, 1.2);
    KeyedClipPreparation fresh;
    fresh.url = kUrl;
    fresh.source = clips / "clip.mp4";
    // This preparation has a source, which leaves the constraint as the reason for the refusal.
    // The fixture's callback reads the flag when it is called, so setting it after the store was
    // made still counts.
    f.constrained = true;
    EXPECT_FALSE(f.store.exportRendering(fresh));
    EXPECT_FALSE(fs::exists(f.store.fileURL(kUrl, "webm")));
    // A refused export must leave no claim behind, or a later render of the same clip would be
    // taken for one already running.
    EXPECT_TRUE(f.store.inFlight().empty());
}

namespace {

/// A face detector that blocks its first call until released, holding a render mid-way.
class GateFaceDetector final : public FaceDetector {
  public:
    std::vector<FaceBox> faces(const cv::Mat&) override {
        // The first caller reports that it has arrived and then sleeps until release. Callers that
        // come meanwhile wait inside call_once until the first is through; later ones pass
        // straight on. The answer is no faces either way.
        std::call_once(first_, [this] {
            entered_.set_value();
            release_.get_future().wait();
        });
        return {};
    }
    // A promise gives out its future once, so this may be called a single time; a second call
    // throws. The same goes for release, since a promise takes one value.
    void waitUntilEntered() { entered_.get_future().wait(); }
    void release() { release_.set_value(); }

  private:
    std::once_flag first_;
    std::promise<void> entered_, release_;
};

}  // namespace

// The gate stops a render half-way on a second thread, so that pruning and a second persist can be
// tried against a half-written file at a known moment, without sleeping.
TEST(KeyedVideoStore, ARenderInProgressIsNeitherRepeatedNorPruned) {
    korvala::testing::TempDir dir;
    writeStudioClip(dir / "clip.mp4", 96, 72, 25, 1.2);
    auto gate = std::make_shared<GateFaceDetector>();
    KeyParameters parameters;
    // The gate goes to the store's services alone. The cache below gets plain ones, so it cannot
    // use up the one call that blocks.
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
    // persist renders on the thread that calls it, so the blocked one needs a thread of its own.
    // Its counter is a plain int and is read only after the join.
    std::thread first([&] {
        store.persist(preparation, kUrl, cache,
                      [&](const KeyedClipPreparation&) { ++firstCompletions; });
    });
    gate->waitUntilEntered();

    std::vector<fs::path> partials;
    for (const auto& item : fs::directory_iterator(store.directory()))
        partials.push_back(item.path());
    // The render writes under a temporary name beside the final one, and that partial file is the
    // only thing in the folder at this point.
    ASSERT_EQ(partials.size(), 1u);
    EXPECT_NE(partials.front().filename().string().find(".webm.tmp-"), std::string::npos);
    // Two days old is past the age limit, so the partial file can outlive the prune only because
    // its render is still in flight.
    age(partials.front(), std::chrono::hours(48));
    store.prune();
    EXPECT_TRUE(fs::exists(partials.front()));
    // The claim is kept under the path of the finished movie and not under the partial file's
    // name, so a second request for the clip meets the same key.
    EXPECT_EQ(store.inFlight().count(store.fileURL(kUrl, "webm").string()), 1u);

    // The second call finds the clip claimed and returns at once without calling back. If it
    // rendered again it would reach the closed gate too, and the test would hang here.
    store.persist(preparation, kUrl, cache,
                  [&](const KeyedClipPreparation&) { ++secondCompletions; });
    EXPECT_EQ(secondCompletions, 0);

    gate->release();
    first.join();
    EXPECT_EQ(firstCompletions, 1);
    EXPECT_TRUE(fs::exists(store.fileURL(kUrl, "webm")));
    // Once the render is done the temporary name is gone, the movie stands under its final name
    // and the claim is given up.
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
    // The monitor is built from the notification centre, so the centre has to be declared above
    // it.
    NetworkCostMonitor network{centre};
    KeyParameters parameters;
    // Declared last, so it is destroyed first, while the fakes, the monitor and the parameters
    // that its options point to are still alive. The store is not owned here and must outlive this
    // object.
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
    // The stored movie is looked for before the constraint is weighed: it is handed back even on a
    // constrained machine, while a new export needs both a source and an unconstrained machine.
    const Case cases[] = {
        {"a stored movie is handed back without a new export", true, false, true, 1},
        {"a constrained machine still hands back a stored movie", true, true, true, 1},
        {"a constrained machine without a movie does nothing", false, true, true, 0},
        {"a preparation without a source is never exported", false, false, false, 0},
    };
    for (const auto& c : cases) {
        StoreFixture f;
        f.constrained = c.constrained;
        // Made after the fixture and so destroyed before it, since the cache keeps a pointer to
        // the fixture's store.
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
        // Checked straight after persist returns, so the callback has to have run by then. It is
        // an ASSERT because the lines below read the first element, which an empty list does not
        // have.
        ASSERT_EQ(static_cast<int>(handed.size()), c.completions) << c.name;
        EXPECT_EQ(fs::exists(video), c.movieStored) << c.name;
        if (c.movieStored) {
            EXPECT_EQ(fs::file_size(video), 64u) << c.name;  // the stored movie was not redone
            EXPECT_TRUE(handed.front().isFinished) << c.name;
            // The stored movie is already keyed, so it is played as it is, with no composition to
            // key it again.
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
    // The rectangle covers columns 2 and 3 in both rows, so each half of the picture is two pixels
    // wide.
    bgra(cv::Rect(2, 0, 2, 2)).setTo(cv::Scalar(255, 0, 0, 255));
    ASSERT_TRUE(cv::imwrite(poster.string(), bgra));
    age(video, std::chrono::hours(5));
    age(poster, std::chrono::hours(5));

    const auto entry = f.store.entry(kUrl);
    ASSERT_TRUE(entry);
    ASSERT_TRUE(entry->poster);
    EXPECT_EQ(entry->poster->width, 4);
    EXPECT_EQ(entry->poster->height, 2);
    // The file's BGRA (0, 0, 255, 128) comes back as RGBA (255, 0, 0, 128). Red stays at 255 and
    // is not scaled down to 128, so the poster's colours are not multiplied by their alpha.
    const std::uint8_t* left = entry->poster->row(1);
    EXPECT_EQ((std::vector<int>{left[0], left[1], left[2], left[3]}),
              (std::vector<int>{255, 0, 0, 128}));
    // Four bytes a pixel times column 3: the last pixel of the top row, in the blue half.
    const std::uint8_t* right = entry->poster->row(0) + 4 * 3;
    EXPECT_EQ((std::vector<int>{right[0], right[1], right[2], right[3]}),
              (std::vector<int>{0, 0, 255, 255}));
    // A lookup renews the poster along with its movie; otherwise the poster would reach the age
    // limit first and be pruned from beside a movie still in use.
    for (const auto& file : {video, poster}) {
        EXPECT_LT(fs::file_time_type::clock::now() - fs::last_write_time(file),
                  std::chrono::minutes(1))
            << file;
    }

    // A poster that cannot be decoded costs only itself: the movie is still found, as if it had no
    // poster.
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
    // The link points at nothing, and reading a date follows the link, so the read fails.
    fs::create_symlink(f.dir / "nowhere", broken);  // its date cannot be read
    const auto fresh = f.store.directory() / "fresh.webm";
    writeBytes(fresh, 10);
    f.store.prune();
    // fs::exists would follow the link and say false even if it were still there. symlink_status
    // looks at the link itself, so this proves that it was deleted.
    EXPECT_EQ(fs::symlink_status(broken).type(), fs::file_type::not_found);
    EXPECT_TRUE(fs::exists(fresh));
}

namespace {

/// Files written by this process may hold no more than `bytes` while it lives: a write beyond
/// fails as on a full disk (EFBIG, and no signal).
class FileSizeLimit {
  public:
    // The signal is set to be ignored before the limit goes down. By default SIGXFSZ ends the
    // process; ignored, it lets the write fail with an error that the store can report.
    explicit FileSizeLimit(rlim_t bytes) : signal_(std::signal(SIGXFSZ, SIG_IGN)) {
        getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit limit = previous_;
        // Only the soft limit is lowered. The hard one stays, so the destructor may raise the soft
        // limit again without special rights.
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        // The limit is lifted before the old signal handling returns, so at no moment is the low
        // limit in force with a signal that could end the process.
        setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, signal_);
    }
    // A copy would put the old limit and handler back a second time, perhaps while another limit
    // is meant to hold.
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
        // In the first case this is a regular file of 16 bytes, so no folder can be made beneath
        // it.
        const fs::path blocker = f.dir / "blocker";
        const fs::path folder = c.folderBlocked ? blocker / "KeyedVideos" : f.dir / "KeyedVideos";
        if (c.folderBlocked)
            writeBytes(blocker, 16);
        // Both stores share folder and parameters and differ only in the pause: ten minutes
        // outlasts the test, zero seconds is over at once.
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
            // The limit holds for the whole process, so it lives only in this block. The fixture's
            // clip was written before it, and the last export comes after it is lifted.
            std::optional<FileSizeLimit> full;
            if (!c.folderBlocked)
                full.emplace(512);
            EXPECT_FALSE(held->exportRendering(f.preparationOf("file:///one.mp4"))) << c.name;
            EXPECT_FALSE(retrying->exportRendering(f.preparationOf("file:///one.mp4"))) << c.name;
            // The same cause on another clip: the store tries, fails and stays silent, which is
            // why only the first clip is looked for in the log below.
            EXPECT_FALSE(retrying->exportRendering(f.preparationOf("file:///two.mp4"))) << c.name;
        }
        const auto said = log.in("korvala.keying");
        ASSERT_EQ(said.size(), 2u) << c.name << ": once for each store";
        for (const auto& line : said) {
            EXPECT_EQ(line.level, korvala::platform::log::Level::warning) << c.name;
            EXPECT_NE(line.message.find(c.says), std::string::npos) << c.name << line.message;
            EXPECT_NE(line.message.find("file:///one.mp4"), std::string::npos) << c.name;
        }

        // Takes away the cause in the blocked case. In the other case there is no such file, and
        // remove then returns false without an error.
        fs::remove(blocker);
        const auto preparation = f.preparationOf("file:///three.mp4");
        EXPECT_FALSE(held->exportRendering(preparation)) << c.name << ": held back";
        // The pause began with a failed export but holds back recordings as well.
        EXPECT_FALSE(held->record(preparation, nullptr)) << c.name << ": held back";
        EXPECT_FALSE(fs::exists(held->fileURL("file:///three.mp4", "webm"))) << c.name;
        EXPECT_TRUE(retrying->exportRendering(preparation)) << c.name << ": tried again";
        // Still the two lines from before: being held back is not logged, and neither is the retry
        // that succeeds.
        EXPECT_EQ(log.in("korvala.keying").size(), 2u) << c.name;
        EXPECT_TRUE(held->inFlight().empty()) << c.name;
    }
}

// A failure without a system cause is told by its message, which names the clip: each failing
// clip is a new cause. A few are said; the rest of a long run of them is not, and not kept.
TEST(KeyedVideoStore, FailuresThatNameTheirClipAreSaidForAFewClipsOnly) {
    RecordingFixture f;
    ASSERT_TRUE(f.loop);
    korvala::testing::LogRecorder log;
    for (int clip = 0; clip < 40; ++clip) {
        auto preparation = f.preparationOf("file:///clip-" + std::to_string(clip) + ".mp4");
        preparation.keyedPoster = korvala::platform::Image{};  // a poster that cannot be written
        // The result does not matter here, only what is logged. A failed poster does not hold the
        // next clip back, or the first sixteen could not each have a line.
        f.store->exportRendering(preparation);
    }
    const auto said = log.in("korvala.keying");
    // Sixteen causes, then one line saying that no more are told.
    ASSERT_EQ(said.size(), 17u);
    for (std::size_t i = 0; i < 16; ++i)
        EXPECT_NE(said[i].message.find("keyed poster"), std::string::npos) << said[i].message;
    EXPECT_NE(said[16].message.find("further causes are not logged"), std::string::npos)
        << said[16].message;
}
