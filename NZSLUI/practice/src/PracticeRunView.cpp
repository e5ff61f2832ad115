/*
 * Runs one practice session on screen, with a scrolling sentence page and a summary page stacked
 * under a failure notice. User actions go to the model, and the model's changed signal leads back
 * to refresh, which derives a state from the model and sets text, visibility and focus from it. A
 * sentence's widgets are built once, with its stages laid out together, and later refreshes show
 * or hide them. The parts_ pointers belong to the current sentence, and which of them are set
 * tells writing from signing. Focus flags are raised before the model is called, because refresh
 * may run inside that call.
 */
#include "korvala/ui/practice/PracticeRunView.hpp"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QStackedLayout>
#include <QTextBlock>
#include <QVBoxLayout>
#include <algorithm>

#include "PracticeLook.hpp"
#include "korvala/ui/ModuleBundle.hpp"
#include "korvala/ui/design/Appearance.hpp"
#include "korvala/ui/design/Design.hpp"
#include "korvala/ui/design/ReturnSubmits.hpp"
#include "korvala/ui/design/SectionLabel.hpp"
#include "korvala/ui/design/SymbolIcon.hpp"
#include "korvala/ui/practice/HandRating.hpp"
#include "korvala/ui/practice/SignCaptureSection.hpp"
#include "korvala/ui/rows/ExampleGlosses.hpp"
#include "korvala/ui/views/EmptyStateView.hpp"

