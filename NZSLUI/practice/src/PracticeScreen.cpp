/*
 * Runs the practice page as a stacked layout that shows the setup page, a run view while the model
 * has a session, or one pushed page above either. Choices made in the widgets are written to the
 * PracticeModel. When the model reports a change, refresh() swaps setup and run view to match the
 * session and rewrites the setup widgets. The dictionary reaches the model through a
 * DictionaryTask started and stopped by the show and hide events, and stored results reach the
 * header through a live query. The model must exist before the setup is built, and the widgets
 * before the first refresh.
 */
#include "korvala/ui/practice/PracticeScreen.hpp"

#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollArea>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "PracticeLook.hpp"
#include "korvala/keying/NetworkCostMonitor.hpp"
#include "korvala/platform/Calendar.hpp"
#include "korvala/ui/ModuleBundle.hpp"
#include "korvala/ui/app/AppDependencies.hpp"
#include "korvala/ui/design/AccessibleRoles.hpp"
#include "korvala/ui/design/Appearance.hpp"
#include "korvala/ui/design/Design.hpp"
#include "korvala/ui/design/SignIllustration.hpp"
#include "korvala/ui/design/SymbolIcon.hpp"
#include "korvala/ui/practice/DirectionPicker.hpp"
#include "korvala/ui/practice/PracticeRunView.hpp"
#include "korvala/ui/practice/PracticeSummaryView.hpp"
#include "korvala/ui/practice/RecordingReviewScreen.hpp"
#include "korvala/ui/practice/SavedRecordingsScreen.hpp"
#include "korvala/ui/practice/SignCaptureModel.hpp"
#include "korvala/ui/sign/widgets/SignViewServices.hpp"
#include "korvala/ui/text/Texts.hpp"
#include "korvala/ui/video/FfmpegPlayerEngine.hpp"
#include "korvala/ui/video/KeyedClipSource.hpp"
#include "korvala/ui/video/widgets/RecordedVideo.hpp"

