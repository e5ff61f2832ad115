// The daily challenge page over the main dictionary fixture, a plan store in a temporary folder,
// an in-memory learner's store, a fake web client and inline work applied on a manual main
// thread: what it shows in each state, the rows it writes and deletes, what it publishes for the
// menu, and when it loads. The answering, scored, done and no-challenge pages are saved to the
// screenshot tour.
#include <thread>

#include <gtest/gtest.h>

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTest>

#include "DictionaryFixtures.hpp"
#include "FakeHttpClient.hpp"
#include "Palettes.hpp"
#include "ScreenTour.hpp"
#include "TempDir.hpp"
#include "VideoFakes.hpp"
#include "korvala/ui/app/AppContext.hpp"
#include "korvala/ui/app/WindowContext.hpp"
#include "korvala/ui/practice/ChallengeScoreCard.hpp"
#include "korvala/ui/practice/DailyChallengeScreen.hpp"
#include "korvala/ui/practice/HandRating.hpp"
#include "korvala/ui/video/LoopingPlayerBox.hpp"
#include "korvala/ui/views/EmptyStateView.hpp"

using namespace korvala;
using namespace std::chrono_literals;
namespace kt = korvala::testing;
using Screen = ui::DailyChallengeScreen;
using Phase = ui::DailyChallengeModel::State::Phase;

namespace {

// 2026-03-05 12:00 in New Zealand (daylight time, UTC+13).
constexpr std::chrono::sys_seconds noonOnTheFifth{
    std::chrono::sys_days{std::chrono::year{2026} / 3 / 4} + 23h};
constexpr const char* scoringURL = "https://scoring.example.test/daily/score";
constexpr const char* today = "2026-03-05";

class NoSync final : public userdata::SyncBackend {
  public:
    userdata::AccountStatus accountStatus() override { return userdata::AccountStatus::available; }
};

struct CountedFeedback final : ui::HapticFeedback {
    std::vector<ui::SensoryFeedback> given;
    void perform(ui::SensoryFeedback feedback) override { given.push_back(feedback); }
};

struct World {
    kt::TempDir folder;
    std::shared_ptr<data::DictionaryStore> dictionary = kt::openFixtureStore(folder.path());
    daily::PlanStore planStore{folder.path() / "Daily"};
    std::shared_ptr<platform::MemoryDefaults> defaults =
        std::make_shared<platform::MemoryDefaults>();
    std::shared_ptr<kt::FakeHttpClient> http = std::make_shared<kt::FakeHttpClient>();
    std::shared_ptr<userdata::UserDataStore> userData = userdata::UserDataStore::inMemory();
    ui::ManualExecutor mainThread;
    CountedFeedback feedback;
    int planReads = 0;  // one per load
    struct Player {
        std::string url;
        bool keyed;
        bool tapToSlow;
        ui::PlaybackTransport* transport;
    };
    std::vector<Player> players;
    bool withDictionary = true;
    bool withUserData = true;
    /// No scorer but the learner: no key store, so neither remote nor hosted scoring.
    bool selfMarking = false;
    /// The page's own players over these keyed clips, in place of the stand-ins.
    bool realPlayers = false;
    ui::KeyedClipSource* clips = nullptr;
    std::unique_ptr<ui::AppContext> app;
    std::unique_ptr<ui::WindowContext> window;

    World() { http->fail(platform::HttpError::Kind::cannotConnect); }

    void plan(std::optional<std::string> hint) {
        planStore.save(daily::DailyChallenge{today, 2, 2, 1, std::move(hint)});
    }
    void scoreReplies(int status, std::string body) {
        http->reply(scoringURL, kt::FakeReply::answer(status, std::move(body)));
    }
    userdata::PracticeResult stored(std::string day, int machine, int self,
                                    std::chrono::seconds age = 0s) {
        return userData->insertPracticeResult(
            {2, 2, machine, self, "hosted", userdata::currentInstant() - age, std::move(day)});
    }
    std::vector<std::string> storedDays() {
        std::vector<std::string> days;
        for (const auto& row : userData->practiceResults())
            days.push_back(row.challengeDay);
        return days;
    }

