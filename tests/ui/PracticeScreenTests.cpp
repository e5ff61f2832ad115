// The practice page and its run view offscreen, over the main dictionary fixture, an
// application context whose background work runs inline and whose results are applied on a
// manual main thread, a scripted scorer, a fake recorder and stand-ins for the videos. Clicks,
// keys and pastes go through QTest; every phase is saved to the screenshot tour.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QSignalSpy>
#include <QTest>
#include <fstream>

#include "DictionaryFixtures.hpp"
#include "FakeRecorder.hpp"
#include "PracticeFakes.hpp"
#include "ScreenTour.hpp"
#include "TempDir.hpp"
#include "VideoFakes.hpp"
#include "korvala/practice/SelfAssessmentScorer.hpp"
#include "korvala/ui/practice/DirectionPicker.hpp"
#include "korvala/ui/practice/HandRating.hpp"
#include "korvala/ui/practice/PracticeRunView.hpp"
#include "korvala/ui/practice/PracticeScreen.hpp"
#include "korvala/ui/practice/PracticeSummaryView.hpp"
#include "korvala/ui/practice/SignCaptureSection.hpp"
#include "korvala/ui/video/widgets/LoopingVideoPlayer.hpp"
#include "korvala/ui/views/EmptyStateView.hpp"

using namespace korvala;
using namespace std::chrono_literals;
namespace kt = korvala::testing;
using media::SignRecordingAuthorisation;
using practice::PracticeDirection;
using practice::ScorerName;
using Phase = ui::PracticeRunState::Phase;

namespace {

class NoBackend final : public userdata::SyncBackend {
  public:
    userdata::AccountStatus accountStatus() override { return userdata::AccountStatus::available; }
};

struct PracticePage {
    kt::TempDir folder;
    std::shared_ptr<data::DictionaryStore> dictionary = kt::openFixtureStore(folder.path());
    std::unique_ptr<userdata::UserDataStore> userData = userdata::UserDataStore::inMemory();
    std::shared_ptr<platform::MemoryDefaults> defaults =
        std::make_shared<platform::MemoryDefaults>();
    ui::ManualExecutor mainThread;
    std::shared_ptr<kt::ScriptedScorer> scorer = std::make_shared<kt::ScriptedScorer>();
    bool selfMarking = false;
    std::shared_ptr<kt::FakeRecorder> recorder = std::make_shared<kt::FakeRecorder>();
    bool withRecorder = true;
    bool withDictionary = true;
    bool groupAvailable = true;
    bool costly = true;
    std::filesystem::path kept = folder.path() / "group" / "Recordings";
    std::filesystem::path scratchParent = folder.path() / "tmp";
    std::vector<std::string> prepared;
    std::vector<ui::PracticeViewServices::Recordings> reviews;
    int savedScreens = 0;

    std::unique_ptr<ui::AppContext> app;
    std::unique_ptr<ui::WindowContext> window;
    std::unique_ptr<ui::PracticeScreen> screen;

