/*
 * Shows the daily sign, the quiz and the control in one desktop window and keeps them current. A
 * first task installs the dictionary; its completion starts two more tasks that ask the providers
 * for timelines. The results are stored in the window and drawn into the views, and two timers
 * return to the stored timeline or to the providers when a date passes. The views know nothing of
 * the providers: they turn clicks and keys into signals, which the window answers by opening a
 * link or running the reveal. Task bodies work on copies of the environment, while the completion
 * callbacks touch the widgets.
 */
#include "korvala/widget/HostWindow.hpp"

#include <QApplication>
#include <QGridLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>

#include "korvala/data/BundledDatabase.hpp"
#include "korvala/data/DatabaseLocation.hpp"
#include "korvala/data/DictionaryStore.hpp"
#include "korvala/ui/design/Appearance.hpp"
#include "korvala/widget/KorvalaLinkOpener.hpp"

namespace korvala::widget {

RenderedWidgetView::RenderedWidgetView(QSizeF size, QWidget* parent, Kind kind)
    : QWidget(parent), size_(size), kind_(kind) {
    setFixedSize(sizeHint());
    setCursor(Qt::PointingHandCursor);
    // A card takes the focus itself, so that keyPressEvent can open its link. A control leaves the
    // focus to the button placed over its link.
    if (kind_ == Kind::card)
        setFocusPolicy(Qt::StrongFocus);
}

QSize RenderedWidgetView::sizeHint() const {
    return size_.toSize();
}

// The order matters: placeButtons reads the new hit map through rendered_, and a control's button
// copies the accessible name, so both must be set first.
void RenderedWidgetView::show(RenderedWidget rendered, const QString& name) {
    rendered_ = std::move(rendered);
    setAccessibleName(name);
    placeButtons();
    update();
}

// One button over each drawn button, clear so that the picture shows through, with a focus
// ring of the palette's highlight.
void RenderedWidgetView::placeButtons() {
    // Deletion waits for the event loop, so a button whose click is still being handled is not
    // destroyed under its own signal.
    for (auto* button : buttons_)
        button->deleteLater();
    buttons_.clear();
    // A reveal region gets a button on either kind of view, but a plain link gets one only on a
    // control. On a card the link is reached through click() and keyPressEvent instead.
    for (std::size_t i = 0; i < rendered_->hitMap.size(); ++i) {
        const HitRegion& region = rendered_->hitMap[i];
        QString name;
        if (region.revealIntent)
            name = QStringLiteral("Show the word");
        else if (kind_ == Kind::control && region.url)
            name = accessibleName();
        else
            continue;
        auto* button = new QPushButton(this);
        button->setAccessibleName(name);
        button->setToolTip(name);
        button->setFocusPolicy(Qt::StrongFocus);
        button->setCursor(Qt::PointingHandCursor);
        button->setFlat(true);
        button->setStyleSheet(QStringLiteral(
            "QPushButton { background: transparent; border: none; }"
            "QPushButton:focus { border: 2px solid palette(highlight); border-radius: 6px; }"));
        // Rounds outward to whole pixels, so the button covers the entire region: x 10.4 with
        // width 20.2 ends at 30.6 and becomes 10 to 31, a width of 21.
        button->setGeometry(region.rect.toAlignedRect());
        // The button remembers an index, not a reference, because show() replaces the hit map. The
        // bounds check covers a map that has since become shorter.
        connect(button, &QPushButton::clicked, this, [this, i] {
            if (rendered_ && i < rendered_->hitMap.size())
                activate(rendered_->hitMap[i]);
        });
        // Qt does not show a child that is added to an already visible parent, so the button must
        // be shown explicitly.
        button->show();
        buttons_.push_back(button);
    }
}

void RenderedWidgetView::keyPressEvent(QKeyEvent* event) {
    const bool press = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
                       event->key() == Qt::Key_Space;
    if (press && rendered_) {
        // Opens the first plain link in hit map order. Reveal regions are passed over because they
        // have focusable buttons of their own, and a key that finds no link goes on to the base
        // class.
        for (const auto& region : rendered_->hitMap) {
            if (region.url && !region.revealIntent) {
                activate(region);
                return;
            }
        }
    }
    QWidget::keyPressEvent(event);
}

void RenderedWidgetView::paintEvent(QPaintEvent*) {
    if (!rendered_)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The whole image is scaled into the logical size, so a picture rendered at a device pixel
    // ratio of 2 keeps its place on screen and gains detail.
    painter.drawImage(QRectF(QPointF(0, 0), size_), rendered_->image);
}

void RenderedWidgetView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        click(event->position());
}

void RenderedWidgetView::click(const QPointF& point) {
    if (!rendered_)
        return;
    if (const HitRegion* region = rendered_->hit(point))
        activate(*region);
}