    std::unique_ptr<Screen> open() {
        if (!app) {
            ui::AppContext::Services services;
            services.sync =
                std::make_shared<userdata::SyncMonitor>("c", std::make_shared<NoSync>());
            services.updater = std::make_shared<ui::DictionaryUpdater>(
                data::DatabaseLocation(folder.path()),
                [](auto&&...) { return std::optional<data::DictionaryRelease>(); });
            services.defaults = defaults;
            services.http = http;
            services.secrets = std::make_shared<platform::MemorySecretStore>();
            if (withDictionary)
                services.dictionary = dictionary;
            if (withUserData)
                services.userData = userData;
            app = std::make_unique<ui::AppContext>(std::move(services), mainThread, 0);
            window = std::make_unique<ui::WindowContext>(*app, std::make_unique<ui::Router>(false));
        }
        Screen::Services services = Screen::servicesOf(*app, *window, clips);
        auto& model = services.model;
        if (selfMarking)
            model.secrets = nullptr;
        model.openPlanStore = [this]() -> std::optional<daily::PlanStore> {
            ++planReads;
            return planStore;
        };
        model.challengeURL = "https://web.example.test/daily/challenge.json";
        model.now = [] { return noonOnTheFifth; };
        model.environment = [](std::string_view name) -> std::optional<std::string> {
            return name == "KORVALA_SCORER" ? std::optional<std::string>("self") : std::nullopt;
        };
        model.languageModels = std::make_shared<practice::UnavailableLanguageModelProvider>();
        model.scoringURL = scoringURL;
        if (!realPlayers)
            services.makePlayer = [this](const std::string& url,
                                         ui::LoopingVideoPlayer::Options options, QWidget* parent) {
                players.push_back({url, options.keyed, options.tapToSlow, options.transport});
                auto* standIn = new QLabel(QStringLiteral("clip"), parent);  // dark, for the tour
                standIn->setAlignment(Qt::AlignCenter);
                standIn->setStyleSheet(QStringLiteral("background: #30363a; color: #9aa4a8;"));
                return standIn;
            };
        services.haptics = &feedback;
        auto screen = std::make_unique<Screen>(*app, *window, std::move(services));
        screen->resize(600, 1000);
        screen->show();
        mainThread.runPending();
        return screen;
    }

