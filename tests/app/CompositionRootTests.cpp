#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <vector>

#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include "DictionaryFixtures.hpp"
#include "FakeHttpClient.hpp"
#include "SmallDisk.hpp"
#include "TempDir.hpp"
#include "korvala/app/ApplicationIdentity.hpp"
#include "korvala/app/CompositionRoot.hpp"
#include "korvala/app/StartNotice.hpp"
#include "korvala/daily/DailyService.hpp"
#include "korvala/media/StubRecorder.hpp"
#include "korvala/platform/Files.hpp"
#include "korvala/platform/Iso8601.hpp"
#include "korvala/ui/app/SpotlightIndexer.hpp"
#include "korvala/ui/commands/AboutPanel.hpp"
#include "korvala/ui/saved/SavedScreens.hpp"
#include "korvala/userdata/SyncFolderBackend.hpp"
#include "korvala/userdata/UserDataStore.hpp"

namespace korvala::app {
namespace {

namespace kt = korvala::testing;
namespace fs = std::filesystem;
using std::chrono::sys_seconds;

// 09:00 on 5 March 2026 in New Zealand.
const sys_seconds morning = *platform::parseIso8601("2026-03-04T20:00:00Z");
const std::string feedURL = "https://daily.example.test/daily/feed.json";
const std::string todaysFeed =
    R"({"generated":"2026-03-04T12:00:00Z","dataVersion":20250101,
  "days":[{"day":"2026-03-05","signID":1,"gloss":"hello","reason":"occasion","caption":"Kia ora"}]})";

// Counts "SignOfTheDayPlanned" on the default centre while it lives.
class PlannedCounter {
  public:
    PlannedCounter()
        : token_(platform::NotificationCenter::defaultCenter().addObserver(
              daily::signOfTheDayPlanned, [this] { ++count; })) {}
    ~PlannedCounter() { platform::NotificationCenter::defaultCenter().removeObserver(token_); }
    std::atomic<int> count = 0;

  private:
    platform::NotificationCenter::Token token_;
};