namespace korvala::ui {

using practice::PracticeDirection;
using practice::PracticeItem;

namespace {

// Shared by the scrolled column, the start bar and the sum in arrangePickers(), so the three agree
// on where the edges lie.
constexpr int columnWidth = 720;

QFont styleFont(TextStyle style) {
    return systemFont(style, false, textScale());
}

QLabel* secondaryLabel(const QString& text, TextStyle style, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(styleFont(style));
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    textFollowsScheme(*label, secondaryTextColour);
    return label;
}

// Wrapping goes off again after secondaryLabel() turned it on, so the width hint covers the whole
// title. arrangePickers() adds up those hints to decide whether the pickers fit in a row.
QLabel* pickerTitle(const QString& text, QWidget* parent) {
    auto* label = secondaryLabel(text, TextStyle::subheadline, parent);
    QFont medium = label->font();
    medium.setWeight(QFont::Medium);
    label->setFont(medium);
    label->setWordWrap(false);
    return label;
}

// One labelled picker: the title above the control, whose own name is the same text.
QWidget* labelled(const QString& title, QWidget* control, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(pickerTitle(title, box));
    // The control arrives with some other parent. From here the box owns it and takes it along
    // when it is deleted.
    control->setParent(box);
    control->setAccessibleName(title);
    layout->addWidget(control, 0, Qt::AlignLeft);
    return box;
}

// A row of exclusive segments.
QWidget* segments(const std::vector<QString>& titles, QButtonGroup* group,
                  std::vector<QAbstractButton*>& buttons, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Ids count up from 0 in the order of the titles, so a button's id is also its index in a
    // buttons vector that started empty. The click handlers and refreshSetup() both rely on that
    // match.
    int id = 0;
    for (const auto& title : titles) {
        auto* button = new QToolButton(row);
        button->setText(title);
        button->setCheckable(true);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        button->setMinimumHeight(26);
        button->setAccessibleName(title);
        group->addButton(button, id++);
        buttons.push_back(button);
        layout->addWidget(button);
    }
    // Keeps the row at its hinted size, so the segments stay together instead of spreading over
    // the width on offer.
    row->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return row;
}

}  // namespace

// The window's services ------------------------------------------------------------------------

PracticeViewServices PracticeViewServices::of(WindowContext& window, KeyedClipSource* clips) {
    // Gathers what the run view and the setup need from the application and the window. The clips
    // pointer may be null; when given, it is captured as a raw pointer below and must outlive the
    // returned services.
    AppContext& app = window.app();
    PracticeViewServices services;
    services.mainThread = &app.mainThread();
    services.worker = &app.workers().general;
    services.dictionary = &app.dictionary();
    services.dictionaryWorker = &app.workers().dictionary;
    services.router = &window.router();
    services.illustrations = app.illustrations();
    services.recorder = app.recorder();
    services.results = app.queryContainer();
    // The sentence videos are made and prepared as the sign page makes and prepares its own.
    auto signViews = SignViewServices::of(window, {}, clips);
    // signViews is a local used for nothing else, so its two functions can be moved out. The clip
    // preparation taken here is replaced below when keyed clips are given.
    services.makePlayer = std::move(signViews.makePlayer);
    services.prepareClip = std::move(signViews.prepareClip);
    // The keyed clips' own preparation, when given: the players wait for the same task.
    if (clips)
        services.prepareClip = [clips](const std::string& url) { clips->prepare(url); };
    // The player services are built once and kept in the closure. A call then makes a new
    // RecordedVideo with its own engine, owned by the parent widget passed in.
    services.makeRecording = [player = LoopingVideoPlayer::Services::of(app, nullptr)](
                                 const std::filesystem::path& file, QWidget* parent) -> QWidget* {
        return new RecordedVideo(file, makePlayerEngine(*player.mainThread, nullptr), player,
                                 parent);
    };
    // Asked at the time of the call rather than stored as a value, so the answer can follow a
    // change of network while the page is open.
    services.networkIsCostly = [] { return keying::NetworkCostMonitor::shared().isExpensive(); };
    return services;
}

namespace {

// Fills in the network and secrets services and leaves the model's other services at their
// defaults.
PracticeModel::Services modelServices(AppContext& app) {
    PracticeModel::Services services;
    services.http = app.http();
    services.secrets = app.secrets();
    return services;
}

}  // namespace

// The page -------------------------------------------------------------------------------------

PracticeScreen::PracticeScreen(AppContext& app, WindowContext& window, QWidget* parent)
    : PracticeScreen(app, window, static_cast<KeyedClipSource*>(nullptr), parent) {}

// Builds the real services, delegates to the constructor below and then adds the two page openers.
// They capture this and call push(), so they are installed once the delegated constructor has
// finished. The clips pointer is kept in both and must outlive the screen's use of them.
PracticeScreen::PracticeScreen(AppContext& app, WindowContext& window, KeyedClipSource* clips,
                               QWidget* parent)
    : PracticeScreen(app, window, modelServices(app), PracticeViewServices::of(window, clips),
                     parent) {
    setOpenRecordingReview([this, clips](const PracticeViewServices::Recordings& recordings) {
        push(new RecordingReviewScreen(recordings, window_, clips));
    });
    setOpenSavedRecordings([this, clips] { push(new SavedRecordingsScreen(window_, clips)); });
}

// The other constructors end up here. A caller may pass its own model and view services; a missing
// main thread or worker is filled in from the application before anything uses it.
PracticeScreen::PracticeScreen(AppContext& app, WindowContext& window,
                               PracticeModel::Services model, PracticeViewServices views,
                               QWidget* parent)
    : Page(parent), app_(app), window_(window), views_(std::move(views)) {
    setTitle(localised("Practice"));
    back_ = new QAction(symbolIcon("chevron.backward"), localised("Back"), this);
    connect(back_, &QAction::triggered, this, [this] { pop(); });
    if (!views_.mainThread)
        views_.mainThread = &app_.mainThread();
    if (!views_.worker)
        views_.worker = &app_.workers().general;
    // Comes first among the members made here: the dictionary callback, buildSetup() and the two
    // refreshes all dereference it.
    model_ = std::make_unique<PracticeModel>(std::move(model), app_.practicePreferences(),
                                             app_.mainThread(), app_.workers().dictionary,
                                             app_.workers().general);
    // Hands the dictionary store to the model when the task delivers one. The cancelled argument
    // is left unnamed because the callback does nothing but start the model's own preparation.
    task_ = std::make_unique<DictionaryTask>(
        [this](const std::shared_ptr<data::DictionaryStore>& store, DictionaryTask::Cancelled) {
            model_->prepare(store);
        });
    task_->follow(&app_.dictionary());
    // Reads the practice results and names their record type as the one to watch. Its changed
    // signal redraws the statistics alone, without touching the rest of the setup.
    results_ = std::make_unique<LiveQuery<std::vector<userdata::PracticeResult>>>(
        views_.results, userdata::RecordTypes{userdata::RecordType::practiceResult},
        [](userdata::UserDataStore& store) { return store.practiceResults(); }, app_.mainThread());

    // Has to exist before buildSetup(), which adds the setup page as its first entry.
    pages_ = new QStackedLayout(this);
    buildSetup();

    // Connected after buildSetup(), because both slots write to widgets that it creates.
    connect(model_.get(), &PracticeModel::changed, this, [this] { refresh(); });
    connect(results_.get(), &LiveQueryBase::changed, this, [this] { refreshStatistics(); });
    // Back from the system's settings, the camera may have been allowed.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
        if (s == Qt::ApplicationActive)
            model_->refreshCamera();
    });
    // The first fill is done by hand so that the page is complete before either signal arrives.
    refreshStatistics();
    refresh();
}

