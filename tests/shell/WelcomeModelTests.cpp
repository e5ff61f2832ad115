/*
 * Checks how the welcome page picks its sign, caption and clip, and how the model behind it
 * reloads, clears and lays them out. The table test calls `loadWelcome` directly over fake reads
 * whose answers and failures each case arranges. The model tests send the same reads through a rig
 * where a load reads at once but its result is applied only when the main-thread executor is run.
 * That gap lets a test look at the state between asking and applying, or start a second load
 * inside it. The last test leaves the fakes and reads a stored feed and a fixture dictionary.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <set>
#include <stdexcept>

#include "DictionaryFixtures.hpp"
#include "TempDir.hpp"
#include "korvala/daily/DailyFeed.hpp"
#include "korvala/daily/PlanStore.hpp"
#include "korvala/platform/NotificationCenter.hpp"
#include "korvala/ui/app/DictionaryHandle.hpp"
#include "korvala/ui/live/AppNotifications.hpp"
#include "korvala/ui/shell/WelcomeModel.hpp"

namespace korvala::ui {
namespace {

namespace kt = korvala::testing;
using daily::SignChoiceReason;
using daily::SignOfTheDayPlan;
using Kind = data::SignVideo::Kind;

data::Sign makeSign(std::int64_t id, std::string gloss,
                    std::optional<std::string> maori = std::nullopt) {
    data::Sign sign;
    sign.id = id;
    sign.gloss = std::move(gloss);
    sign.maoriGloss = std::move(maori);
    return sign;
}

data::SignVideo video(std::int64_t signID, Kind kind, std::string url) {
    data::SignVideo v;
    v.signID = signID;
    v.kind = std::move(kind);
    v.url = std::move(url);
    return v;
}

// The first member keeps its default, since the cases differ only in sign and reason. The default
// reason, rotation, gives no caption.
SignOfTheDayPlan plan(std::int64_t signID, SignChoiceReason reason = SignChoiceReason::rotation()) {
    return SignOfTheDayPlan{{}, signID, std::move(reason)};
}

// What the fake reads answer; a sign or video list in a "fails" set throws.
struct FakeData {
    // Empty means that there is no plan, which is a normal answer; `planFails` makes the read
    // itself throw.
    std::optional<SignOfTheDayPlan> plan;
    bool planFails = false;
    std::map<std::int64_t, data::Sign> signs;
    std::set<std::int64_t> signFails;
    std::map<std::int64_t, std::vector<data::SignVideo>> videos;
    std::set<std::int64_t> videoFails;
    // Counts the reads of the plan, including those that throw. It therefore tells how many loads
    // began reading, not how many were applied.
    int loads = 0;
};

// Keeps a reference to the data, not a copy, so what a test changes between two loads is seen by
// the next one. The data must outlive the sources.
class FakeSources final : public WelcomeSources {
  public:
    explicit FakeSources(FakeData& data) : data_(data) {}
    std::optional<SignOfTheDayPlan> cachedPlan() override {
        ++data_.loads;
        if (data_.planFails)
            throw std::runtime_error("plan");
        return data_.plan;
    }
    std::optional<data::Sign> sign(std::int64_t id) override {
        if (data_.signFails.contains(id))
            throw std::runtime_error("sign");
        // An unknown sign is answered with nothing, while one in `signFails` throws; the loader
        // has to cope with both.
        const auto found = data_.signs.find(id);
        return found == data_.signs.end() ? std::nullopt : std::optional(found->second);
    }
    std::vector<data::SignVideo> videos(std::int64_t id) override {
        if (data_.videoFails.contains(id))
            throw std::runtime_error("videos");
        // Indexing the map adds an empty list for a sign it does not know, so such a sign reads as
        // having no videos instead of failing.
        return data_.videos[id];
    }

  private:
    FakeData& data_;
};

constexpr std::int64_t fallback = WelcomeModel::fallbackSignID;
const std::string fallbackClip = "https://media.example.test/fallback.mp4";
const std::string helloClip = "https://media.example.test/hello.mp4";

// The fallback sign and "hello" (id 1), each with a main video.
FakeData standardData() {
    FakeData d;
    d.signs[fallback] = makeSign(fallback, "welcome");
    d.signs[1] = makeSign(1, "hello", "kia ora");
    d.videos[fallback] = {video(fallback, Kind::main(), fallbackClip)};
    // The order matters: a validation video comes first and a second main video last. Expecting
    // `helloClip` thus proves both that other kinds are passed over and that the first main video
    // wins.
    d.videos[1] = {video(1, Kind::validation(), "https://media.example.test/v.mp4"),
                   video(1, Kind::main(), helloClip),
                   video(1, Kind::main(), "https://media.example.test/hello-2.mp4")};
    return d;
}

TEST(LoadWelcome, ChoosesTheSignCaptionAndClip) {
    struct Case {
        const char* name;
        // Changes a fresh copy of the standard data before the load, so a case states only what
        // differs from it.
        std::function<void(FakeData&)> arrange;
        std::optional<std::int64_t> greeting;
        std::optional<std::string> caption;
        std::optional<std::string> clip;
    };
    const std::vector<Case> cases = {
        {"no plan: the fallback sign, no caption", [](FakeData&) {}, fallback, {}, fallbackClip},
        {"the plan's sign with an occasion's caption",
         [](FakeData& d) { d.plan = plan(1, SignChoiceReason::occasion("Matariki")); }, 1,
         "Matariki", helloClip},
        {"news and manual reasons caption too",
         [](FakeData& d) { d.plan = plan(1, SignChoiceReason::news("In the news")); }, 1,
         "In the news", helloClip},
        {"rotation: no caption", [](FakeData& d) { d.plan = plan(1); }, 1, {}, helloClip},
        {"the plan's sign is missing: the fallback, and the caption is dropped",
         [](FakeData& d) { d.plan = plan(99, SignChoiceReason::manual("Chosen")); },
         fallback,
         {},
         fallbackClip},
        {"the plan's sign fails to read: the fallback without caption",
         [](FakeData& d) {
             // The plan is readable but its sign throws. This ends like a missing sign: the
             // caption belonged to the sign that cannot be shown, so "Chosen" must not appear
             // beside the fallback.
             d.plan = plan(1, SignChoiceReason::manual("Chosen"));
             d.signFails.insert(1);
         },
         fallback,
         {},
         fallbackClip},
        {"the plan cannot be read: the fallback",
         [](FakeData& d) { d.planFails = true; },
         fallback,
         {},
         fallbackClip},
        {"no fallback either: nothing at all",
         [](FakeData& d) { d.signs.erase(fallback); },
         {},
         {},
         {}},
        {"the fallback fails to read: nothing at all",
         [](FakeData& d) {
             // Two steps fail in turn: sign 99 does not exist, so the loader turns to the
             // fallback, and reading that throws. The result is empty content, not an exception,
             // and the caption "N" goes too.
             d.plan = plan(99, SignChoiceReason::news("N"));
             d.signFails.insert(fallback);
         },
         {},
         {},
         {}},
        {"no main video: no clip",
         [](FakeData& d) {
             d.plan = plan(1);
             // Replaces the whole list, so sign 1 is left with an example video only, which does
             // not serve as the clip.
             d.videos[1] = {video(1, Kind::example(1), "https://media.example.test/e.mp4")};
         },
         1,
         {},
         {}},
        {"the video list fails: the sign without a clip",
         [](FakeData& d) {
             // A failed video list costs the clip alone; the sign and its caption are kept.
             d.plan = plan(1, SignChoiceReason::occasion("O"));
             d.videoFails.insert(1);
         },
         1,
         "O",
         {}},
    };
    for (const auto& c : cases) {
        // Built anew for each case, because `arrange` changes it and the next case must not
        // inherit that.
        FakeData data = standardData();
        c.arrange(data);
        FakeSources sources(data);
        const auto content = loadWelcome(sources);
        // Only the id is compared, with an absent greeting turned into an absent id so that both
        // sides are optional.
        EXPECT_EQ(content.greeting ? std::optional(content.greeting->id) : std::nullopt, c.greeting)
            << c.name;
        EXPECT_EQ(content.caption, c.caption) << c.name;
        EXPECT_EQ(content.clip, c.clip) << c.name;
    }
}

// A store that is only ever compared, never read (the fake sources stand in for its reads).
std::shared_ptr<data::DictionaryStore> presentStore() {
    // The address of this static serves as a pointer that is not null. The deleter does nothing
    // because the object was never allocated, and the pointer must not be dereferenced since no
    // store lies behind it. Each call gives the same address.
    static int anchor = 0;
    return {reinterpret_cast<data::DictionaryStore*>(&anchor), [](auto*) {}};
}

// The order of the members matters. `services()` runs while `model` is being initialised and
// captures the rig, and the model is handed the handle, notifications, executor and worker, so all
// of these are declared before it. Being last, the model is also destroyed first.
struct ModelRig {
    FakeData data = standardData();
    ManualExecutor mainThread;
    Worker worker{0};  // runs each load at once; its result waits for `mainThread`
    platform::NotificationCenter centre;
    AppNotifications notifications{centre, mainThread};
    DictionaryHandle dictionary;
    std::vector<std::string> prepared;
    WelcomeModel model{services(), dictionary, &notifications, mainThread, worker};

    WelcomeModel::Services services() {
        WelcomeModel::Services s;
        // The store handed in is ignored: its presence is what lets the model load, and the
        // answers come from `data`. New sources are made at each call over the same data.
        s.sources = [this](std::shared_ptr<data::DictionaryStore>) {
            return std::make_unique<FakeSources>(data);
        };
        s.prepareClip = [this](const std::string& url) { prepared.push_back(url); };
        return s;
    }
    // Posts by name, as a sender elsewhere would, then runs the executor. The tests rely on this
    // one run both to bring the notification to the model and to apply the result of the load it
    // starts.
    void planned() {
        centre.post(AppNotifications::signOfTheDayPlannedName);
        mainThread.runPending();
    }
};

TEST(WelcomeModel, LoadsOnlyOnceADictionaryIsThereAndAgainForEachPlannedSign) {
    ModelRig rig;
    rig.model.load();
    rig.planned();
    EXPECT_EQ(rig.data.loads, 0);  // no dictionary: nothing is read, the waving hand stays
    EXPECT_FALSE(rig.model.greeting());
    EXPECT_EQ(rig.model.layout(), WelcomeModel::Layout::illustrated);

    // Nobody calls `load()` here: the arrival of the dictionary starts the load by itself.
    rig.dictionary.set(presentStore());
    rig.mainThread.runPending();
    ASSERT_TRUE(rig.model.greeting());
    EXPECT_EQ(rig.model.greeting()->id, fallback);
    EXPECT_EQ(rig.model.clip(), fallbackClip);
    EXPECT_EQ(rig.model.layout(), WelcomeModel::Layout::hero);
    // The keyed preparation starts when the clip is known, before any player exists.
    EXPECT_EQ(rig.prepared, std::vector<std::string>{fallbackClip});

    // A new dictionary while a sign stands does not load again; a planned sign does.
    rig.dictionary.set(nullptr);
    rig.dictionary.set(presentStore());
    EXPECT_EQ(rig.data.loads, 1);
    rig.data.plan = plan(1, SignChoiceReason::occasion("Matariki"));
    rig.planned();
    // One read for the first dictionary and one for the planned sign. The calls made before there
    // was a dictionary and the exchange of dictionaries added none.
    EXPECT_EQ(rig.data.loads, 2);
    ASSERT_TRUE(rig.model.greeting());
    EXPECT_EQ(rig.model.greeting()->gloss, "hello");
    EXPECT_EQ(rig.model.caption(), "Matariki");
    EXPECT_EQ(rig.model.clip(), helloClip);
}

TEST(WelcomeModel, ALoadClearsTheEarlierSignsClipAtOnce) {
    ModelRig rig;
    rig.dictionary.set(presentStore());
    rig.mainThread.runPending();
    ASSERT_EQ(rig.model.clip(), fallbackClip);

    // The next plan's sign has no main video: its gloss must never stand beside the old clip.
    rig.data.plan = plan(1);
    // Without videos the new sign has no clip, so any clip still found below would be the
    // fallback's, left over from the first load.
    rig.data.videos[1].clear();
    rig.centre.post(AppNotifications::signOfTheDayPlannedName);
    rig.mainThread.runPending();
    EXPECT_EQ(rig.model.greeting()->id, 1);
    EXPECT_EQ(rig.model.clip(), std::nullopt);
    EXPECT_EQ(rig.model.layout(), WelcomeModel::Layout::illustrated);

    // Also while the load is still out, the clip is gone already.
    rig.data.plan.reset();
    rig.model.load();
    // The second call overtakes the first, whose result is still queued. One run of the executor
    // then has to end with the newest load applied and the clip back.
    rig.model.load();
    rig.mainThread.runPending();
    ASSERT_EQ(rig.model.clip(), fallbackClip);
    rig.model.load();
    // The data has been read but its result is still queued, so this is what the page shows
    // between asking and applying.
    EXPECT_TRUE(rig.model.isLoading());
    EXPECT_EQ(rig.model.clip(), std::nullopt);
    rig.mainThread.runPending();
    EXPECT_EQ(rig.model.clip(), fallbackClip);
}

TEST(WelcomeModel, InterleavedLoadsCommitOnlyTheNewestWhole) {
    ModelRig rig;
    rig.dictionary.set(presentStore());
    rig.mainThread.runPending();
    std::vector<WelcomeContent> seen;
    // Connected after the first load is done, so only what the two overlapping loads announce is
    // recorded.
    QObject::connect(&rig.model, &WelcomeModel::changed, [&] {
        seen.push_back({rig.model.greeting(), rig.model.caption(), rig.model.clip()});
    });

    // The dictionary's load reads one plan; a notification's load then reads another before
    // the first has been applied.
    rig.data.plan = plan(1, SignChoiceReason::occasion("First"));
    // The worker reads at once, so this load already holds "First" when the plan is changed on the
    // next line; only its result still waits in the executor.
    rig.model.load();
    rig.data.plan = plan(fallback, SignChoiceReason::news("Second"));
    // The second sign gets no clip, so a result pieced together from both loads would betray
    // itself by showing `helloClip`.
    rig.data.videos[fallback].clear();
    // Emitted directly so that the second load starts while the first result is still queued.
    // `planned()` would run the executor itself and leave no room for checking the overlap in one
    // run.
    emit rig.notifications.signOfTheDayPlanned();  // arrives on the main thread meanwhile
    rig.mainThread.runPending();

    EXPECT_EQ(rig.model.greeting()->id, fallback);
    EXPECT_EQ(rig.model.caption(), "Second");
    EXPECT_EQ(rig.model.clip(), std::nullopt);
    for (const auto& state : seen) {
        // The superseded load never shows: not its sign, its caption or its clip.
        EXPECT_NE(state.caption, "First");
        EXPECT_NE(state.clip, helloClip);
        if (state.greeting) {
            // The fallback is both the sign shown before and the one in the second plan, so
            // another id could only come from the superseded load.
            EXPECT_EQ(state.greeting->id, fallback);
        }
    }
    EXPECT_FALSE(rig.model.isLoading());
    // The superseded load had already read hello's clip, so preparation must follow the applied
    // result and not the read.
    EXPECT_EQ(rig.prepared.size(), 1u);  // only the first load's clip: the fallback's
}

TEST(WelcomeModel, LayoutFollowsTheSignTheClipAndTheTextSize) {
    ModelRig rig;
    int changes = 0;
    QObject::connect(&rig.model, &WelcomeModel::changed, [&] { ++changes; });
    EXPECT_EQ(rig.model.layout(), WelcomeModel::Layout::illustrated);
    rig.dictionary.set(presentStore());
    rig.mainThread.runPending();
    EXPECT_EQ(rig.model.layout(), WelcomeModel::Layout::hero);

    // An accessibility text size switches at once, without a load.
    const int loads = rig.data.loads;
    rig.model.setUsesAccessibilityTextSize(true);
    EXPECT_EQ(rig.model.layout(), WelcomeModel::Layout::illustrated);
    // Setting the same value again must announce nothing. The total of 3 below is one for the
    // whole load, one for switching on and one for switching off; the repeat would make it 4.
    rig.model.setUsesAccessibilityTextSize(true);
    rig.model.setUsesAccessibilityTextSize(false);
    EXPECT_EQ(rig.model.layout(), WelcomeModel::Layout::hero);
    EXPECT_EQ(rig.data.loads, loads);
    EXPECT_EQ(changes, 3);  // the load, then the two real switches

    // These values place the limit above 1.5 and no higher than 1.6.
    for (const auto& [scale, accessible] :
         std::vector<std::pair<double, bool>>{{1.0, false}, {1.5, false}, {1.6, true}, {3.0, true}})
        EXPECT_EQ(WelcomeModel::isAccessibilityTextScale(scale), accessible) << scale;
}

TEST(WelcomeModel, ShowsTheMaoriGlossOnlyWhenItDiffersAndTheCaptionOrTodaysSign) {
    struct Case {
        const char* gloss;
        std::optional<std::string> maori;
        std::optional<QString> shown;
    };
    const std::vector<Case> cases = {
        {"hello", "kia ora", QString("kia ora")},
        {"tea", "tī", QString("tī")},
        {"Māori", "Māori", std::nullopt},
        {"maori", " MĀORI ", std::nullopt},  // case, spaces and macrons aside
        {"house", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        ModelRig rig;
        // Set before the dictionary, because the load reads the sign as soon as the dictionary
        // arrives.
        rig.data.signs[fallback] = makeSign(fallback, c.gloss, c.maori);
        rig.dictionary.set(presentStore());
        rig.mainThread.runPending();
        EXPECT_EQ(rig.model.shownMaoriGloss(), c.shown) << c.gloss;
        EXPECT_EQ(rig.model.illustratedSubtitle(), QString::fromUtf8("Today’s sign"));
    }
    // A fresh rig whose plan carries a caption, which must replace the "Today’s sign" that the
    // cases above saw without one.
    ModelRig rig;
    rig.data.plan = plan(1, SignChoiceReason::manual("Our pick"));
    rig.dictionary.set(presentStore());
    rig.mainThread.runPending();
    EXPECT_EQ(rig.model.illustratedSubtitle(), "Our pick");
    EXPECT_EQ(WelcomeModel::badgeText(), "Sign of the Day");
}

// The application's own reads: the cached feed in the group container and the dictionary.
TEST(CachedDailySources, ReadTheStoredFeedOnly) {
    kt::TempDir dir;
    auto store = kt::openFixtureStore(dir / "dictionary");
    const auto container = dir / "group";
    ::setenv("KORVALA_GROUP_CONTAINER", container.c_str(), 1);
    const auto now = [] {
        using namespace std::chrono;
        // This is 01:00 UTC, thirteen hours behind Auckland in March, so the date is 5 March in
        // both places and matches the entry stored below.
        return sys_seconds(sys_days(year(2026) / 3 / 5)) + hours(1);  // 14:00 in Auckland
    };

    // No feed stored yet: no plan, and the fixture has no fallback sign: nothing at all.
    auto sources = cachedDailySources(store, now);
    // The same sources are asked again after the feed is saved, so they must look at the store
    // each time and not hold on to this first empty answer.
    EXPECT_EQ(sources->cachedPlan(), std::nullopt);
    EXPECT_EQ(loadWelcome(*sources), WelcomeContent{});

    // Saved under `Daily` in the folder named by the environment variable, which is where the
    // sources look for it. The entry names sign 2, so the sign and clip below come from the
    // fixture dictionary and only the caption from the feed.
    daily::PlanStore(container / "Daily")
        .save(daily::DailyFeed(now(), 1, {{"2026-03-05", 2, "tea", "occasion", "Tea day"}}));
    const auto content = loadWelcome(*sources);
    ASSERT_TRUE(content.greeting);
    EXPECT_EQ(content.greeting->gloss, "tea");
    EXPECT_EQ(content.caption, "Tea day");
    EXPECT_EQ(content.clip, "https://media.example.test/tea.mp4");
    ::unsetenv("KORVALA_GROUP_CONTAINER");
}

}  // namespace
}  // namespace korvala::ui
