#include "korvala/ui/practice/SignCaptureSection.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "korvala/ui/ModuleBundle.hpp"
#include "korvala/ui/design/Appearance.hpp"
#include "korvala/ui/design/Design.hpp"
#include "korvala/ui/design/SectionLabel.hpp"
#include "korvala/ui/design/SymbolIcon.hpp"
#include "korvala/ui/text/Texts.hpp"

namespace korvala::ui {

using Kind = SignCaptureModel::Step::Kind;
using media::SignRecordingAuthorisation;

// MARK: - CountdownOverlay

CountdownOverlay::CountdownOverlay(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void CountdownOverlay::setRemaining(int remaining) {
    const bool announces = remaining_.has_value() && *remaining_ != remaining;
    remaining_ = remaining;
    update();
    // Qt 6.4 has no announcement event for assistive technology; the number is always visible,
    // and the box's accessible description carries it.
    if (announces)
        emit announced(QString::number(remaining));
}

QString CountdownOverlay::text() const {
    return groupedNumber(remaining_.value_or(0));
}

void CountdownOverlay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, 89));  // black at 35%
    QFont font = systemFont(TextStyle::largeTitle);
    font.setPointSizeF(96 * 0.75);  // 96 points of the design at this screen's scale
    font.setWeight(QFont::DemiBold);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(rect(), Qt::AlignCenter, text());
}

// MARK: - CameraPreviewWidget

CameraPreviewWidget::CameraPreviewWidget(std::shared_ptr<media::PreviewSession> session,
                                         media::SignRecording* recorder, QWidget* parent)
    : QWidget(parent) {
    keying::CameraPreview preview{std::move(session), recorder};
    view_ = preview.makeView();
    repaint_.setInterval(1000 / framesPerSecond);
    connect(&repaint_, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    repaint_.start();
}

void CameraPreviewWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    const auto frame = view_->paint(cv::Size(width(), height()));
    if (!frame || frame->empty())
        return;
    const QImage image(frame->pixels->data(), frame->width, frame->height, frame->stride,
                       QImage::Format_RGBA8888);
    painter.drawImage(QPoint(0, 0), image);
}

// MARK: - The box's parts

namespace {

// Fill of the primary colour at 6% with the "video.slash" symbol, while there is no picture.
class PreviewPlaceholder final : public QWidget {
  public:
    explicit PreviewPlaceholder(QWidget* parent) : QWidget(parent) {}
    // The countdown's number stands alone over the fill.
    void setShowsSymbol(bool shows) {
        showsSymbol_ = shows;
        update();
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        QColor fill = palette().color(QPalette::WindowText);
        fill.setAlphaF(0.06f);
        painter.fillRect(rect(), fill);
        if (!showsSymbol_)
            return;
        const int side = static_cast<int>(pointSize(TextStyle::largeTitle) * 1.6);
        const QPixmap symbol =
            symbolIcon("video.slash", tertiaryTextColour(colourScheme(palette())))
                .pixmap(side, side);
        painter.drawPixmap(QRect(QPoint(0, 0), QSize(side, side))
                               .translated(rect().center() - QPoint(side / 2, side / 2)),
                           symbol);
    }

  private:
    bool showsSymbol_ = true;
};

// Keeps 4:3, at most 480 wide.
class CameraBox final : public QWidget {
  public:
    explicit CameraBox(QWidget* parent) : QWidget(parent) {
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        setMaximumWidth(480);
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return width * 3 / 4; }
    QSize sizeHint() const override { return {480, 360}; }
    QSize minimumSizeHint() const override { return {160, 120}; }
};

// Draws the button's symbol (its "symbol" property, none when empty) in its "ink" property, or
// in the text colour of its palette's scheme when that is unset.
void drawSymbol(QPushButton& button) {
    const QString symbol = button.property("symbol").toString();
    if (symbol.isEmpty()) {
        button.setIcon(QIcon());
        return;
    }
    QColor ink = button.property("ink").value<QColor>();
    if (!ink.isValid())
        ink = primaryTextColour(colourScheme(button.palette()));
    button.setIcon(symbolIcon(symbol.toStdString(), ink));
}

void setSymbol(QPushButton& button, std::string_view symbol, const QColor& ink = QColor()) {
    button.setProperty("symbol", QString::fromUtf8(symbol.data(), qsizetype(symbol.size())));
    button.setProperty("ink", ink);
    drawSymbol(button);
}

QPushButton* button(const QString& text, std::string_view symbol, QWidget* parent) {
    auto* made = new QPushButton(text, parent);
    setSymbol(*made, symbol);
    // Drawn again when the desktop turns between light and dark.
    followsPalette(*made, [made] { drawSymbol(*made); });
    made->setMinimumHeight(static_cast<int>(Design::minimumTapTarget));
    return made;
}

QLabel* wrappingText(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(systemFont(TextStyle::subheadline));
    return label;
}

void removeQuietly(const std::filesystem::path& file) {
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
}

}  // namespace