// Lets the event loop run until `done` holds or thirty seconds have gone (however loaded the
// machine).
template <typename F>
bool eventually(F done) {
    QDeadlineTimer deadline(30000);
    while (!done() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return done();
}

class CompositionRootTest : public ::testing::Test {
  protected:
    StartOptions options(bool shipped = true) {
        StartOptions o;
        o.groupContainer = dir.path() / "group";
        fs::create_directories(o.groupContainer);
        o.standardDefaultsFile = dir.path() / "defaults.json";
        if (shipped) {
            o.shippedDictionary = dir.path() / "shipped" / "nzsl.db";
            fs::create_directories(o.shippedDictionary.parent_path());
            if (!fs::exists(o.shippedDictionary))
                kt::buildFixtureDatabase(kt::mainDictionaryFixture, o.shippedDictionary);
        }
        o.userDataFile = dir.path() / "data" / "userdata.sqlite";
        fs::create_directories(o.userDataFile.parent_path());
        o.keyedVideos = dir.path() / "cache" / "KeyedVideos";
        o.signIndexFile = dir.path() / "data" / "search-index.db";
        o.stubRecorder = true;
        o.secrets = secrets;
        o.http = http;
        o.dailyFeedURL = feedURL;
        o.now = [] { return morning; };
        return o;
    }

    kt::TempDir dir;
    ui::ManualExecutor mainThread;
    std::shared_ptr<platform::MemorySecretStore> secrets =
        std::make_shared<platform::MemorySecretStore>();
    std::shared_ptr<kt::FakeHttpClient> http = std::make_shared<kt::FakeHttpClient>();
};

TEST_F(CompositionRootTest, FirstRunInstallsTheShippedDictionaryAndMakesEveryService) {
    const auto o = options();
    auto root = compose(o, mainThread, 0);
    ASSERT_TRUE(root.context);
    EXPECT_FALSE(root.dictionaryFailure);
    auto& app = *root.context;
    ASSERT_TRUE(app.dictionary().current());
    EXPECT_TRUE(fs::exists(o.groupContainer / "nzsl.db"));
    EXPECT_EQ(app.updater().installedVersion(), app.dictionary().current()->dataVersion());
    EXPECT_TRUE(app.userData());
    EXPECT_EQ(app.queryContainer(), app.userData().get());
    EXPECT_TRUE(std::dynamic_pointer_cast<media::StubRecorder>(app.recorder()));
    EXPECT_TRUE(app.secrets());
    EXPECT_EQ(app.defaults(), root.standardDefaults);
    EXPECT_EQ(root.sharedDefaults->file(), platform::FileDefaults::sharedFile(o.groupContainer));

    // An installed update reaches every screen through the handle.
    auto next = data::DictionaryStore::openingExistingAt(data::DatabaseLocation(o.groupContainer));
    app.updater().onInstalled()(next);
    EXPECT_EQ(app.dictionary().current(), next);
}

TEST_F(CompositionRootTest, ADictionaryThatWillNotOpenLeavesItsMessageAndNoStore) {
    // Nothing shipped and nothing installed.
    auto root = compose(options(false), mainThread, 0);
    ASSERT_TRUE(root.context);
    ASSERT_TRUE(root.dictionaryFailure);
    EXPECT_FALSE(root.dictionaryFailure->empty());
    EXPECT_FALSE(root.context->dictionary().current());
    EXPECT_EQ(root.context->updater().installedVersion(), 0);
    EXPECT_TRUE(root.context->userData());
}

TEST_F(CompositionRootTest, SecondRunOpensTheInstalledCopy) {
    const auto o = options();
    { auto first = compose(o, mainThread, 0); }
    fs::remove(o.shippedDictionary);
    auto again = o;
    again.shippedDictionary.clear();
    auto root = compose(again, mainThread, 0);
    EXPECT_FALSE(root.dictionaryFailure);
    EXPECT_TRUE(root.context->dictionary().current());
}

TEST_F(CompositionRootTest, LearnerDataThatCannotBeOpenedIsAbsent) {
    auto o = options();
    // A folder where the data file should be: the store cannot open it.
    fs::create_directories(o.userDataFile);
    auto root = compose(o, mainThread, 0);
    EXPECT_FALSE(root.context->userData());
    EXPECT_TRUE(root.context->dictionary().current());
    EXPECT_NE(root.context->queryContainer(), nullptr);  // the shared empty container
}

TEST_F(CompositionRootTest, SavedDataThatCannotBeOpenedIsMovedAsideWholeAndANewStoreMade) {
    const auto o = options();
    const auto file = o.userDataFile;
    const std::pair<const char*, std::function<void()>> damages[] = {
        {"garbage over the main file",
         [&] {
             platform::files::writeAtomically(file, std::string(8192, '\x5a'));
             platform::files::writeAtomically(file.string() + "-wal", "the log");
             platform::files::writeAtomically(file.string() + "-shm", "the index");
         }},
        {"an empty main file beside its log",
         [&] {
             {
                 userdata::UserDataStore store(file);
                 store.toggleFavourite(12);
             }
             platform::files::writeAtomically(file.string() + "-wal", "the log");
             platform::files::writeAtomically(file.string() + "-shm", "the index");
             fs::resize_file(file, 0);
         }},
    };
    for (const auto& [what, damage] : damages) {
        SCOPED_TRACE(what);
        for (const auto& entry : fs::directory_iterator(file.parent_path()))
            fs::remove_all(entry.path());
        damage();
        const std::string before = platform::files::readFile(file);
        auto root = compose(o, mainThread, 0);
        ASSERT_TRUE(root.userDataNotice);
        ASSERT_TRUE(root.context->userData());  // a new, empty store
        EXPECT_TRUE(root.context->userData()->favourites().empty());
        std::vector<std::string> kept;
        std::string all;
        for (const auto& entry : fs::directory_iterator(file.parent_path())) {
            const auto name = entry.path().filename().string();
            all += name + " ";
            if (name.rfind("userdata.sqlite.damaged-", 0) == 0)
                kept.push_back(name);
        }
        ASSERT_EQ(kept.size(), 1u) << all;
        const fs::path copy = file.parent_path() / kept[0];
        EXPECT_EQ(platform::files::readFile(copy / "userdata.sqlite"), before);
        EXPECT_EQ(platform::files::readFile(copy / "userdata.sqlite-shm"), "the index");
        EXPECT_EQ(platform::files::readFile(copy / "userdata.sqlite-wal"), "the log");
        EXPECT_NE(root.userDataNotice->find(kept[0]), std::string::npos) << *root.userDataNotice;
    }
}

// A side file that cannot hold a save (no file at all) is all that is damaged: it goes aside
// alone, the main file is opened and what it holds is kept. (A side file that is a file but
// cannot be written, or is another user's, may hold saves: it is left as it is, and the start
// offers to try again.)
TEST_F(CompositionRootTest, AnUnusableSideFileAloneIsMovedAsideAndTheStoreOpened) {
    const auto o = options();
    const auto file = o.userDataFile;
    const std::pair<const char*, std::function<void(const fs::path&)>> kinds[] = {
        {"a FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
        {"a folder", [](const fs::path& p) { fs::create_directories(p / "inside"); }},
        {"a link loop", [](const fs::path& p) { fs::create_symlink(p.filename(), p); }},
    };
    for (const char* side : {"-wal", "-shm"}) {
        for (const auto& [what, make] : kinds) {
            SCOPED_TRACE(std::string(what) + " at " + side);
            for (const auto& entry : fs::directory_iterator(file.parent_path()))
                fs::remove_all(entry.path());
            {
                userdata::UserDataStore store(file);
                store.toggleFavourite(12);
            }
            make(fs::path(file.string() + side));
            auto root = compose(o, mainThread, 0);
            ASSERT_TRUE(root.context->userData());
            EXPECT_EQ(root.context->userData()->favourites().size(), 1u);  // the main file kept
            ASSERT_TRUE(root.userDataNotice);
            EXPECT_NE(root.userDataNotice->find(std::string("userdata.sqlite") + side),
                      std::string::npos)
                << *root.userDataNotice;
            int asides = 0;
            for (const auto& entry : fs::directory_iterator(file.parent_path()))
                asides += entry.path().filename().string().rfind(
                              std::string("userdata.sqlite") + side + ".damaged-", 0) == 0;
            EXPECT_EQ(asides, 1);
        }
    }
}

// A log or index found without its main file (a kill while it was moved aside by an older
// Korvala, a copy of the folder without it) may hold what was saved: it is kept, with a word.
TEST_F(CompositionRootTest, SideFilesFoundWithoutTheirMainFileAreKeptNotDeleted) {
    const auto o = options();
    const auto file = o.userDataFile;
    for (const char* side : {"-wal", "-shm"}) {
        SCOPED_TRACE(side);
        for (const auto& entry : fs::directory_iterator(file.parent_path()))
            fs::remove_all(entry.path());
        platform::files::writeAtomically(file.string() + side, "what was saved");
        auto root = compose(o, mainThread, 0);
        ASSERT_TRUE(root.context->userData());
        ASSERT_TRUE(root.userDataNotice);
        std::vector<fs::path> kept;
        for (const auto& entry : fs::directory_iterator(file.parent_path())) {
            if (entry.path().filename().string().rfind("userdata.sqlite.damaged-", 0) == 0)
                kept.push_back(entry.path());
        }
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_EQ(platform::files::readFile(kept[0] / (std::string("userdata.sqlite") + side)),
                  "what was saved");
        EXPECT_NE(root.userDataNotice->find(kept[0].string()), std::string::npos)
            << *root.userDataNotice;
    }
}

// The copy a start moved aside is named again at the next start until the learner has seen the
// notice that named it: a start that ends after moving it and before its window showed where it
// went leaves it otherwise unmentioned. Once seen, it is not told of again.
TEST_F(CompositionRootTest, ACopyMovedAsideIsToldOfUntilTheLearnerHasSeenWhereItWent) {
    const auto o = options();
    const auto file = o.userDataFile;
    platform::files::writeAtomically(file, std::string(8192, '\x5a'));
    fs::path kept;
    {
        auto ended = compose(o, mainThread, 0);  // ends before its notice is seen
        ASSERT_TRUE(ended.userDataNotice);
        for (const auto& entry : fs::directory_iterator(file.parent_path())) {
            if (entry.path().filename().string().rfind("userdata.sqlite.damaged-", 0) == 0)
                kept = entry.path();
        }
        ASSERT_FALSE(kept.empty());
    }
    auto next = compose(o, mainThread, 0);
    ASSERT_TRUE(next.context->userData());
    ASSERT_TRUE(next.userDataNotice) << "the next start says nothing of the copy";
    EXPECT_NE(next.userDataNotice->find("An earlier start of Korvala moved saved data it could "
                                        "not use to " +
                                        kept.string() + "."),
              std::string::npos)
        << *next.userDataNotice;
    userDataNoticeSeen(next);
    auto after = compose(o, mainThread, 0);
    EXPECT_FALSE(after.userDataNotice) << *after.userDataNotice;
    EXPECT_TRUE(fs::exists(kept)) << "the copy itself stays";
}

// A store another program holds (a database browser, a backup tool) is no damage: nothing is
// moved aside. The learner is asked whether to try again; one who would rather quit ends the
// start with every file as it was, one who tries again once the other program let go has their
// saved data. Without anyone to ask, the start goes on without it and says why.
TEST_F(CompositionRootTest, AStoreAnotherProgramHoldsIsOfferedAgainAndNeverMovedAside) {
    auto o = options();
    const auto folder = o.userDataFile.parent_path();
    {
        userdata::UserDataStore store(o.userDataFile);
        store.toggleFavourite(12);
    }
    auto holder = platform::sql::Database::open(o.userDataFile, platform::sql::OpenMode::readWrite);
    holder->execute("PRAGMA locking_mode = EXCLUSIVE");
    holder->execute("BEGIN EXCLUSIVE");
    const auto movedAside = [&] {
        int found = 0;
        for (const auto& entry : fs::directory_iterator(folder))
            found += entry.path().filename().string().find(".damaged-") != std::string::npos;
        return found;
    };
    const std::string why = "cannot be opened now: another program holds it";
    {
        auto root = compose(o, mainThread, 0);
        EXPECT_FALSE(root.quitAtStart);
        EXPECT_FALSE(root.context->userData());
        ASSERT_TRUE(root.userDataNotice);
        EXPECT_NE(root.userDataNotice->find(why), std::string::npos) << *root.userDataNotice;
    }
    std::vector<std::string> asked;
    o.askToTryAgain = [&](const std::string& text) {
        asked.push_back(text);
        return false;
    };
    {
        auto root = compose(o, mainThread, 0);
        EXPECT_TRUE(root.quitAtStart);
        EXPECT_FALSE(root.context) << "the start went on after the learner quit";
    }
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_NE(asked[0].find(why), std::string::npos) << asked[0];
    EXPECT_EQ(movedAside(), 0);

    asked.clear();
    o.askToTryAgain = [&](const std::string& text) {
        asked.push_back(text);
        holder.reset();  // the other program lets go while the learner reads
        return true;
    };
    auto root = compose(o, mainThread, 0);
    EXPECT_EQ(asked.size(), 1u);
    ASSERT_TRUE(root.context->userData());
    EXPECT_TRUE(root.context->userData()->isFavourite(12));
    EXPECT_FALSE(root.userDataNotice) << *root.userDataNotice;
    EXPECT_EQ(movedAside(), 0);
}

// The notice of a copy moved aside goes only when the learner closes it: a quit with it still
// open (the end of a session) leaves the copy to be told of at the next start.
TEST_F(CompositionRootTest, TheNoticeOfACopyMovedAsideOutlivesAQuitAndGoesWhenClosed) {
    const auto o = options();
    platform::files::writeAtomically(o.userDataFile, std::string(8192, '\x5a'));
    const auto shown = [](const Composition& root, const std::function<void(QMessageBox&)>& then) {
        QWidget window;
        window.show();
        showUserDataNotice(window, root);
        auto* box = window.findChild<QMessageBox*>();
        ASSERT_TRUE(box);
        EXPECT_EQ(box->text().toStdString(), *root.userDataNotice);
        then(*box);
    };
    {
        auto first = compose(o, mainThread, 0);
        ASSERT_TRUE(first.userDataNotice);
        shown(first, [](QMessageBox&) {
            // As an ending signal does: the loop is asked to end, then the windows go.
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
            QCoreApplication::exec();
        });
    }
    auto next = compose(o, mainThread, 0);
    ASSERT_TRUE(next.userDataNotice) << "the quit forgot the copy";
    EXPECT_NE(next.userDataNotice->find("An earlier start of Korvala moved saved data"),
              std::string::npos)
        << *next.userDataNotice;
    shown(next, [](QMessageBox& box) {
        QPointer<QMessageBox> open(&box);
        box.button(QMessageBox::Ok)->click();
        EXPECT_TRUE(eventually([&] { return !open || !open->isVisible(); }));
    });
    auto after = compose(o, mainThread, 0);
    EXPECT_FALSE(after.userDataNotice) << *after.userDataNotice;
}

// The question a start asks when the saved data cannot be opened now: the learner's answer is
// what it returns.
TEST(StartQuestion, TheLearnerChoosesToTryAgainOrToQuit) {
    const QString why = QStringLiteral(
        "The saved data at /x cannot be opened now: another program holds it. It has been left as "
        "it is.");
    for (const auto& [label, tryAgain] : {std::pair{"Try again", true}, std::pair{"Quit", false}}) {
        SCOPED_TRACE(label);
        QTimer answer;
        QStringList offered;
        QObject::connect(&answer, &QTimer::timeout, [&, label = QString(label)] {
            for (auto* widget : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(widget);
                if (!box || !box->isVisible() || box->text() != why)
                    continue;
                offered.clear();
                for (auto* button : box->buttons())
                    offered << button->text();
                for (auto* button : box->buttons()) {
                    if (button->text() == label)
                        button->click();
                }
            }
        });
        answer.start(10);
        EXPECT_EQ(askToTryAgainAtStart(why), tryAgain);
        EXPECT_EQ(offered, (QStringList{"Try again", "Quit"}));
    }
}

// A damaged store on a disk that is full, or has no file left to give, is moved aside, but no new
// store can be made there: the learner is told where the copy went and that saved data cannot be
// kept until there is room, never that Korvala started with new saved data. A store on a disk
// mounted read-only is said to be on a disk that cannot be written to.
TEST_F(CompositionRootTest, NoRoomOrADiskThatCannotBeWrittenToIsSaidSoAtStart) {
    const auto o = options();
    const auto folder = o.userDataFile.parent_path();
    const auto file = o.userDataFile;
    struct Case {
        const char* name;
        const char* size;
        std::function<void()> after;  // once the damage is there
        std::vector<std::string> said;
        bool movedAside;
    };
    const auto fill = [&] { kt::fillTheDisk(folder / "filler"); };
    const auto useUpTheFiles = [&] {
        kt::useUpTheFiles(folder / "many");
        fs::remove(folder / "many" / "0");  // room for the folder of the copy, and no more
    };
    const std::string room = "Saved data cannot be kept until there is room on the disk.";
    const Case cases[] = {
        {"a full disk", "1m", fill, {room}, true},
        {"no file left to make", "4m,nr_inodes=64", useUpTheFiles, {room}, true},
        {"a read-only disk",
         "1m",
         [&] { ASSERT_TRUE(kt::remountReadOnly(folder)); },
         {"is on a disk that cannot be written to"},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kt::MountedSmallDisk disk(folder, c.size);
        if (!disk.mounted())
            GTEST_SKIP() << "no small file system can be mounted here";
        platform::files::writeAtomically(file, std::string(8192, '\x5a'));
        c.after();
        auto root = compose(o, mainThread, 0);
        EXPECT_FALSE(root.context->userData());
        ASSERT_TRUE(root.userDataNotice);
        const auto& notice = *root.userDataNotice;
        for (const auto& words : c.said)
            EXPECT_NE(notice.find(words), std::string::npos) << notice;
        EXPECT_EQ(notice.find("new, empty saved data"), std::string::npos) << notice;
        EXPECT_EQ(notice.find("moved aside"), std::string::npos) << notice;
        EXPECT_EQ(notice.find("userdata.sqlite.damaged-") != std::string::npos, c.movedAside)
            << notice;
    }
}

TEST_F(CompositionRootTest, NoStateFileThatIsAFifoADeviceOrHugeHoldsUpTheStart) {
    const auto o = options();
    const std::pair<const char*, std::function<void(const fs::path&)>> stands[] = {
        {"a FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
        {"a link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }},
        {"a 1.5 GB sparse file",
         [](const fs::path& p) {
             platform::files::writeAtomically(p, "");
             fs::resize_file(p, 1536ull * 1024 * 1024);
         }},
    };
    const fs::path daily = o.groupContainer / "Daily";
    for (const auto& [what, make] : stands) {
        SCOPED_TRACE(what);
        for (const auto& folder : {o.userDataFile.parent_path(), daily}) {
            fs::remove_all(folder);
            fs::create_directories(folder);
        }
        for (const auto& file : {o.userDataFile, o.signIndexFile, daily / "plan.json",
                                 daily / "feed.json", daily / "challenge.json"})
            make(file);
        make(o.standardDefaultsFile.string() + ".new");
        fs::rename(o.standardDefaultsFile.string() + ".new", o.standardDefaultsFile);
        http->reply(feedURL, kt::FakeReply::answer(200, todaysFeed));
        auto root = compose(o, mainThread, 0);
        ASSERT_TRUE(root.context->userData());
        EXPECT_TRUE(root.userDataNotice);
        EXPECT_TRUE(root.signIndex);
        ASSERT_TRUE(root.planStore);
        EXPECT_TRUE(root.planStore->plan());  // today's plan, made and saved in its place
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(o.userDataFile)));
    }
}

TEST_F(CompositionRootTest, TheCameraUnlessTheStubIsAskedFor) {
    auto o = options();
    o.stubRecorder = false;
    auto root = compose(o, mainThread, 0);
    EXPECT_TRUE(root.context->recorder());
    EXPECT_FALSE(std::dynamic_pointer_cast<media::StubRecorder>(root.context->recorder()));
}

TEST_F(CompositionRootTest, SyncRunsThroughTheChosenFolderElseStaysLocal) {
    auto o = options();
    {
        auto root = compose(o, mainThread, 0);
        EXPECT_TRUE(std::dynamic_pointer_cast<userdata::LocalSyncBackend>(root.syncBackend));
    }
    const auto folder = dir.path() / "sync";
    fs::create_directories(folder);
    platform::FileDefaults(o.standardDefaultsFile)
        .set(std::string(userdata::SyncFolderBackend::folderKey), folder.string());
    {
        auto root = compose(o, mainThread, 0);
        EXPECT_TRUE(std::dynamic_pointer_cast<userdata::SyncFolderBackend>(root.syncBackend));
    }
    // Without the learner's data there is nothing to carry: local only.
    fs::create_directories(o.userDataFile.parent_path() / "blocked");
    auto blocked = o;
    blocked.userDataFile = o.userDataFile.parent_path() / "blocked";
    auto root = compose(blocked, mainThread, 0);
    EXPECT_TRUE(std::dynamic_pointer_cast<userdata::LocalSyncBackend>(root.syncBackend));
}

TEST_F(CompositionRootTest, TheMainRouterTakesLinksFromOutside) {
    auto root = compose(options(), mainThread, 0);
    ASSERT_TRUE(root.mainRouter);
    EXPECT_FALSE(root.mainRouter->usesTabs());
    root.mainRouter->arrive(ui::AppRoute::sign(3700));
    const auto& mac = root.mainRouter->mac();
    const bool shown =
        mac.history().current == 3700 ||
        (!mac.pagePath().empty() && mac.pagePath().back() == ui::AppRoute::sign(3700));
    EXPECT_TRUE(shown);
}

TEST_F(CompositionRootTest, TodaysPlanIsMadeFromTheFeedAtStart) {
    http->reply(feedURL, kt::FakeReply::answer(200, todaysFeed));
    const auto o = options();
    PlannedCounter planned;
    auto root = compose(o, mainThread, 0);
    ASSERT_TRUE(root.planStore);
    EXPECT_EQ(root.planStore->directory(), o.groupContainer / "Daily");
    EXPECT_EQ(http->requestsFor(feedURL).size(), 1u);
    const auto plan = root.planStore->plan();
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->signID, 1);
    EXPECT_EQ(plan->reason.caption(), "Kia ora");
    EXPECT_EQ(planned.count, 1);

    // Without a dictionary there is nothing to choose from: no request, no plan.
    kt::TempDir other;
    auto bare = options(false);
    bare.groupContainer = other.path();
    auto without = compose(bare, mainThread, 0);
    EXPECT_EQ(http->requestsFor(feedURL).size(), 1u);
    EXPECT_FALSE(without.planStore->plan());
}

TEST_F(CompositionRootTest, APlanTheWidgetProcessSavesIsAnnouncedOnce) {
    auto root = compose(options(), mainThread, 0);  // the feed is unavailable: no plan yet
    ASSERT_TRUE(root.planStore);
    ASSERT_FALSE(root.planStore->plan());
    PlannedCounter planned;
    const daily::PlanStore widgets(root.planStore->directory());
    daily::SignOfTheDayPlan plan;
    plan.day = morning;
    plan.signID = 2;
    widgets.save(plan);
    EXPECT_TRUE(eventually([&] { return planned.count == 1; }));

    // The same plan written again is no news; the next one is.
    widgets.save(plan);
    plan.signID = 3;
    widgets.save(plan);
    EXPECT_TRUE(eventually([&] { return planned.count >= 2; }));
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(planned.count, 2);
}

TEST_F(CompositionRootTest, KeyedVideosUnusedForADayArePrunedAtStart) {
    const auto o = options();
    fs::create_directories(o.keyedVideos);
    const auto old = o.keyedVideos / "old.webm";
    const auto recent = o.keyedVideos / "recent.webm";
    for (const auto& file : {old, recent})
        platform::files::writeAtomically(file, "video");
    fs::last_write_time(old, fs::file_time_type::clock::now() - std::chrono::hours(30));

    auto root = compose(o, mainThread, 0);
    EXPECT_FALSE(fs::exists(old));
    EXPECT_TRUE(fs::exists(recent));
    ASSERT_TRUE(root.clipCache);
    EXPECT_EQ(root.context->clipCache(), root.clipCache.get());
    EXPECT_EQ(root.keyedVideos->directory(), o.keyedVideos);
    EXPECT_EQ(root.network, &keying::NetworkCostMonitor::shared());
}

TEST_F(CompositionRootTest, AStartLeavesTheKeyringAlone) {
    // A keyring with no default collection yet asks for a new password on the first store, so
    // a start must neither read nor store anything there; the first hosted score makes the
    // install identifier.
    auto root = compose(options(), mainThread, 0);
    ASSERT_TRUE(root.context->secrets());
    EXPECT_EQ(secrets->readCount(), 0u);
    EXPECT_EQ(secrets->saveCount(), 0u);
    EXPECT_EQ(secrets->itemCount(), 0u);
}

TEST_F(CompositionRootTest, TheSignsAreIndexedAtStartAndAgainAfterAnInstall) {
    const auto o = options();
    auto root = compose(o, mainThread, 0);
    ASSERT_TRUE(root.signIndex);
    auto indexed = [&] {
        return root.signIndex->identifiers(ui::SpotlightIndexer::domainIdentifier);
    };
    const auto first = indexed();
    EXPECT_FALSE(first.empty());
    EXPECT_NE(std::find(first.begin(), first.end(), "1"), first.end());  // "hello"

    // The index is lost; the next release installed offers every sign again.
    ui::SpotlightIndexer::removeAll(*root.signIndex);
    root.standardDefaults->remove(ui::SpotlightIndexer::versionKey);
    ASSERT_TRUE(indexed().empty());
    auto next = data::DictionaryStore::openingExistingAt(data::DatabaseLocation(o.groupContainer));
    root.context->updater().onInstalled()(next);
    auto after = indexed();
    std::sort(after.begin(), after.end());
    auto expected = first;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(after, expected);
}

class SyncFolderChoiceTest : public CompositionRootTest {
  protected:
    // The Saved screen of the application, empty, with its note about the sync folder.
    struct Saved {
        Saved(Composition& root, ui::ManualExecutor& mainThread)
            : worker(0),
              router(false),
              model({root.context->userData().get(),
                     root.context->queryContainer(),
                     &root.context->syncStatus(),
                     &router,
                     &root.context->dictionary(),
                     &mainThread,
                     &worker,
                     {}}),
              screen(model, rows(root, mainThread), router) {
            screen.resize(420, 480);
            screen.show();
        }
        static ui::RowContext rows(Composition& root, ui::ManualExecutor& mainThread) {
            ui::RowContext context;
            context.userData = root.context->userData().get();
            context.queryContainer = root.context->queryContainer();
            context.mainThread = &mainThread;
            return context;
        }
        bool noteShown() const { return screen.emptyState()->note()->isVisible(); }

        ui::Worker worker;
        ui::Router router;
        ui::SavedScreenModel model;
        ui::SavedScreen screen;
    };
};

TEST_F(SyncFolderChoiceTest, ChoosingAFolderStartsSyncingAndTheNoteGoesAway) {
    auto root = compose(options(), mainThread, 0);
    Saved saved(root, mainThread);
    mainThread.runPending();
    EXPECT_EQ(root.context->syncStatus().status(), userdata::SyncStatus::notSignedIn());
    EXPECT_TRUE(saved.noteShown());
    EXPECT_EQ(saved.screen.emptyState()->note()->textLabel()->text(),
              "Choose a sync folder in Settings to keep these on your other computers.");

    const auto folder = dir.path() / "Sync";
    fs::create_directories(folder);
    setSyncFolder(root, folder);
    mainThread.runPending();
    EXPECT_EQ(root.standardDefaults->string(std::string(userdata::SyncFolderBackend::folderKey)),
              folder.string());
    auto backend = std::dynamic_pointer_cast<userdata::SyncFolderBackend>(root.syncBackend);
    ASSERT_TRUE(backend);
    EXPECT_EQ(root.syncRelay->current(), root.syncBackend);
    EXPECT_FALSE(saved.noteShown());

    // The backend runs: its journal reaches the folder, and the pass brings the state up to date.
    const auto journal = folder / userdata::SyncFolderBackend::journalName(backend->computerID());
    EXPECT_TRUE(eventually([&] {
        mainThread.runPending();
        return fs::exists(journal) &&
               root.context->syncStatus().status() == userdata::SyncStatus::upToDate();
    }));
    EXPECT_FALSE(saved.noteShown());

    // Giving the folder up stops it and brings the note back.
    setSyncFolder(root, std::nullopt);
    mainThread.runPending();
    EXPECT_FALSE(
        root.standardDefaults->string(std::string(userdata::SyncFolderBackend::folderKey)));
    EXPECT_TRUE(std::dynamic_pointer_cast<userdata::LocalSyncBackend>(root.syncBackend));
    EXPECT_EQ(backend.use_count(), 1);  // only this test holds the old backend
    EXPECT_TRUE(saved.noteShown());
}

TEST_F(SyncFolderChoiceTest, TheChosenFolderIsUsedOnTheNextStart) {
    const auto o = options();
    const auto folder = dir.path() / "Sync";
    fs::create_directories(folder);
    {
        auto root = compose(o, mainThread, 0);
        setSyncFolder(root, folder);
    }
    auto root = compose(o, mainThread, 0);
    EXPECT_TRUE(std::dynamic_pointer_cast<userdata::SyncFolderBackend>(root.syncBackend));
    mainThread.runPending();
    EXPECT_NE(root.context->syncStatus().status(), userdata::SyncStatus::notSignedIn());
}

}  // namespace
}  // namespace korvala::app

namespace korvala::app {
namespace {

// The program names itself with this build's version, which the About panel then shows.
TEST(ApplicationIdentity, TheProgramCarriesThisBuildsVersionIntoTheAboutPanel) {
    const QString name = QCoreApplication::applicationName();
    const QString version = QCoreApplication::applicationVersion();
    describeApplication();
    EXPECT_EQ(QCoreApplication::applicationVersion(), QStringLiteral(KORVALA_PROJECT_VERSION));
    EXPECT_EQ(applicationVersion(), QStringLiteral(KORVALA_PROJECT_VERSION));
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), QStringLiteral("Korvala"));
    EXPECT_EQ(QGuiApplication::desktopFileName(), QStringLiteral("korvala"));
    ui::AboutPanel panel;
    EXPECT_TRUE(panel.versionLabel()->isVisibleTo(&panel));
    EXPECT_EQ(panel.versionLabel()->text(), QStringLiteral("Version " KORVALA_PROJECT_VERSION));
    QCoreApplication::setApplicationName(name);
    QCoreApplication::setApplicationVersion(version);
}

}  // namespace
}  // namespace korvala::app