namespace korvala::ui {

using practice::PracticeDirection;
using Phase = PracticeRunState::Phase;

namespace {

// Maximum widths in pixels. The sentence column has 16 pixel margins inside its 560, which leaves
// 528, so the video's 480 fits and is centred in the rest.
constexpr int sentenceColumnWidth = 560;
constexpr int summaryColumnWidth = 480;
constexpr int videoWidth = 480;

QFont styleFont(TextStyle style) {
    return systemFont(style, false, textScale());
}

// Plain text format matters because these labels also carry answers, comments and error text: with
// Qt's automatic detection, a learner who typed <b>hello</b> would see bold text and not the
// characters entered.
QLabel* textLabel(const QString& text, TextStyle style, QWidget* parent, bool secondary = false) {
    auto* label = new QLabel(text, parent);
    label->setFont(styleFont(style));
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    if (secondary) {
        textFollowsScheme(*label, secondaryTextColour);
    }
    return label;
}

// Installs the layout on the widget as well as returning it. rebuildSentence, buildWriting and
// buildSigning later fetch such a layout with widget->layout() and cast it to QVBoxLayout, so
// column_ and parts_.pane must keep getting theirs from here or from another QVBoxLayout.
QVBoxLayout* column(QWidget* widget, int spacing, int margin = 0) {
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->setSpacing(spacing);
    return layout;
}

// A column at most `width` wide, centred in whatever width it is given.
QWidget* centred(QWidget* content, int width, QWidget* parent) {
    // The content alone has a stretch factor, so it grows first until it meets its maximum, and
    // the two side stretches share what remains. In a holder 800 wide, a column limited to 560
    // leaves 240, or 120 on each side. The content is reparented here, so callers may create it
    // without a parent.
    auto* holder = new QWidget(parent);
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    content->setParent(holder);
    content->setMaximumWidth(width);
    row->addStretch(0);
    row->addWidget(content, 1);
    row->addStretch(0);
    return holder;
}

QPushButton* wideButton(const QString& title, bool prominent, QWidget* parent) {
    auto* button = new QPushButton(title, parent);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    button->setMinimumHeight(32);
    if (prominent)
        makeProminent(button);
    return button;
}

// Grows the answer field with its text, from three lines to eight.
void fitLines(QPlainTextEdit* field) {
    // Counts lines as wrapped on screen, not paragraphs. A block that has not been laid out yet
    // can report no lines, so each counts as at least one. Two paragraphs wrapping to 2 and 3
    // lines give 5; an empty field gives 1, raised to 3; 12 lines are cut to 8 and the field
    // scrolls.
    const QFontMetrics metrics(field->font());
    int lines = 0;
    for (auto block = field->document()->begin(); block.isValid(); block = block.next())
        lines += std::max(1, block.layout() ? block.layout()->lineCount() : 1);
    lines = std::clamp(lines, 3, 8);
    const auto margins = field->contentsMargins();
    // The height set below covers the whole widget, so the frame, the contents margins and the
    // document's own margin are added for both top and bottom. Without them the last line would be
    // partly cut off.
    const int frame = 2 * field->frameWidth() + margins.top() + margins.bottom() +
                      2 * static_cast<int>(field->document()->documentMargin());
    field->setFixedHeight(lines * metrics.lineSpacing() + frame);
}

}  // namespace

// Builds the parts that last for the whole session: the notice, the empty sentence page and the
// summary. The sentence's own pane is added by rebuildSentence. The call to refresh comes last
// because it touches widgets on both pages, and it fills the view without waiting for the model's
// first change.
PracticeRunView::PracticeRunView(PracticeModel& model, PracticeViewServices services,
                                 QWidget* parent)
    : QWidget(parent), model_(model), services_(std::move(services)) {
    end_ = new QAction(localised("End"), this);
    connect(end_, &QAction::triggered, this, [this] { endSession(); });

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // Shown over either page when kept recordings could not be moved.
    keepFailure_ = new QWidget(this);
    auto* failureRow = new QHBoxLayout(keepFailure_);
    failureRow->setContentsMargins(16, 10, 16, 10);
    failureRow->setSpacing(8);
    auto* failureIcon = new QLabel(keepFailure_);
    failureIcon->setPixmap(symbolIcon("exclamationmark.triangle").pixmap(16, 16));
    failureRow->addWidget(failureIcon, 0, Qt::AlignTop);
    keepFailureText_ = textLabel(QString(), TextStyle::footnote, keepFailure_);
    failureRow->addWidget(keepFailureText_, 1);
    endWithoutKeeping_ = new QPushButton(localised("End without keeping"), keepFailure_);
    failureRow->addWidget(endWithoutKeeping_, 0, Qt::AlignVCenter);
    // The way out when recordings could not be kept: the session is discarded and the view reports
    // its end without asking whether the clips were kept, unlike endSession.
    connect(endWithoutKeeping_, &QPushButton::clicked, this, [this] {
        model_.discardSession();
        emit ended();
    });
    keepFailure_->hide();
    outer->addWidget(keepFailure_);

    auto* stackHolder = new QWidget(this);
    pages_ = new QStackedLayout(stackHolder);
    outer->addWidget(stackHolder, 1);

    // The sentence page: the header and the sentence in one scrolling column.
    auto* scroll = new QScrollArea(stackHolder);
    // The column follows the viewport's width, so long sentences wrap and scrolling is only
    // vertical. This is what allows the horizontal scroll bar to be turned off.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    sentencePage_ = scroll;
    column_ = new QWidget;
    auto* columnLayout = column(column_, 24, 16);
    auto* header = new QWidget(column_);
    auto* headerLayout = column(header, 6);
    progress_ = new QProgressBar(header);
    progress_->setTextVisible(false);
    progress_->setMaximumHeight(6);
    headerLayout->addWidget(progress_);
    auto* headerRow = new QHBoxLayout;
    headerRow->setSpacing(8);
    position_ = textLabel(QString(), TextStyle::footnote, header);
    position_->setWordWrap(false);
    average_ = textLabel(QString(), TextStyle::footnote, header);
    average_->setWordWrap(false);
    headerRow->addWidget(position_);
    headerRow->addStretch(1);
    headerRow->addWidget(average_);
    headerLayout->addLayout(headerRow);
    columnLayout->addWidget(header);
    columnLayout->addStretch(1);
    // column_ was made without a parent; centred puts it in a holder, and the scroll area then
    // takes ownership of that holder.
    scroll->setWidget(centred(column_, sentenceColumnWidth, nullptr));
    pages_->addWidget(scroll);

    // The summary.
    auto* summaryColumn = new QWidget;
    auto* summaryLayout = column(summaryColumn, 20, 16);
    summaryLayout->addStretch(1);
    nothingScored_ = new EmptyStateView(summaryColumn);
    nothingScored_->setIcon("play.rectangle");
    nothingScored_->setTitle(localised("Nothing scored this time"));
    nothingScored_->setDescription(localised("Every sentence was skipped."));
    // The view's centred column would otherwise wrap the short title at its narrowest.
    nothingScored_->titleLabel()->setWordWrap(false);
    summaryLayout->addWidget(nothingScored_);
    averageBlock_ = new QWidget(summaryColumn);
    auto* averageLayout = column(averageBlock_, 8);
    summaryHands_ = new HandRatingView(*services_.mainThread, 0, styleFont(TextStyle::title), false,
                                       averageBlock_);
    averageLayout->addWidget(summaryHands_, 0, Qt::AlignHCenter);
    summaryAverage_ = textLabel(QString(), TextStyle::headline, averageBlock_);
    summaryAverage_->setAlignment(Qt::AlignHCenter);
    averageLayout->addWidget(summaryAverage_);
    across_ = textLabel(QString(), TextStyle::headline, averageBlock_);
    across_->setAlignment(Qt::AlignHCenter);
    averageLayout->addWidget(across_);
    auto* caveat = textLabel(
        localised("That is how close your English came to the dictionary's translations — "
                  "which are one way of putting it, not the only one."),
        TextStyle::footnote, averageBlock_, true);
    caveat->setAlignment(Qt::AlignHCenter);
    averageLayout->addWidget(caveat);
    summaryLayout->addWidget(averageBlock_);
    recordingsBlock_ = new QWidget(summaryColumn);
    auto* recordingsLayout = column(recordingsBlock_, 8);
    recordingsLink_ = new QPushButton(symbolIcon("video"), QString(), recordingsBlock_);
    recordingsLayout->addWidget(recordingsLink_, 0, Qt::AlignHCenter);
    recordingsNotice_ = textLabel(QString(), TextStyle::footnote, recordingsBlock_, true);
    recordingsNotice_->setAlignment(Qt::AlignHCenter);
    recordingsLayout->addWidget(recordingsNotice_);
    summaryLayout->addWidget(recordingsBlock_);
    // The recordings are read from the model at the moment of the click, so the opener gets the
    // current list and not the one from when the summary was built.
    connect(recordingsLink_, &QPushButton::clicked, this, [this] {
        if (services_.openRecordingReview)
            services_.openRecordingReview(model_.recordings());
    });
    summaryLayout->addStretch(1);
    done_ = wideButton(localised("Done"), true, summaryColumn);
    summaryLayout->addWidget(done_);
    connect(done_, &QPushButton::clicked, this, [this] { endSession(); });
    summary_ = centred(summaryColumn, summaryColumnWidth, stackHolder);
    pages_->addWidget(summary_);

    connect(&model_, &PracticeModel::changed, this, [this] { refresh(); });
    refresh();
}

// Child widgets are deleted by the QWidget base destructor, after this class's own members are
// gone but while signal connections to this object still stand. A controlsChanged sent by a
// capture section during its teardown would then run placeFocus on destroyed members, so those
// connections are cut here first.
PracticeRunView::~PracticeRunView() {
    // The takes' sections go after this view's own parts: they must not call back into it.
    for (auto* capture : findChildren<SignCaptureSection*>())
        capture->disconnect(this);
}

// Building one sentence -----------------------------------------------------------------------

QWidget* PracticeRunView::makeVideo(const practice::PracticeItem& item, QWidget* parent) {
    LoopingVideoPlayer::Options options;
    options.keyed = true;
    options.tapToSlow = true;
    QWidget* player =
        services_.makePlayer ? services_.makePlayer(item.videoURL, options, nullptr) : new QWidget;
    auto* frame = new VideoFrame(player, nullptr);
    return centred(frame, videoWidth, parent);
}

// Hands the translation's label back through reference, so that the writing page can hold two
// separate copies, one in the reveal and one in the result. The glosses are added only when both
// the dictionary and its worker are available.
QWidget* PracticeRunView::makeTranslation(const practice::PracticeItem& item, QLabel** reference,
                                          QWidget* parent) {
    auto* block = new QWidget(parent);
    auto* layout = column(block, 4);
    layout->addWidget(sectionLabel(localised("The dictionary's translation"), block));
    auto* text = new QLabel(QString::fromStdString(item.reference), block);
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    text->setFont(Design::Text::translation());
    layout->addWidget(text);
    if (services_.dictionary && services_.dictionaryWorker)
        layout->addWidget(new ExampleGlosses(item.id, *services_.dictionary,
                                             *services_.dictionaryWorker, *services_.mainThread,
                                             services_.router, block));
    *reference = text;
    return block;
}

// Writes parts_.score and parts_.comment, so it may be called only once per sentence: a second
// call would leave the first pair of widgets without updates. The 0 is a placeholder until
// refreshSentence has a result to show.
QWidget* PracticeRunView::makeScore(QWidget* parent) {
    auto* block = new QWidget(parent);
    auto* layout = column(block, 8);
    parts_.score =
        new HandRatingView(*services_.mainThread, 0, styleFont(TextStyle::title), false, block);
    layout->addWidget(parts_.score, 0, Qt::AlignLeft);
    parts_.comment = textLabel(QString(), TextStyle::callout, block, true);
    layout->addWidget(parts_.comment);
    return block;
}

// The click only moves the model on. The view follows when refresh finds that the session's
// position differs from built_, and refreshSentence replaces this title whenever the state
// supplies another.
QPushButton* PracticeRunView::makeNext(QWidget* parent) {
    auto* next = wideButton(localised("Next sentence"), true, parent);
    connect(next, &QPushButton::clicked, this, [this] { model_.advance(); });
    return next;
}

// Leaves the old sentence before any new part is made, since both use the same parts_ pointers.
// Clearing shownTake_ makes refreshTake build a player for the new pane even if the clip is the
// one shown before, as after a change of direction. A request to focus the old "Next sentence"
// must not carry over either.
void PracticeRunView::rebuildSentence(const practice::PracticeItem& item,
                                      PracticeDirection direction, int completedCount) {
    leaveSentence();
    shownTake_.reset();
    nextTakesFocus_ = false;
    parts_.pane = new QWidget(column_);
    column(parts_.pane, 24);
    if (direction == PracticeDirection::englishToNZSL)
        buildSigning(item, completedCount);
    else
        buildWriting(item);
    auto* layout = static_cast<QVBoxLayout*>(column_->layout());
    // Position 1 lies between the header at 0 and the stretch at the end, which keeps the sentence
    // at the top of the page.
    layout->insertWidget(1, parts_.pane);
    // Shown now rather than when the layout gets round to it, so that it can take the keyboard.
    parts_.pane->show();
    focusPending_ = true;
}

// Makes the answer, the reveal and the result at once; refreshSentence decides which are visible.
// The text a learner is typing and the video therefore survive the move from one stage to the
// next.
void PracticeRunView::buildWriting(const practice::PracticeItem& item) {
    QWidget* pane = parts_.pane;
    auto* layout = static_cast<QVBoxLayout*>(pane->layout());
    parts_.video = makeVideo(item, pane);
    layout->addWidget(parts_.video);

    // The answer, while there is no result.
    parts_.answerBlock = new QWidget(pane);
    auto* answer = column(parts_.answerBlock, 16);
    answer->addWidget(textLabel(localised("What does it mean?"), TextStyle::headline, pane));
    parts_.answerField = new QPlainTextEdit(parts_.answerBlock);
    parts_.answerField->setPlaceholderText(localised("Write what you understood"));
    parts_.answerField->setAccessibleName(localised("Write what you understood"));
    // Tab moves on to the buttons and does not enter a tab character, so the keyboard can leave
    // the field.
    parts_.answerField->setTabChangesFocus(true);
    parts_.answerField->setFont(styleFont(TextStyle::body));
    // Filled before textChanged is connected, so restoring the attempt does not write it back to
    // the model. For the same reason the height has to be fitted by hand on the next line.
    parts_.answerField->setPlainText(QString::fromStdString(model_.attempt()));
    fitLines(parts_.answerField);
    // The binding first, so that a joined text is the attempt before the check runs.
    connect(parts_.answerField, &QPlainTextEdit::textChanged, this, [this] {
        model_.setAttempt(parts_.answerField->toPlainText().toStdString());
        fitLines(parts_.answerField);
    });
    returnSubmits(parts_.answerField, [this] { check(); });
    answer->addWidget(parts_.answerField);

    auto* checkRow = new QHBoxLayout;
    checkRow->setSpacing(12);
    parts_.check = wideButton(localised("Check"), true, parts_.answerBlock);
    // The visible title is blanked while the spinner runs, and this name keeps the button
    // identifiable to a screen reader in the meantime.
    parts_.check->setAccessibleName(localised("Check"));
    auto* spinnerLayout = new QHBoxLayout(parts_.check);
    spinnerLayout->setContentsMargins(24, 8, 24, 8);
    parts_.checkSpinner = new QProgressBar(parts_.check);
    // An equal minimum and maximum makes Qt draw a busy indicator with no measured progress.
    parts_.checkSpinner->setRange(0, 0);
    parts_.checkSpinner->setTextVisible(false);
    parts_.checkSpinner->setMaximumHeight(6);
    parts_.checkSpinner->hide();
    spinnerLayout->addWidget(parts_.checkSpinner);
    parts_.skip = wideButton(localised("Skip"), false, parts_.answerBlock);
    parts_.scoreIt = wideButton(localised("Score it"), true, parts_.answerBlock);
    parts_.skipBesideScoreIt = wideButton(localised("Skip"), false, parts_.answerBlock);
    // Both pairs share one row: Check with its Skip, and "Score it" with its own. refreshSentence
    // shows each Skip only together with its partner.
    for (auto* button : {parts_.check, parts_.skip, parts_.scoreIt, parts_.skipBesideScoreIt})
        checkRow->addWidget(button);
    answer->addLayout(checkRow);
    connect(parts_.check, &QPushButton::clicked, this, [this] { check(); });
    connect(parts_.scoreIt, &QPushButton::clicked, this, [this] { check(); });
    connect(parts_.skip, &QPushButton::clicked, this, [this] { skip(); });
    connect(parts_.skipBesideScoreIt, &QPushButton::clicked, this, [this] { skip(); });

    // The learner's own rating, once the translation is shown.
    parts_.revealBlock = new QWidget(parts_.answerBlock);
    auto* reveal = column(parts_.revealBlock, 16);
    reveal->addWidget(makeTranslation(item, &parts_.revealTranslation, parts_.revealBlock));
    auto* rating = new QWidget(parts_.revealBlock);
    auto* ratingLayout = column(rating, 10);
    ratingLayout->addWidget(sectionLabel(localised("How close were you?"), rating));
    parts_.revealPicker = new HandRatingPicker(rating);
    ratingLayout->addWidget(parts_.revealPicker, 0, Qt::AlignLeft);
    reveal->addWidget(rating);
    answer->addWidget(parts_.revealBlock);
    // The rating must be stored before scoring, since here the learner's own rating is what is to
    // be scored. The focus flag is set first because a changed signal sent inside either call
    // reaches refresh before the call returns.
    connect(parts_.revealPicker, &HandRatingPicker::ratingChosen, this, [this](int chosen) {
        nextTakesFocus_ = true;
        model_.setSelfRating(chosen);
        model_.scoreCurrentAttempt();
    });

    parts_.errorRow = new QWidget(parts_.answerBlock);
    auto* errorLayout = new QHBoxLayout(parts_.errorRow);
    errorLayout->setContentsMargins(0, 0, 0, 0);
    errorLayout->setSpacing(6);
    auto* errorIcon = new QLabel(parts_.errorRow);
    errorIcon->setPixmap(symbolIcon("exclamationmark.triangle").pixmap(14, 14));
    errorLayout->addWidget(errorIcon, 0, Qt::AlignTop);
    parts_.errorLabel = textLabel(QString(), TextStyle::footnote, parts_.errorRow, true);
    errorLayout->addWidget(parts_.errorLabel, 1);
    answer->addWidget(parts_.errorRow);
    layout->addWidget(parts_.answerBlock);

    // The result: the score, what was written beside the translation, and on.
    parts_.resultBlock = new QWidget(pane);
    auto* result = column(parts_.resultBlock, 20);
    result->addWidget(makeScore(parts_.resultBlock));
    auto* card = new FilledCard(12, 16, 16, parts_.resultBlock);
    auto* wrote = new QWidget(card);
    auto* wroteLayout = column(wrote, 4);
    wroteLayout->addWidget(sectionLabel(localised("You wrote"), wrote));
    parts_.youWrote = textLabel(QString(), TextStyle::body, wrote);
    wroteLayout->addWidget(parts_.youWrote);
    card->layout()->addWidget(wrote);
    card->layout()->addWidget(hairline(card));
    card->layout()->addWidget(makeTranslation(item, &parts_.resultTranslation, card));
    result->addWidget(card);
    parts_.next = makeNext(parts_.resultBlock);
    result->addWidget(parts_.next);
    layout->addWidget(parts_.resultBlock);
}

// Signing goes from a prompt and the capture section to the take block, which holds the learner's
// clip, the dictionary's video and then either the rating or the result. The dictionary's video
// sits inside that block, so it stays hidden until there is a take to compare with it.
void PracticeRunView::buildSigning(const practice::PracticeItem& item, int completedCount) {
    QWidget* pane = parts_.pane;
    auto* layout = static_cast<QVBoxLayout*>(pane->layout());

    auto* prompt = new FilledCard(16, 20, 8, pane);
    prompt->layout()->addWidget(sectionLabel(localised("Sign this sentence"), prompt));
    parts_.promptText = new QLabel(QString::fromStdString(item.reference), prompt);
    parts_.promptText->setTextFormat(Qt::PlainText);
    parts_.promptText->setWordWrap(true);
    parts_.promptText->setFont(Design::Text::signingPrompt());
    prompt->layout()->addWidget(parts_.promptText);
    parts_.prompt = prompt;
    layout->addWidget(prompt);

    parts_.capture = new SignCaptureSection(*services_.mainThread, *services_.worker, pane);
    // A recorder given by the services takes precedence over the model's own.
    parts_.capture->setRecorder(services_.recorder ? services_.recorder : model_.recorder());
    parts_.capture->setScratch(model_.scratch());
    parts_.capture->setItem(item.id, completedCount);
    // The item is copied into the callback. The parameter refers to a value held by refresh, which
    // is gone by the time a recording finishes.
    parts_.capture->setOnRecorded(
        [this, item](const media::CaptureClip& clip) { model_.addRecording(clip, item); });
    // Its controls show once the camera's state is known: the keyboard waits for them.
    connect(parts_.capture, &SignCaptureSection::controlsChanged, this, [this] { placeFocus(); });
    layout->addWidget(parts_.capture);

    // The take beside the dictionary's video, once there is one.
    parts_.takeBlock = new QWidget(pane);
    auto* take = column(parts_.takeBlock, 24);
    auto* you = new QWidget(parts_.takeBlock);
    auto* youLayout = column(you, 6);
    youLayout->addWidget(sectionLabel(localised("You"), you));
    // Must stay the first entry in the take block's layout: refreshTake finds it by position 0 and
    // puts the player under its "You" label.
    take->addWidget(you);
    auto* dictionary = new QWidget(parts_.takeBlock);
    auto* dictionaryLayout = column(dictionary, 6);
    dictionaryLayout->addWidget(sectionLabel(localised("The dictionary"), dictionary));
    parts_.video = makeVideo(item, dictionary);
    dictionaryLayout->addWidget(parts_.video);
    take->addWidget(dictionary);
    parts_.takeRating = new QWidget(parts_.takeBlock);
    auto* ratingLayout = column(parts_.takeRating, 8);
    ratingLayout->addWidget(sectionLabel(localised("How close were you?"), parts_.takeRating));
    parts_.takePicker = new HandRatingPicker(parts_.takeRating);
    ratingLayout->addWidget(parts_.takePicker, 0, Qt::AlignLeft);
    take->addWidget(parts_.takeRating);
    connect(parts_.takePicker, &HandRatingPicker::ratingChosen, this, [this](int chosen) {
        nextTakesFocus_ = true;
        model_.setSelfRating(chosen);
        model_.applySelfRating();
    });
    parts_.signedResult = new QWidget(parts_.takeBlock);
    auto* result = column(parts_.signedResult, 20);
    result->addWidget(makeScore(parts_.signedResult));
    parts_.next = makeNext(parts_.signedResult);
    result->addWidget(parts_.next);
    take->addWidget(parts_.signedResult);
    layout->addWidget(parts_.takeBlock);
}

// Following the model ---------------------------------------------------------------------------

void PracticeRunView::refresh() {
    // The notice is updated before the check for a session, so it is right even when there is
    // nothing else to draw. Its height is fitted after its text is set, since the text decides how
    // many lines are needed.
    const auto inputs = PracticeRunInputs::of(model_);
    const auto& failure = model_.keepFailure();
    keepFailure_->setVisible(failure.has_value());
    keepFailureText_->setText(failure.value_or(QString()));
    fitNotice();
    if (!inputs)
        return;  // the session has ended; the page takes this view away
    state_ = practiceRunState(*inputs);
    const auto& session = inputs->session;
    if (const auto current = session.current()) {
        // Index, sentence and direction together identify the built widgets. A keystroke changes
        // none of them, so the same widgets are only refreshed and keep their cursor and playback;
        // going from index 2 to 3 differs and rebuilds.
        const Built built{session.index(), current->id, inputs->direction};
        if (built_ != built) {
            built_ = built;
            rebuildSentence(*current, inputs->direction, session.completedCount());
        }
        pages_->setCurrentWidget(sentencePage_);
        refreshSentence();
        placeFocus();
        retireLeaving();
        // The hands (or Check) go with the result: the keyboard would otherwise fall to the
        // toolbar's End, where a Space ends the session.
        if (nextTakesFocus_ && parts_.next && parts_.next->isVisibleTo(this)) {
            nextTakesFocus_ = false;
            parts_.next->setFocus(Qt::OtherFocusReason);
        }
    } else {
        // Focus is requested only on arrival at the summary. Tested before the page is switched,
        // it stays untouched by later refreshes, which would otherwise pull the keyboard back from
        // wherever the learner had moved it.
        if (pages_->currentWidget() != summary_)
            focusPending_ = true;
        // Forgotten because the sentence's parts are being left: if the session returned to the
        // same sentence, an equal key would skip the rebuild.
        built_.reset();
        leaveSentence();
        // Hidden with the keyboard in it, the sentence's page would hand the keyboard on to
        // the next control in the window (and clearing it would announce the control again):
        // "Done" takes it first, as its page is shown.
        if (QWidget* focused = QApplication::focusWidget();
            focused && leaving_ && leaving_->isAncestorOf(focused)) {
            focusPending_ = false;
            done_->setFocus(Qt::OtherFocusReason);
        }
        pages_->setCurrentWidget(summary_);
        refreshSummary();
        placeFocus();
        retireLeaving();
    }
    prepareClips(session.index());
}

void PracticeRunView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitNotice();
}

