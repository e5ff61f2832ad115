/*
 * Shows one looping sign video in a widget that acts as a single button. The engine supplies the
 * frames, the box decides what plays and when, and the widget paints, fades and passes on clicks,
 * keys and transport changes. Showing the widget loads the clip and hiding it tears the clip down;
 * appeared_ marks the time between, and transport commands outside it are not carried out. A
 * covered view or a minimised window becomes a suspension, which stops playback without changing
 * the wish to play.
 */
#include "korvala/ui/video/widgets/LoopingVideoPlayer.hpp"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QShowEvent>
#include <cmath>

#include "korvala/keying/KeyingImage.hpp"
#include "korvala/ui/app/AppContext.hpp"
#include "korvala/ui/design/Appearance.hpp"
#include "korvala/ui/threads/Worker.hpp"
#include "korvala/ui/video/FfmpegPlayerEngine.hpp"
#include "korvala/ui/video/PlayerAccessibility.hpp"

namespace korvala::ui {

namespace {

// The view is one button to assistive technology; its badge and play button are not seen.
class PlayerAccessible final : public QAccessibleWidget {
  public:
    explicit PlayerAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Button) {}
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
};

// The key is the class name from Qt's meta-object, namespace included, so renaming the class means
// changing this string. Returning null leaves the object to other factories.
QAccessibleInterface* playerAccessible(const QString& key, QObject* object) {
    if (key == QLatin1String("korvala::ui::LoopingVideoPlayer") && object->isWidgetType())
        return new PlayerAccessible(static_cast<QWidget*>(object));
    return nullptr;
}

// "play.circle.fill" in its palette colours: a white triangle on a circle of black at 55 %.
QIcon playCircleIcon() {
    constexpr int side = 52;
    QIcon icon;
    // The same drawing is made at 52 and 104 pixels. With the device pixel ratio set, the painter
    // takes the same coordinates for both.
    for (const qreal scale : {1.0, 2.0}) {
        QPixmap pixmap(QSize(side, side) * scale);
        pixmap.setDevicePixelRatio(scale);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgbF(0, 0, 0, 0.55F));
        painter.drawEllipse(QRectF(1, 1, side - 2, side - 2));
        painter.setBrush(Qt::white);
        const QPointF triangle[] = {
            {side * 0.39, side * 0.29}, {side * 0.39, side * 0.71}, {side * 0.73, side * 0.5}};
        painter.drawPolygon(triangle, 3);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

}  // namespace

LoopingVideoPlayer::LoopingVideoPlayer(std::string url, Options options,
                                       std::unique_ptr<PlayerEngine> engine, Services services,
                                       QWidget* parent)
    : QWidget(parent),
      url_(std::move(url)),
      options_(std::move(options)),
      services_(services),
      engine_(std::move(engine)) {
    // The initialiser of a local static runs once, so the factory is installed a single time
    // however many players are made.
    static const bool installed = [] {
        QAccessible::installFactory(playerAccessible);
        return true;
    }();
    (void)installed;
    // The clip source may be null; the box then plays each url without keying.
    box_ = std::make_unique<LoopingPlayerBox>(*engine_, services_.clips, *services_.mainThread,
                                              *services_.worker);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(options_.tapToSlow ? Qt::StrongFocus : Qt::NoFocus);

    glow_ = new SignerGlow(this);
    surface_ = new VideoSurface(options_.keyed, this);
    // Picture and glow stay invisible until the box reports a start and fadeTo() brings them in
    // together.
    surface_->setOpacity(0);
    glow_->setOpacity(0);

    badge_ = new QLabel(QStringLiteral("½×"), this);
    QFont badgeFont = badge_->font();
    badgeFont.setPointSizeF(badgeFont.pointSizeF() * 0.85);
    badgeFont.setWeight(QFont::DemiBold);
    badgeFont.setStyleHint(QFont::Monospace, QFont::PreferDefault);
    badge_->setFont(badgeFont);
    badge_->setContentsMargins(7, 3, 7, 3);
    // Clicks on the badge fall through to the view, which counts them as its own.
    badge_->setAttribute(Qt::WA_TransparentForMouseEvents);
    badge_->setStyleSheet(QStringLiteral(
        "QLabel { background: rgba(128, 128, 128, 150); color: white; border-radius: 9px; }"));
    badge_->hide();

    playButton_ = new QToolButton(this);
    playButton_->setAutoRaise(true);
    // Keyboard focus stays with the view, whose key handling starts a paused clip just as this
    // button does.
    playButton_->setFocusPolicy(Qt::NoFocus);
    playButton_->setIcon(playCircleIcon());
    auto* shadow = new QGraphicsDropShadowEffect(playButton_);
    shadow->setColor(QColor::fromRgbF(0, 0, 0, 0.35F));
    shadow->setBlurRadius(16);  // a blur radius of 8 is a shadow 16 across
    shadow->setOffset(0, 2);
    playButton_->setGraphicsEffect(shadow);
    playButton_->setIconSize(QSize(52, 52));
    playButton_->setStyleSheet(
        QStringLiteral("QToolButton { background: transparent; border: none; }"));
    playButton_->hide();
    connect(playButton_, &QToolButton::clicked, this, [this] {
        box_->setWantsToPlay(true);
        box_->updatePlayback();
    });

    fade_.setDuration(fadeMilliseconds);
    fade_.setEasingCurve(QEasingCurve::InQuad);
    connect(&fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        surface_->setOpacity(value.toDouble());
        glow_->setOpacity(value.toDouble());
    });