// Members are destroyed before the QWidget base deletes its children, so whatever works on the
// model has to be detached or deleted here, while the model still exists.
PracticeScreen::~PracticeScreen() {
    task_->follow(nullptr);
    // The run view works on the model, which goes before the page's children do.
    delete run_.data();
}

// No refresh is needed, as nothing on the setup page depends on this callback.
void PracticeScreen::setOpenRecordingReview(
    std::function<void(const PracticeViewServices::Recordings&)> open) {
    views_.openRecordingReview = std::move(open);
}

// The link to the saved recordings is hidden while there is no callback. The setup was already
// drawn once by the constructor, so it is refreshed here to let the link appear.
void PracticeScreen::setOpenSavedRecordings(std::function<void()> open) {
    views_.openSavedRecordings = std::move(open);
    refreshSetup();
}

// Builds the setup page once, with a scrolling column above a start bar that stays put. Texts and
// visibility that depend on the model are left for refreshSetup().
void PracticeScreen::buildSetup() {
    auto* scroll = new QScrollArea(this);
    scroll_ = scroll;
    scroll->setWidgetResizable(true);
    // The viewport can change width without the page doing so, for instance when the vertical
    // scroll bar appears, and the pickers must then be arranged again.
    scroll->viewport()->installEventFilter(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* holder = new QWidget;
    auto* holderRow = new QHBoxLayout(holder);
    holderRow->setContentsMargins(0, 0, 0, 0);
    auto* content = new QWidget(holder);
    // The column takes the width up to its maximum, and the empty stretches on both sides share
    // the rest, which centres it. A viewport 1000 wide leaves 280, so 140 on each side.
    content->setMaximumWidth(columnWidth);
    holderRow->addStretch(0);
    holderRow->addWidget(content, 1);
    holderRow->addStretch(0);
    auto* columnLayout = new QVBoxLayout(content);
    columnLayout->setContentsMargins(32, 28, 32, 24);
    columnLayout->setSpacing(32);

    columnLayout->addWidget(buildHeader(content));
    directions_ = new DirectionPicker(model_->direction(), model_->canRecord(), true, content);
    // The choice goes to the model alone. The picker is set from the model in refreshSetup(), so
    // the model remains the one place that holds the direction.
    connect(directions_, &DirectionPicker::directionChosen, this,
            [this](PracticeDirection direction) { model_->setDirection(direction); });
    columnLayout->addWidget(directions_);
    buildCard(content);
    columnLayout->addWidget(card_);
    columnLayout->addStretch(1);
    scroll->setWidget(holder);

    QWidget* bar = buildStartBar();
    setupPage_ = new QWidget(this);
    auto* setupLayout = new QVBoxLayout(setupPage_);
    setupLayout->setContentsMargins(0, 0, 0, 0);
    setupLayout->setSpacing(0);
    // The scroll area and the bar were created as children of the screen. They move into
    // setupPage_ so that the stacked layout shows and hides them as one page.
    scroll->setParent(setupPage_);
    bar->setParent(setupPage_);
    setupLayout->addWidget(scroll, 1);
    setupLayout->addWidget(bar);
    // Lets eventFilter() see Return and Enter when the focused control has not used the key and it
    // travels up to this page.
    setupPage_->installEventFilter(this);
    pages_->addWidget(setupPage_);
}

// The header: the practice sign beside the statistics or the tagline.
QWidget* PracticeScreen::buildHeader(QWidget* content) {
    auto* header = new QWidget(content);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->setSpacing(28);
    // The height follows the text scale up to a ceiling of 132, and the width is 0.9 of it. A
    // scale of 1 gives 150, cut to 132, and a width of 118.8 rounded to 119; a scale of 0.8 gives
    // 120 by 108.
    const double height = std::min(150.0 * textScale(), 132.0);
    illustrationBox_ = new QWidget(header);
    illustrationBox_->setFixedSize(static_cast<int>(std::lround(0.9 * height)),
                                   static_cast<int>(std::lround(height)));
    auto* boxLayout = new QVBoxLayout(illustrationBox_);
    boxLayout->setContentsMargins(0, 0, 0, 0);
    headerRow->addWidget(illustrationBox_, 0, Qt::AlignVCenter);
    // Starts empty. refreshStatistics() later shows either this view or the tagline beside it, not
    // both.
    statistics_ = new PracticeSummaryView(userdata::PracticeSummary::none(), header);
    headerRow->addWidget(statistics_, 0, Qt::AlignVCenter);
    tagline_ = new QLabel(localised("Watch and write it, or read and sign it"), header);
    tagline_->setFont(styleFont(TextStyle::title3));
    tagline_->setWordWrap(true);
    tagline_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    headerRow->addWidget(tagline_, 1);
    headerRow->addStretch(0);
    return header;
}

// The settings card: the pickers, the count of sentences, and the recording block.
void PracticeScreen::buildCard(QWidget* content) {
    card_ = new FilledCard(Design::Radius::card, 20, 16, content);
    // An unchecked cast: it holds as long as FilledCard installs a QVBoxLayout as its layout. The
    // card itself must be created before the builders called below, which use card_ as a parent.
    auto* cardLayout = static_cast<QVBoxLayout*>(card_->layout());
    cardLayout->addWidget(buildPickers());
    countLine_ = secondaryLabel(QString(), TextStyle::footnote, card_);
    cardLayout->addWidget(countLine_);
    divider_ = hairline(card_);
    cardLayout->addWidget(divider_);
    buildRecordingBlock();
    cardLayout->addWidget(recordingBlock_);
}

// The session's length, the sentences' length and the topic.
QWidget* PracticeScreen::buildPickers() {
    auto* pickerHolder = new QWidget(card_);
    // A plain QBoxLayout rather than a horizontal one, because arrangePickers() switches its
    // direction between a row and a column.
    pickers_ = new QBoxLayout(QBoxLayout::LeftToRight, pickerHolder);
    pickers_->setContentsMargins(0, 0, 0, 0);
    pickers_->setSpacing(24);
    lengthGroup_ = new QButtonGroup(this);
    std::vector<QString> lengths;
    for (int length : practice::PracticePreferences::sessionLengths)
        lengths.push_back(QString::number(length));
    pickers_->addWidget(
        labelled(localised("Sentences"),
                 segments(lengths, lengthGroup_, lengthButtons_, pickerHolder), pickerHolder),
        0, Qt::AlignTop);
    makeOneOfChoice(*lengthGroup_);
    // idClicked comes from the user's clicks and not from setChecked(), so refreshSetup() can
    // check a button without the choice coming back here. The id indexes the same list the titles
    // were made from.
    connect(lengthGroup_, &QButtonGroup::idClicked, this, [this](int id) {
        model_->setSessionLength(
            practice::PracticePreferences::sessionLengths[static_cast<std::size_t>(id)]);
    });
    sentenceLengthGroup_ = new QButtonGroup(this);
    pickers_->addWidget(
        labelled(
            localised("Sentence length"),
            segments({localised("Any"), localised("Short"), localised("Medium"), localised("Long")},
                     sentenceLengthGroup_, sentenceLengthButtons_, pickerHolder),
            pickerHolder),
        0, Qt::AlignTop);
    makeOneOfChoice(*sentenceLengthGroup_);
    connect(sentenceLengthGroup_, &QButtonGroup::idClicked, this, [this](int id) {
        // Id 0 is "Any" and stands for no length. The others are the enum value plus one, so
        // "Medium", with id 2, becomes the value 1. The order of the titles must therefore follow
        // the order of PracticeItem::Length, and refreshSetup() does the reverse sum.
        model_->setLength(id == 0 ? std::nullopt
                                  : std::optional(static_cast<PracticeItem::Length>(id - 1)));
    });
    topic_ = new QComboBox(pickerHolder);
    topic_->setMinimumWidth(160);
    // The upper bound stops a long topic name from widening the row and forcing the pickers into a
    // column.
    topic_->setMaximumWidth(200);
    // Stays at index 0 for good. refreshTopics() replaces what follows it, so a topic's place in
    // the box is its place in the list plus one.
    topic_->addItem(localised("Every topic"));
    pickers_->addWidget(labelled(localised("Topic"), topic_, pickerHolder), 0, Qt::AlignTop);
    pickers_->addStretch(1);
    // activated is sent for a choice by the user, not for setCurrentIndex(), so a refresh does not
    // start another load of the pool.
    connect(topic_, &QComboBox::activated, this, [this](int index) { chooseTopic(index); });
    return pickerHolder;
}

// Whether recordings are kept, what that means, and the way to the saved ones.
void PracticeScreen::buildRecordingBlock() {
    recordingBlock_ = new QWidget(card_);
    auto* recordingLayout = new QVBoxLayout(recordingBlock_);
    recordingLayout->setContentsMargins(0, 0, 0, 0);
    recordingLayout->setSpacing(8);
    auto* keepRow = new QHBoxLayout;
    auto* keepTexts = new QVBoxLayout;
    keepTexts->setSpacing(2);
    keepTexts->addWidget(pickerTitle(localised("Recording"), recordingBlock_));
    auto* keepLabel = new QLabel(localised("Keep them afterwards"), recordingBlock_);
    keepTexts->addWidget(keepLabel);
    keepRow->addLayout(keepTexts);
    keepRow->addSpacing(12);
    keepRow->addStretch(1);
    keep_ = new QCheckBox(recordingBlock_);
    keep_->setAccessibleName(localised("Keep them afterwards"));
    keepLabel->setBuddy(keep_);
    keepRow->addWidget(keep_, 0, Qt::AlignVCenter);
    recordingLayout->addLayout(keepRow);
    // Unlike a click signal, toggled is also sent when code changes the box. Comparing with the
    // model first means that a box merely brought into line does not write the setting again.
    connect(keep_, &QCheckBox::toggled, this, [this](bool on) {
        if (on != model_->keepsRecordings())
            model_->setKeepsRecordings(on);
    });
    explanation_ = new QLabel(recordingBlock_);
    explanation_->setFont(styleFont(TextStyle::footnote));
    explanation_->setWordWrap(true);
    recordingLayout->addWidget(explanation_);
    savedLink_ = new QPushButton(localised("Saved recordings"), recordingBlock_);
    savedLink_->setFlat(true);
    savedLink_->setCursor(Qt::PointingHandCursor);
    recordingLayout->addWidget(savedLink_, 0, Qt::AlignLeft);
    // The callback is looked up at the click, since it is installed after this button is built and
    // may be replaced later.
    connect(savedLink_, &QPushButton::clicked, this, [this] {
        if (views_.openSavedRecordings)
            views_.openSavedRecordings();
    });
}

// The bottom bar: how answers will be marked, and the start button.
QWidget* PracticeScreen::buildStartBar() {
    auto* bar = new QFrame(this);
    bar->setFrameShape(QFrame::NoFrame);
    bar->setAutoFillBackground(true);
    bar->setBackgroundRole(QPalette::Window);
    auto* barColumn = new QVBoxLayout(bar);
    barColumn->setContentsMargins(0, 0, 0, 0);
    barColumn->setSpacing(0);
    barColumn->addWidget(hairline(bar));
    auto* barHolder = new QHBoxLayout;
    barHolder->setContentsMargins(0, 0, 0, 0);
    auto* barRowWidget = new QWidget(bar);
    // The same width limit and side margins of 32 as the scrolled column, so the note and the
    // button line up with the content above.
    barRowWidget->setMaximumWidth(columnWidth);
    auto* barRow = new QHBoxLayout(barRowWidget);
    barRow->setContentsMargins(32, 14, 32, 14);
    barRow->setSpacing(20);
    barRow->addWidget(buildMarkingNote(barRowWidget), 1);
    // Holds the start button at the far end when the note is hidden and no longer fills the row.
    barRow->addStretch(0);
    start_ = new QPushButton(barRowWidget);
    makeProminent(start_);
    start_->setObjectName(QStringLiteral("Start"));
    start_->setMinimumHeight(32);
    start_->setStyleSheet(QStringLiteral("padding-left: 10px; padding-right: 10px;"));
    barRow->addWidget(start_, 0, Qt::AlignVCenter);
    connect(start_, &QPushButton::clicked, this, [this] { start(); });
    barHolder->addStretch(0);
    barHolder->addWidget(barRowWidget, 1);
    barHolder->addStretch(0);
    barColumn->addLayout(barHolder);
    return bar;
}

// How answers will be marked: a symbol beside its text.
QWidget* PracticeScreen::buildMarkingNote(QWidget* parent) {
    // Built empty; refreshSetup() fills it from the setup state, or hides it when there is nothing
    // to say about marking.
    note_ = new QWidget(parent);
    auto* noteRow = new QHBoxLayout(note_);
    noteRow->setContentsMargins(0, 0, 0, 0);
    noteRow->setSpacing(8);
    noteSymbol_ = new QLabel(note_);
    noteSymbol_->setFixedWidth(18);
    noteRow->addWidget(noteSymbol_, 0, Qt::AlignTop);
    noteText_ = new QLabel(note_);
    noteText_->setFont(styleFont(TextStyle::callout));
    noteText_->setWordWrap(true);
    noteText_->setTextFormat(Qt::PlainText);
    noteRow->addWidget(noteText_, 1);
    return note_;
}

// Following the model --------------------------------------------------------------------------

void PracticeScreen::refresh() {
    // Compares the model's session with the view on screen. A session without a run view opens
    // one, and a run view without a session closes it; in the other two cases the page stays as it
    // is, so repeated calls do no harm.
    const bool hasSession = model_->session().has_value();
    if (hasSession && !run_)
        showRun();
    else if (!hasSession && run_)
        showSetup();
    // The setup is left alone during a session. It catches up here once the session has ended,
    // after showSetup() has put its page back.
    if (!hasSession)
        refreshSetup();
}

void PracticeScreen::showRun() {
    // The keyboard stays on the page as the setup goes, rather than falling to the toolbar;
    // the run view then puts it on the first answer.
    if (const QWidget* focused = QApplication::focusWidget();
        focused && setupPage_->isAncestorOf(focused))
        setFocus(Qt::OtherFocusReason);
    // Works on the model by reference, which is why the destructor deletes this view before the
    // model goes.
    run_ = new PracticeRunView(*model_, views_, this);
    pages_->addWidget(run_);
    // A pushed page stays in front. The run view waits beneath it until pop() brings it forward.
    if (!pushed_)
        pages_->setCurrentWidget(run_);
    showToolbar();
    // Remembered so that showSetup() can tell a finished session from a setup that was never left.
    hadSession_ = true;
}

// Derives the toolbar from the page in front: a pushed page has its own items after Back, a run
// has its end action, and the setup has none. It has to be called after pushed_ or run_ changes,
// since it reads both.
void PracticeScreen::showToolbar() {
    if (pushed_) {
        auto items = pushed_->toolbarItems();
        items.prepend(back_);
        setToolbarItems(items);
    } else {
        setToolbarItems(run_ ? QList<QAction*>{run_->endAction()} : QList<QAction*>{});
    }
}

// Takes ownership of the page and shows it in place of the setup or the run. Pages do not pile up:
// a second push first pops the one already there, so Back leads to the setup or the run. Null is
// ignored.
void PracticeScreen::push(Page* page) {
    if (!page)
        return;
    if (pushed_)
        pop();
    pushed_ = page;
    page->setParent(this);
    pages_->addWidget(page);
    pages_->setCurrentWidget(page);
    setTitle(page->title());
    // While the page is in front, the screen passes on its title and toolbar as they change. pop()
    // cuts both connections.
    connect(page, &Page::titleChanged, this, [this](const QString& title) { setTitle(title); });
    connect(page, &Page::toolbarItemsChanged, this, [this] { showToolbar(); });
    showToolbar();
}

void PracticeScreen::pop() {
    if (!pushed_)
        return;
    Page* page = pushed_;
    // Cleared before anything else happens, so that the calls below, and any refresh they set off,
    // already treat the page as gone.
    pushed_ = nullptr;
    // The page lives on until the event loop deletes it. Without this, a late signal from it could
    // overwrite the title or the toolbar set below.
    page->disconnect(this);
    pages_->removeWidget(page);
    page->hide();
    // Deletion is deferred because pop() may be reached from a handler of the page itself, which
    // must be able to return first.
    page->deleteLater();
    setTitle(localised("Practice"));
    // A session may have begun or ended while the page was in front, so the page to return to is
    // worked out now rather than remembered.
    pages_->setCurrentWidget(run_ ? static_cast<QWidget*>(run_) : setupPage_);
    showToolbar();
    // Recordings may have been deleted meanwhile.
    model_->refreshCamera();
}

void PracticeScreen::showSetup() {
    pages_->setCurrentWidget(pushed_ ? static_cast<QWidget*>(pushed_) : setupPage_);
    if (run_) {
        auto* run = run_.data();
        // Cleared before the view is removed: refreshCamera() below may lead back into refresh(),
        // which must not find a run view to close a second time.
        run_ = nullptr;
        pages_->removeWidget(run);
        run->hide();
        run->deleteLater();
    }
    showToolbar();
    // What happened during the session shows now: a camera allowed, recordings kept.
    if (hadSession_) {
        // Reset before the call for the same reason, so that a nested refresh does not ask again.
        hadSession_ = false;
        model_->refreshCamera();
    }
}

// Rewrites the setup widgets from the model. The derived state is kept in setup_, where start()
// checks it again.
void PracticeScreen::refreshSetup() {
    setup_ = practiceSetupState(PracticeSetupInputs::of(*model_));

    // The illustration, once the practice sign is there.
    const auto& sign = model_->illustration();
    // A sign not yet loaded and a sign without a picture both come out as no name, and the box
    // then stays empty.
    const auto picture = sign ? sign->pictureName : std::nullopt;
    // The illustration is rebuilt when its name changes, or when a name is known but no widget
    // exists. Other refreshes keep the widget, so the picture is not loaded again at each change
    // of the model.
    if (picture != shownPicture_ || (picture && !illustration_)) {
        shownPicture_ = picture;
        delete illustration_;
        illustration_ = nullptr;
        if (picture) {
            illustration_ = new SignIllustration(QString::fromStdString(*picture),
                                                 media::IllustrationStore::Size::full,
                                                 SignIllustration::Ground::ink, illustrationBox_);
            illustration_->setIllustrations(views_.illustrations);
            illustration_->setAccessibleName(localised("The NZSL sign for practice"));
            illustrationBox_->layout()->addWidget(illustration_);
        }
    }

    directions_->setDirection(model_->direction());
    directions_->setCanRecord(model_->canRecord());
    // A reason is given when the camera's state is known and recording is not possible. A state
    // not yet known gives an empty text rather than a premature message.
    const auto camera = model_->cameraAuthorisation();
    directions_->setUnavailableReason(
        camera && !model_->canRecord() ? SignCaptureModel::message(*camera) : QString());

    const auto& lengths = practice::PracticePreferences::sessionLengths;
    // The position in the list is also the button's index. A stored length that is not on offer
    // leaves the checked button as it was.
    const auto at = std::find(lengths.begin(), lengths.end(), model_->sessionLength());
    if (at != lengths.end())
        lengthButtons_[static_cast<std::size_t>(at - lengths.begin())]->setChecked(true);
    const auto length = model_->length();
    // The reverse of the click handler: no length checks button 0, and the value 1 checks button
    // 2.
    sentenceLengthButtons_[length ? static_cast<std::size_t>(*length) + 1 : 0]->setChecked(true);
    refreshTopics();

    countLine_->setVisible(setup_.countLine.has_value());
    countLine_->setText(setup_.countLine.value_or(QString()));
    divider_->setVisible(setup_.showsRecordingBlock);
    recordingBlock_->setVisible(setup_.showsRecordingBlock);
    {
        // setChecked() sends toggled, and the blocker keeps this update from reaching the handler
        // that writes to the model.
        const QSignalBlocker blocker(keep_);
        keep_->setChecked(model_->keepsRecordings());
    }
    keep_->setEnabled(setup_.keepSwitchEnabled);
    explanation_->setVisible(setup_.cameraExplanation.has_value());
    explanation_->setText(setup_.cameraExplanation.value_or(QString()));
    savedLink_->setVisible(setup_.showsSavedRecordingsLink &&
                           static_cast<bool>(views_.openSavedRecordings));

    note_->setVisible(setup_.markingNote.has_value());
    if (setup_.markingNote) {
        noteSymbol_->setPixmap(symbolIcon(setup_.markingNote->symbol).pixmap(16, 16));
        noteSymbol_->setAccessibleName(QString::fromStdString(setup_.markingNote->symbol));
        noteText_->setText(setup_.markingNote->text);
    }
    start_->setText(setup_.startTitle);
    start_->setEnabled(setup_.startEnabled);
}

// Keeps the list and the selection in step with the model. The entries are replaced only when the
// topics differ, so an ordinary refresh does not disturb the box.
void PracticeScreen::refreshTopics() {
    const auto& topics = model_->topics();
    if (topics != shownTopics_) {
        shownTopics_ = topics;
        const QSignalBlocker blocker(topic_);
        // Removes from index 1 until one entry is left, which keeps "Every topic" in place.
        while (topic_->count() > 1)
            topic_->removeItem(1);
        for (const auto& topic : topics)
            topic_->addItem(QString::fromStdString(topic.name));
    }
    // Stays 0 when no topic is chosen, and also when the chosen name is not in the list. The third
    // topic gives 2 + 1 = 3. It is set after the entries are replaced, because removing them can
    // move the selection.
    int index = 0;
    if (const auto& chosen = model_->topic()) {
        const auto found = std::find_if(topics.begin(), topics.end(),
                                        [&](const data::Topic& t) { return t.name == *chosen; });
        if (found != topics.end())
            index = static_cast<int>(found - topics.begin()) + 1;
    }
    if (topic_->currentIndex() != index) {
        const QSignalBlocker blocker(topic_);
        topic_->setCurrentIndex(index);
    }
}

void PracticeScreen::refreshStatistics() {
    // The calendar and the time are read afresh at each call, since the summary depends on the
    // current moment as well as on the results.
    const auto calendar = learnerCalendar();
    const auto now =
        std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now());
    const userdata::PracticeSummary summary(results_->value(), calendar, now);
    statistics_->setSummary(summary);
    statistics_->setVisible(summary.hasAnything());
    tagline_->setVisible(!summary.hasAnything());
}

