#include "korvala/ui/practice/DailyChallengeScreen.hpp"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QStackedWidget>
#include <QTextCursor>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>

#include "ChallengeVideoBox.hpp"
#include "korvala/ui/ModuleBundle.hpp"
#include "korvala/ui/app/AppContext.hpp"
#include "korvala/ui/app/WindowContext.hpp"
#include "korvala/ui/design/Appearance.hpp"
#include "korvala/ui/design/Design.hpp"
#include "korvala/ui/design/ReturnSubmits.hpp"
#include "korvala/ui/design/SectionLabel.hpp"
#include "korvala/ui/design/SymbolIcon.hpp"
#include "korvala/ui/practice/ChallengeScoreCard.hpp"
#include "korvala/ui/practice/HandRating.hpp"
#include "korvala/ui/rows/ExampleGlosses.hpp"
#include "korvala/ui/video/FfmpegPlayerEngine.hpp"
#include "korvala/ui/views/EmptyStateView.hpp"

namespace korvala::ui {

using Phase = DailyChallengeModel::State::Phase;

namespace {

// The keyboard on a control that is about to go moves on to `next`, the next control of the
// same task: Qt would hand it to whatever follows in the window (the header's About button,
// which a Return meant for the answer then opens). Also while a question over the page has
// the keyboard: the page's window gives it back to where it was.
void handOnFocus(QWidget& going, QWidget& next) {
    const QWidget* window = going.window();
    const QWidget* focused = window ? window->focusWidget() : nullptr;
    if (focused && (focused == &going || going.isAncestorOf(focused)) &&
        next.focusPolicy() != Qt::NoFocus && next.isVisible() && next.isEnabled())
        next.setFocus(Qt::OtherFocusReason);
}

}  // namespace

DailyChallengeScreen::Services DailyChallengeScreen::servicesOf(AppContext& app,
                                                                WindowContext& window,
                                                                KeyedClipSource* clips) {
    (void)window;
    Services services;
    services.model.defaults = app.defaults();
    services.model.http = app.http();
    services.model.secrets = app.secrets();
    services.makePlayer = LoopingVideoPlayer::factory(app, clips);
    return services;
}

DailyChallengeScreen::DailyChallengeScreen(AppContext& app, WindowContext& window, QWidget* parent)
    : DailyChallengeScreen(app, window, servicesOf(app, window), parent) {}

DailyChallengeScreen::DailyChallengeScreen(AppContext& app, WindowContext& window,
                                           KeyedClipSource* clips, QWidget* parent)
    : DailyChallengeScreen(app, window, servicesOf(app, window, clips), parent) {}

DailyChallengeScreen::DailyChallengeScreen(AppContext& app, WindowContext& window,
                                           Services services, QWidget* parent)
    : Page(parent),
      app_(app),
      window_(window),
      services_(std::move(services)),
      task_([this](const std::shared_ptr<data::DictionaryStore>& store, DictionaryTask::Cancelled) {
          startLoading(store);
      }) {
    if (!services_.haptics)
        services_.haptics = &HapticFeedback::desktop();
    setTitle(localised("Daily Challenge"));
    model_ = std::make_unique<DailyChallengeModel>(services_.model, app_.mainThread(),
                                                   app_.workers().general);
    lastPhase_ = model_->state().phase;
    results_ = std::make_unique<LiveQuery<std::vector<userdata::PracticeResult>>>(
        app_.queryContainer(), userdata::RecordTypes{userdata::RecordType::practiceResult},
        [](userdata::UserDataStore& store) { return store.practiceResults(); }, app_.mainThread());
    build();
    connect(model_.get(), &DailyChallengeModel::changed, this, &DailyChallengeScreen::modelChanged);
    // Whether the dictionary is there decides between the spinner and "No challenge today".
    connect(&app_.dictionary(), &DictionaryHandle::changed, this, &DailyChallengeScreen::refresh);
    task_.follow(&app_.dictionary());
    refresh();
}

DailyChallengeScreen::~DailyChallengeScreen() {
    task_.follow(nullptr);
    if (published_)
        window_.focusedValues().setRetakeChallenge(std::nullopt);
    if (confirmation_)
        delete confirmation_.data();
    if (awaitingScore_ && model_->isScoring())
        finishScoringAlone(std::move(model_), app_.userData());
}

void DailyChallengeScreen::finishScoringAlone(std::unique_ptr<DailyChallengeModel> model,
                                              std::shared_ptr<userdata::UserDataStore> store) {
    // A score that arrives after the page has gone still records the day: the model lives on
    // until its answer is in, stores the result as the page would have, and then goes.
    DailyChallengeModel* alone = model.release();
    alone->disconnect();
    QObject::connect(alone, &DailyChallengeModel::changed, alone, [alone, store] {
        if (alone->isScoring())
            return;
        QObject::disconnect(alone, &DailyChallengeModel::changed, nullptr, nullptr);
        const auto result = alone->needsSelfRating() ? std::nullopt : alone->makeResult();
        if (result && store) {
            try {
                store->insertPracticeResult(*result);
            } catch (const std::exception&) {
                // Nobody is left to tell; the day stays open for the next visit.
            }
        }
        alone->deleteLater();
    });
}

std::optional<userdata::PracticeResult> DailyChallengeScreen::latestChallengeResult() const {
    std::optional<userdata::PracticeResult> latest;
    for (const auto& row : results_->value()) {
        if (!row.isChallenge())
            continue;
        if (!latest || row.date > latest->date)
            latest = row;
    }
    return latest;
}

std::optional<int> DailyChallengeScreen::shownScore() const {
    const auto& state = model_->state();
    if (state.phase == Phase::done)
        return state.score;
    return model_->effectiveScore();
}

std::optional<std::string> DailyChallengeScreen::shownComment() const {
    const auto& state = model_->state();
    if (state.phase == Phase::done)
        return state.comment;
    if (const auto& machine = model_->machineScore())
        return machine->comment;
    return std::nullopt;
}

void DailyChallengeScreen::startLoading(const std::shared_ptr<data::DictionaryStore>& store) {
    // One load per page: a store arriving late starts it, later changes of store do not.
    if (loadStarted_ || model_->state().phase != Phase::loading)
        return;
    loadStarted_ = true;
    model_->load(store, latestChallengeResult());
}

void DailyChallengeScreen::submit() {
    if (!model_->hasAttempt() || model_->isScoring() || model_->isRevealed())
        return;
    attemptField_->clearFocus();
    model_->check();
    // Set only now: the reveal inside `check` notifies before the scoring has begun. A check
    // without a machine scorer has finished already, which the next line finds.
    awaitingScore_ = true;
    // Only now too: the hands that reveal shows before the scoring begins are not yet the ones
    // to rate with.
    handsTakeFocus_ = true;
    shareTakesFocus_ = true;
    modelChanged();
}

void DailyChallengeScreen::rate(int rating) {
    // Marking one's own answer shows the hands before "Score it": a hand picked there reveals
    // the answer, which is what makes it a result.
    if (!model_->isRevealed()) {
        if (!model_->hasAttempt() || model_->isScoring())
            return;
        attemptField_->clearFocus();
        model_->check();
        if (!model_->isRevealed() || model_->isScoring())
            return;
    }
    shareTakesFocus_ = true;
    model_->setSelfRating(rating);
    recordResult();
}

void DailyChallengeScreen::recordResult() {
    const auto result = model_->makeResult();
    if (!result)
        return;
    const auto& store = app_.userData();
    if (!store) {
        sayNotStored(localised("Your result was not saved."));
        return;
    }
    try {
        store->insertPracticeResult(*result);
    } catch (const std::exception&) {
        sayNotStored(localised("Your result was not saved."));
    }
}

void DailyChallengeScreen::startAgain() {
    const auto& store = app_.userData();
    const auto& challenge = model_->challenge();
    if (store && challenge) {
        // Every row of the day goes: two computers may each have stored one.
        try {
            store->deleteChallengeResults(challenge->day);
        } catch (const std::exception&) {
            sayNotStored(localised("Your result was not removed."));
            return;  // the stored result still stands, so the page keeps showing it
        }
    }
    storeNotice_->setVisible(false);
    model_->retake();
    if (isVisible())  // asked for from the menu: the keyboard goes to the new attempt
        attemptField_->setFocus(Qt::OtherFocusReason);
}

void DailyChallengeScreen::sayNotStored(const QString& text) {
    storeNotice_->setText(text);
    storeNotice_->setVisible(true);
}

bool DailyChallengeScreen::isConfirming() const {
    return confirmation_ && confirmation_->isVisible();
}

void DailyChallengeScreen::askForHint() {
    const auto& challenge = model_->challenge();
    if (!challenge || !challenge->hint || model_->isHintShown() || isConfirming())
        return;
    confirm(localised("Show the hint?"),
            localised("A hint costs a hand: four is the most you can score with it."),
            localised("Show the hint"), localised("Not yet"), false,
            [this] { model_->showHint(); });
}

void DailyChallengeScreen::askToRetake() {
    if (model_->state().phase != Phase::done || isConfirming())
        return;
    confirm(localised("Take today's challenge again?"),
            localised("This throws away the result you already have for today."),
            localised("Start again"), localised("Keep my result"), true, [this] { startAgain(); });
}

void DailyChallengeScreen::confirm(const QString& title, const QString& message, const QString& yes,
                                   const QString& no, bool destructive,
                                   std::function<void()> onYes) {
    auto* box = new QMessageBox(this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setIcon(QMessageBox::Question);
    // The title also stands in the box itself: not every window manager shows window titles.
    box->setWindowTitle(title);
    box->setText(title);
    box->setInformativeText(message);
    QPushButton* accept =
        box->addButton(yes, destructive ? QMessageBox::DestructiveRole : QMessageBox::AcceptRole);
    QPushButton* cancel = box->addButton(no, QMessageBox::RejectRole);
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    connect(box, &QMessageBox::buttonClicked, this,
            [accept, onYes = std::move(onYes)](QAbstractButton* clicked) {
                if (clicked == accept)
                    onYes();
            });
    confirmation_ = box;
    box->open();
}

void DailyChallengeScreen::modelChanged() {
    const Phase phase = model_->state().phase;
    if (phase != lastPhase_) {
        if (phase == Phase::answering)
            answeredHere_ = editorTakesFocus_ = true;
        lastPhase_ = phase;
    }
    if (awaitingScore_ && !model_->isScoring()) {
        awaitingScore_ = false;
        if (!model_->needsSelfRating())
            recordResult();
    }
    const std::optional<int> score = shownScore();
    if (!lastShownScore_ && score && answeredHere_ && !model_->needsSelfRating())
        services_.haptics->perform(SensoryFeedback::success);
    lastShownScore_ = score;
    refresh();
}

void DailyChallengeScreen::refresh() {
    const DailyChallengeModel& m = *model_;
    const Phase phase = m.state().phase;
    const bool done = phase == Phase::done;
    const auto& item = m.item();
    const auto& challenge = m.challenge();

    switch (phase) {
        case Phase::loading:
            // Without a dictionary there is nothing to wait for until one arrives.
            states_->setCurrentWidget(
                app_.dictionary().current() ? loadingPage_ : static_cast<QWidget*>(unavailable_));
            break;
        case Phase::unavailable:
            states_->setCurrentWidget(unavailable_);
            break;
        case Phase::answering:
        case Phase::done:
            states_->setCurrentWidget(item ? static_cast<QWidget*>(page_) : blank_);
            break;
    }

    // "Share your result" takes the keyboard before the hands or the editor that had it hide:
    // hidden first, they would hand it to whatever follows them in the window (About), and a
    // screen reader would announce that control before the share button.
    const bool shares = done && m.shareSummary().has_value();
    if (shareTakesFocus_ && done) {
        shareTakesFocus_ = false;
        if (shares && isVisible()) {
            shareButton_->setVisible(true);
            if (shareButton_->isVisibleTo(this))
                shareButton_->setFocus(Qt::OtherFocusReason);
        }
    }

    if (item && !player_ && services_.makePlayer) {
        LoopingVideoPlayer::Options options;
        options.keyed = true;
        options.tapToSlow = true;
        player_ = services_.makePlayer(item->videoURL, std::move(options), videoBox_);
        if (player_)
            static_cast<ChallengeVideoBox*>(videoBox_)->setContent(player_);
    }
    if (item && !glosses_) {
        glosses_ = new ExampleGlosses(item->id, app_.dictionary(), app_.workers().dictionary,
                                      app_.mainThread(), &window_.router(), translationRow_);
        translationRow_->layout()->addWidget(glosses_);
    }
    videoBox_->setVisible(item.has_value());

    const bool hinted = m.isHintShown() && challenge && challenge->hint;
    hintBox_->setVisible(hinted);
    hintText_->setText(hinted ? QString::fromStdString(*challenge->hint) : QString());

    attemptRow_->setVisible(!(done && m.attempt().empty()));
    // The section label's own style: upper case.
    attemptLabel_->setText(localised(done ? "You wrote" : "What does it mean?").toUpper());
    const QString attempt = QString::fromStdString(m.attempt());
    if (attemptField_->toPlainText() != attempt) {
        const QSignalBlocker quiet(attemptField_);
        attemptField_->setPlainText(attempt);
        attemptField_->moveCursor(QTextCursor::End);
    }
    // A finished answer stays readable: it cannot be edited, but is not greyed out. The answer
    // being scored is held as well, so that the result is what was scored.
    attemptField_->setReadOnly(done || m.isScoring());
    attemptField_->setFocusPolicy(done ? Qt::NoFocus : Qt::StrongFocus);
    if (editorTakesFocus_ && phase == Phase::answering && isVisible()) {
        editorTakesFocus_ = false;
        const QWidget* focused = QApplication::focusWidget();
        if (!focused || focused == this || isAncestorOf(focused))
            attemptField_->setFocus(Qt::OtherFocusReason);
    }

    translationRow_->setVisible(m.isRevealed() || done);
    referenceLabel_->setText(item ? QString::fromStdString(item->reference) : QString());

    const bool scoring = m.isScoring();
    const bool rating = !scoring && m.needsSelfRating() && !done;
    const std::optional<int> score = shownScore();
    scoringIndicator_->setVisible(scoring);
    selfRatingRow_->setVisible(rating);
    hintNote_->setVisible(rating && m.isHintShown());
    picker_->setRating(m.selfRating());
    picker_->setEnabled(m.isRevealed() || m.hasAttempt());
    refreshScoreCard();
    const bool card = scoreCard_ && !scoring && !rating && score.has_value();
    if (scoreCard_)
        scoreCard_->setVisible(card);
    scoreArea_->setVisible(scoring || rating || card);
    // "Score it" and the editor leave with the answer: the keyboard would otherwise fall to
    // whatever follows them in the window, far from the hands the learner needs next.
    if (handsTakeFocus_ && rating && m.isRevealed() && picker_->isEnabled() && isVisible()) {
        handsTakeFocus_ = false;
        picker_->takeFocus();
    }
    if (done || card)
        handsTakeFocus_ = false;

    const bool asking = !done && !m.isRevealed();
    scoreButton_->setVisible(asking);
    scoreButton_->setEnabled(m.hasAttempt());
    const bool offersHint = asking && challenge && challenge->hint && !m.isHintShown();
    if (!offersHint)
        handOnFocus(*hintButton_, *attemptField_);
    hintButton_->setVisible(offersHint);
    shareButton_->setVisible(shares);

    publish();
}

void DailyChallengeScreen::refreshScoreCard() {
    const std::optional<int> score = shownScore();
    std::optional<CardShown> wanted;
    if (score) {
        const auto& challenge = model_->challenge();
        wanted =
            CardShown{*score, challenge ? std::optional<std::string>(challenge->day) : std::nullopt,
                      shownComment()};
    }
    if (wanted == card_)
        return;
    card_ = wanted;
    delete scoreCard_;
    scoreCard_ = nullptr;
    if (!wanted)
        return;
    scoreCard_ = new ChallengeScoreCard(
        app_.mainThread(), wanted->score, wanted->day,
        wanted->comment ? std::optional<QString>(QString::fromStdString(*wanted->comment))
                        : std::nullopt,
        scoreArea_);
    scoreCard_->setReduceMotion(app_.interfacePreferences().reducesMotion());
    scoreArea_->layout()->addWidget(scoreCard_);
}

void DailyChallengeScreen::publish() {
    const bool wanted = onScreen_ && model_->state().phase == Phase::done;
    if (wanted == published_)
        return;
    published_ = wanted;
    if (wanted) {
        QPointer<DailyChallengeScreen> self(this);
        window_.focusedValues().setRetakeChallenge(RetakeChallenge{[self] {
            if (self)
                self->askToRetake();
        }});
    } else {
        window_.focusedValues().setRetakeChallenge(std::nullopt);
    }
}

void DailyChallengeScreen::showEvent(QShowEvent* event) {
    Page::showEvent(event);
    if (event->spontaneous())
        return;
    onScreen_ = true;
    task_.appear();
    publish();
}

void DailyChallengeScreen::hideEvent(QHideEvent* event) {
    Page::hideEvent(event);
    if (event->spontaneous())
        return;
    onScreen_ = false;
    task_.disappear();
    publish();
}

}  // namespace korvala::ui