    void write(Screen& screen, const QString& text) {
        screen.attemptField()->setFocus();
        QTest::keyClicks(screen.attemptField(), text);
    }
    static void choose(QMessageBox* box, const QString& title) {
        ASSERT_NE(box, nullptr);
        for (QAbstractButton* button : box->buttons())
            if (button->text() == title)
                return button->click();
        FAIL() << "no button " << title.toStdString();
    }
    bool retakePublished() const { return window->focusedValues().retakeChallenge().has_value(); }
    void saveScreen(Screen& screen, const std::string& name) {
        // What the event loop would have done by now: parts shown, laid out, their loads applied
        // and the score card's hands filled.
        QCoreApplication::sendPostedEvents();
        mainThread.runPending();
        mainThread.advance(2s);
        QCoreApplication::sendPostedEvents();
        kt::saveScreen(screen, name);
    }
    static bool shows(const QWidget* part, const Screen& screen) {
        return part && part->isVisibleTo(&screen);
    }
};

struct ChallengePage : ::testing::Test, World {};

TEST_F(ChallengePage, AResultStoredForTodayOpensAsDoneAndPublishesRetake) {
    plan("Two drinks");
    stored("2026-03-04", 5, 0, 3600s);
    stored(today, 4, 0);
    ui::ChallengeAttemptMemory(defaults).save({today, "tea or coffee", "Close."});
    defaults->set(ui::ChallengeAttemptMemory::hintDayKey, today);
    auto screen = open();

    EXPECT_EQ(screen->model().state(), ui::DailyChallengeModel::State::done(4, "Close."));
    EXPECT_EQ(screen->states()->currentWidget(), screen->challengePage());
    EXPECT_EQ(screen->title(), "Daily Challenge");
    ASSERT_EQ(players.size(), 1u);  // the sentence's clip, keyed, slowed by a click, on its own
    EXPECT_EQ(players[0].url, screen->model().item()->videoURL);
    EXPECT_TRUE(players[0].keyed);
    EXPECT_TRUE(players[0].tapToSlow);
    EXPECT_EQ(players[0].transport, nullptr);
    EXPECT_EQ(screen->attemptLabel()->text(), "YOU WROTE");
    EXPECT_EQ(screen->attemptField()->toPlainText(), "tea or coffee");
    EXPECT_TRUE(screen->attemptField()->isReadOnly());
    EXPECT_TRUE(shows(screen->translationRow(), *screen));
    EXPECT_EQ(screen->referenceLabel()->text(), "Tea or coffee?");
    ASSERT_NE(screen->scoreCard(), nullptr);
    EXPECT_EQ(screen->scoreCard()->scoreLabel()->text(), "4 out of 5");
    EXPECT_EQ(screen->scoreCard()->commentLabel()->text(), "Close.");
    EXPECT_TRUE(shows(screen->shareButton(), *screen));
    for (const QWidget* gone :
         {static_cast<QWidget*>(screen->scoreButton()), static_cast<QWidget*>(screen->hintButton()),
          screen->selfRatingRow()})
        EXPECT_FALSE(shows(gone, *screen));
    EXPECT_TRUE(shows(screen->hintBox(), *screen)) << "the hint taken today";
    EXPECT_TRUE(feedback.given.empty()) << "a stored result earns no feedback";
    EXPECT_FALSE(screen->answeredHere());
    EXPECT_TRUE(retakePublished());
    screen->copyResultAction()->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(),
              (daily::ChallengeShare{today, 4, true}.textWithLink()));
    saveScreen(*screen, "challenge-done");

    screen->hide();
    EXPECT_FALSE(retakePublished()) << "published only while the page is shown";
    screen->show();
    EXPECT_TRUE(retakePublished());
    screen.reset();
    EXPECT_FALSE(retakePublished());
}

TEST(ChallengeClip, PlaysKeyedThroughTheApplicationsClipsAndPlainWithoutThem) {
    for (const bool withClips : {true, false}) {
        SCOPED_TRACE(withClips ? "keyed clips" : "no keyed clips");
        kt::FakeKeyedClips clips;
        clips.rendersEveryClip = true;
        World world;
        world.plan(std::nullopt);
        world.realPlayers = true;
        world.clips = withClips ? &clips : nullptr;
        auto screen = world.open();

        ASSERT_TRUE(screen->model().item());
        const std::string url = screen->model().item()->videoURL;
        auto* player = qobject_cast<ui::LoopingVideoPlayer*>(screen->player());
        ASSERT_NE(player, nullptr);
        EXPECT_EQ(player->url(), url);
        EXPECT_TRUE(player->isVisibleTo(screen.get()));
        if (withClips) {
            // The clip's stored render is asked for by its URL; nothing new is prepared.
            EXPECT_EQ(clips.asked, std::vector<std::string>{url});
            EXPECT_EQ(clips.prepares, 0);
        } else {
            EXPECT_FALSE(player->box().isKeyed());
        }
        screen.reset();
    }
}

// Leaving the page while the clip's first keyed pass records: the recording ends later on the
// store's writer thread, and its completion reaches nothing of the page's.
TEST(ChallengeClip, ARecordingThatEndsAfterThePageHasGoneReachesNothing) {
    for (const bool recorded : {true, false}) {
        SCOPED_TRACE(recorded ? "stored" : "given up");
        kt::FakeKeyedClips clips;
        clips.keysEveryClipLive = true;
        clips.records = true;
        World world;
        world.plan(std::nullopt);
        world.realPlayers = true;
        world.clips = &clips;
        auto screen = world.open();
        ASSERT_TRUE(screen->model().item());
        ASSERT_EQ(clips.recordings, 1);
        const std::string url = screen->model().item()->videoURL;
        screen.reset();
        std::thread writer([&] {
            clips.recordingDone(recorded ? std::optional(kt::renderedKeyed(url)) : std::nullopt);
        });
        writer.join();
        world.mainThread.runPending();
        EXPECT_EQ(clips.renders, 0) << "nothing follows the recording of a page that has gone";
    }
}