void PracticeRunView::fitNotice() {
    // A wrapped notice takes the height its lines need at the view's width.
    if (keepFailure_->isHidden())
        return;
    const int height = keepFailure_->layout()->heightForWidth(width());
    if (height > 0)
        keepFailure_->setFixedHeight(height);
}

// Copies the state into the widgets of the current sentence. The pointers are tested because a
// writing pane has an answerField and no capture, and a signing pane the reverse.
void PracticeRunView::refreshSentence() {
    progress_->setRange(0, state_.progressTotal);
    progress_->setValue(state_.progress);
    position_->setText(state_.position);
    average_->setVisible(state_.average.has_value());
    average_->setText(state_.average.value_or(QString()));

    const auto& result = model_.result();
    if (parts_.score && result) {
        parts_.score->setValue(static_cast<double>(result->score));
        parts_.comment->setVisible(result->comment.has_value());
        parts_.comment->setText(QString::fromStdString(result->comment.value_or("")));
    }
    if (parts_.next && state_.nextTitle)
        parts_.next->setText(*state_.nextTitle);
    // The result's "Next sentence" takes the keyboard before the answer or the hands that had
    // it hide: hidden first, they would hand it to whatever follows them in the window (the
    // sidebar), and a screen reader would announce that control before "Next sentence".
    QWidget* resultView = parts_.answerField ? parts_.resultBlock : parts_.signedResult;
    const Phase resultPhase = parts_.answerField ? Phase::writtenResult : Phase::signedResult;
    if (nextTakesFocus_ && resultView && parts_.next && state_.phase == resultPhase &&
        isVisible()) {
        nextTakesFocus_ = false;
        resultView->setVisible(true);
        parts_.next->setFocus(Qt::OtherFocusReason);
    }

    if (parts_.answerField) {
        const auto attempt = QString::fromStdString(model_.attempt());
        // Written only when the texts differ. Typing already updates the model, and setting the
        // same text again would move the cursor to the start and clear the undo history on each
        // keystroke.
        if (parts_.answerField->toPlainText() != attempt)
            parts_.answerField->setPlainText(attempt);
        parts_.answerField->setReadOnly(state_.answerReadOnly);
        // The reveal and the error row are children of the answer block, so it has to stay visible
        // through scoring and self-rating, and hiding it for the result hides them too.
        const bool answering = state_.phase != Phase::writtenResult;
        parts_.answerBlock->setVisible(answering);
        parts_.check->setVisible(state_.showsCheck);
        parts_.check->setEnabled(state_.checkEnabled);
        const bool spinning = state_.phase == Phase::scoring;
        parts_.check->setText(spinning ? QString() : localised("Check"));
        parts_.checkSpinner->setVisible(spinning);
        parts_.skip->setVisible(state_.showsCheck && state_.showsSkip);
        parts_.skip->setEnabled(state_.skipEnabled);
        parts_.scoreIt->setVisible(state_.showsScoreIt);
        parts_.scoreIt->setEnabled(state_.scoreItEnabled);
        parts_.skipBesideScoreIt->setVisible(state_.showsScoreIt && state_.showsSkip);
        parts_.skipBesideScoreIt->setEnabled(state_.skipEnabled);
        parts_.revealBlock->setVisible(state_.phase == Phase::selfRevealed);
        parts_.revealPicker->setRating(model_.selfRating());
        parts_.errorRow->setVisible(state_.error.has_value());
        parts_.errorLabel->setText(state_.error.value_or(QString()));
        parts_.resultBlock->setVisible(state_.phase == Phase::writtenResult);
        parts_.youWrote->setText(attempt);
    }
    if (parts_.capture) {
        parts_.capture->setScratch(model_.scratch());
        parts_.capture->setShowsRecording(!result.has_value());
        parts_.capture->setVisible(state_.phase != Phase::signedResult);
        // Runs before the block is shown, so the player is already in place when the block
        // appears.
        refreshTake();
        parts_.takeBlock->setVisible(state_.phase != Phase::awaitingTake);
        parts_.takeRating->setVisible(state_.phase == Phase::ratingTake);
        parts_.takePicker->setRating(model_.selfRating());
        parts_.signedResult->setVisible(state_.phase == Phase::signedResult);
    }
}