    connect(engine_.get(), &PlayerEngine::frameShown, this,
            [this](PlayerEngine::ItemID, double) { surface_->setFrame(engine_->currentFrame()); });
    connect(box_.get(), &LoopingPlayerBox::hasStartedChanged, this, [this](bool started) {
        fadeTo(started ? 1.0 : 0.0);
        if (started && options_.onStart)
            options_.onStart();
    });
    connect(box_.get(), &LoopingPlayerBox::wantsToPlayChanged, this, [this] { updateOverlays(); });

    if (auto* transport = options_.transport) {
        surface_->setMirrored(transport->isMirrored());
        connect(transport, &PlaybackTransport::isMirroredChanged, this,
                [this, transport] { surface_->setMirrored(transport->isMirrored()); });
        connect(transport, &PlaybackTransport::rateChanged, this, [this, transport] {
            // A rate set before the view appears is not lost: start() reads it from the transport.
            if (appeared_)
                box_->setRate(transport->rate());
        });
        connect(transport, &PlaybackTransport::isPlayingChanged, this, [this, transport] {
            // start() also writes the player's wish to the transport. The comparison keeps that
            // from coming back as a new command.
            if (!appeared_ || transport->isPlaying() == box_->wantsToPlay())
                return;
            box_->setWantsToPlay(transport->isPlaying());
            box_->updatePlayback();
        });
        connect(transport, &PlaybackTransport::stepChanged, this, [this, transport] {
            if (!appeared_)
                return;
            // The wish to play is dropped before stepping. If only the engine paused, the next
            // updatePlayback(), after a resize for instance, would set the clip running again.
            box_->setWantsToPlay(false);
            box_->updatePlayback();
            engine_->step(transport->step().frames);
        });
    }
    updateGlow();
    updateOverlays();
}

LoopingVideoPlayer::~LoopingVideoPlayer() {
    fade_.stop();
    // The box holds a reference to the engine, so it has to go first.
    box_.reset();
    // The engine stops its decoder's thread, and the loop's frames are freed. Pictures below
    // the size the allocator maps on its own (a 720p frame's planes) stay in its heaps for the
    // process: a loop that played a stored render reaches no other hand-back (the end of a
    // render and the change-over to it have their own), so whatever the loop played, what the
    // closed view held goes back to the system here, off the main thread.
    engine_.reset();
    if (services_.worker != nullptr)
        services_.worker->run([] { keying::returnFreedMemoryToSystem(); });
}

void LoopingVideoPlayer::setUrl(std::string url) {
    if (url == url_)
        return;
    url_ = std::move(url);
    // Until the view appears the url is only kept; showEvent() loads it.
    if (appeared_)
        start();
}

