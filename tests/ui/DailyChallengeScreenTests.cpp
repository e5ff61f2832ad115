// The daily challenge page as it opens: a result stored for today or for other days, the clip
// and its keyed render, no challenge to be had, and taking the day's challenge again. The done
// and no-challenge pages are saved to the screenshot tour.
#include <thread>

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>

#include "DailyChallengeFixture.hpp"
#include "VideoFakes.hpp"
#include "korvala/ui/practice/ChallengeScoreCard.hpp"
#include "korvala/ui/video/LoopingPlayerBox.hpp"
#include "korvala/ui/views/EmptyStateView.hpp"

using namespace korvala;
using namespace std::chrono_literals;
namespace kt = korvala::testing;
using kt::ChallengePage;
using kt::World;
using Phase = ui::DailyChallengeModel::State::Phase;

namespace {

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

}  // namespace