    ui::PracticeScreen& make() {
        ui::AppContext::Services services;
        services.sync = std::make_shared<userdata::SyncMonitor>("c", std::make_shared<NoBackend>());
        services.updater = std::make_shared<ui::DictionaryUpdater>(
            data::DatabaseLocation(folder.path()),
            [](auto&&...) { return std::optional<data::DictionaryRelease>(); });
        services.defaults = defaults;
        if (withDictionary)
            services.dictionary = dictionary;
        app = std::make_unique<ui::AppContext>(std::move(services), mainThread, 0);
        window = std::make_unique<ui::WindowContext>(*app, std::make_unique<ui::Router>(false));

        ui::PracticeModel::Services model;
        model.chooseScorer = [this] {
            if (selfMarking)
                return practice::ScorerSelection{
                    std::make_shared<practice::SelfAssessmentScorer>(),
                    practice::OnDeviceScorer::Availability::modelNotReady};
            return practice::ScorerSelection{
                scorer, practice::OnDeviceScorer::Availability::deviceNotEligible};
        };
        model.scratchParent = scratchParent;
        model.openSavedRecordings = [this]() -> std::optional<media::SavedRecordings> {
            if (!groupAvailable)
                return std::nullopt;
            return media::SavedRecordings(kept);
        };
        model.now = [] { return std::chrono::system_clock::time_point(1'765'000'000s); };
        model.sessionSeed = 7;

        ui::PracticeViewServices views;
        views.mainThread = &mainThread;
        views.worker = &app->workers().general;
        views.dictionary = &app->dictionary();
        views.dictionaryWorker = &app->workers().dictionary;
        views.router = &window->router();
        views.recorder = withRecorder ? recorder : nullptr;
        views.results = userData.get();
        // Stand-ins that carry what they show in their object name.
        views.makePlayer = [](const std::string& url, ui::LoopingVideoPlayer::Options,
                              QWidget* parent) -> QWidget* {
            auto* label = new QLabel(QStringLiteral("video"), parent);
            label->setObjectName(QString::fromStdString(url));
            label->setAutoFillBackground(true);
            label->setStyleSheet(QStringLiteral("background: #223;"));
            return label;
        };
        views.makeRecording = [](const std::filesystem::path& file, QWidget* parent) -> QWidget* {
            auto* label = new QLabel(QStringLiteral("take"), parent);
            label->setObjectName(QString::fromStdString(file.string()));
            label->setMinimumHeight(120);
            return label;
        };
        views.prepareClip = [this](const std::string& url) { prepared.push_back(url); };
        views.networkIsCostly = [this] { return costly; };
        screen =
            std::make_unique<ui::PracticeScreen>(*app, *window, std::move(model), std::move(views));
        screen->setOpenRecordingReview(
            [this](const ui::PracticeViewServices::Recordings& r) { reviews.push_back(r); });
        screen->setOpenSavedRecordings([this] { ++savedScreens; });
        screen->resize(820, 760);
        screen->show();
        mainThread.runPending();
        return *screen;
    }

    ui::PracticeModel& model() { return screen->model(); }
    ui::PracticeRunView& run() { return *screen->runView(); }
    const ui::PracticeRunView::SentenceParts& parts() { return run().sentence(); }

    void signing(bool keeps = false) {
        defaults->set("practice.direction", "englishToNZSL");
        defaults->set("practice.keepsRecordings", keeps);
    }
    void start() {
        QTest::mouseClick(screen->startButton(), Qt::LeftButton);
        mainThread.runPending();
    }
    // A take of the current sentence, as the capture section hands one over.
    std::filesystem::path take() {
        const auto current = *model().session()->current();
        auto path = model().scratch()->nextClip(model().session()->completedCount());
        std::ofstream(path) << "movie";
        model().addRecording(media::CaptureClip(path, 2s), current);
        return path;
    }
    void rate(ui::HandRatingPicker* picker, int stars) {
        QTest::mouseClick(picker->buttons()[static_cast<std::size_t>(stars - 1)], Qt::LeftButton);
        mainThread.runPending();
    }
    void tour(const std::string& name) {
        QApplication::processEvents();
        EXPECT_FALSE(kt::saveScreen(*screen, name).isEmpty()) << name;
    }
};

// A page that names itself and carries one toolbar item.
class StandInPage final : public ui::Page {
  public:
    explicit StandInPage(const QString& title) {
        setTitle(title);
        setToolbarItems({new QAction(QStringLiteral("Share"), this)});
    }
    void rename(const QString& title) { setTitle(title); }
};

bool shown(const QWidget* widget) {
    return widget && widget->isVisible();
}

std::vector<std::filesystem::path> filesIn(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        files.push_back(entry.path().filename());
    std::sort(files.begin(), files.end());
    return files;
}

// The setup page ------------------------------------------------------------------------------

TEST(PracticeScreen, ChangingTheTopicReloadsThePoolAndTheNewestChoiceWins) {
    PracticePage page;
    auto& screen = page.make();
    EXPECT_EQ(screen.countLine()->text(), QStringLiteral("4 sentences to draw from."));
    EXPECT_EQ(screen.startButton()->text(), QStringLiteral("Start 4 sentences"));
    auto* topics = screen.topicPicker();
    ASSERT_GT(topics->count(), 1);
    EXPECT_EQ(topics->itemText(0), QStringLiteral("Every topic"));
    const int food = topics->findText(QStringLiteral("Food and drink"));
    ASSERT_GT(food, 0);

    // Chosen, and not yet loaded: the old pool neither counts nor starts a session.
    topics->setCurrentIndex(food);
    emit topics->activated(food);
    EXPECT_FALSE(screen.startButton()->isEnabled());
    EXPECT_FALSE(shown(screen.countLine()));
    QTest::keyClick(screen.setupPage(), Qt::Key_Return);
    EXPECT_FALSE(page.model().session().has_value());
    page.mainThread.runPending();
    EXPECT_EQ(screen.countLine()->text(), QStringLiteral("3 sentences to draw from."));
    EXPECT_EQ(screen.startButton()->text(), QStringLiteral("Start 3 sentences"));

    // Two choices before either load is back: the second one's pool is the one shown.
    topics->setCurrentIndex(0);
    emit topics->activated(0);
    topics->setCurrentIndex(food);
    emit topics->activated(food);
    page.mainThread.runPending();
    EXPECT_EQ(page.model().loadedTopic(), "Food and drink");
    EXPECT_EQ(screen.countLine()->text(), QStringLiteral("3 sentences to draw from."));

    page.start();
    ASSERT_TRUE(page.model().session().has_value());
    const auto& pool = page.model().pool().items();
    for (const auto& item : page.model().session()->items())
        EXPECT_NE(std::find(pool.begin(), pool.end(), item), pool.end());
    EXPECT_EQ(page.model().session()->items().size(), 3u);
}

TEST(PracticeScreen, SettingsAreStoredAndTheShortPoolCanBeEmpty) {
    PracticePage page;
    auto& screen = page.make();
    QTest::mouseClick(screen.sessionLengthButtons()[0], Qt::LeftButton);
    EXPECT_EQ(page.defaults->integer("practice.sessionLength"), 5);
    EXPECT_EQ(screen.startButton()->text(), QStringLiteral("Start 4 sentences"));
    for (std::size_t i = 1; i < screen.sentenceLengthButtons().size(); ++i) {
        QTest::mouseClick(screen.sentenceLengthButtons()[i], Qt::LeftButton);
        const int count = page.model().availableCount();
        EXPECT_EQ(screen.startButton()->isEnabled(), count > 0) << i;
        EXPECT_EQ(shown(screen.countLine()), count > 0) << i;
    }
    EXPECT_EQ(page.defaults->string("practice.sentenceLength"), "long");
    QTest::mouseClick(screen.sentenceLengthButtons()[0], Qt::LeftButton);
    EXPECT_FALSE(page.defaults->string("practice.sentenceLength").has_value());

    // Return on the page is the start button.
    QTest::keyClick(screen.setupPage(), Qt::Key_Return);
    ASSERT_TRUE(page.model().session().has_value());
    EXPECT_EQ(page.model().session()->items().size(), 4u);
}

TEST(PracticeScreen, WithoutACameraTheSigningChoiceFallsBackAndIsStored) {
    PracticePage page;
    page.withRecorder = false;
    page.signing();
    auto& screen = page.make();
    EXPECT_EQ(page.model().direction(), PracticeDirection::nzslToEnglish);
    EXPECT_EQ(page.defaults->string("practice.direction"), "nzslToEnglish");
    EXPECT_FALSE(screen.directionPicker()->card(PracticeDirection::englishToNZSL)->isEnabled());
    EXPECT_FALSE(shown(screen.recordingBlock()));
    EXPECT_EQ(screen.markingNoteText()->text(), QStringLiteral("Scored using your own API key."));
    page.tour("practice-setup-no-camera");
}

TEST(PracticeScreen, SigningWithARefusedCameraKeepsTheDirectionAndExplains) {
    PracticePage page;
    page.signing();
    page.recorder->state = SignRecordingAuthorisation::denied;
    auto& screen = page.make();
    EXPECT_EQ(page.model().direction(), PracticeDirection::englishToNZSL);
    ASSERT_TRUE(shown(screen.recordingBlock()));
    EXPECT_TRUE(screen.keepSwitch()->isEnabled());
    EXPECT_EQ(screen.cameraExplanation()->text(),
              QStringLiteral("Korvala cannot use the camera, so it cannot record you. You can "
                             "turn it on in Settings."));
    EXPECT_EQ(screen.markingNoteText()->text(),
              QStringLiteral("You will mark your own answers against the translation."));
    EXPECT_FALSE(shown(screen.savedRecordingsLink()));
    QTest::mouseClick(screen.keepSwitch(), Qt::LeftButton);
    EXPECT_EQ(page.defaults->boolean("practice.keepsRecordings"), true);
    page.tour("practice-setup-signing");
}

TEST(PracticeScreen, WatchingSetupShowsTheTaglineUntilAResultExists) {
    PracticePage page;
    auto& screen = page.make();
    EXPECT_TRUE(shown(screen.tagline()));
    EXPECT_FALSE(shown(screen.statistics()));
    EXPECT_FALSE(shown(screen.recordingBlock()));
    EXPECT_EQ(screen.markingNoteText()->text(), QStringLiteral("Scored using your own API key."));
    EXPECT_EQ(screen.title(), QStringLiteral("Practice"));
    page.tour("practice-setup-watching");

    // A daily-challenge result counts.
    page.userData->insertPracticeResult(
        userdata::PracticeResult(1, 1, 4, 0, "remote", userdata::currentInstant(), "2026-12-18"));
    page.mainThread.runPending();
    EXPECT_FALSE(shown(screen.tagline()));
    EXPECT_TRUE(shown(screen.statistics()));
}

TEST(PracticeScreen, TheIllustrationFollowsTheTextSizeUpTo132Points) {
    const QFont original = QApplication::font();
    struct Case {
        double pointSize;
        int height, width;
    };
    for (const auto& c : std::vector<Case>{{8, 120, 108}, {10, 132, 119}, {20, 132, 119}}) {
        QFont font = original;
        font.setPointSizeF(c.pointSize);
        QApplication::setFont(font);
        PracticePage page;
        auto& screen = page.make();
        EXPECT_EQ(screen.illustrationBox()->height(), c.height) << c.pointSize;
        EXPECT_EQ(screen.illustrationBox()->width(), c.width) << c.pointSize;
    }
    QApplication::setFont(original);
}

TEST(PracticeScreen, WithoutADictionaryNothingCanStart) {
    PracticePage page;
    page.withDictionary = false;
    auto& screen = page.make();
    EXPECT_EQ(screen.topicPicker()->count(), 1);
    EXPECT_FALSE(shown(screen.countLine()));
    EXPECT_FALSE(screen.startButton()->isEnabled());
    EXPECT_EQ(screen.startButton()->text(), QStringLiteral("Start 10 sentences"));
    EXPECT_EQ(screen.markingNoteText()->text(),
              QStringLiteral("You will mark your own answers against the translation."))
        << "no scorer is chosen before the dictionary is there";
}

TEST(PracticeScreen, TheWindowsOwnServicesMakeAWorkingPage) {
    PracticePage page;
    page.make();  // for the contexts
    ui::PracticeScreen screen(*page.app, *page.window);
    screen.show();
    page.mainThread.runPending();
    EXPECT_EQ(screen.title(), QStringLiteral("Practice"));
    EXPECT_TRUE(screen.startButton()->isEnabled());
    EXPECT_EQ(screen.startButton()->text(), QStringLiteral("Start 4 sentences"));
}

TEST(PracticeScreen, TheSentenceVideosPlayThroughTheApplicationsKeyedClips) {
    PracticePage page;
    page.make();  // for the contexts
    kt::FakeKeyedClips clips;
    clips.rendersEveryClip = true;
    ui::PracticeScreen screen(*page.app, *page.window, &clips);
    screen.resize(820, 760);
    screen.show();
    page.mainThread.runPending();
    ASSERT_TRUE(clips.asked.empty());
    QTest::mouseClick(screen.startButton(), Qt::LeftButton);
    page.mainThread.runPending();

    ASSERT_NE(screen.runView(), nullptr);
    const auto& items = screen.model().session()->items();
    auto* player = screen.runView()->findChild<ui::LoopingVideoPlayer*>();
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->url(), items[0].videoURL);
    // Prepared ahead and played keyed, both by the source: the first clip, perhaps the next.
    ASSERT_GE(clips.prepares, 1);
    EXPECT_EQ(std::count(clips.asked.begin(), clips.asked.end(), items[0].videoURL), 2)
        << "prepared and looked up once each";
    for (const auto& url : clips.asked)
        EXPECT_TRUE(url == items[0].videoURL || url == items[1].videoURL) << url;
}

TEST(PracticeScreen, APushedPageTakesTheTitleAndBackReturnsToWhatWasShown) {
    PracticePage page;
    auto& screen = page.make();
    page.start();
    auto* review = new StandInPage(QStringLiteral("Your recordings"));
    screen.push(review);
    EXPECT_TRUE(shown(review));
    EXPECT_FALSE(shown(screen.runView()));
    EXPECT_EQ(screen.title(), QStringLiteral("Your recordings"));
    ASSERT_EQ(screen.toolbarItems().size(), 2);
    EXPECT_EQ(screen.toolbarItems()[0], screen.backAction());
    EXPECT_EQ(screen.toolbarItems()[1]->text(), QStringLiteral("Share"));
    review->rename(QStringLiteral("Side by side"));
    EXPECT_EQ(screen.title(), QStringLiteral("Side by side"));

    screen.backAction()->trigger();
    EXPECT_EQ(screen.pushedPage(), nullptr);
    EXPECT_TRUE(shown(screen.runView()));
    EXPECT_EQ(screen.title(), QStringLiteral("Practice"));
    EXPECT_EQ(screen.toolbarItems(), QList<QAction*>{page.run().endAction()});

    // Over the setup page, once the session has ended.
    page.run().endAction()->trigger();
    screen.push(new StandInPage(QStringLiteral("Saved recordings")));
    screen.backAction()->trigger();
    EXPECT_TRUE(shown(screen.setupPage()));
    EXPECT_TRUE(screen.toolbarItems().isEmpty());
}

TEST(PracticeScreen, NarrowCardStacksThePickers) {
    PracticePage page;
    auto& screen = page.make();
    EXPECT_EQ(screen.pickerRow()->direction(), QBoxLayout::LeftToRight);
    screen.resize(420, 760);
    QApplication::processEvents();
    EXPECT_EQ(screen.pickerRow()->direction(), QBoxLayout::TopToBottom);
}

// Writing what a signed sentence means ----------------------------------------------------------

TEST(PracticeRunView, PastedLinesAreJoinedAndScoredOnceThenEndReturnsToSetup) {
    PracticePage page;
    auto& screen = page.make();
    page.start();
    ASSERT_NE(screen.runView(), nullptr);
    EXPECT_EQ(screen.toolbarItems(), QList<QAction*>{page.run().endAction()});
    auto* field = page.parts().answerField;
    ASSERT_TRUE(shown(field));
    EXPECT_FALSE(page.parts().check->isEnabled());
    page.tour("practice-run-answering");

    QApplication::clipboard()->setText(QStringLiteral("a\n\nb"));
    field->setFocus();
    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
    ASSERT_EQ(page.scorer->asked.size(), 1u);
    EXPECT_EQ(page.scorer->asked[0].first, "a b");
    EXPECT_EQ(page.scorer->asked[0].second, page.model().session()->current()->reference);
    EXPECT_EQ(field->toPlainText(), QStringLiteral("a b"));
    EXPECT_EQ(page.run().state().phase, Phase::scoring);
    EXPECT_TRUE(shown(page.parts().checkSpinner));
    EXPECT_FALSE(page.parts().check->isEnabled());
    EXPECT_FALSE(page.parts().skip->isEnabled());
    EXPECT_TRUE(field->isReadOnly());
    page.tour("practice-run-scoring");
    // Return while the score is on its way asks nothing more.
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(page.scorer->asked.size(), 1u);

    page.mainThread.runPending();
    EXPECT_EQ(page.scorer->asked.size(), 1u);
    EXPECT_TRUE(shown(page.parts().resultBlock));
    EXPECT_FALSE(shown(page.parts().answerBlock));
    EXPECT_EQ(page.parts().youWrote->text(), QStringLiteral("a b"));
    EXPECT_EQ(page.parts().score->value(), 4.0);
    EXPECT_EQ(page.parts().comment->text(), QStringLiteral("close"));
    EXPECT_EQ(page.parts().next->text(), QStringLiteral("Next sentence"));
    page.tour("practice-run-result");
    QTest::mouseClick(page.parts().next, Qt::LeftButton);
    EXPECT_EQ(page.run().positionLabel()->text(), QStringLiteral("Sentence 2 of 4"));
    EXPECT_EQ(page.run().progressBar()->value(), 1);
    EXPECT_EQ(page.run().averageLabel()->text(), QStringLiteral("Average 4.0 out of 5"));
    EXPECT_TRUE(page.parts().answerField->toPlainText().isEmpty());

    page.run().endAction()->trigger();
    EXPECT_EQ(screen.runView(), nullptr);
    EXPECT_FALSE(page.model().session().has_value());
    EXPECT_TRUE(shown(screen.setupPage()));
    EXPECT_TRUE(screen.toolbarItems().isEmpty());
}

TEST(PracticeRunView, HeaderCountsThePositionAndTheLastSentenceFinishes) {
    PracticePage page;
    page.make();
    page.start();
    EXPECT_EQ(page.run().positionLabel()->text(), QStringLiteral("Sentence 1 of 4"));
    EXPECT_FALSE(shown(page.run().averageLabel()));
    const auto first = page.model().session()->items()[0].videoURL;
    ASSERT_EQ(page.parts().video->findChild<QLabel*>(QString::fromStdString(first)) != nullptr,
              true);
    for (int skipped = 1; skipped <= 3; ++skipped) {
        QTest::mouseClick(page.parts().skip, Qt::LeftButton);
        EXPECT_EQ(page.run().positionLabel()->text(),
                  QStringLiteral("Sentence %1 of 4").arg(skipped + 1));
        EXPECT_EQ(page.run().progressBar()->value(), 0);
    }
    QTest::keyClicks(page.parts().answerField, QStringLiteral("a dog"));
    QTest::mouseClick(page.parts().check, Qt::LeftButton);
    page.mainThread.runPending();
    EXPECT_EQ(page.parts().next->text(), QStringLiteral("Finish"));
    QTest::mouseClick(page.parts().next, Qt::LeftButton);

    EXPECT_TRUE(shown(page.run().summaryPage()));
    EXPECT_FALSE(shown(page.run().nothingScored()));
    EXPECT_EQ(page.run().summaryAverageLabel()->text(), QStringLiteral("4.0 out of 5"));
    EXPECT_EQ(page.run().acrossLabel()->text(), QStringLiteral("across 1 sentence"));
    EXPECT_FALSE(shown(page.run().recordingsLink()));
    page.tour("practice-run-summary");
    QTest::mouseClick(page.run().doneButton(), Qt::LeftButton);
    EXPECT_EQ(page.screen->runView(), nullptr);
}

TEST(PracticeRunView, EverySentenceSkippedSummarisesNothingScored) {
    PracticePage page;
    page.make();
    page.start();
    while (page.model().session()->current())
        QTest::mouseClick(page.parts().skip, Qt::LeftButton);
    EXPECT_TRUE(shown(page.run().nothingScored()));
    EXPECT_EQ(page.run().nothingScored()->titleLabel()->text(),
              QStringLiteral("Nothing scored this time"));
    EXPECT_FALSE(shown(page.run().averageBlock()));
    page.tour("practice-run-summary-nothing");
}

TEST(PracticeRunView, AFailedScoreIsShownAndCheckStaysAvailable) {
    PracticePage page;
    page.scorer->failure = practice::ScoringError::network(503);
    page.make();
    page.start();
    QTest::keyClicks(page.parts().answerField, QStringLiteral("a dog"));
    QTest::mouseClick(page.parts().check, Qt::LeftButton);
    page.mainThread.runPending();
    ASSERT_TRUE(shown(page.parts().errorRow));
    EXPECT_EQ(page.parts().errorLabel->text(), QStringLiteral("The scoring service returned 503."));
    EXPECT_TRUE(page.parts().check->isEnabled());
    EXPECT_TRUE(page.parts().skip->isEnabled());
    page.tour("practice-run-error");
    QTest::mouseClick(page.parts().skip, Qt::LeftButton);
    EXPECT_FALSE(shown(page.parts().errorRow));
}

TEST(PracticeRunView, OwnRatingRevealsTheTranslationAndScoresThePickedHands) {
    PracticePage page;
    page.selfMarking = true;
    page.make();
    EXPECT_EQ(page.screen->markingNoteText()->text(),
              QStringLiteral("The on-device model is still downloading. Until it is ready, you "
                             "will mark your own answers."));
    page.start();
    EXPECT_FALSE(shown(page.parts().check));
    EXPECT_TRUE(shown(page.parts().scoreIt));
    EXPECT_FALSE(page.parts().scoreIt->isEnabled());
    EXPECT_TRUE(shown(page.parts().skipBesideScoreIt));
    QTest::keyClicks(page.parts().answerField, QStringLiteral("a dog"));
    page.tour("practice-run-own-rating");
    QTest::mouseClick(page.parts().scoreIt, Qt::LeftButton);

    EXPECT_EQ(page.run().state().phase, Phase::selfRevealed);
    EXPECT_TRUE(shown(page.parts().revealBlock));
    EXPECT_EQ(page.parts().revealTranslation->text(),
              QString::fromStdString(page.model().session()->current()->reference));
    EXPECT_FALSE(shown(page.parts().skipBesideScoreIt));
    EXPECT_FALSE(shown(page.parts().scoreIt));
    EXPECT_TRUE(page.parts().answerField->isReadOnly());
    page.tour("practice-run-revealed");

    page.rate(page.parts().revealPicker, 2);
    EXPECT_TRUE(shown(page.parts().resultBlock));
    EXPECT_EQ(page.parts().score->value(), 2.0);
    EXPECT_FALSE(shown(page.parts().comment));
    EXPECT_TRUE(page.scorer->asked.empty());
}

// By keyboard alone: Return sends the answer, and the keyboard lands on the hands it reveals,
// where the arrows choose and Space scores, and then on what comes next.
TEST(PracticeRunView, ReturnOnAnAnswerOfOnesOwnPutsTheKeyboardOnTheHands) {
    PracticePage page;
    page.selfMarking = true;
    page.make();
    page.start();
    page.screen->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(page.screen.get()));
    page.parts().answerField->setFocus();
    QTest::keyClicks(page.parts().answerField, QStringLiteral("a dog"));
    QTest::keyClick(page.parts().answerField, Qt::Key_Return);
    page.mainThread.runPending();
    ASSERT_EQ(page.run().state().phase, Phase::selfRevealed);
    const auto& hands = page.parts().revealPicker->buttons();
    EXPECT_EQ(QApplication::focusWidget(), hands[0]);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    page.mainThread.runPending();
    EXPECT_TRUE(shown(page.parts().resultBlock));
    EXPECT_EQ(page.parts().score->value(), 3.0);
    // The hands go with the result: the keyboard is on "Next sentence", not on the toolbar's End.
    EXPECT_EQ(QApplication::focusWidget(), page.parts().next);
}

TEST(PracticeRunView, PreparesTheNextClipOnlyOnACheapNetwork) {
    for (const bool costly : {true, false}) {
        PracticePage page;
        page.costly = costly;
        page.make();
        page.start();
        const auto& items = page.model().session()->items();
        std::vector<std::string> expected{items[0].videoURL};
        if (!costly)
            expected.push_back(items[1].videoURL);
        EXPECT_EQ(page.prepared, expected) << costly;
        page.prepared.clear();
        QTest::keyClicks(page.parts().answerField, QStringLiteral("a dog"));  // no new sentence
        EXPECT_TRUE(page.prepared.empty()) << costly;
    }
}

// Signing an English sentence -------------------------------------------------------------------

TEST(PracticeRunView, ATakeIsRatedAtOnceAndThereIsNoSkip) {
    PracticePage page;
    page.signing();
    page.make();
    page.start();
    ASSERT_NE(page.model().scratch(), nullptr);
    EXPECT_EQ(page.run().state().phase, Phase::awaitingTake);
    EXPECT_EQ(page.parts().promptText->text(),
              QString::fromStdString(page.model().session()->current()->reference));
    EXPECT_TRUE(page.parts().capture->isShowingContent());
    EXPECT_FALSE(shown(page.parts().takeBlock));
    EXPECT_EQ(page.parts().skip, nullptr);
    page.tour("practice-run-awaiting-take");

    const auto clip = page.take();
    EXPECT_EQ(page.run().state().phase, Phase::ratingTake);
    ASSERT_TRUE(shown(page.parts().takeBlock));
    ASSERT_NE(page.parts().take, nullptr);
    EXPECT_EQ(page.parts().take->objectName(), QString::fromStdString(clip.string()));
    EXPECT_TRUE(shown(page.parts().takeRating));
    page.tour("practice-run-rating-take");

    page.rate(page.parts().takePicker, 3);
    EXPECT_EQ(page.run().state().phase, Phase::signedResult);
    EXPECT_FALSE(shown(page.parts().capture));
    EXPECT_FALSE(shown(page.parts().takeRating));
    EXPECT_TRUE(shown(page.parts().signedResult));
    EXPECT_EQ(page.parts().score->value(), 3.0);
    page.tour("practice-run-signed-result");
}

// Signing by keyboard: each sentence starts with the keyboard on the take's first control, and
// "Next sentence" follows the rating.
TEST(PracticeRunView, EachSignedSentenceStartsOnTheTakesFirstControl) {
    PracticePage page;
    page.signing();
    page.make();
    page.screen->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(page.screen.get()));
    page.screen->startButton()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(page.screen->startButton(), Qt::Key_Space);
    page.mainThread.runPending();
    for (int sentence = 1; sentence <= 2; ++sentence) {
        SCOPED_TRACE(sentence);
        const QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        EXPECT_TRUE(page.parts().capture->isAncestorOf(focused))
            << focused->metaObject()->className();
        EXPECT_TRUE(focused->focusPolicy() & Qt::TabFocus);
        page.take();
        page.rate(page.parts().takePicker, 4);
        ASSERT_EQ(QApplication::focusWidget(), page.parts().next);
        QTest::keyClick(page.parts().next, Qt::Key_Space);
        page.mainThread.runPending();
    }
    EXPECT_EQ(page.run().positionLabel()->text(), QStringLiteral("Sentence 3 of 4"));
}