void LoopingVideoPlayer::start() {
    // A view shown again keeps its state but not its speed, so the badge goes with the speed.
    isHalfSpeed_ = false;
    box_->setRate(options_.transport ? options_.transport->rate() : 1.0F);
    const bool reduceMotion = services_.preferences && services_.preferences->reducesMotion();
    box_->load(url_, options_.keyed, LoopingPlayback::configuration(reduceMotion, videoAutoplay));
    // load() has just set the wish from the playback settings, so here the transport follows the
    // player and not the other way round.
    if (options_.transport && options_.transport->isPlaying() != box_->wantsToPlay())
        options_.transport->setPlaying(box_->wantsToPlay());
    updateOverlays();
}

void LoopingVideoPlayer::click() {
    if (!options_.tapToSlow)
        return;
    // On a playing clip a click switches between normal and half speed. On a paused one it starts
    // the clip and leaves the speed as it was.
    if (box_->wantsToPlay()) {
        isHalfSpeed_ = !isHalfSpeed_;
        box_->setRate(isHalfSpeed_ ? 0.5F : 1.0F);
    } else {
        box_->setWantsToPlay(true);
        box_->updatePlayback();
    }
    updateOverlays();
}

void LoopingVideoPlayer::mouseReleaseEvent(QMouseEvent* event) {
    // Qt sends the release to the widget where the press began, so a press dragged outside before
    // letting go is not a click.
    if (options_.tapToSlow && event->button() == Qt::LeftButton && rect().contains(event->pos()))
        click();
    QWidget::mouseReleaseEvent(event);
}

void LoopingVideoPlayer::keyPressEvent(QKeyEvent* event) {
    // Focused, the view is a button: the keys that press a button press it.
    const int key = event->key();
    if (options_.tapToSlow && event->modifiers() == Qt::NoModifier &&
        (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter)) {
        click();
        // The event stays accepted because the base class, which would ignore it, is not called; a
        // parent therefore does not act on the same key.
        return;
    }
    QWidget::keyPressEvent(event);
}

// Adds up the rectangles of the visible region, which do not overlap, and divides by the widget's
// area. A 200 by 100 view with its lower half scrolled away has 200 by 50 left, which gives 0.5. A
// hidden or empty widget gives 0, which also avoids a division by zero.
double LoopingVideoPlayer::visibleFraction(const QWidget& widget) {
    if (!widget.isVisible() || widget.width() <= 0 || widget.height() <= 0)
        return 0;
    double area = 0;
    for (const QRect& r : widget.visibleRegion())
        area += static_cast<double>(r.width()) * r.height();
    return area / (static_cast<double>(widget.width()) * widget.height());
}

void LoopingVideoPlayer::updateSuspensions() {
    const QWidget* top = window();
    // The two reasons are set and lifted separately, since a view can be scrolled away in a window
    // that is itself minimised. Playback goes on only when no suspension is left.
    const bool background = top == nullptr || !top->isVisible() || top->isMinimized();
    if (background)
        box_->insertSuspension(LoopingPlayerBox::Suspension::background);
    else
        box_->removeSuspension(LoopingPlayerBox::Suspension::background);
    if (visibleFraction(*this) >= visibilityThreshold)
        box_->removeSuspension(LoopingPlayerBox::Suspension::offScreen);
    else
        box_->insertSuspension(LoopingPlayerBox::Suspension::offScreen);
    box_->updatePlayback();
}

// Scrolling or resizing a parent can change how much of this view is seen without the view itself
// getting an event, so the whole chain of parents is watched. The old filters come off first, as
// the view may have been given another parent since it was last shown.
void LoopingVideoPlayer::watchAncestors() {
    for (auto& watched : watched_) {
        if (watched)
            watched->removeEventFilter(this);
    }
    watched_.clear();
    for (QWidget* w = parentWidget(); w != nullptr; w = w->parentWidget()) {
        w->installEventFilter(this);
        watched_.emplace_back(w);
    }
}

bool LoopingVideoPlayer::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::WindowStateChange:
            if (appeared_)
                updateSuspensions();
            break;
        default:
            break;
    }
    // The filter only observes: the base class's answer is passed on, so the ancestors still
    // handle their events.
    return QWidget::eventFilter(watched, event);
}