TEST_F(ChallengePage, StoredResultsOfOtherKindsOrWithoutStars) {
    struct Row {
        const char* name;
        std::function<void(World&)> arrange;
        Phase phase;
        bool card;
        bool share;
        bool attemptRow;
    };
    const std::vector<Row> rows{
        {"yesterday's result only", [](World& c) { c.stored("2026-03-04", 5, 0); },
         Phase::answering, false, false, true},
        {"today's row without stars", [](World& c) { c.stored(today, 0, 0); }, Phase::done, false,
         true, false},  // nothing remembered here: no attempt row
        {"a newer practice row is no challenge row",
         [](World& c) {
             c.stored(today, 3, 0, 60s);
             c.userData->insertPracticeResult(
                 {2, 2, 5, 0, "hosted", userdata::currentInstant(), ""});
         },
         Phase::done, true, true, false},
    };
    for (const Row& row : rows) {
        World c;
        c.plan(std::nullopt);
        row.arrange(c);
        auto screen = c.open();
        EXPECT_EQ(screen->model().state().phase, row.phase) << row.name;
        EXPECT_EQ(screen->scoreCard() != nullptr, row.card) << row.name;
        EXPECT_EQ(shows(screen->shareButton(), *screen), row.share) << row.name;
        EXPECT_EQ(shows(screen->attemptRow(), *screen), row.attemptRow) << row.name;
        EXPECT_EQ(c.retakePublished(), row.phase == Phase::done) << row.name;
    }
}

TEST_F(ChallengePage, AMachineScoreWithTheHintIsCappedStoredAndFeltOnce) {
    plan("Two drinks");
    auto screen = open();
    ASSERT_EQ(screen->model().state().phase, Phase::answering);
    EXPECT_EQ(screen->attemptLabel()->text(), "WHAT DOES IT MEAN?");
    EXPECT_FALSE(screen->scoreButton()->isEnabled());
    EXPECT_TRUE(shows(screen->hintButton(), *screen));
    EXPECT_FALSE(shows(screen->hintBox(), *screen));
    EXPECT_FALSE(retakePublished());
    saveScreen(*screen, "challenge-new");

    screen->hintButton()->click();
    ASSERT_TRUE(screen->isConfirming());
    EXPECT_EQ(screen->confirmation()->text(), "Show the hint?");
    EXPECT_EQ(screen->confirmation()->informativeText(),
              "A hint costs a hand: four is the most you can score with it.");
    choose(screen->confirmation(), "Not yet");
    EXPECT_FALSE(screen->model().isHintShown());
    screen->hintButton()->click();
    choose(screen->confirmation(), "Show the hint");
    EXPECT_TRUE(screen->model().isHintShown());
    EXPECT_TRUE(shows(screen->hintBox(), *screen));
    EXPECT_EQ(screen->hintText()->text(), "Two drinks");
    EXPECT_FALSE(shows(screen->hintButton(), *screen));
    EXPECT_LT(screen->hintBox()->y(), screen->attemptRow()->y());

    write(*screen, "tea or coffee");
    EXPECT_TRUE(screen->scoreButton()->isEnabled());
    kt::saveScreen(*screen, "challenge-answering");
    scoreReplies(200, R"({"score":5,"comment":"Spot on."})");
    screen->scoreButton()->click();
    // The score is on its way: the buttons are gone, the translation shows, and the answer being
    // scored can no longer change under it.
    EXPECT_TRUE(screen->model().isScoring());
    EXPECT_FALSE(screen->attemptField()->hasFocus());
    EXPECT_TRUE(shows(screen->scoringIndicator(), *screen));
    EXPECT_TRUE(shows(screen->translationRow(), *screen));
    EXPECT_FALSE(shows(screen->scoreButton(), *screen));
    EXPECT_FALSE(shows(screen->hintButton(), *screen));
    EXPECT_TRUE(screen->attemptField()->isReadOnly());
    QTest::keyClicks(screen->attemptField(), " and cake");
    EXPECT_EQ(screen->model().attempt(), "tea or coffee");
    EXPECT_TRUE(userData->practiceResults().empty());
    kt::saveScreen(*screen, "challenge-scoring");

    mainThread.runPending();
    EXPECT_EQ(screen->model().state(), ui::DailyChallengeModel::State::done(4, "Spot on."));
    ASSERT_NE(screen->scoreCard(), nullptr);
    EXPECT_EQ(screen->scoreCard()->scoreLabel()->text(), "4 out of 5");
    EXPECT_FALSE(shows(screen->scoringIndicator(), *screen));
    EXPECT_EQ(screen->attemptField()->toPlainText(), "tea or coffee");
    const auto rows = userData->practiceResults();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].machineStars, 4);
    EXPECT_EQ(rows[0].selfStars, 0);
    EXPECT_EQ(rows[0].scorer, "hosted");
    EXPECT_EQ(rows[0].challengeDay, today);
    EXPECT_EQ(feedback.given, std::vector<ui::SensoryFeedback>{ui::SensoryFeedback::success});
    EXPECT_TRUE(retakePublished());
    EXPECT_FALSE(shows(screen->storeNotice(), *screen));
    saveScreen(*screen, "challenge-scored");
}