TEST(PracticeRunView, EndKeepsTheClipsUnderTheirNamesOnlyWhenAsked) {
    for (const bool keeps : {false, true}) {
        PracticePage page;
        page.signing(keeps);
        page.make();
        page.start();
        const auto scratch = page.model().scratch()->directory();
        const auto first = *page.model().session()->current();
        page.take();
        page.rate(page.parts().takePicker, 4);
        QTest::mouseClick(page.parts().next, Qt::LeftButton);
        const auto second = *page.model().session()->current();
        page.take();

        page.run().endAction()->trigger();
        EXPECT_EQ(page.screen->runView(), nullptr) << keeps;
        EXPECT_FALSE(std::filesystem::exists(scratch)) << keeps;
        const auto kept = filesIn(page.kept);
        if (!keeps) {
            EXPECT_TRUE(kept.empty());
            continue;
        }
        auto name = [](const practice::PracticeItem& item) {
            return std::filesystem::path(std::to_string(item.signID) + "-" +
                                         std::to_string(item.id.displayOrder) + "-1765000000.mov");
        };
        std::vector<std::filesystem::path> expected{name(first), name(second)};
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(kept, expected);
        EXPECT_TRUE(shown(page.screen->savedRecordingsLink()))
            << "kept recordings show the link when the setup page returns";
        QTest::mouseClick(page.screen->savedRecordingsLink(), Qt::LeftButton);
        EXPECT_EQ(page.savedScreens, 1);
    }
}

