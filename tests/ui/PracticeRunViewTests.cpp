// The practice run view over the practice page: answering, scoring and rating a sentence,
// signing one and rating the take, the summary, and what becomes of the clips when a session
// ends. Every phase is saved to the screenshot tour.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QTest>
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "PracticeScreenFixture.hpp"
#include "korvala/ui/practice/PracticeSummaryView.hpp"
#include "korvala/ui/practice/SignCaptureSection.hpp"
#include "korvala/ui/views/EmptyStateView.hpp"

using namespace korvala;
namespace kt = korvala::testing;
using kt::PracticePage;
using kt::shown;
using Phase = ui::PracticeRunState::Phase;

namespace {

// Returns bare file names, sorted because a directory iterator gives no fixed order. The error
// code overload makes a folder that cannot be opened count as empty instead of throwing, so a
// folder that was never created can be compared too.
std::vector<std::filesystem::path> filesIn(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        files.push_back(entry.path().filename());
    std::sort(files.begin(), files.end());
    return files;
}

// Writing what a signed sentence means ----------------------------------------------------------

TEST(PracticeRunView, PastedLinesAreJoinedAndScoredOnceThenEndReturnsToSetup) {
    PracticePage page;
    auto& screen = page.make();
    page.start();
    ASSERT_NE(screen.runView(), nullptr);
    // End is the only toolbar action while a session runs. The list is empty again once the
    // session has ended.
    EXPECT_EQ(screen.toolbarItems(), QList<QAction*>{page.run().endAction()});
    auto* field = page.parts().answerField;
    ASSERT_TRUE(shown(field));
    EXPECT_FALSE(page.parts().check->isEnabled());
    page.tour("practice-run-answering");

    // Two line breaks in a row must become one space, not two. The paste itself also sends the
    // answer: no Return or click comes between it and the first request.
    QApplication::clipboard()->setText(QStringLiteral("a\n\nb"));
    field->setFocus();
    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
    // Has to stop the test on failure, because the next lines index into the list.
    ASSERT_EQ(page.scorer->asked.size(), 1u);
    EXPECT_EQ(page.scorer->asked[0].first, "a b");
    EXPECT_EQ(page.scorer->asked[0].second, page.model().session()->current()->reference);
    EXPECT_EQ(field->toPlainText(), QStringLiteral("a b"));
    // The request has gone out but its answer is not delivered until runPending below, which is
    // what lets the test look at the scoring phase at all. Draining the queue earlier would skip
    // past it.
    EXPECT_EQ(page.run().state().phase, Phase::scoring);
    EXPECT_TRUE(shown(page.parts().checkSpinner));
    EXPECT_FALSE(page.parts().check->isEnabled());
    EXPECT_FALSE(page.parts().skip->isEnabled());
    EXPECT_TRUE(field->isReadOnly());
    page.tour("practice-run-scoring");
    // Return while the score is on its way asks nothing more.
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(page.scorer->asked.size(), 1u);

    // Delivers the score. The count is checked again afterwards, so a second request queued by the
    // paste or by Return would show up here.
    page.mainThread.runPending();
    EXPECT_EQ(page.scorer->asked.size(), 1u);
    EXPECT_TRUE(shown(page.parts().resultBlock));
    EXPECT_FALSE(shown(page.parts().answerBlock));
    EXPECT_EQ(page.parts().youWrote->text(), QStringLiteral("a b"));
    EXPECT_EQ(page.parts().score->value(), 4.0);
    EXPECT_EQ(page.parts().comment->text(), QStringLiteral("close"));
    EXPECT_EQ(page.parts().next->text(), QStringLiteral("Next sentence"));
    page.tour("practice-run-result");
    // Moving on clears the field for the new sentence and brings the score into the header: one
    // scored sentence gives progress 1 and an average of 4.0.
    QTest::mouseClick(page.parts().next, Qt::LeftButton);
    EXPECT_EQ(page.run().positionLabel()->text(), QStringLiteral("Sentence 2 of 4"));
    EXPECT_EQ(page.run().progressBar()->value(), 1);
    EXPECT_EQ(page.run().averageLabel()->text(), QStringLiteral("Average 4.0 out of 5"));
    EXPECT_TRUE(page.parts().answerField->toPlainText().isEmpty());

    // Ends the session in the middle, with sentence 2 unanswered. The run view is gone afterwards,
    // so the remaining checks use only the screen and the model.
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
    // The clip is recognised by a label whose object name is its URL, which ties the video area to
    // the first item of the session.
    ASSERT_EQ(page.parts().video->findChild<QLabel*>(QString::fromStdString(first)) != nullptr,
              true);
    // Three skips out of four sentences leave the last one current. The position climbs from 2 to
    // 4 while the bar stays at 0, since a skipped sentence earns no progress.
    for (int skipped = 1; skipped <= 3; ++skipped) {
        QTest::mouseClick(page.parts().skip, Qt::LeftButton);
        EXPECT_EQ(page.run().positionLabel()->text(),
                  QStringLiteral("Sentence %1 of 4").arg(skipped + 1));
        EXPECT_EQ(page.run().progressBar()->value(), 0);
    }
    // Typed text waits for the Check button, unlike a paste, which sends itself.
    QTest::keyClicks(page.parts().answerField, QStringLiteral("a dog"));
    QTest::mouseClick(page.parts().check, Qt::LeftButton);
    page.mainThread.runPending();
    EXPECT_EQ(page.parts().next->text(), QStringLiteral("Finish"));
    QTest::mouseClick(page.parts().next, Qt::LeftButton);

    EXPECT_TRUE(shown(page.run().summaryPage()));
    EXPECT_FALSE(shown(page.run().nothingScored()));
    // The three skipped sentences do not pull the average down: one score of 4 gives 4.0 across 1
    // sentence, in the singular.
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
    // Runs until the session has no current sentence. It relies on each click moving on; a Skip
    // that did nothing would keep the loop going forever.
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
    // The scorer answers with this failure instead of a score, so the check below ends in an error
    // and not in a result.
    page.scorer->failure = practice::ScoringError::network(503);
    page.make();
    page.start();
    QTest::keyClicks(page.parts().answerField, QStringLiteral("a dog"));
    QTest::mouseClick(page.parts().check, Qt::LeftButton);
    page.mainThread.runPending();
    ASSERT_TRUE(shown(page.parts().errorRow));
    EXPECT_EQ(page.parts().errorLabel->text(), QStringLiteral("The scoring service returned 503."));
    // After a failure the learner can try the same answer again or leave the sentence, so both
    // buttons must come back from their disabled scoring state.
    EXPECT_TRUE(page.parts().check->isEnabled());
    EXPECT_TRUE(page.parts().skip->isEnabled());
    page.tour("practice-run-error");
    // The error belongs to the sentence it happened on and must not follow the learner to the next
    // one.
    QTest::mouseClick(page.parts().skip, Qt::LeftButton);
    EXPECT_FALSE(shown(page.parts().errorRow));
}

TEST(PracticeRunView, OwnRatingRevealsTheTranslationAndScoresThePickedHands) {
    PracticePage page;
    // Set before make, because the setup page already explains it in the marking note, ahead of
    // any session.
    page.selfMarking = true;
    page.make();
    EXPECT_EQ(page.screen->markingNoteText()->text(),
              QStringLiteral("The on-device model is still downloading. Until it is ready, you "
                             "will mark your own answers."));
    page.start();
    EXPECT_FALSE(shown(page.parts().check));
    EXPECT_TRUE(shown(page.parts().scoreIt));
    // As with Check, an empty answer cannot be sent. The Skip shown here is a separate button from
    // the one beside Check, so the two have to be looked up by their own names.
    EXPECT_FALSE(page.parts().scoreIt->isEnabled());
    EXPECT_TRUE(shown(page.parts().skipBesideScoreIt));
    QTest::keyClicks(page.parts().answerField, QStringLiteral("a dog"));
    page.tour("practice-run-own-rating");
    QTest::mouseClick(page.parts().scoreIt, Qt::LeftButton);

    EXPECT_EQ(page.run().state().phase, Phase::selfRevealed);
    EXPECT_TRUE(shown(page.parts().revealBlock));
    // The translation is revealed while the sentence is still current; the rating comes after it.
    // The answer is locked at the same moment, so it cannot be altered to match what was revealed.
    EXPECT_EQ(page.parts().revealTranslation->text(),
              QString::fromStdString(page.model().session()->current()->reference));
    EXPECT_FALSE(shown(page.parts().skipBesideScoreIt));
    EXPECT_FALSE(shown(page.parts().scoreIt));
    EXPECT_TRUE(page.parts().answerField->isReadOnly());
    page.tour("practice-run-revealed");

    // Picking the second hand is the whole rating: it leads straight to the result, with a score
    // of 2.0 and no comment. The scorer must not have been asked at any point.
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
    // Qt reports no focus widget while the application has no active window, so the focus checks
    // below mean nothing until the window is active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(page.screen.get()));
    page.parts().answerField->setFocus();
    QTest::keyClicks(page.parts().answerField, QStringLiteral("a dog"));
    QTest::keyClick(page.parts().answerField, Qt::Key_Return);
    // Drains the queued work before the phase and the focus are read. The same is done after
    // Space, before the focus is expected on the next button.
    page.mainThread.runPending();
    ASSERT_EQ(page.run().state().phase, Phase::selfRevealed);
    const auto& hands = page.parts().revealPicker->buttons();
    EXPECT_EQ(QApplication::focusWidget(), hands[0]);
    // Focus starts on the first hand, so two steps to the right reach the third and Space scores
    // 3.0. The focus widget is looked up anew for each key because the arrows move it.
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
    // Each pass builds its own page, so clips prepared on the costly network cannot count towards
    // the cheap one.
    for (const bool costly : {true, false}) {
        PracticePage page;
        page.costly = costly;
        page.make();
        page.start();
        const auto& items = page.model().session()->items();
        // The current clip is prepared on either network; only the one after it depends on the
        // cost. The comparison also fixes the order, current clip first, and rules out preparing a
        // clip twice.
        std::vector<std::string> expected{items[0].videoURL};
        if (!costly)
            expected.push_back(items[1].videoURL);
        EXPECT_EQ(page.prepared, expected) << costly;
        // Emptied so that the check after typing sees only what the typing caused.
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
    // The signing direction has a scratch folder from the start, before any take exists.
    ASSERT_NE(page.model().scratch(), nullptr);
    EXPECT_EQ(page.run().state().phase, Phase::awaitingTake);
    EXPECT_EQ(page.parts().promptText->text(),
              QString::fromStdString(page.model().session()->current()->reference));
    EXPECT_TRUE(page.parts().capture->isShowingContent());
    EXPECT_FALSE(shown(page.parts().takeBlock));
    // Skip does not exist in this direction, as opposed to being hidden, so the pointer itself is
    // compared. Code shared by both directions has to allow for that null.
    EXPECT_EQ(page.parts().skip, nullptr);
    page.tour("practice-run-awaiting-take");

    const auto clip = page.take();
    EXPECT_EQ(page.run().state().phase, Phase::ratingTake);
    ASSERT_TRUE(shown(page.parts().takeBlock));
    ASSERT_NE(page.parts().take, nullptr);
    // The object name of the take is the path of its clip, which shows that the file just recorded
    // is the one on display.
    EXPECT_EQ(page.parts().take->objectName(), QString::fromStdString(clip.string()));
    EXPECT_TRUE(shown(page.parts().takeRating));
    page.tour("practice-run-rating-take");

    // Rating ends the recording of this sentence: the capture section and the rating both
    // disappear, and the result takes their place.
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
    // Starts the session by key press instead of calling start(), so the focus has to travel from
    // the setup page into the run view by itself.
    page.screen->startButton()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(page.screen->startButton(), Qt::Key_Space);
    page.mainThread.runPending();
    // Two passes cover both ways into a sentence: the first is reached from the start button, the
    // second from the next button.
    for (int sentence = 1; sentence <= 2; ++sentence) {
        SCOPED_TRACE(sentence);
        const QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        // Any control within the capture section will do, so the check does not depend on which
        // one comes first. On failure the class name tells where the focus went instead.
        EXPECT_TRUE(page.parts().capture->isAncestorOf(focused))
            << focused->metaObject()->className();
        // Being focused is not enough: the control must also be one that Tab can reach.
        EXPECT_TRUE(focused->focusPolicy() & Qt::TabFocus);
        page.take();
        page.rate(page.parts().takePicker, 4);
        ASSERT_EQ(QApplication::focusWidget(), page.parts().next);
        QTest::keyClick(page.parts().next, Qt::Key_Space);
        // Lets the move to the next sentence finish, since the next pass reads the focus straight
        // away.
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
        // Copied before End, because the model can no longer be asked for its folder once the
        // session is over. The items below are copied for a similar reason: the current sentence
        // changes with the next button.
        const auto scratch = page.model().scratch()->directory();
        const auto first = *page.model().session()->current();
        page.take();
        page.rate(page.parts().takePicker, 4);
        QTest::mouseClick(page.parts().next, Qt::LeftButton);
        const auto second = *page.model().session()->current();
        // This second take is left unrated on purpose of the check below: when clips are kept, it
        // is expected among them just like the rated one.
        page.take();

        page.run().endAction()->trigger();
        EXPECT_EQ(page.screen->runView(), nullptr) << keeps;
        // The scratch folder goes in both cases. Keeping only decides whether its clips turn up in
        // the kept folder first.
        EXPECT_FALSE(std::filesystem::exists(scratch)) << keeps;
        const auto kept = filesIn(page.kept);
        if (!keeps) {
            EXPECT_TRUE(kept.empty());
            continue;
        }
        // Builds the expected file name from the sign, the display order and a fixed number: sign
        // 12 with order 1 gives 12-1-1765000000.mov. As the number is the same for both clips,
        // sign and order are what keep the names apart.
        auto name = [](const practice::PracticeItem& item) {
            return std::filesystem::path(std::to_string(item.signID) + "-" +
                                         std::to_string(item.id.displayOrder) + "-1765000000.mov");
        };
        std::vector<std::filesystem::path> expected{name(first), name(second)};
        // Sorted the same way as filesIn sorts, which is by text and not by number: a name
        // starting with 10- comes before one starting with 9-.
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
        // Records and rates the first c.takes sentences and passes over the rest, so the number of
        // recordings differs from the number of sentences. Both ways through the loop move on,
        // which is what brings it to an end.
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
        // Saved for one of the two cases only, so the picture does not depend on which case ran
        // last.
        if (c.takes == 2)
            page.tour("practice-run-summary-recordings");
        QTest::mouseClick(page.run().recordingsLink(), Qt::LeftButton);
        ASSERT_EQ(page.reviews.size(), 1u);
        // The link must hand over exactly the recordings the model holds, and a single click must
        // open one review.
        EXPECT_EQ(page.reviews[0], page.model().recordings());
    }
}

TEST(PracticeRunView, ClipsThatCannotBeKeptStayUntilTheLearnerEndsWithoutThem) {
    PracticePage page;
    page.signing(true);
    // Works together with signing(true): the clips are meant to be kept, but keeping them fails.
    // With keeping off, the clips would simply be deleted and no failure could arise.
    page.groupAvailable = false;
    page.make();
    page.start();
    // Both paths are taken while the session is alive, so the files can still be looked up after
    // it has ended.
    const auto scratch = page.model().scratch()->directory();
    const auto clip = page.take();

    page.run().endAction()->trigger();
    // Stops the test on failure, since the lines below need the run view. A failed End leaves
    // view, session and clip in place and puts the model's own message in the notice.
    ASSERT_NE(page.screen->runView(), nullptr) << "the session must not go with the clip";
    EXPECT_TRUE(std::filesystem::exists(clip));
    ASSERT_TRUE(shown(page.run().keepFailureNotice()));
    EXPECT_EQ(page.run().keepFailureLabel()->text(), *page.model().keepFailure());
    page.tour("practice-run-keep-failed");

    // The second way out gives up the clips knowingly: the session ends even though nothing was
    // kept, and the scratch folder is deleted along with the take.
    QTest::mouseClick(page.run().endWithoutKeepingButton(), Qt::LeftButton);
    EXPECT_EQ(page.screen->runView(), nullptr);
    EXPECT_FALSE(std::filesystem::exists(scratch));
}

}  // namespace