void RenderedWidgetView::activate(const HitRegion& region) {
    // The reveal wins when a region carries both a reveal and a link. A reveal without a day is
    // sent as an empty string.
    if (region.revealIntent) {
        emit runReveal(QString::fromStdString(region.revealIntent->day.value_or("")));
    } else if (region.url) {
        emit openLink(QString::fromStdString(*region.url));
    }
}

namespace {

QLabel* caption(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    QFont f = label->font();
    f.setPointSizeF(f.pointSizeF() * 0.9);
    label->setFont(f);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

QWidget* framed(RenderedWidgetView* view, const QString& title, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    // Adding the view to this layout makes the box its parent, in place of the window it was
    // created with.
    layout->addWidget(view, 0, Qt::AlignLeft);
    layout->addWidget(caption(title, box), 0, Qt::AlignLeft);
    return box;
}

// "hello (kia ora)": the gloss with the Māori gloss beside it.
QString glosses(const std::string& gloss, const std::optional<std::string>& maoriGloss) {
    QString text = QString::fromStdString(gloss);
    // An empty Māori gloss counts as missing, so that no empty brackets are spoken.
    if (maoriGloss && !maoriGloss->empty())
        text += QStringLiteral(" (") + QString::fromStdString(*maoriGloss) + QStringLiteral(")");
    return text;
}

QString spokenName(const SignOfTheDayEntry& entry) {
    QString name = QStringLiteral("Sign of the Day: ") + glosses(entry.gloss, entry.maoriGloss);
    if (entry.caption && !entry.caption->empty())
        name += QStringLiteral(". ") + QString::fromStdString(*entry.caption);
    return name;
}

// While hidden the name gives nothing away: the quiz is to name the sign from its picture.
QString spokenName(const SignQuizEntry& entry) {
    if (!entry.isRevealed)
        return QStringLiteral("Name the Sign: the word is hidden");
    return QStringLiteral("Name the Sign: ") + glosses(entry.gloss, entry.maoriGloss);
}

int msecsUntil(Instant when, Instant now) {
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(when - now).count();
    // A timer waits at least a second and at most a day; a longer wait is checked again later.
    return static_cast<int>(std::clamp<long long>(wait, 1000, 24LL * 3600 * 1000));
}

}  // namespace

HostWindow::HostWindow(WidgetEnvironment environment, QWidget* parent)
    : QWidget(parent),
      environment_(std::move(environment)),
      openLink_([opener = std::make_shared<KorvalaLinkOpener>(KorvalaLinkOpener::beside())](
                    const QUrl& url) { return opener->open(url); }) {
    setWindowTitle(QStringLiteral("Korvala widgets"));
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(20, 20, 20, 20);
    grid->setHorizontalSpacing(20);
    grid->setVerticalSpacing(16);
    small_ = new RenderedWidgetView(widgetSize(WidgetFamily::systemSmall), this);
    medium_ = new RenderedWidgetView(widgetSize(WidgetFamily::systemMedium), this);
    quiz_ = new RenderedWidgetView(widgetSize(WidgetFamily::systemSmall), this);
    control_ = new RenderedWidgetView(controlSize(), this, RenderedWidgetView::Kind::control);
    grid->addWidget(framed(small_, QStringLiteral("Sign of the Day"), this), 0, 0);
    grid->addWidget(framed(medium_, QStringLiteral("Sign of the Day"), this), 0, 1);
    grid->addWidget(framed(quiz_, QStringLiteral("Name the Sign"), this), 0, 2);
    grid->addWidget(framed(control_, QStringLiteral("Sign of the Day control"), this), 1, 0, 1, 2);
    status_ = new QLabel(this);
    status_->setForegroundRole(QPalette::PlaceholderText);
    grid->addWidget(status_, 2, 0, 1, 3);

    for (auto* view : {small_, medium_, quiz_, control_}) {
        connect(view, &RenderedWidgetView::openLink, this, &HostWindow::open);
        connect(view, &RenderedWidgetView::runReveal, this, &HostWindow::reveal);
    }
    // Starting a single-shot timer again replaces its pending timeout, so repeated reloads do not
    // pile up.
    signOfTheDayTimer_.setSingleShot(true);
    quizTimer_.setSingleShot(true);
    // This timeout goes to the scheduler, which can show the next stored entry without asking the
    // provider. The quiz timeline holds one entry, so its timeout has to reload.
    connect(&signOfTheDayTimer_, &QTimer::timeout, this, &HostWindow::scheduleSignOfTheDay);
    connect(&quizTimer_, &QTimer::timeout, this, &HostWindow::reloadQuiz);
}

HostWindow::~HostWindow() = default;

void HostWindow::start() {
    status_->setText(QStringLiteral("Loading…"));
    tasks_.run(
        "install",
        [] {
            // The widgets read the dictionary installed in the shared container; the first run
            // puts the shipped one there.
            try {
                const auto location = data::DatabaseLocation::sharedContainer(
                    data::DatabaseLocation::appGroupIdentifier);
                data::DictionaryStore::installing(data::BundledDatabase::url(), location);
                return QString();
            } catch (const std::exception& error) {
                return QString::fromStdString(error.what());
            }
        },
        [this](QString problem) {
            // An empty text means success and clears the loading message. The reloads run after a
            // failed installation too, and the error stays visible beside whatever the providers
            // return.
            status_->setText(problem);
            reloadSignOfTheDay();
            reloadQuiz();
        });
}

ui::ColourScheme HostWindow::scheme() const {
    return ui::colourScheme(palette());
}

void HostWindow::reloadSignOfTheDay() {
    // The task captures this copy rather than the window, so its body does not read members that
    // the window may be using.
    const WidgetEnvironment environment = environment_;
    tasks_.run(
        "signOfTheDay",
        [environment] {
            return std::make_pair(SignOfTheDayProvider(environment).timeline(),
                                  SignOfTheDayControlProvider(environment).currentValue());
        },
        [this](std::pair<SignOfTheDayTimeline, SignOfTheDayControlValue> result) {
            signOfTheDay_ = std::move(result.first);
            controlValue_ = std::move(result.second);
            scheduleSignOfTheDay();
            showControl();
        });
}

// Shows the entry that is current now and waits for the next entry's date or the reload date.
void HostWindow::scheduleSignOfTheDay() {
    if (!signOfTheDay_)
        return;
    const Instant now = environment_.now();
    // Past the reload date the stored entries are out of date, so a new timeline is fetched, and
    // its completion calls this method again. This relies on a fresh timeline having a reload date
    // later than the clock.
    if (now >= signOfTheDay_->reloadAfter) {
        reloadSignOfTheDay();
        return;
    }
    showCurrentSignOfTheDay();
    // With entries for Monday and Tuesday midnight and a reload on Wednesday, Monday noon waits 12
    // hours for Tuesday, and Tuesday noon waits for the reload. Stopping at the first future entry
    // relies on the entries being in date order.
    Instant next = signOfTheDay_->reloadAfter;
    for (const auto& entry : signOfTheDay_->entries)
        if (entry.date > now) {
            next = std::min(next, entry.date);
            break;
        }
    signOfTheDayTimer_.start(msecsUntil(next, now));
}

void HostWindow::showCurrentSignOfTheDay() {
    if (!signOfTheDay_ || signOfTheDay_->entries.empty())
        return;
    const Instant now = environment_.now();
    // The last entry dated at or before now wins. If they all lie in the future, the first one is
    // shown rather than nothing.
    const SignOfTheDayEntry* current = &signOfTheDay_->entries.front();
    for (const auto& entry : signOfTheDay_->entries)
        if (entry.date <= now)
            current = &entry;
    const QString name = spokenName(*current);
    small_->show(
        SignOfTheDayView{*current, WidgetFamily::systemSmall, scheme()}.render(devicePixelRatioF()),
        name);
    medium_->show(SignOfTheDayView{*current, WidgetFamily::systemMedium, scheme()}.render(
                      devicePixelRatioF()),
                  name);
    emit membersShown();
}

void HostWindow::reloadQuiz() {
    const WidgetEnvironment environment = environment_;
    tasks_.run(
        "quiz", [environment] { return SignQuizProvider(environment).timeline(); },
        [this](SignQuizTimeline timeline) {
            quiz_timeline_ = std::move(timeline);
            showQuiz();
            // The wait is capped at a day, so a more distant reload date still leads to a reload
            // after a day.
            quizTimer_.start(msecsUntil(quiz_timeline_->reloadAfter, environment_.now()));
        });
}

void HostWindow::showQuiz() {
    if (!quiz_timeline_ || quiz_timeline_->entries.empty())
        return;
    const auto& entry = quiz_timeline_->entries.front();
    quiz_->show(SignQuizView{entry, scheme()}.render(devicePixelRatioF()), spokenName(entry));
    emit membersShown();
}

void HostWindow::showControl() {
    if (!controlValue_)
        return;
    control_->show(SignOfTheDayControlLabel{*controlValue_, scheme()}.render(devicePixelRatioF()),
                   QString::fromStdString(controlValue_->title()));
    emit membersShown();
}

void HostWindow::open(const QString& url) {
    if (!openLink_ || !openLink_(QUrl(url)))
        status_->setText(QStringLiteral("No application opens ") + url);
}

void HostWindow::reveal(const QString& day) {
    // The reveal takes the same path as a request on the command line. The quiz is fetched again
    // only when the answer's events name it, and the new timeline then reads the stored reveal
    // state.
    const WidgetHost host(environment_);
    const auto answer = host.handle(nlohmann::json{
        {"op", "perform"}, {"intent", "RevealSignIntent"}, {"day", day.toStdString()}});
    for (const auto& event : answer.events)
        if (event.value("event", "") == "reloadTimelines" && event.value("kind", "") == "SignQuiz")
            reloadQuiz();
}

}  // namespace korvala::widget