// Keeps the player in step with the clip for the current sentence. The clip's id is compared with
// shownTake_: an equal id leaves the player running, a new id after a retake replaces it, and no
// id removes it.
void PracticeRunView::refreshTake() {
    const auto current = model_.session() ? model_.session()->current() : std::nullopt;
    if (!current)
        return;
    const auto& recordings = model_.recordings();
    // The model keeps at most one clip per sentence: the last one of the sentence is it.
    auto found = std::find_if(recordings.rbegin(), recordings.rend(),
                              [&](const auto& r) { return r.item.id == current->id; });
    const std::optional<platform::Uuid> id =
        found == recordings.rend() ? std::nullopt : std::optional(found->id);
    if (id == shownTake_)
        return;
    shownTake_ = id;
    if (parts_.take) {
        retire(parts_.take);
        parts_.take = nullptr;
    }
    if (!id)
        return;
    auto* you = parts_.takeBlock->layout()->itemAt(0)->widget();
    // found can be dereferenced here because an id exists only when the search matched.
    parts_.take =
        services_.makeRecording ? services_.makeRecording(found->clip.url, you) : new QWidget(you);
    you->layout()->addWidget(parts_.take);
}

// Relies on refresh having returned early when there was no session, since the session is
// dereferenced without a test. The empty notice and the average block are alternatives, so just
// one of them shows.
void PracticeRunView::refreshSummary() {
    nothingScored_->setVisible(state_.nothingScored);
    averageBlock_->setVisible(!state_.nothingScored);
    if (const auto average = model_.session()->averageScore())
        summaryHands_->setValue(*average);
    summaryAverage_->setText(state_.summaryAverage.value_or(QString()));
    across_->setText(state_.across.value_or(QString()));
    averageBlock_->setAccessibleName(state_.summaryAverage.value_or(QString()));
    summaryHands_->setAccessibleName(QString());
    recordingsBlock_->setVisible(state_.recordingsLink.has_value());
    recordingsLink_->setText(state_.recordingsLink.value_or(QString()));
    recordingsLink_->setEnabled(static_cast<bool>(services_.openRecordingReview));
    recordingsNotice_->setText(state_.recordingsNotice.value_or(QString()));
}