TEST_F(ChallengePage, AScoreThatArrivesAfterThePageHasGoneIsStillStored) {
    plan(std::nullopt);
    auto screen = open();
    scoreReplies(200, R"({"score":3,"comment":"Nearly."})");
    write(*screen, "tea");
    screen->scoreButton()->click();
    screen.reset();
    mainThread.runPending();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const auto rows = userData->practiceResults();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].machineStars, 3);
    EXPECT_EQ(rows[0].challengeDay, today);
    EXPECT_EQ(open()->model().state(), ui::DailyChallengeModel::State::done(3, "Nearly."));
}

TEST_F(ChallengePage, AFailedScoreLeadsToTheHandsAndStoresTheSelfStars) {
    struct Row {
        bool hint;
        int hand;
        int stars;
    };
    for (const Row& row : {Row{false, 3, 3}, Row{true, 5, 4}}) {
        World c;
        c.plan("Two drinks");
        auto screen = c.open();
        if (row.hint) {
            screen->askForHint();
            choose(screen->confirmation(), "Show the hint");
        }
        c.scoreReplies(500, "");
        c.write(*screen, "coffee");
        screen->scoreButton()->click();
        c.mainThread.runPending();
        EXPECT_TRUE(shows(screen->selfRatingRow(), *screen));
        EXPECT_EQ(shows(screen->hintNote(), *screen), row.hint);
        EXPECT_FALSE(shows(screen->scoringIndicator(), *screen));
        EXPECT_TRUE(c.userData->practiceResults().empty());
        if (row.hint)
            c.saveScreen(*screen, "challenge-rating-hinted");

        screen->ratingPicker()->buttons()[static_cast<std::size_t>(row.hand - 1)]->click();
        c.mainThread.runPending();
        const auto rows = c.userData->practiceResults();
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].selfStars, row.stars);
        EXPECT_EQ(rows[0].machineStars, 0);
        EXPECT_EQ(rows[0].scorer, "");
        EXPECT_EQ(screen->model().state().phase, Phase::done);
        EXPECT_EQ(screen->shownScore(), row.stars);
        EXPECT_FALSE(shows(screen->selfRatingRow(), *screen));
        EXPECT_TRUE(c.feedback.given.empty()) << "a self-rated result earns no feedback";
    }
}

