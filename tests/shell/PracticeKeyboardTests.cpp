// A practice session in the main window by keyboard alone: Start, then for each sentence the
// answer typed straight away and Return to score it, "Next sentence" by Return, and the
// toolbar's End never in the way. The window's toolbar is the desktop's, whose buttons take the
// keyboard where nothing else holds it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTest>
#include <QToolBar>
#include <QTreeWidget>

#include "../ui/PracticeFakes.hpp"
#include "FocusEvents.hpp"
#include "ScreenTour.hpp"
#include "ShellFixture.hpp"
#include "korvala/practice/SelfAssessmentScorer.hpp"
#include "korvala/ui/practice/HandRating.hpp"
#include "korvala/ui/practice/PracticeRunView.hpp"
#include "korvala/ui/practice/PracticeScreen.hpp"
#include "korvala/ui/shell/MacRootView.hpp"
#include "korvala/ui/shell/PageStack.hpp"
#include "korvala/ui/shell/WindowManager.hpp"

namespace korvala::ui {
namespace {

// The practice page scores with a scripted scorer and shows stand-ins for the videos.
class ScriptedPractice final : public testing::OfflineScreens {
  public:
    ScriptedPractice(WindowContext& window, std::shared_ptr<practice::InterpretationScoring> scorer,
                     std::filesystem::path scratch)
        : OfflineScreens(window), scorer_(std::move(scorer)), scratch_(std::move(scratch)) {}

  protected:
    Page* practiceScreen(QWidget* parent) override {
        PracticeModel::Services model;
        model.chooseScorer = [scorer = scorer_] {
            return practice::ScorerSelection{
                scorer, practice::OnDeviceScorer::Availability::deviceNotEligible};
        };
        model.scratchParent = scratch_;
        model.sessionSeed = 7;
        auto views = PracticeViewServices::of(window());
        views.makePlayer = [](const std::string&, LoopingVideoPlayer::Options, QWidget* parent) {
            return new QWidget(parent);
        };
        views.prepareClip = [](const std::string&) {};
        return new PracticeScreen(window().app(), window(), std::move(model), std::move(views),
                                  parent);
    }

  private:
    std::shared_ptr<practice::InterpretationScoring> scorer_;
    std::filesystem::path scratch_;
};

class PracticeKeyboardTest : public testing::ShellFixture {
  protected:
    void SetUp() override {
        auto scorer = scoring_;
        auto scratch = folder.path() / "tmp";
        manager_ = std::make_unique<WindowManager>(
            app(), std::make_unique<Router>(false),
            WindowManager::Setup{{},
                                 [scorer, scratch](WindowContext& window) {
                                     return std::make_unique<ScriptedPractice>(window, scorer,
                                                                               scratch);
                                 },
                                 {},
                                 nullptr});
        manager_->showMainWindow();
        QApplication::setActiveWindow(&manager_->mainWindow());
        settle();
        manager_->mainRouter().mac().setSidebar(MacSidebarItem::practice());
        settle();
    }
    void TearDown() override { manager_.reset(); }

    PracticeScreen* screen() { return manager_->mainWindow().findChild<PracticeScreen*>(); }
    QWidget* endButton() {
        QToolBar* toolbar = manager_->mainWindow().root()->detail()->toolbar();
        return toolbar->widgetForAction(screen()->runView()->endAction());
    }
    // Keys go where the keyboard is, as the learner's do.
    void press(Qt::Key key) {
        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        QTest::keyClick(focused, key);
        settle();
    }
    void type(const QString& text) {
        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        QTest::keyClicks(focused, text);
        settle();
    }