// Runs on each refresh but acts once per index. With five sentences, index 0 asks for clips 0 and
// 1, and index 4 asks only for clip 4, as 5 is past the end. Moving from 0 to 1 asks for clip 1
// again, so prepareClip has to accept repeats.
void PracticeRunView::prepareClips(int index) {
    if (preparedIndex_ == index)
        return;
    preparedIndex_ = index;
    if (!services_.prepareClip || !model_.session())
        return;
    const auto& items = model_.session()->items();
    const auto at = static_cast<std::size_t>(std::max(index, 0));
    if (at < items.size())
        services_.prepareClip(items[at].videoURL);
    // The next sentence's clip only where fetching ahead costs the learner nothing.
    const bool costly = !services_.networkIsCostly || services_.networkIsCostly();
    if (at + 1 < items.size() && !costly)
        services_.prepareClip(items[at + 1].videoURL);
}

// Actions -----------------------------------------------------------------------------------

void PracticeRunView::check() {
    if (!model_.canCheck() || model_.isScoring())
        return;
    if (parts_.answerField)
        parts_.answerField->clearFocus();
    nextTakesFocus_ = true;
    if (model_.scorerName() == practice::ScorerName::selfAssessment) {
        model_.setRevealed(true);
        // "Score it" goes with the reveal: the keyboard moves on to the hands it leads to.
        if (parts_.revealPicker && parts_.revealPicker->isVisibleTo(this))
            parts_.revealPicker->takeFocus();
    } else {
        model_.scoreCurrentAttempt();
    }
}

// Moves on through the same advance as "Next sentence", without asking for a score.
void PracticeRunView::skip() {
    if (parts_.answerField)
        parts_.answerField->clearFocus();
    model_.advance();
}

// Serves both the End action and the summary's Done button. The ended signal is sent only if the
// model agrees to end; otherwise the view stays open, and "End without keeping" is the other way
// to leave.
void PracticeRunView::endSession() {
    // When the clips cannot be kept the session stays, and the notice says what to do.
    if (model_.endSession())
        emit ended();
}

}  // namespace korvala::ui