void LoopingVideoPlayer::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A spontaneous show comes from the window system, not from the program. The clip is still
    // loaded then, and starting again would throw away its position.
    if (event->spontaneous() && appeared_) {
        updateSuspensions();  // the window came back
        return;
    }
    appeared_ = true;
    // Told before start(), so that the first frames can already be made at the size they are
    // painted at.
    tellDisplaySize();
    watchAncestors();
    // Suspensions are settled before the load, or a view that appears off screen would begin to
    // play.
    updateSuspensions();
    start();
}

void LoopingVideoPlayer::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (event->spontaneous()) {
        updateSuspensions();  // the window was minimised or hidden
        return;
    }
    appeared_ = false;
    box_->tearDown();
    // tearDown() can report that the clip is no longer started, which sets off a fade to zero.
    // Nobody would see it, so it is stopped and the opacity set at once.
    fade_.stop();
    surface_->setOpacity(0);
    glow_->setOpacity(0);
}

void LoopingVideoPlayer::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    glow_->setGeometry(rect());
    surface_->setGeometry(rect());
    // The button fills the view, so while it is shown a click anywhere starts the clip.
    playButton_->setGeometry(rect());
    badge_->adjustSize();
    badge_->move(width() - badge_->width() - 8, height() - badge_->height() - 8);
    tellDisplaySize();
    if (appeared_)
        updateSuspensions();
}

void LoopingVideoPlayer::tellDisplaySize() {
    // Frames are converted once to the size they are painted at and copied on every paint.
    const qreal ratio = devicePixelRatioF();
    // Logical size times pixel ratio, rounded up to cover the last partial pixel: a width of 301
    // at a ratio of 1.5 gives 451.5 and becomes 452.
    engine_->setDisplaySize({static_cast<int>(std::ceil(width() * ratio)),
                             static_cast<int>(std::ceil(height() * ratio))});
    // The frame on show is made again at the new size.
    if (!engine_->currentFrame().empty())
        surface_->setFrame(engine_->currentFrame());
}

void LoopingVideoPlayer::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        updateGlow();
}

void LoopingVideoPlayer::updateGlow() {
    // The colour scheme is read from the palette, which is why changeEvent() comes here again when
    // the palette or style changes.
    glow_->setVisible(options_.keyed && colourScheme(palette()) == ColourScheme::dark);
}

// Has to run after each change of speed or of the wish to play. The spoken texts are set together
// with the badge and button, so that what is heard agrees with what is seen.
void LoopingVideoPlayer::updateOverlays() {
    badge_->setVisible(isHalfSpeed_);
    if (isHalfSpeed_) {
        badge_->adjustSize();
        badge_->move(width() - badge_->width() - 8, height() - badge_->height() - 8);
        badge_->raise();
    }
    playButton_->setVisible(options_.tapToSlow && !box_->wantsToPlay());
    const PlayerAccessibility texts = PlayerAccessibility::of(box_->wantsToPlay(), isHalfSpeed_);
    setAccessibleName(texts.label);
    setAccessibleDescription(texts.hint);
}

void LoopingVideoPlayer::fadeTo(double opacity) {
    // A fade still running would go on writing its own values over the opacity set below.
    fade_.stop();
    if (services_.preferences && services_.preferences->reducesMotion()) {
        surface_->setOpacity(opacity);
        glow_->setOpacity(opacity);
        return;
    }
    // Starting from the present opacity keeps a fade that is turned round halfway from jumping.
    fade_.setStartValue(surface_->opacity());
    fade_.setEndValue(opacity);
    fade_.start();
}

LoopingVideoPlayer::Services LoopingVideoPlayer::Services::of(AppContext& app,
                                                              KeyedClipSource* clips) {
    // These are plain pointers to objects the app hands out by reference, so those objects must
    // outlive each player made with them.
    return {&app.mainThread(), &app.workers().general, clips, &app.interfacePreferences()};
}

LoopingVideoPlayer::Factory LoopingVideoPlayer::factory(AppContext& app, KeyedClipSource* clips) {
    // The services are copied into the factory, and each call makes a separate engine that the new
    // player owns. The player itself belongs to the parent, or to the caller when there is none.
    return [services = Services::of(app, clips)](const std::string& url, Options options,
                                                 QWidget* parent) -> QWidget* {
        return new LoopingVideoPlayer(url, std::move(options),
                                      makePlayerEngine(*services.mainThread, services.clips),
                                      services, parent);
    };
}

}  // namespace korvala::ui
