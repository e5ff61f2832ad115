// Answering the daily challenge: the hint, a machine score and one that fails or comes late,
// marking one's own answer with the hands, the keyboard's way through, a result that cannot be
// stored, and the answer field's look. The answering, scored and rating pages are saved to the
// screenshot tour.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPalette>
#include <QVBoxLayout>
#include <algorithm>
#include <string>

#include "ContrastPalettes.hpp"
#include "DailyChallengeFixture.hpp"
#include "FocusEvents.hpp"
#include "PaintedInk.hpp"
#include "Palettes.hpp"
#include "korvala/ui/design/Contrast.hpp"
#include "korvala/ui/design/FocusInView.hpp"
#include "korvala/ui/practice/ChallengeScoreCard.hpp"
#include "korvala/ui/practice/HandRating.hpp"

using namespace korvala;
using namespace std::chrono_literals;
namespace kt = korvala::testing;
using kt::ChallengePage;
using kt::World;
using Phase = ui::DailyChallengeModel::State::Phase;

namespace {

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

// By keyboard alone: "Show a hint" goes with the hint it shows, and the keyboard goes on to the
// answer, the next control of the same task, rather than to whatever follows the page in the
// window (there, the header's About button opened on the Return meant to score).
TEST_F(ChallengePage, TheHintShownTheKeyboardGoesToTheAnswer) {
    plan("Two drinks");
    ui::DailyChallengeScreen* page = open().release();
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(page);  // the window owns the page from here on
    auto* about = new QPushButton(QStringLiteral("About"));
    layout->addWidget(about);
    int aboutPressed = 0;
    QObject::connect(about, &QPushButton::clicked, [&] { ++aboutPressed; });
    window.resize(600, 1000);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    page->hintButton()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(page->hintButton(), Qt::Key_Space);
    ASSERT_TRUE(page->isConfirming());
    QAbstractButton* show = nullptr;
    for (QAbstractButton* button : page->confirmation()->buttons())
        if (button->text() == QStringLiteral("Show the hint"))
            show = button;
    ASSERT_NE(show, nullptr);
    show->setFocus(Qt::TabFocusReason);
    QTest::keyClick(show, Qt::Key_Space);
    mainThread.runPending();
    ASSERT_TRUE(page->model().isHintShown());
    // Back in the page's window once the question has gone.
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    ASSERT_EQ(QApplication::focusWidget(), page->attemptField());
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("tea"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    mainThread.runPending();
    EXPECT_TRUE(page->model().isRevealed()) << "the Return scored the answer";
    EXPECT_EQ(aboutPressed, 0);
}

// A screen reader hears only the control the keyboard goes to: the hands hide once a rating is
// chosen, and "Share your result" takes the keyboard from them directly, with no control after
// the page (the header's About) holding it in between.
TEST_F(ChallengePage, ARatingHandsTheKeyboardStraightToShareYourResult) {
    selfMarking = true;
    plan(std::nullopt);
    ui::DailyChallengeScreen* page = open().release();
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(page);  // the window owns the page from here on
    auto* about = new QPushButton(QStringLiteral("About"));
    layout->addWidget(about);
    window.resize(600, 1000);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    write(*page, "coffee");
    QTest::keyClick(page->attemptField(), Qt::Key_Return);
    mainThread.runPending();
    ASSERT_EQ(QApplication::focusWidget(), page->ratingPicker()->buttons()[0]);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_End);
    kt::FocusEvents events;
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    mainThread.runPending();
    QApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), page->shareButton());
    EXPECT_EQ(events.seen(), std::vector<QWidget*>{page->shareButton()})
        << events.describe().toStdString();
    if (events.hearing()) {
        EXPECT_EQ(events.heard(), std::vector<QWidget*>{page->shareButton()})
            << events.describe().toStdString();
    }
}

// Where the page moves the keyboard on (to the hands after an answer, to "Share your result"
// after a rating), a page too low to show it all scrolls until it shows: the hands with their
// captions, the share button. They lay below the page's visible end, and the learner rated
// blind.
TEST_F(ChallengePage, TheKeyboardThePageMovesIsScrolledIntoView) {
    ui::keepFocusInView(*qApp);
    plan("Two drinks");
    scoreReplies(500, "");
    auto screen = open();
    screen->resize(600, 420);
    screen->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(screen.get()));
    auto* scroll = screen->findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    // As an event loop at rest: what arrives lays out the page, which may call for one more
    // round, until nothing moves.
    const auto settled = [&] {
        mainThread.runPending();
        for (int i = 0; i < 10; ++i)
            QApplication::processEvents();
    };
    const auto inView = [&](const QWidget* widget) {
        const QRect at(widget->mapTo(scroll->viewport(), QPoint()), widget->size());
        return scroll->viewport()->rect().contains(at);
    };
    screen->hintButton()->click();
    choose(screen->confirmation(), "Show the hint");
    screen->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(screen.get()));
    write(*screen, "coffee");
    QTest::keyClick(screen->attemptField(), Qt::Key_Return);
    settled();
    auto* picker = screen->ratingPicker();
    ASSERT_EQ(QApplication::focusWidget(), picker->buttons()[0]);
    for (const QWidget* part : {static_cast<const QWidget*>(picker->buttons()[0]),
                                static_cast<const QWidget*>(picker->lowCaption()),
                                static_cast<const QWidget*>(picker->highCaption())})
        EXPECT_TRUE(inView(part)) << part->accessibleName().toStdString()
                                  << (part == picker->buttons()[0] ? "the first hand"
                                                                   : "a caption");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_End);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    settled();
    ASSERT_EQ(QApplication::focusWidget(), screen->shareButton());
    EXPECT_TRUE(inView(screen->shareButton())) << "Share your result";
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

