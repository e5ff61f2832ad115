// The main-thread bridges: the dictionary handle and the tasks that follow it, live queries,
// the sync status model, the notification notices, the shared practice preferences and the
// application context that wires them.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <thread>

#include "DictionaryFixtures.hpp"
#include "TempDir.hpp"
#include "korvala/daily/DailyService.hpp"
#include "korvala/keying/NetworkCostMonitor.hpp"
#include "korvala/platform/Files.hpp"
#include "korvala/ui/app/AppContext.hpp"
#include "korvala/ui/app/AppDependencies.hpp"
#include "korvala/ui/app/WindowContext.hpp"
#include "korvala/ui/design/DesktopMotion.hpp"
#include "korvala/ui/live/LiveQuery.hpp"

using namespace korvala;
namespace kt = korvala::testing;
using ui::ManualExecutor;

namespace {

// Returns whatever answer holds when it is asked, so a test changes the account state by assigning
// the field and then calling refreshAccountStatus on the monitor. The field has no lock: assign it
// before starting a thread that refreshes.
class FakeBackend final : public userdata::SyncBackend {
  public:
    userdata::AccountStatus answer = userdata::AccountStatus::available;
    userdata::AccountStatus accountStatus() override { return answer; }
};

// The services an application context cannot do without, and nothing else.
ui::AppContext::Services requiredServices(const std::filesystem::path& folder) {
    // The dictionary is left unset, so a context built from this has no current store. Tests
    // replace or reset single fields before moving the struct into the context.
    ui::AppContext::Services services;
    services.sync = std::make_shared<userdata::SyncMonitor>("c", std::make_shared<FakeBackend>());
    services.updater = std::make_shared<ui::DictionaryUpdater>(
        data::DatabaseLocation(folder),
        [](auto&&...) { return std::optional<data::DictionaryRelease>(); });
    services.defaults = std::make_shared<platform::MemoryDefaults>();
    return services;
}

// A store pointer for tasks that only compare stores and never read them.
std::shared_ptr<data::DictionaryStore> fakeStore(std::uintptr_t address) {
    // The deleter does nothing because no object lives at the address; the default one would try
    // to delete it at the last release. The pointer may be compared but not dereferenced.
    return {reinterpret_cast<data::DictionaryStore*>(address), [](auto*) {}};
}

TEST(DictionaryTask, FollowsTheHandleAndLoadsOnceForEachNewStore) {
    ui::DictionaryHandle handle;
    std::vector<data::DictionaryStore*> loaded;
    std::vector<ui::DictionaryTask::Cancelled> tokens;
    ui::DictionaryTask task([&](const auto& store, ui::DictionaryTask::Cancelled cancelled) {
        // Both the pointer and the token are kept beyond the call, so the test can see the task
        // raise the token of an earlier load later on.
        loaded.push_back(store.get());
        tokens.push_back(cancelled);
    });
    task.follow(&handle);
    // Appearing comes before any store exists, so the first load has to be started by the handle's
    // change and not by this call.
    task.appear();
    EXPECT_EQ(task.loads(), 0);  // no dictionary yet: nothing to load

    const auto first = fakeStore(0x10);
    handle.set(first);
    handle.set(first);  // the same store again: no change
    const auto second = fakeStore(0x20);
    handle.set(second);  // an installed update: the screen loads again, once
    ASSERT_EQ(loaded, (std::vector<data::DictionaryStore*>{first.get(), second.get()}));
    EXPECT_TRUE(tokens[0]->load());  // the load for the old store was cancelled
    EXPECT_FALSE(tokens[1]->load());

    // Leaving the screen raises the token of the load that is still current, although no newer
    // store has replaced it.
    task.disappear();
    EXPECT_TRUE(tokens[1]->load());
    handle.set(first);  // off screen: nothing runs
    // The last set did change the handle, from second back to first, so the count staying at 2 is
    // due to the task being off screen and not to an equal store.
    EXPECT_EQ(task.loads(), 2);
}

TEST(AppContext, AnInstalledUpdateReachesAnOpenScreenOnce) {
    kt::TempDir dir;
    auto oldStore = kt::openFixtureStore(dir / "old");
    auto newStore = kt::openFixtureStore(dir / "new");
    // The first callable answers the check with a release, and the second delivers the store
    // opened above, so the test can compare pointers at the end. The 20250301 given here comes
    // back in the Installed status.
    auto updater = std::make_shared<ui::DictionaryUpdater>(
        data::DatabaseLocation(dir / "old" / "Dictionary"),
        [](auto&&...) -> std::optional<data::DictionaryRelease> {
            return data::DictionaryRelease{"next", 20250301, {}, "https://example.invalid/x", 0};
        },
        [&](const data::DatabaseLocation&) { return newStore; });
    updater->adopt(*oldStore);
    ManualExecutor mainThread;
    auto services = requiredServices(dir.path());
    services.dictionary = oldStore;
    services.updater = updater;
    ui::AppContext app(std::move(services), mainThread, 0);
    // mainThread is never drained in this test, so the switch to newStore must not depend on work
    // waiting in it.
    EXPECT_EQ(app.dictionary().current(), oldStore);

    std::vector<std::shared_ptr<data::DictionaryStore>> loaded;
    ui::DictionaryTask task([&](const auto& store, auto) { loaded.push_back(store); });
    task.follow(&app.dictionary());
    // The context already has a store, so oldStore is the first entry in loaded, ahead of the
    // update.
    task.appear();
    updater->checkForUpdate();
    QElapsedTimer timer;
    timer.start();
    // No event loop is running in a test, so events are pumped here for up to 20 ms at a time
    // until the updater is done. The limit of 20000 ms keeps a stuck update from hanging the run;
    // the status check then fails instead.
    while (updater->isWorking() && timer.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // This is an ASSERT because the store checks below mean nothing if the update failed or ran
    // out of time.
    ASSERT_EQ(updater->status(),
              ui::DictionaryUpdater::Status{ui::DictionaryUpdater::Installed{20250301}});
    EXPECT_EQ(app.dictionary().current(), newStore);
    EXPECT_EQ(loaded, (std::vector<std::shared_ptr<data::DictionaryStore>>{oldStore, newStore}));
}

TEST(AppContext, RefusesToStartWithoutItsRequiredServices) {
    ManualExecutor mainThread;
    kt::TempDir dir;
    // Each pass starts from a complete set and removes one service, so a missing throw points at
    // that service; the index is printed to tell which.
    for (int missing = 0; missing < 3; ++missing) {
        auto services = requiredServices(dir.path());
        if (missing == 0)
            services.sync.reset();
        else if (missing == 1)
            services.updater.reset();
        else
            services.defaults.reset();
        EXPECT_THROW(ui::AppContext(std::move(services), mainThread, 0), std::invalid_argument)
            << missing;
    }
}

TEST(WindowContext, EachWindowHasItsOwnTransportAndFocusedValues) {
    ManualExecutor mainThread;
    kt::TempDir dir;
    ui::AppContext app(requiredServices(dir.path()), mainThread, 0);
    // Both windows refer to the same app object, as the address check below shows, so app is
    // declared first and destroyed after them.
    ui::WindowContext main(app, std::make_unique<ui::Router>(false));
    ui::WindowContext signWindow(app, std::make_unique<ui::Router>(false));
    EXPECT_NE(&main.playbackTransport(), &signWindow.playbackTransport());
    EXPECT_NE(&main.focusedValues(), &signWindow.focusedValues());
    EXPECT_NE(&main.router(), &signWindow.router());
    EXPECT_EQ(&main.app(), &signWindow.app());
    // Publishing in one window must leave the other window's values empty, so a command there
    // cannot act on this window's transport.
    main.focusedValues().setStudyTransport(&main.playbackTransport());
    EXPECT_FALSE(signWindow.focusedValues().studyTransport());
}

TEST(WindowContext, AnOpenerWithoutActionsDoesNothing) {
    ManualExecutor mainThread;
    kt::TempDir dir;
    ui::AppContext app(requiredServices(dir.path()), mainThread, 0);
    std::vector<std::int64_t> opened;
    // The main-window action is empty and the sign-window action records its id. The first call
    // must therefore do nothing, while signWindow(12) still passes 12 through.
    ui::WindowContext window(app, std::make_unique<ui::Router>(false),
                             {{}, [&](std::int64_t id) { opened.push_back(id); }});
    window.opener().mainWindow();
    window.opener().signWindow(12);
    EXPECT_EQ(opened, (std::vector<std::int64_t>{12}));
    EXPECT_FALSE(app.dictionary().current());
    // Without a user-data store the screens read the shared empty container.
    EXPECT_EQ(app.queryContainer(), ui::emptyUserDataContainer());
}

// Each test gets a new in-memory store. The queries are locals of the test body, so they are
// destroyed before the store and the executor they were built on.
class LiveQueryTest : public ::testing::Test {
  protected:
    std::unique_ptr<userdata::UserDataStore> store = userdata::UserDataStore::inMemory();
    ManualExecutor mainThread;
};

TEST_F(LiveQueryTest, ReReadsOnTheMainThreadAfterAWriteOnAnotherThread) {
    ui::LiveQuery<std::vector<userdata::FavouriteSign>> favourites(
        store.get(), {userdata::RecordType::favouriteSign},
        [](userdata::UserDataStore& s) { return s.favourites(); }, mainThread);
    EXPECT_TRUE(favourites.value().empty());
    QThread* signalledOn = nullptr;
    int notices = 0;
    // No receiver object is given, so the lambda runs directly in the thread that emits. That is
    // what lets signalledOn show where the signal came from.
    QObject::connect(&favourites, &ui::LiveQueryBase::changed, [&] {
        ++notices;
        signalledOn = QThread::currentThread();
    });

    std::thread writer([&] {
        store->toggleFavourite(4);
        store->toggleFavourite(9);
    });
    // Joining first makes the next check conclusive: had a write emitted from the writer thread,
    // notices would already be above 0.
    writer.join();
    EXPECT_EQ(notices, 0);  // nothing happens off the main thread
    // Work posted by the writer runs inside this call, on the calling thread, which is what makes
    // this thread the main one for the test.
    mainThread.runPending();
    EXPECT_EQ(notices, 1);  // two writes, one read
    // The first read happened when the query was built and the second covers both writes, so the
    // total is 1 + 1 = 2.
    EXPECT_EQ(favourites.reads(), 2);
    EXPECT_EQ(signalledOn, QThread::currentThread());
    ASSERT_EQ(favourites.value().size(), 2u);
}

// Two filters are tested in turn. The record type decides whether the query reads again, and
// comparing the new value with the old decides whether it signals.
TEST_F(LiveQueryTest, SignalsOnlyOnARealChangeAndIgnoresOtherRecordTypes) {
    ui::LiveQuery<bool> isFavourite(
        store.get(), {userdata::RecordType::favouriteSign},
        [](userdata::UserDataStore& s) { return s.isFavourite(5); }, mainThread);
    int notices = 0;
    QObject::connect(&isFavourite, &ui::LiveQueryBase::changed, [&] { ++notices; });

    store->recordView(5);  // history: not watched
    mainThread.runPending();
    // Still the one read made at construction, so the history write did not cause a second read
    // that merely gave the same answer.
    EXPECT_EQ(isFavourite.reads(), 1);
    store->toggleFavourite(7);  // watched, but the answer stays false
    mainThread.runPending();
    EXPECT_EQ(isFavourite.reads(), 2);
    EXPECT_EQ(notices, 0);
    // Sign 5 is the one the query asks about, so this write turns the answer from false to true
    // and gives the first notice.
    store->toggleFavourite(5);
    mainThread.runPending();
    EXPECT_EQ(notices, 1);
    EXPECT_TRUE(isFavourite.value());
}

TEST_F(LiveQueryTest, AQueryGoneBeforeItsReReadAndAMissingStoreAreHarmless) {
    auto query = std::make_unique<ui::LiveQuery<std::size_t>>(
        store.get(), userdata::RecordTypes{},
        [](userdata::UserDataStore& s) { return s.lists().size(); }, mainThread);
    store->createList("Kai");
    // Destroyed between the write and the drain, so a re-read that is already queued must find out
    // that its query is gone before touching it.
    query.reset();
    mainThread.runPending();
    store->createList("Whānau");  // the observer was removed with the query
    // runPending returns how many tasks it ran, so 0 shows that the second write queued nothing.
    EXPECT_EQ(mainThread.runPending(), 0);

    // The reader takes a reference and so cannot be called without a store. The value stays the
    // default 0 and no read is counted.
    ui::LiveQuery<std::size_t> none(
        nullptr, {}, [](userdata::UserDataStore& s) { return s.lists().size(); }, mainThread);
    EXPECT_EQ(none.value(), 0u);
    EXPECT_EQ(none.reads(), 0);
}

TEST(SyncStatusModel, EveryObserverSeesAChangeOnTheMainThread) {
    auto backend = std::make_shared<FakeBackend>();
    auto monitor = std::make_shared<userdata::SyncMonitor>("c", backend);
    ManualExecutor mainThread;
    ui::SyncStatusModel model(monitor, mainThread);
    // The backend would already answer available, but the model shows starting until a refresh has
    // been made and drained.
    EXPECT_EQ(model.status(), userdata::SyncStatus::starting());
    int first = 0;
    int second = 0;
    QObject::connect(&model, &ui::SyncStatusModel::statusChanged, [&] { ++first; });
    QObject::connect(&model, &ui::SyncStatusModel::statusChanged, [&] { ++second; });

    backend->answer = userdata::AccountStatus::noAccount;
    // Joined at once, so the refresh is finished and the 0 below shows that the change is waiting
    // in the executor.
    std::thread([&] { monitor->refreshAccountStatus(); }).join();
    EXPECT_EQ(first, 0);
    mainThread.runPending();
    EXPECT_EQ(model.status(), userdata::SyncStatus::notSignedIn());
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
    // The answer is still noAccount, so the count must stay at 1 after another full round of
    // refresh and drain.
    monitor->refreshAccountStatus();  // the same answer: no change
    mainThread.runPending();
    EXPECT_EQ(first, 1);
}

TEST(SyncStatusModel, LeavesTheMonitorWithoutAnObserverWhenGone) {
    auto backend = std::make_shared<FakeBackend>();
    auto monitor = std::make_shared<userdata::SyncMonitor>("c", backend);
    ManualExecutor mainThread;
    {
        // The model lives only in this block, while the monitor and the executor go on, so what it
        // leaves behind in either can be seen afterwards.
        ui::SyncStatusModel model(monitor, mainThread);
        backend->answer = userdata::AccountStatus::restricted;
        monitor->refreshAccountStatus();
    }
    mainThread.runPending();  // the change posted before the model went is dropped
    // The answer has to change here, from restricted to available. An unchanged answer might queue
    // nothing anyway, and the 0 below would then prove little.
    backend->answer = userdata::AccountStatus::available;
    monitor->refreshAccountStatus();
    EXPECT_EQ(mainThread.runPending(), 0);
}

TEST(AppNotifications, ReEmitsTheTwoNotificationsOnTheMainThread) {
    // Notifications are told apart by name, so the constants on both sides must stay equal; a name
    // that differed would be ignored just as SomethingElse is below.
    EXPECT_EQ(ui::AppNotifications::signOfTheDayPlannedName, daily::signOfTheDayPlanned);
    EXPECT_EQ(ui::AppNotifications::connectionRestoredName,
              keying::NetworkCostMonitor::connectionRestored);
    platform::NotificationCenter centre;
    ManualExecutor mainThread;
    auto notifications = std::make_unique<ui::AppNotifications>(centre, mainThread);
    std::vector<std::string> seen;
    QObject::connect(notifications.get(), &ui::AppNotifications::signOfTheDayPlanned,
                     [&] { seen.push_back("planned"); });
    QObject::connect(notifications.get(), &ui::AppNotifications::connectionRestored,
                     [&] { seen.push_back("restored"); });
    std::thread([&] {
        centre.post("SignOfTheDayPlanned");
        centre.post("KorvalaConnectionRestored");
        centre.post("SomethingElse");
    }).join();
    EXPECT_TRUE(seen.empty());
    mainThread.runPending();
    // Both arrive in the order they were posted, and the third post leaves no trace.
    EXPECT_EQ(seen, (std::vector<std::string>{"planned", "restored"}));

    centre.post("SignOfTheDayPlanned");
    notifications.reset();
    // The subscriptions ended with the object, so this post queues nothing and the drain below
    // runs 1 task instead of 2.
    centre.post("SignOfTheDayPlanned");
    EXPECT_EQ(mainThread.runPending(), 1);  // the one posted while it lived, then dropped
    EXPECT_EQ(seen.size(), 2u);
}

TEST(PracticePreferences, TheSettingsAndPracticeSidesAgreeAfterEitherWrites) {
    ManualExecutor mainThread;
    kt::TempDir dir;
    ui::AppContext app(requiredServices(dir.path()), mainThread, 0);
    ui::PracticePreferences& preferences = app.practicePreferences();

    // The Settings toggle and the practice page, each bound to the one shared object.
    QCheckBox settingsToggle;
    // The starting state is copied before the connections exist, so it does not come back as a
    // write. QCheckBox is a widget and needs a QApplication to exist already.
    settingsToggle.setChecked(preferences.keepsRecordings());
    // This and the next connection form a loop. It ends because setChecked with the state already
    // shown emits nothing, and the setter is silent when the value is unchanged.
    QObject::connect(&preferences, &ui::PracticePreferences::keepsRecordingsChanged,
                     &settingsToggle, &QCheckBox::setChecked);
    QObject::connect(&settingsToggle, &QCheckBox::toggled, &preferences,
                     &ui::PracticePreferences::setKeepsRecordings);
    bool practiceKeeps = preferences.keepsRecordings();
    int practiceNotices = 0;
    QObject::connect(&preferences, &ui::PracticePreferences::keepsRecordingsChanged, [&](bool k) {
        practiceKeeps = k;
        ++practiceNotices;
    });

    settingsToggle.setChecked(true);
    EXPECT_TRUE(practiceKeeps);
    // The value reaches the defaults within the setter's call, without draining mainThread.
    EXPECT_EQ(app.defaults()->boolean("practice.keepsRecordings"), true);
    preferences.setKeepsRecordings(false);  // the practice side writes
    EXPECT_FALSE(settingsToggle.isChecked());
    EXPECT_FALSE(practiceKeeps);
    // One notice for true and one for false; the echo through the checkbox adds none.
    EXPECT_EQ(practiceNotices, 2);
    preferences.setKeepsRecordings(false);
    EXPECT_EQ(practiceNotices, 2);

    int changes = 0;
    QObject::connect(&preferences, &ui::PracticePreferences::changed, [&] { ++changes; });
    preferences.setSessionLength(10);                                      // reads as 10 already
    preferences.setDirection(practice::PracticeDirection::nzslToEnglish);  // the default
    // Both setters were given the value already in force, so changed stays silent. The two calls
    // below differ from what is held and raise it once each.
    EXPECT_EQ(changes, 0);
    preferences.setSessionLength(20);
    preferences.setSentenceLength(practice::PracticeItem::Length::long_);
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(preferences.sessionLength(), 20);
}

TEST(InterfacePreferences, ReduceMotionIsAStoredPreferenceThatSignalsRealChanges) {
    auto defaults = std::make_shared<platform::MemoryDefaults>();
    ui::InterfacePreferences preferences(defaults);
    EXPECT_FALSE(preferences.reducesMotion());
    std::vector<bool> seen;
    QObject::connect(&preferences, &ui::InterfacePreferences::reducesMotionChanged,
                     [&](bool r) { seen.push_back(r); });
    // False is what the preference already reads, so this call must not appear in seen; nor must
    // the repeated true below.
    preferences.setReducesMotion(false);
    preferences.setReducesMotion(true);
    preferences.setReducesMotion(true);
    EXPECT_EQ(seen, (std::vector<bool>{true}));
    // A second object over the same defaults reads true, so the value is kept in the store and not
    // only in the first object.
    EXPECT_EQ(ui::InterfacePreferences(defaults).reducesMotion(), true);
}

// "Reduce motion" is the desktop's own setting; the defaults key overrides it either way.
TEST(InterfacePreferences, TheDesktopDecidesUnlessTheOverrideIsSet) {
    auto defaults = std::make_shared<platform::MemoryDefaults>();
    bool desktop = true;
    // desktop is captured by reference, and the flips below change the answer with no setter call,
    // so the callable has to be asked again at each read.
    ui::InterfacePreferences preferences(defaults, [&] { return desktop; });
    EXPECT_TRUE(preferences.reducesMotion());
    desktop = false;
    EXPECT_FALSE(preferences.reducesMotion());
    std::vector<bool> seen;
    QObject::connect(&preferences, &ui::InterfacePreferences::reducesMotionChanged,
                     [&](bool r) { seen.push_back(r); });
    // Turned back on first so that the override is a real change, from true to false. With desktop
    // still false the answer would stay the same and seen would have nothing to show.
    desktop = true;
    preferences.setReducesMotion(false);  // the learner wants the motion after all
    EXPECT_FALSE(preferences.reducesMotion());
    EXPECT_EQ(seen, (std::vector<bool>{false}));
    // Written straight to the defaults, past the setter, so the getter must not rely on a value
    // the setter kept. With desktop false, the true below can come only from the key.
    defaults->set(ui::InterfacePreferences::reducesMotionKey, true);
    desktop = false;
    EXPECT_TRUE(preferences.reducesMotion());
}

// Where each desktop keeps the setting: KDE's kdeglobals, GNOME's enable-animations; the other
// is asked when the desktop's own says nothing.
TEST(DesktopMotion, EachDesktopIsReadWhereItKeepsTheSetting) {
    // An empty gnome means that source gave no answer. An empty reduces means no source settled
    // the question, which is not the same as false, where animations were found to be on.
    struct Case {
        const char* desktop;
        const char* kdeglobals;  // null: no file
        std::optional<QString> gnome;
        std::optional<bool> reduces;
    };
    // Factor 0 and the text false both mean reduced, while 0.5 still counts as animated. In the
    // first row the 0 under [KDE] outranks both the 1 under [General] and GNOME's true. GNOME's
    // text may end in a newline, and text that is neither true nor false, as in the last row,
    // counts as no answer.
    const Case cases[] = {
        {"KDE", "[General]\nAnimationDurationFactor=1\n[KDE]\nAnimationDurationFactor=0\n",
         QStringLiteral("true"), true},
        {"KDE", "[KDE]\nAnimationDurationFactor=0.5\n", std::nullopt, false},
        {"KDE", "[General]\nAnimationDurationFactor=0\n", QStringLiteral("false"), true},
        {"KDE", nullptr, std::nullopt, std::nullopt},
        {"ubuntu:GNOME", "[KDE]\nAnimationDurationFactor=0\n", QStringLiteral("false\n"), true},
        {"GNOME", nullptr, QStringLiteral("true\n"), false},
        {"GNOME", "[KDE]\nAnimationDurationFactor=0\n", std::nullopt, true},
        {"", nullptr, QStringLiteral("no such key"), std::nullopt},
    };
    for (const Case& c : cases) {
        // Names the row in a failure message. A null kdeglobals is shown as a dash, because a
        // std::string must not be built from a null pointer.
        SCOPED_TRACE(std::string(c.desktop) + " " + (c.kdeglobals ? c.kdeglobals : "-"));
        // Each row gets its own folder, so a file written for one row cannot answer for a later
        // row that has none.
        kt::TempDir home;
        if (c.kdeglobals)
            platform::files::writeAtomically(home / "kdeglobals", c.kdeglobals);
        ui::DesktopMotionSources sources;
        sources.currentDesktop = QString::fromLatin1(c.desktop);
        sources.configHome = QString::fromStdString(home.path().string());
        sources.gnomeAnimations = [&c] { return c.gnome; };
        EXPECT_EQ(ui::desktopReducesMotion(sources), c.reduces);
    }
}

}  // namespace