// By keyboard alone: after Return in the answer the keyboard is on the first hand whenever the
// learner rates themselves (no machine score to be had, or no machine scorer at all), not on
// whatever follows the page in the window.
TEST_F(ChallengePage, ReturnOnTheAnswerPutsTheKeyboardOnTheHands) {
    for (const bool selfMarking : {false, true}) {
        SCOPED_TRACE(selfMarking);
        World c;
        c.selfMarking = selfMarking;
        c.plan(std::nullopt);
        c.scoreReplies(500, "");
        auto screen = c.open();
        screen->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(screen.get()));
        c.write(*screen, "coffee");
        QTest::keyClick(screen->attemptField(), Qt::Key_Return);
        c.mainThread.runPending();
        ASSERT_TRUE(shows(screen->selfRatingRow(), *screen));
        EXPECT_EQ(QApplication::focusWidget(), screen->ratingPicker()->buttons()[0]);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_End);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        c.mainThread.runPending();
        const auto rows = c.userData->practiceResults();
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].selfStars, 5);
        EXPECT_EQ(QApplication::focusWidget(), screen->shareButton()) << "the result's next step";
    }
}

// An attempt that begins, as the page opens on today's challenge or when it is taken again, has
// the keyboard in its editor: what the learner types goes into the answer.
TEST_F(ChallengePage, AnAttemptThatBeginsHasTheKeyboardInItsEditor) {
    {
        World c;
        c.plan(std::nullopt);
        auto screen = c.open();
        screen->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(screen.get()));
        ASSERT_EQ(screen->model().state().phase, Phase::answering);
        EXPECT_EQ(QApplication::focusWidget(), screen->attemptField());
    }
    plan(std::nullopt);
    stored(today, 5, 0);
    auto screen = open();
    screen->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(screen.get()));
    ASSERT_EQ(screen->model().state().phase, Phase::done);
    screen->shareButton()->setFocus(Qt::TabFocusReason);
    window->focusedValues().retakeChallenge()->ask();
    choose(screen->confirmation(), "Start again");
    mainThread.runPending();
    ASSERT_EQ(screen->model().state().phase, Phase::answering);
    // Back in the page's window once the question has gone.
    screen->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(screen.get()));
    ASSERT_EQ(QApplication::focusWidget(), screen->attemptField());
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("tea"));
    EXPECT_EQ(screen->attemptField()->toPlainText(), QStringLiteral("tea"));
}

// Marking one's own answer: the hands show from the start, and a hand picked there finishes the
// attempt, before "Score it" as after it, also when it is the hand already lit.
TEST_F(ChallengePage, AHandPickedWhileSelfMarkingFinishesTheAttempt) {
    for (const bool scoredFirst : {false, true}) {
        SCOPED_TRACE(scoredFirst);
        World c;
        c.selfMarking = true;
        c.plan(std::nullopt);
        auto screen = c.open();
        ASSERT_TRUE(screen->model().needsSelfRating());
        EXPECT_TRUE(shows(screen->selfRatingRow(), *screen));
        EXPECT_FALSE(screen->ratingPicker()->isEnabled()) << "nothing written yet";
        c.write(*screen, "coffee");
        EXPECT_TRUE(screen->ratingPicker()->isEnabled());
        if (scoredFirst) {
            screen->scoreButton()->click();
            c.mainThread.runPending();
            ASSERT_TRUE(screen->model().isRevealed());
            screen->model().setSelfRating(3);
            EXPECT_EQ(screen->ratingPicker()->rating(), 3);
            EXPECT_TRUE(c.userData->practiceResults().empty());
        }
        screen->ratingPicker()->buttons()[2]->click();
        c.mainThread.runPending();
        const auto rows = c.userData->practiceResults();
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].selfStars, 3);
        EXPECT_EQ(screen->model().state().phase, Phase::done);
        EXPECT_EQ(screen->attemptLabel()->text(), "YOU WROTE");
        EXPECT_EQ(screen->attemptField()->toPlainText(), "coffee");
    }
}

// With reduced motion (the desktop's, or the override) the card's hands show the score at once.
TEST_F(ChallengePage, TheScoreCardFollowsReduceMotion) {
    for (const bool reduce : {false, true}) {
        SCOPED_TRACE(reduce);
        World c;
        c.defaults->set(ui::InterfacePreferences::reducesMotionKey, reduce);
        c.plan(std::nullopt);
        auto screen = c.open();
        c.scoreReplies(200, R"({"score":3,"comment":"Nearly."})");
        c.write(*screen, "tea");
        screen->scoreButton()->click();
        c.mainThread.runPending();
        QCoreApplication::sendPostedEvents();
        ASSERT_TRUE(screen->scoreCard());
        auto* hands = screen->scoreCard()->hands();
        EXPECT_EQ(hands->reducesMotion(), reduce);
        EXPECT_EQ(hands->shownCount(), reduce ? 3 : 0);
        c.mainThread.advance(2s);
        EXPECT_EQ(hands->shownCount(), 3);
    }
}