// MARK: - SignCaptureSection

SignCaptureSection::SignCaptureSection(Executor& mainThread, Worker& worker, QWidget* parent)
    : QWidget(parent), mainThread_(mainThread), worker_(worker) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    content_ = new QWidget(this);
    outer->addWidget(content_);
    outer->addStretch(1);  // the rows keep to the top
    auto* stack = new QVBoxLayout(content_);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(12);
    stack->addWidget(sectionLabel(localised("Now you try"), content_));

    invitation_ = wrappingText(content_);
    invitation_->setText(localised("Sign the sentence yourself and watch it back."));
    stack->addWidget(invitation_);
    openButton_ = button(localised("Open the camera"), "video", content_);
    stack->addWidget(openButton_, 0, Qt::AlignLeading);
    connect(openButton_, &QPushButton::clicked, this, [this] {
        if (model_)
            model_->begin();  // the camera went away: the same model opens it again
        else
            open();
    });

    progress_ = new QProgressBar(content_);
    progress_->setRange(0, 0);  // indeterminate
    progress_->setTextVisible(false);
    progress_->setMaximumWidth(160);
    auto* progressRow = new QWidget(content_);
    progressRow->setMinimumHeight(80);
    auto* progressLayout = new QHBoxLayout(progressRow);
    progressLayout->addWidget(progress_, 0, Qt::AlignCenter);
    stack->addWidget(progressRow);
    progress_->setProperty("row", QVariant::fromValue(static_cast<QObject*>(progressRow)));

    cameraBox_ = new CameraBox(content_);
    cameraBox_->setAccessibleName(localised("Camera"));
    cameraBox_->installEventFilter(this);
    placeholder_ = new PreviewPlaceholder(cameraBox_);
    overlay_ = new CountdownOverlay(cameraBox_);
    auto* boxRow = new QHBoxLayout;
    boxRow->addStretch(1);
    boxRow->addWidget(cameraBox_, 4);
    boxRow->addStretch(1);
    stack->addLayout(boxRow);

    control_ = button(QString(), {}, content_);
    stack->addWidget(control_);
    connect(control_, &QPushButton::clicked, this, [this] { pressControl(); });

    recordAgain_ = button(localised("Record again"), "arrow.counterclockwise", content_);
    stack->addWidget(recordAgain_, 0, Qt::AlignLeading);
    connect(recordAgain_, &QPushButton::clicked, this, [this] {
        if (!model_)
            return;
        const media::RecordingScratch* scratch = scratch_;
        model_->discardAndRetry([scratch](const std::filesystem::path& file) {
            if (scratch)
                scratch->remove(file);
            else
                removeQuietly(file);
        });
    });

    failure_ = wrappingText(content_);
    stack->addWidget(failure_);
    tryAgain_ = button(localised("Try again"), {}, content_);
    stack->addWidget(tryAgain_, 0, Qt::AlignLeading);
    connect(tryAgain_, &QPushButton::clicked, this, [this] {
        if (model_)
            model_->begin();
    });

    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    refresh();
}

SignCaptureSection::~SignCaptureSection() {
    close();
}

void SignCaptureSection::setRecorder(std::shared_ptr<media::SignRecording> recorder) {
    if (recorder == recorder_)
        return;
    close();  // the camera of the old recorder closes before it is let go
    recorder_ = std::move(recorder);
    active_ = false;
    updateActive();
}

void SignCaptureSection::setScratch(const media::RecordingScratch* scratch) {
    if (scratch == scratch_)
        return;
    if (!scratch) {
        close();
        active_ = false;
    }
    scratch_ = scratch;
    updateActive();
}

void SignCaptureSection::setShowsRecording(bool shows) {
    showsRecording_ = shows;
    updateActive();
}

void SignCaptureSection::setItem(data::SignExample::ID id, int index) {
    const bool changed = item_ != id;
    item_ = id;
    index_ = index;
    if (changed && active_)
        restart();
}

void SignCaptureSection::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    updateActive();
}

void SignCaptureSection::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    updateActive();
}

void SignCaptureSection::updateActive() {
    const bool active = isVisible() && recorder_ && scratch_ && showsRecording_;
    if (active == active_) {
        refresh();
        return;
    }
    active_ = active;
    if (active)
        restart();  // came on screen: the reset task runs
    else
        close();
    refresh();
}

void SignCaptureSection::open() {
    if (!recorder_)
        return;
    close();
    model_ = std::make_unique<SignCaptureModel>(recorder_, media::RecordingPolicy::defaultPolicy(),
                                                std::chrono::milliseconds(1000), mainThread_,
                                                SignCaptureModel::runsOn(worker_), removeQuietly);
    lastClip_.reset();
    connect(model_.get(), &SignCaptureModel::stepChanged, this, &SignCaptureSection::stepChanged);
    model_->begin();
    refresh();
}

