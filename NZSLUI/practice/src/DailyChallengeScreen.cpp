#include "korvala/ui/practice/DailyChallengeScreen.hpp"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QShowEvent>
#include <QStackedWidget>
#include <QTextCursor>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>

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

constexpr int maximumVideoWidth = 480;

// Holds the clip at 4:3, at most 480 wide, centred in the width it is given, with rounded
// corners.
class VideoBox final : public QWidget {
  public:
    explicit VideoBox(QWidget* parent) : QWidget(parent) {
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    void setContent(QWidget* content) {
        content_ = content;
        content_->setParent(this);
        content_->show();
        place();
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        return std::min(width, maximumVideoWidth) * 3 / 4;
    }
    QSize sizeHint() const override {
        return {maximumVideoWidth, heightForWidth(maximumVideoWidth)};
    }
    QSize minimumSizeHint() const override { return {160, 120}; }

  protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        // Not every layout asks for the height for a width, so the box claims it itself.
        const int wanted = heightForWidth(width());
        if (minimumHeight() != wanted)
            setMinimumHeight(wanted);
        place();
    }

  private:
    void place() {
        if (!content_)
            return;
        const int w = std::min({width(), maximumVideoWidth, height() * 4 / 3});
        const int h = w * 3 / 4;
        content_->setGeometry((width() - w) / 2, (height() - h) / 2, w, h);
        QPainterPath path;
        path.addRoundedRect(QRectF(0, 0, w, h), Design::Radius::paper, Design::Radius::paper);
        content_->setMask(QRegion(path.toFillPolygon().toPolygon()));
    }
    QPointer<QWidget> content_;
};

// A rounded panel whose fill is worked out for its palette's scheme each time it paints, so it
// stays visible after a switch between light and dark.
class FilledPanel final : public QWidget {
  public:
    using Fill = std::function<QColor(ColourScheme)>;
    FilledPanel(Fill fill, QWidget* parent) : QWidget(parent), fill_(std::move(fill)) {}

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill_(colourScheme(palette())));
        painter.drawRoundedRect(QRectF(rect()), Design::Radius::inset, Design::Radius::inset);
    }

  private:
    Fill fill_;
};

QColor faint(QColor colour, double alpha) {
    colour.setAlphaF(static_cast<float>(alpha));
    return colour;
}