TEST_F(ChallengePage, StartAgainRemovesEveryRowOfTheDay) {
    plan("Two drinks");
    stored("2026-03-04", 2, 0, 7200s);
    stored(today, 0, 3, 60s);  // this computer
    stored(today, 5, 0);       // another computer
    defaults->set(ui::ChallengeAttemptMemory::hintDayKey, today);
    auto screen = open();
    ASSERT_EQ(screen->model().state().phase, Phase::done);

    window->focusedValues().retakeChallenge()->ask();
    ASSERT_TRUE(screen->isConfirming());
    EXPECT_EQ(screen->confirmation()->text(), "Take today's challenge again?");
    EXPECT_EQ(screen->confirmation()->informativeText(),
              "This throws away the result you already have for today.");
    choose(screen->confirmation(), "Keep my result");
    mainThread.runPending();
    EXPECT_EQ(storedDays().size(), 3u);
    EXPECT_EQ(screen->model().state().phase, Phase::done);

    window->focusedValues().retakeChallenge()->ask();
    choose(screen->confirmation(), "Start again");
    mainThread.runPending();
    EXPECT_EQ(storedDays(), std::vector<std::string>{"2026-03-04"});
    EXPECT_EQ(screen->model().state().phase, Phase::answering);
    EXPECT_EQ(screen->attemptField()->toPlainText(), "");
    EXPECT_FALSE(screen->attemptField()->isReadOnly());
    EXPECT_FALSE(shows(screen->hintBox(), *screen));
    EXPECT_TRUE(shows(screen->hintButton(), *screen));
    EXPECT_FALSE(retakePublished());

    // Opened again, the page has nothing stored for today.
    screen.reset();
    EXPECT_EQ(open()->model().state().phase, Phase::answering);
}

TEST_F(ChallengePage, WithoutADictionaryNoChallengeTodayUntilOneArrivesThenOneLoad) {
    plan(std::nullopt);
    withDictionary = false;
    auto screen = open();
    EXPECT_EQ(screen->states()->currentWidget(), screen->unavailableView());
    EXPECT_EQ(screen->unavailableView()->titleLabel()->text(), "No challenge today");
    EXPECT_EQ(screen->unavailableView()->descriptionLabel()->text(),
              "You need a connection for today's challenge. Try again when you're back online.");
    EXPECT_EQ(screen->unavailableView()->icon(), "calendar.badge.exclamationmark");
    EXPECT_EQ(planReads, 0);
    kt::saveScreen(*screen, "challenge-no-challenge");

    app->dictionary().set(dictionary);
    mainThread.runPending();
    EXPECT_EQ(planReads, 1);
    EXPECT_EQ(screen->model().state().phase, Phase::answering);
    EXPECT_EQ(screen->states()->currentWidget(), screen->challengePage());

    // Another store, or the page shown again, loads nothing more.
    std::filesystem::create_directories(folder.path() / "other");
    app->dictionary().set(kt::openFixtureStore(folder.path() / "other"));
    screen->hide();
    screen->show();
    mainThread.runPending();
    EXPECT_EQ(planReads, 1);
}

TEST_F(ChallengePage, NoChallengeInThePlanShowsNoChallengeToday) {
    auto screen = open();  // nothing planned, and the web cannot be reached
    EXPECT_EQ(screen->model().state().phase, Phase::unavailable);
    EXPECT_EQ(screen->states()->currentWidget(), screen->unavailableView());
    EXPECT_FALSE(retakePublished());
}

