// The practice page's setup side: the topic and length pickers and what they load, the
// direction and camera choices, the illustration, the window's own services and the keyed
// sentence videos, and pages pushed over the page. Every state is saved to the screenshot tour.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <algorithm>

#include "PracticeScreenFixture.hpp"
#include "VideoFakes.hpp"
#include "korvala/ui/practice/DirectionPicker.hpp"
#include "korvala/ui/practice/PracticeSummaryView.hpp"

using namespace korvala;
namespace kt = korvala::testing;
using kt::PracticePage;
using kt::shown;
using media::SignRecordingAuthorisation;
using practice::PracticeDirection;

namespace {

// A page that names itself and carries one toolbar item.
class StandInPage final : public ui::Page {
  public:
    explicit StandInPage(const QString& title) {
        setTitle(title);
        setToolbarItems({new QAction(QStringLiteral("Share"), this)});
    }
    void rename(const QString& title) { setTitle(title); }
};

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

}  // namespace