TEST(PracticeRunView, SummaryLinksTheRecordingsWithTheirNotice) {
    struct Case {
        bool keeps;
        int takes;
        const char* link;
        const char* notice;
    };
    const std::vector<Case> cases{
        {false, 1, "Watch your 1 recording", "Recordings deleted when you leave this session."},
        {true, 2, "Watch your 2 recordings", "They are kept on this device until you delete them."},
    };
    for (const auto& c : cases) {
        PracticePage page;
        page.signing(c.keeps);
        page.make();
        page.start();
        int takes = 0;
        while (page.model().session()->current()) {
            if (takes < c.takes) {
                page.take();
                ++takes;
                page.rate(page.parts().takePicker, 5);
            } else {
                page.model().advance();  // the recording direction offers no Skip
                continue;
            }
            QTest::mouseClick(page.parts().next, Qt::LeftButton);
        }
        ASSERT_TRUE(shown(page.run().recordingsLink())) << c.link;
        EXPECT_EQ(page.run().recordingsLink()->text(), QString::fromUtf8(c.link));
        EXPECT_EQ(page.run().recordingsNotice()->text(), QString::fromUtf8(c.notice));
        if (c.takes == 2)
            page.tour("practice-run-summary-recordings");
        QTest::mouseClick(page.run().recordingsLink(), Qt::LeftButton);
        ASSERT_EQ(page.reviews.size(), 1u);
        EXPECT_EQ(page.reviews[0], page.model().recordings());
    }
}

TEST(PracticeRunView, ClipsThatCannotBeKeptStayUntilTheLearnerEndsWithoutThem) {
    PracticePage page;
    page.signing(true);
    page.groupAvailable = false;
    page.make();
    page.start();
    const auto scratch = page.model().scratch()->directory();
    const auto clip = page.take();

    page.run().endAction()->trigger();
    ASSERT_NE(page.screen->runView(), nullptr) << "the session must not go with the clip";
    EXPECT_TRUE(std::filesystem::exists(clip));
    ASSERT_TRUE(shown(page.run().keepFailureNotice()));
    EXPECT_EQ(page.run().keepFailureLabel()->text(), *page.model().keepFailure());
    page.tour("practice-run-keep-failed");

    QTest::mouseClick(page.run().endWithoutKeepingButton(), Qt::LeftButton);
    EXPECT_EQ(page.screen->runView(), nullptr);
    EXPECT_FALSE(std::filesystem::exists(scratch));
}

}  // namespace