// Turns a place in the box into a topic name: 0 or an index out of range means every topic, and 2
// means shownTopics_[1]. It reads shownTopics_, the list the box was filled from, so index and
// name match even if the model's list has moved on.
void PracticeScreen::chooseTopic(int index) {
    std::optional<std::string> topic;
    if (index >= 1 && static_cast<std::size_t>(index) <= shownTopics_.size())
        topic = shownTopics_[static_cast<std::size_t>(index - 1)].name;
    // Choosing the current topic again ends here and does not load its pool a second time.
    if (topic == model_->topic())
        return;
    // Until the new pool is loaded, the setup state counts nothing as available and the start
    // button is disabled. Without a dictionary yet, the load waits for task_ to deliver one.
    model_->setTopic(topic);
    // The pool of the topic now chosen, at once; a later choice supersedes this load.
    if (model_->dictionary())
        model_->prepare(model_->dictionary());
}

// Serves both the button and the Return key. The key does not pass through the button, so its
// being disabled would not stop it; the state is therefore worked out again and checked here. A
// running session is left untouched.
void PracticeScreen::start() {
    refreshSetup();
    if (!setup_.startEnabled || model_->session())
        return;
    model_->startSession();
}

// Life on screen -------------------------------------------------------------------------------

void PracticeScreen::showEvent(QShowEvent* event) {
    Page::showEvent(event);
    // The recorder is handed over before canRecord() is read for the fallback. A stored direction
    // that needs recording is then changed if recording is not possible.
    model_->setRecorder(views_.recorder);
    if (const auto direction = fallbackDirection(model_->direction(), model_->canRecord()))
        model_->setDirection(*direction);
    task_->appear();
}