void SignCaptureSection::close() {
    if (!model_)
        return;
    // The camera is torn down before its model is let go.
    auto model = std::move(model_);
    model->disconnect(this);
    model->end();
    lastClip_.reset();
    refresh();
}

void SignCaptureSection::restart() {
    close();
    if (recorder_ && recorder_->authorisation() != SignRecordingAuthorisation::notAsked)
        open();
    refresh();
}

void SignCaptureSection::stepChanged() {
    const auto clip = model_ ? model_->clip() : std::nullopt;
    if (clip && clip != lastClip_ && onRecorded_)
        onRecorded_(*clip);
    lastClip_ = clip;
    refresh();
}

void SignCaptureSection::pressControl() {
    if (!model_)
        return;
    switch (model_->step().kind) {
        case Kind::countingDown:
            model_->cancelCountdown();
            break;
        case Kind::recording:
            model_->stop();
            break;
        case Kind::ready:
            if (scratch_)
                model_->countDownAndRecord(scratch_->nextClip(index_));
            break;
        default:
            break;
    }
}

void SignCaptureSection::refresh() {
    content_->setVisible(active_);
    // Without a model the section invites, as it does at idle.
    const Kind kind = model_ ? model_->step().kind : Kind::idle;
    const bool inviting = kind == Kind::idle;
    const bool opening = kind == Kind::opening;
    const bool boxed = kind == Kind::ready || kind == Kind::countingDown || kind == Kind::recording;
    invitation_->setVisible(inviting);
    openButton_->setVisible(inviting);
    qobject_cast<QWidget*>(progress_->property("row").value<QObject*>())->setVisible(opening);
    cameraBox_->setVisible(boxed);
    control_->setVisible(boxed);
    recordAgain_->setVisible(kind == Kind::recorded);
    failure_->setVisible(kind == Kind::failed);
    tryAgain_->setVisible(kind == Kind::failed &&
                          model_->authorisation() == SignRecordingAuthorisation::allowed);
    // "Open Settings" has no counterpart here: the desktop has no camera privacy page.
    emit controlsChanged();

    if (!model_)
        return;
    const auto& step = model_->step();
    if (step.kind == Kind::failed)
        failure_->setText(step.message);  // shown unchanged
    if (boxed) {
        // The live picture once the camera has a session, otherwise the placeholder.
        const auto session = model_->previewSession();
        if (session &&
            (!preview_ || preview_->property("session").value<void*>() != session.get())) {
            delete preview_;
            preview_ = new CameraPreviewWidget(session, recorder_.get(), cameraBox_);
            preview_->setProperty("session", QVariant::fromValue<void*>(session.get()));
            preview_->show();
        } else if (!session && preview_) {
            delete preview_;
        }
        placeholder_->setVisible(!preview_);
        static_cast<PreviewPlaceholder*>(placeholder_)
            ->setShowsSymbol(step.kind != Kind::countingDown);
        overlay_->setVisible(step.kind == Kind::countingDown);
        if (step.kind == Kind::countingDown)
            overlay_->setRemaining(step.remaining);
        else
            overlay_->reset();
        overlay_->raise();
        layOutBox();
        switch (step.kind) {
            case Kind::countingDown:
                cameraBox_->setAccessibleDescription(
                    countText(QStringLiteral("Starting in %lld"), step.remaining));
                control_->setText(localised("Cancel"));
                setSymbol(*control_, {});
                control_->setDefault(false);
                break;
            case Kind::recording:
                cameraBox_->setAccessibleDescription(localised("Recording"));
                control_->setText(localised("Stop"));
                setSymbol(*control_, "stop.fill", QColor(200, 40, 40));
                control_->setDefault(true);
                break;
            default:
                cameraBox_->setAccessibleDescription(localised("Ready"));
                control_->setText(localised("Record"));
                setSymbol(*control_, "record.circle");
                control_->setDefault(true);
                break;
        }
    }
}

void SignCaptureSection::layOutBox() {
    const QRect whole = cameraBox_->rect();
    placeholder_->setGeometry(whole);
    overlay_->setGeometry(whole);
    if (preview_)
        preview_->setGeometry(whole);
    QPainterPath rounded;
    rounded.addRoundedRect(QRectF(whole), 8, 8);
    cameraBox_->setMask(QRegion(rounded.toFillPolygon().toPolygon()));
}

bool SignCaptureSection::eventFilter(QObject* watched, QEvent* event) {
    if (watched == cameraBox_ && event->type() == QEvent::Resize)
        layOutBox();
    return QWidget::eventFilter(watched, event);
}

}  // namespace korvala::ui