QVBoxLayout* column(QWidget* widget, int spacing) {
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

QLabel* plainLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

QPushButton* largeButton(const QString& title, bool prominent, QWidget* parent) {
    auto* button = new QPushButton(title, parent);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    button->setMinimumHeight(36);
    if (prominent) {
        button->setDefault(false);
        button->setAutoDefault(false);
        QFont font = button->font();
        font.setWeight(QFont::DemiBold);
        button->setFont(font);
        button->setStyleSheet(
            QStringLiteral(
                "QPushButton { background: %1; color: white; border: none; border-radius: 8px; "
                "padding: 6px 12px; }"
                "QPushButton:disabled { background: %2; color: %3; }")
                .arg(Design::accentDeep().name(),
                     faint(Design::accentDeep(), 0.25).name(QColor::HexArgb),
                     faint(QColor(Qt::white), 0.85).name(QColor::HexArgb)));
    }
    return button;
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

void DailyChallengeScreen::build() {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    states_ = new QStackedWidget(this);
    outer->addWidget(states_);

    loadingPage_ = new QWidget(states_);
    auto* loadingLayout = new QVBoxLayout(loadingPage_);
    loadingIndicator_ = new QProgressBar(loadingPage_);
    loadingIndicator_->setRange(0, 0);
    loadingIndicator_->setTextVisible(false);
    loadingIndicator_->setFixedWidth(120);
    loadingLayout->addStretch(1);
    loadingLayout->addWidget(loadingIndicator_, 0, Qt::AlignCenter);
    loadingLayout->addStretch(1);

    unavailable_ = new EmptyStateView(states_);
    unavailable_->setIcon("calendar.badge.exclamationmark");
    unavailable_->setTitle(localised("No challenge today"));
    unavailable_->setDescription(localised(
        "You need a connection for today's challenge. Try again when you're back online."));

    blank_ = new QWidget(states_);

    page_ = new QScrollArea(states_);
    page_->setWidgetResizable(true);
    page_->setFrameShape(QFrame::NoFrame);
    page_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(page_);
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(20, 20, 20, 100);
    stack->setSpacing(20);
    page_->setWidget(content);

    videoBox_ = new VideoBox(content);
    stack->addWidget(videoBox_);

    hintBox_ =
        new FilledPanel([](ColourScheme) { return faint(Design::accentDeep(), 0.10); }, content);
    auto* hintLayout = column(hintBox_, 4);
    hintLayout->setContentsMargins(12, 12, 12, 12);
    hintLayout->addWidget(sectionLabel(localised("Hint"), hintBox_));
    hintText_ = plainLabel(QString(), hintBox_);
    hintLayout->addWidget(hintText_);
    stack->addWidget(hintBox_);

    attemptRow_ = new QWidget(content);
    auto* attemptLayout = column(attemptRow_, 8);
    attemptLabel_ = sectionLabel(localised("What does it mean?"), attemptRow_);
    attemptLayout->addWidget(attemptLabel_);
    // The faint fill of the scheme's own text colour: dark on a light page, light on a dark one.
    auto* fieldPanel = new FilledPanel(
        [](ColourScheme scheme) { return faint(primaryTextColour(scheme), 0.06); }, attemptRow_);
    auto* fieldLayout = column(fieldPanel, 0);
    fieldLayout->setContentsMargins(8, 8, 8, 8);
    attemptField_ = new QPlainTextEdit(fieldPanel);
    attemptField_->setFixedHeight(88);  // a longer answer scrolls inside the field
    attemptField_->setFrameShape(QFrame::NoFrame);
    attemptField_->viewport()->setAutoFillBackground(false);
    attemptField_->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
    attemptField_->setTabChangesFocus(true);
    attemptField_->setAccessibleName(localised("What does it mean?"));
    fieldLayout->addWidget(attemptField_);
    attemptLayout->addWidget(fieldPanel);
    stack->addWidget(attemptRow_);
    connect(attemptField_, &QPlainTextEdit::textChanged, this,
            [this] { model_->setAttempt(attemptField_->toPlainText().toStdString()); });
    returnSubmits(attemptField_, [this] { submit(); });

    translationRow_ = new QWidget(content);
    auto* translationLayout = column(translationRow_, 4);
    translationLayout->addWidget(
        sectionLabel(localised("The dictionary's translation"), translationRow_));
    referenceLabel_ = plainLabel(QString(), translationRow_);
    referenceLabel_->setFont(Design::Text::translation());
    translationLayout->addWidget(referenceLabel_);
    stack->addWidget(translationRow_);

    scoreArea_ = new QWidget(content);
    auto* scoreLayout = column(scoreArea_, 0);
    scoringIndicator_ = new QProgressBar(scoreArea_);
    scoringIndicator_->setRange(0, 0);
    scoringIndicator_->setTextVisible(false);
    scoringIndicator_->setFixedWidth(120);
    scoreLayout->addWidget(scoringIndicator_, 0, Qt::AlignLeft);
    selfRatingRow_ = new QWidget(scoreArea_);
    auto* ratingLayout = column(selfRatingRow_, 8);
    ratingLayout->addWidget(sectionLabel(localised("How close were you?"), selfRatingRow_));
    hintNote_ = plainLabel(
        localised("You used the hint, so four hands is the most this can score."), selfRatingRow_);
    hintNote_->setFont(systemFont(TextStyle::footnote));
    textFollowsScheme(*hintNote_, secondaryTextColour);
    ratingLayout->addWidget(hintNote_);
    picker_ = new HandRatingPicker(selfRatingRow_);
    ratingLayout->addWidget(picker_, 0, Qt::AlignLeft);
    scoreLayout->addWidget(selfRatingRow_);
    stack->addWidget(scoreArea_);
    // Every pick counts, the hand already lit included: a pick is what ends the attempt.
    connect(picker_, &HandRatingPicker::handPicked, this, &DailyChallengeScreen::rate);

    scoreButton_ = largeButton(localised("Score it"), true, content);
    stack->addWidget(scoreButton_);
    connect(scoreButton_, &QPushButton::clicked, this, &DailyChallengeScreen::submit);
    hintButton_ = largeButton(localised("Show a hint"), false, content);
    hintButton_->setIcon(symbolIcon("lightbulb"));
    stack->addWidget(hintButton_);
    connect(hintButton_, &QPushButton::clicked, this, &DailyChallengeScreen::askForHint);

    shareButton_ = largeButton(localised("Share your result"), true, content);
    shareButton_->setIcon(symbolIcon("square.and.arrow.up", QColor(Qt::white)));
    auto* shareMenu = new QMenu(shareButton_);
    copyResult_ = shareMenu->addAction(localised("Copy"));
    shareButton_->setMenu(shareMenu);
    stack->addWidget(shareButton_);
    connect(copyResult_, &QAction::triggered, this, [this] {
        if (const auto share = model_->shareSummary())
            QApplication::clipboard()->setText(QString::fromStdString(share->textWithLink()));
    });

    storeNotice_ = plainLabel(QString(), content);
    storeNotice_->setFont(systemFont(TextStyle::footnote));
    storeNotice_->setVisible(false);
    stack->addWidget(storeNotice_);
    stack->addStretch(1);

    for (QWidget* state :
         {loadingPage_, static_cast<QWidget*>(unavailable_), blank_, static_cast<QWidget*>(page_)})
        states_->addWidget(state);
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

    if (item && !player_ && services_.makePlayer) {
        LoopingVideoPlayer::Options options;
        options.keyed = true;
        options.tapToSlow = true;
        player_ = services_.makePlayer(item->videoURL, std::move(options), videoBox_);
        if (player_)
            static_cast<VideoBox*>(videoBox_)->setContent(player_);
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
    hintButton_->setVisible(asking && challenge && challenge->hint && !m.isHintShown());
    shareButton_->setVisible(done && m.shareSummary().has_value());
    if (shareTakesFocus_ && done) {
        shareTakesFocus_ = false;
        if (isVisible() && shareButton_->isVisibleTo(this))
            shareButton_->setFocus(Qt::OtherFocusReason);
    }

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