void PracticeScreen::hideEvent(QHideEvent* event) {
    Page::hideEvent(event);
    // The counterpart of appear() in showEvent(), so that the task knows when the page is out of
    // sight.
    task_->disappear();
}

void PracticeScreen::resizeEvent(QResizeEvent* event) {
    Page::resizeEvent(event);
    arrangePickers();
}

bool PracticeScreen::eventFilter(QObject* watched, QEvent* event) {
    // Arranges the pickers and lets the event go on, because the scroll area needs the resize too.
    if (watched == scroll_->viewport() && event->type() == QEvent::Resize)
        arrangePickers();
    if (watched == setupPage_ && event->type() == QEvent::KeyPress) {
        const auto key = static_cast<QKeyEvent*>(event)->key();
        // The key is used up even when start() declines, so it does not travel on to a parent
        // widget.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            start();  // the page's default action
            return true;
        }
    }
    return Page::eventFilter(watched, event);
}

void PracticeScreen::arrangePickers() {
    // In a row when the three fit the card's width, else stacked.
    int rowWidth = 0;
    // The trailing stretch is an item without a widget and is skipped. What is added up is the
    // width the pickers would like, not the width they have, so the result does not depend on the
    // present direction.
    for (int i = 0; i < pickers_->count(); ++i)
        if (auto* widget = pickers_->itemAt(i)->widget())
            rowWidth += widget->sizeHint().width();
    // Two gaps between three pickers. The 24 must match the row spacing set in buildPickers() and
    // below. Hints of 200, 240 and 160 make 600 + 48 = 648.
    rowWidth += 2 * 24;
    // The card's width follows the page, whatever the pickers would like: the column is at most
    // 720 wide with 32 on each side, the card 20 inside that.
    const int available = std::min(scroll_->viewport()->width(), columnWidth) - 2 * 32 - 2 * 20;
    // A viewport 1000 wide offers 720 - 64 - 40 = 616, so pickers needing 648 are stacked, while
    // those needing 616 or less stay in a row.
    const auto direction =
        rowWidth <= available ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    // The layout is touched only when the direction really changes, as this runs at each resize
    // and a change sets off a new layout pass.
    if (pickers_->direction() != direction) {
        pickers_->setDirection(direction);
        pickers_->setSpacing(direction == QBoxLayout::LeftToRight ? 24 : 18);
    }
}

}  // namespace korvala::ui