// The answer's panel keeps its faint fill and has an edge, 3:1 from that fill and from the
// page, with the keyboard in the field and without, under every palette of the contrast walk:
// it was a flat fill at 1.14:1 (light) and 1.18:1 (dark).
TEST_F(ChallengePage, TheAnswerPanelHasAnEdgeUnderEveryPalette) {
    plan(std::nullopt);
    auto screen = open();
    screen->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(screen.get()));
    auto* panel = screen->attemptField()->parentWidget();
    for (const auto& named : kt::palettes()) {
        screen->setPalette(named.make());
        for (const bool focused : {true, false}) {
            SCOPED_TRACE(std::string(named.name) + (focused ? ", the keyboard in the field" : ""));
            if (focused)
                screen->attemptField()->setFocus(Qt::TabFocusReason);
            else
                screen->attemptField()->clearFocus();
            QCoreApplication::sendPostedEvents();
            ASSERT_EQ(screen->attemptField()->hasFocus(), focused);
            const QImage shot = panel->grab().toImage();
            const QColor window = screen->palette().color(QPalette::Window);
            const QColor fill = shot.pixelColor(shot.width() / 2, shot.height() / 2);
            const QColor edge = shot.pixelColor(shot.width() / 2, 0);
            EXPECT_GE(ui::contrastRatio(edge, window), ui::minimumNonTextContrast);
            EXPECT_GE(ui::contrastRatio(edge, fill), ui::minimumNonTextContrast);
            EXPECT_NE(fill, window) << "the faint fill stays";
        }
    }
    kt::saveScreen(*screen, "challenge-answer-edge");
}

// How a button stands out: its label against its fill, and its fill against the page, drawn three
// times over as a high-density screen draws it (the glyphs' cores then reach their ink).
struct ButtonLook {
    double label;
    double fill;
};

ButtonLook lookOf(QWidget& button, const QColor& page) {
    constexpr int density = 3;
    QImage image(button.size() * density, QImage::Format_RGB32);
    image.setDevicePixelRatio(density);
    image.fill(page);
    button.render(&image, QPoint(), QRegion(button.rect()), QWidget::DrawChildren);
    const QRect inside =
        image.rect().adjusted(4 * density, 4 * density, -4 * density, -4 * density);
    const QColor fill = kt::groundOf(image, inside);
    double label = 1;
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            label = std::max(label, ui::contrastRatio(image.pixelColor(x, y), fill));
    return {label, ui::contrastRatio(fill, page)};
}

// "Score it" reads disabled while there is no answer, under every palette of the contrast walk,
// as the practice page's leading buttons do: it loses the accent's fill, and its label stands
// out less than the enabled one's (in a dark palette the disabled label read 10.67:1 beside the
// enabled one's 7.23:1, only the fill told them apart).
TEST_F(ChallengePage, ScoreItLooksDisabledWhileThereIsNoAnswerUnderEveryPalette) {
    plan(std::nullopt);
    const QPalette original = QApplication::palette();
    for (const auto& named : kt::palettes()) {
        SCOPED_TRACE(named.name);
        // As a desktop hands its palette over before the page is built.
        QApplication::setPalette(named.make());
        auto screen = open();
        QPushButton* score = screen->scoreButton();
        const QColor page = screen->palette().color(QPalette::Window);
        ASSERT_FALSE(score->isEnabled());
        const ButtonLook off = lookOf(*score, page);
        saveScreen(*screen, std::string("challenge-score-it-disabled-") + named.name);
        write(*screen, "tea or coffee");
        ASSERT_TRUE(score->isEnabled());
        const ButtonLook on = lookOf(*score, page);
        saveScreen(*screen, std::string("challenge-score-it-enabled-") + named.name);
        EXPECT_GE(on.label, ui::minimumTextContrast);
        RecordProperty(std::string(named.name),
                       std::to_string(off.label) + "/" + std::to_string(on.label) + " " +
                           std::to_string(off.fill) + "/" + std::to_string(on.fill));
        EXPECT_LT(off.label, on.label * 0.9)
            << "disabled label at " << off.label << ":1 beside " << on.label << ":1";
        EXPECT_LT(off.fill, on.fill)
            << "disabled fill at " << off.fill << ":1 beside " << on.fill << ":1";
    }
    QApplication::setPalette(original);
}

}  // namespace