    std::shared_ptr<korvala::testing::ScriptedScorer> scorer_ =
        std::make_shared<korvala::testing::ScriptedScorer>();
    /// The scorer in effect: the scripted one unless a test's fixture gives another.
    std::shared_ptr<practice::InterpretationScoring> scoring_ = scorer_;
    std::unique_ptr<WindowManager> manager_;
};

// The learner marks their own answers.
class SelfMarkedPracticeTest : public PracticeKeyboardTest {
  protected:
    SelfMarkedPracticeTest() { scoring_ = std::make_shared<practice::SelfAssessmentScorer>(); }
};

TEST_F(PracticeKeyboardTest, StartTypeReturnAndNextSentenceNeverReachEnd) {
    ASSERT_NE(screen(), nullptr);
    QPushButton* start = screen()->startButton();
    ASSERT_TRUE(start->isVisible() && start->isEnabled());
    start->setFocus(Qt::TabFocusReason);
    press(Qt::Key_Return);
    PracticeRunView* run = screen()->runView();
    ASSERT_NE(run, nullptr);
    QWidget* end = endButton();
    ASSERT_TRUE(end && end->isVisible());

    for (int sentence = 1; sentence <= 2; ++sentence) {
        SCOPED_TRACE(sentence);
        EXPECT_EQ(run->positionLabel()->text(), QStringLiteral("Sentence %1 of 4").arg(sentence));
        EXPECT_EQ(QApplication::focusWidget(), run->sentence().answerField);
        EXPECT_FALSE(end->hasFocus());
        type(QStringLiteral("a dog"));
        EXPECT_EQ(run->sentence().answerField->toPlainText(), QStringLiteral("a dog"));
        press(Qt::Key_Return);
        ASSERT_EQ(scorer_->asked.size(), static_cast<std::size_t>(sentence));
        EXPECT_EQ(scorer_->asked.back().first, "a dog");
        ASSERT_NE(screen()->runView(), nullptr) << "the session goes on";
        EXPECT_TRUE(run->sentence().resultBlock->isVisible());
        EXPECT_EQ(QApplication::focusWidget(), run->sentence().next);
        korvala::testing::FocusEvents events;  // what a screen reader hears of the hand-over
        press(Qt::Key_Return);                 // "Next sentence"
        ASSERT_NE(screen()->runView(), nullptr);
        EXPECT_EQ(events.seen(), std::vector<QWidget*>{run->sentence().answerField})
            << events.describe().toStdString();
        if (events.hearing()) {
            EXPECT_EQ(events.heard(), std::vector<QWidget*>{run->sentence().answerField})
                << events.describe().toStdString();
        }
    }
    EXPECT_EQ(run->positionLabel()->text(), QStringLiteral("Sentence 3 of 4"));
    EXPECT_EQ(run->averageLabel()->text(), QStringLiteral("Average 4.0 out of 5"));
    EXPECT_EQ(QApplication::focusWidget(), run->sentence().answerField);

    // Skipping to the end: the summary's "Done" has the keyboard, still not End.
    korvala::testing::FocusEvents events;
    while (screen()->model().session()->current()) {
        run->sentence().skip->setFocus(Qt::TabFocusReason);
        events.clear();
        press(Qt::Key_Space);
    }
    EXPECT_TRUE(run->summaryPage()->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), run->doneButton());
    EXPECT_EQ(events.seen(), std::vector<QWidget*>{run->doneButton()})
        << events.describe().toStdString();
    if (events.hearing()) {
        EXPECT_EQ(events.heard(), std::vector<QWidget*>{run->doneButton()})
            << events.describe().toStdString();
    }
}

// The learner who left for the sidebar keeps the keyboard there when the page is shown again.
TEST_F(PracticeKeyboardTest, ARunningSessionShownAgainLeavesTheKeyboardWhereItIs) {
    QTest::mouseClick(screen()->startButton(), Qt::LeftButton);
    settle();
    ASSERT_NE(screen()->runView(), nullptr);
    EXPECT_EQ(QApplication::focusWidget(), screen()->runView()->sentence().answerField);
    auto& mac = manager_->mainRouter().mac();
    mac.setSidebar(MacSidebarItem::today());
    settle();
    QWidget* sidebar = manager_->mainWindow().root()->sidebarList();
    sidebar->setFocus(Qt::TabFocusReason);
    mac.setSidebar(MacSidebarItem::practice());
    settle();
    EXPECT_EQ(QApplication::focusWidget(), sidebar);
}

// At the window's first size (1280 × 800) the hands that "Score it" hands the keyboard to show
// whole, their captions "not close" and "very close" too: they lay below the page's visible
// end, and the learner rated blind.
TEST_F(SelfMarkedPracticeTest, TheHandsAndTheirCaptionsShowAtTheFirstWindowSize) {
    QWidget& window = manager_->mainWindow();
    window.resize(1280, 800);
    settle();
    screen()->startButton()->setFocus(Qt::TabFocusReason);
    press(Qt::Key_Return);
    PracticeRunView* run = screen()->runView();
    ASSERT_NE(run, nullptr);
    ASSERT_EQ(QApplication::focusWidget(), run->sentence().answerField);
    type(QStringLiteral("a dog"));
    press(Qt::Key_Return);
    for (int i = 0; i < 3; ++i)
        settle();
    HandRatingPicker* picker = run->sentence().revealPicker;
    ASSERT_TRUE(picker && picker->isVisible());
    ASSERT_EQ(QApplication::focusWidget(), picker->buttons()[0]);
    QScrollArea* scroll = nullptr;
    for (QWidget* up = picker->parentWidget(); up && !scroll; up = up->parentWidget())
        scroll = qobject_cast<QScrollArea*>(up);
    ASSERT_NE(scroll, nullptr);
    for (const QWidget* part : {static_cast<const QWidget*>(picker->buttons()[0]),
                                static_cast<const QWidget*>(picker->lowCaption()),
                                static_cast<const QWidget*>(picker->highCaption())}) {
        const QRect inWindow(part->mapTo(&window, QPoint()), part->size());
        const QRect inPage(part->mapTo(scroll->viewport(), QPoint()), part->size());
        EXPECT_TRUE(window.rect().contains(inWindow)) << part->accessibleName().toStdString();
        EXPECT_TRUE(scroll->viewport()->rect().contains(inPage))
            << part->accessibleName().toStdString() << " lies outside the page's view";
    }
    korvala::testing::saveScreen(window, "practice-rating-keyboard");
}

// A screen reader hears only the control the keyboard goes to: the hands hide once a rating is
// chosen, and "Next sentence" takes the keyboard from them directly, with no control after the
// page (the sidebar, the toolbar's End) holding it in between.
TEST_F(SelfMarkedPracticeTest, ARatingHandsTheKeyboardStraightToNextSentence) {
    screen()->startButton()->setFocus(Qt::TabFocusReason);
    press(Qt::Key_Return);
    PracticeRunView* run = screen()->runView();
    ASSERT_NE(run, nullptr);
    ASSERT_EQ(QApplication::focusWidget(), run->sentence().answerField);
    type(QStringLiteral("a dog"));
    press(Qt::Key_Return);
    for (int i = 0; i < 3; ++i)
        settle();
    HandRatingPicker* picker = run->sentence().revealPicker;
    ASSERT_TRUE(picker && picker->isVisible());
    ASSERT_EQ(QApplication::focusWidget(), picker->buttons()[0]);
    press(Qt::Key_End);
    korvala::testing::FocusEvents events;
    press(Qt::Key_Space);
    for (int i = 0; i < 3; ++i)
        settle();
    ASSERT_TRUE(run->sentence().resultBlock->isVisible());
    EXPECT_EQ(events.seen(), std::vector<QWidget*>{run->sentence().next})
        << events.describe().toStdString();
    if (events.hearing()) {
        EXPECT_EQ(events.heard(), std::vector<QWidget*>{run->sentence().next})
            << events.describe().toStdString();
    }
}

}  // namespace
}  // namespace korvala::ui
