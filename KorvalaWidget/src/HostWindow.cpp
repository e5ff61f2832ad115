#include "korvala/widget/HostWindow.hpp"

#include <QApplication>
#include <QDesktopServices>
#include <QGridLayout>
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

namespace korvala::widget {

RenderedWidgetView::RenderedWidgetView(QSizeF size, QWidget* parent)
    : QWidget(parent), size_(size) {
    setFixedSize(sizeHint());
    setCursor(Qt::PointingHandCursor);
}

QSize RenderedWidgetView::sizeHint() const {
    return size_.toSize();
}

void RenderedWidgetView::show(RenderedWidget rendered) {
    rendered_ = std::move(rendered);
    update();
}

void RenderedWidgetView::paintEvent(QPaintEvent*) {
    if (!rendered_)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(QPointF(0, 0), size_), rendered_->image);
}

void RenderedWidgetView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        click(event->position());
}

void RenderedWidgetView::click(const QPointF& point) {
    if (!rendered_)
        return;
    const HitRegion* region = rendered_->hit(point);
    if (!region)
        return;
    if (region->revealIntent) {
        emit runReveal(QString::fromStdString(region->revealIntent->day.value_or("")));
    } else if (region->url) {
        emit openLink(QString::fromStdString(*region->url));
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
    layout->addWidget(view, 0, Qt::AlignLeft);
    layout->addWidget(caption(title, box), 0, Qt::AlignLeft);
    return box;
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
      openLink_([](const QUrl& url) { return QDesktopServices::openUrl(url); }) {
    setWindowTitle(QStringLiteral("Korvala widgets"));
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(20, 20, 20, 20);
    grid->setHorizontalSpacing(20);
    grid->setVerticalSpacing(16);
    small_ = new RenderedWidgetView(widgetSize(WidgetFamily::systemSmall), this);
    medium_ = new RenderedWidgetView(widgetSize(WidgetFamily::systemMedium), this);
    quiz_ = new RenderedWidgetView(widgetSize(WidgetFamily::systemSmall), this);
    control_ = new RenderedWidgetView(controlSize(), this);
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
    signOfTheDayTimer_.setSingleShot(true);
    quizTimer_.setSingleShot(true);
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
            status_->setText(problem);
            reloadSignOfTheDay();
            reloadQuiz();
        });
}

ui::ColourScheme HostWindow::scheme() const {
    return ui::colourScheme(palette());
}

void HostWindow::reloadSignOfTheDay() {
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
    if (now >= signOfTheDay_->reloadAfter) {
        reloadSignOfTheDay();
        return;
    }
    showCurrentSignOfTheDay();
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
    const SignOfTheDayEntry* current = &signOfTheDay_->entries.front();
    for (const auto& entry : signOfTheDay_->entries)
        if (entry.date <= now)
            current = &entry;
    small_->show(SignOfTheDayView{*current, WidgetFamily::systemSmall, scheme()}.render(
        devicePixelRatioF()));
    medium_->show(SignOfTheDayView{*current, WidgetFamily::systemMedium, scheme()}.render(
        devicePixelRatioF()));
    emit membersShown();
}

void HostWindow::reloadQuiz() {
    const WidgetEnvironment environment = environment_;
    tasks_.run(
        "quiz", [environment] { return SignQuizProvider(environment).timeline(); },
        [this](SignQuizTimeline timeline) {
            quiz_timeline_ = std::move(timeline);
            showQuiz();
            quizTimer_.start(msecsUntil(quiz_timeline_->reloadAfter, environment_.now()));
        });
}

void HostWindow::showQuiz() {
    if (!quiz_timeline_ || quiz_timeline_->entries.empty())
        return;
    quiz_->show(
        SignQuizView{quiz_timeline_->entries.front(), scheme()}.render(devicePixelRatioF()));
    emit membersShown();
}

void HostWindow::showControl() {
    if (!controlValue_)
        return;
    control_->show(SignOfTheDayControlLabel{*controlValue_, scheme()}.render(devicePixelRatioF()));
    emit membersShown();
}

void HostWindow::open(const QString& url) {
    if (!openLink_ || !openLink_(QUrl(url)))
        status_->setText(QStringLiteral("No application opens ") + url);
}

void HostWindow::reveal(const QString& day) {
    const WidgetHost host(environment_);
    const auto answer = host.handle(nlohmann::json{
        {"op", "perform"}, {"intent", "RevealSignIntent"}, {"day", day.toStdString()}});
    for (const auto& event : answer.events)
        if (event.value("event", "") == "reloadTimelines" && event.value("kind", "") == "SignQuiz")
            reloadQuiz();
}

}  // namespace korvala::widget