TEST_F(ChallengePage, AResultThatCannotBeStoredSaysSo) {
    struct Row {
        const char* name;
        bool withUserData;
        const char* refusing;  // the statement the store refuses
    };
    for (const Row& row :
         {Row{"no learner's store", false, nullptr}, Row{"the insert fails", true, "INSERT"}}) {
        World c;
        c.withUserData = row.withUserData;
        c.plan(std::nullopt);
        if (row.refusing)
            c.userData->applyMirroredChanges([&](platform::sql::Database& db) {
                db.executeScript(
                    std::string("CREATE TRIGGER refuse BEFORE ") + row.refusing +
                    " ON \"PracticeResult\" BEGIN SELECT RAISE(ABORT, 'disk full'); END");
                return userdata::RecordTypes{};
            });
        auto screen = c.open();
        c.scoreReplies(200, R"({"score":3})");
        c.write(*screen, "tea");
        screen->scoreButton()->click();
        c.mainThread.runPending();
        EXPECT_EQ(screen->model().state().phase, Phase::done) << row.name;
        EXPECT_TRUE(c.shows(screen->storeNotice(), *screen)) << row.name;
        EXPECT_EQ(screen->storeNotice()->text(), "Your result was not saved.") << row.name;
        EXPECT_TRUE(c.userData->practiceResults().empty()) << row.name;
    }
}

TEST_F(ChallengePage, ADeleteThatFailsKeepsTheResultAndSaysSo) {
    plan(std::nullopt);
    stored(today, 4, 0);
    userData->applyMirroredChanges([](platform::sql::Database& db) {
        db.executeScript(
            "CREATE TRIGGER refuse BEFORE DELETE ON \"PracticeResult\" "
            "BEGIN SELECT RAISE(ABORT, 'read-only'); END");
        return userdata::RecordTypes{};
    });
    auto screen = open();
    screen->askToRetake();
    choose(screen->confirmation(), "Start again");
    mainThread.runPending();
    EXPECT_EQ(storedDays(), std::vector<std::string>{today});
    EXPECT_EQ(screen->model().state().phase, Phase::done);
    EXPECT_TRUE(shows(screen->storeNotice(), *screen));
    EXPECT_EQ(screen->storeNotice()->text(), "Your result was not removed.");
    EXPECT_TRUE(retakePublished());
}

TEST_F(ChallengePage, ReturnJoinsTheLinesAndSubmitsOnlyAWrittenAnswer) {
    plan(std::nullopt);
    auto screen = open();
    EXPECT_FALSE(shows(screen->hintButton(), *screen)) << "today's challenge has no hint";
    scoreReplies(200, R"({"score":2})");
    write(*screen, "   ");
    QTest::keyClick(screen->attemptField(), Qt::Key_Return);
    EXPECT_EQ(screen->attemptField()->toPlainText(), "   ");
    EXPECT_FALSE(screen->model().isRevealed()) << "a blank answer is not scored";

    screen->attemptField()->clear();
    write(*screen, "tea");
    QTest::keyClick(screen->attemptField(), Qt::Key_Return);
    write(*screen, "coffee");  // typed while the score is on its way
    mainThread.runPending();
    const auto sent = http->requestsFor(scoringURL);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(nlohmann::json::parse(sent[0].body)["attempt"], "tea");
}

TEST_F(ChallengePage, TheAnswerFieldStandsOutOnALightAndADarkPage) {
    // The field's fill is the page's text colour, faint: darker than a light page, lighter than
    // a dark one, so the learner sees where to write in either scheme.
    plan(std::nullopt);
    auto screen = open();
    auto* panel = screen->attemptField()->parentWidget();
    ASSERT_TRUE(panel);
    for (const bool dark : {false, true}) {
        screen->setPalette(dark ? kt::darkPalette() : QPalette(QColor(239, 239, 239)));
        QCoreApplication::sendPostedEvents();
        const QImage shot = panel->grab().toImage();
        const int field = QColor(shot.pixel(4, shot.height() / 2)).lightness();
        const int page = screen->palette().color(QPalette::Window).lightness();
        if (dark) {
            EXPECT_GT(field, page + 6) << "dark";
        } else {
            EXPECT_LT(field, page - 6) << "light";
        }
    }
}

}  // namespace
