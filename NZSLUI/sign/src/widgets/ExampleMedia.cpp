/*
 * Shows one example clip as a tile: a poster with a play button, and a looping player that is made
 * only when the clip is first played. The model holds the state; the tile passes clicks and
 * showings to it, and its changed signal comes back to refresh(), which sets what is visible. When
 * the player reports that it has started, the callback marks this in the model, and a refresh that
 * sees the mark lets the poster go. Resizes and refreshes both end in layoutChildren(), so a new
 * player gets its place too.
 */
#include "korvala/ui/sign/widgets/ExampleMedia.hpp"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QToolButton>

#include "korvala/ui/ModuleBundle.hpp"
#include "korvala/ui/design/Appearance.hpp"
#include "korvala/ui/design/Design.hpp"
#include "korvala/ui/live/AppNotifications.hpp"
#include "korvala/ui/video/widgets/SignerGlow.hpp"

namespace korvala::ui {

namespace {
// The stride is passed on, so rows may carry padding; the pixels must be four bytes each, in RGBA
// order.
QImage qImage(const platform::Image& image) {
    // A deep copy: the tile keeps its own pixels, whatever happens to the shared buffer.
    return QImage(image.pixels->data(), image.width, image.height, image.stride,
                  QImage::Format_RGBA8888)
        .copy();
}

// The play symbol: a white disc with a dark triangle, its shadow soft below it.
QPixmap playSymbol(int side) {
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    // One pixel is left free all round, so the smoothed edge is not cut off: at side 52 the disc
    // runs from 1 to 51.
    painter.drawEllipse(QRectF(1, 1, side - 2, side - 2));
    QPainterPath triangle;
    const double s = side;
    // At side 52 the corners are (20.8, 15.6), (37.4, 26) and (20.8, 36.4). The centroid is at
    // 0.507 of the side, so the triangle looks centred.
    triangle.moveTo(s * 0.40, s * 0.30);
    triangle.lineTo(s * 0.72, s * 0.50);
    triangle.lineTo(s * 0.40, s * 0.70);
    triangle.closeSubpath();
    painter.setBrush(QColor(0, 0, 0, 140));
    painter.drawPath(triangle);
    return pixmap;
}
}  // namespace

ExampleMedia::ExampleMedia(std::string url, const SignViewServices& services, QWidget* parent)
    : QWidget(parent), makePlayer_(services.makePlayer), preferences_(services.preferences) {
    setMaximumWidth(maximumWidth);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    model_ = std::make_unique<ExampleMediaModel>(std::move(url), services.posterSources,
                                                 *services.mainThread, *services.worker);
    // Later siblings lie above earlier ones, so the order of creation here stacks glow, poster,
    // progress bar and play button from back to front.
    glow_ = new SignerGlow(this);
    poster_ = new QLabel(this);
    poster_->setScaledContents(true);
    auto* posterOpacity = new QGraphicsOpacityEffect(poster_);
    posterOpacity->setOpacity(1.0);
    poster_->setGraphicsEffect(posterOpacity);
    fade_ = new QPropertyAnimation(posterOpacity, "opacity", this);
    fade_->setDuration(200);
    fade_->setEasingCurve(QEasingCurve::InQuad);
    // Without a start value the fade begins at the current opacity, here 1.0.
    fade_->setEndValue(0.0);
    connect(fade_, &QPropertyAnimation::finished, poster_, &QWidget::hide);
    progress_ = new QProgressBar(this);
    // An empty range turns the bar into a busy indicator without a percentage.
    progress_->setRange(0, 0);
    progress_->setTextVisible(false);
    play_ = new QToolButton(this);
    play_->setAutoRaise(true);
    play_->setIcon(QIcon(playSymbol(52)));
    play_->setIconSize(QSize(52, 52));
    play_->setAccessibleName(localised("Play this example"));
    play_->setCursor(Qt::PointingHandCursor);
    auto* shadow = new QGraphicsDropShadowEffect(play_);
    shadow->setColor(QColor(0, 0, 0, 89));
    shadow->setBlurRadius(16);
    shadow->setOffset(0, 2);
    play_->setGraphicsEffect(shadow);
    connect(play_, &QToolButton::clicked, this, [this] { model_->play(); });
    connect(model_.get(), &ExampleMediaModel::changed, this, &ExampleMedia::refresh);
    if (services.notifications)
        connect(services.notifications, &AppNotifications::connectionRestored, model_.get(),
                &ExampleMediaModel::connectionRestored);
    refresh();
}

ExampleMedia::~ExampleMedia() = default;

// The poster is asked for when the tile is shown, not when it is built, and again at each later
// showing.
void ExampleMedia::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    model_->loadPoster();
}

void ExampleMedia::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutChildren();
}

void ExampleMedia::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        refresh();
}

void ExampleMedia::layoutChildren() {
    const QRect all = rect();
    glow_->setGeometry(all);
    poster_->setGeometry(all);
    if (player_)
        player_->setGeometry(all);
    // In a 200 by 150 tile the centre is (99, 74), so the bar is 100 wide at (49, 114), and the
    // button's 64-pixel square starts at (67, 42).
    progress_->setGeometry(
        QRect(0, 0, std::min(100, all.width() - 16), 6)
            .translated(all.center() - QPoint(std::min(100, all.width() - 16) / 2, -40)));
    play_->setGeometry(
        QRect(QPoint(0, 0), QSize(64, 64)).translated(all.center() - QPoint(32, 32)));
    QPainterPath rounded;
    rounded.addRoundedRect(QRectF(all), Design::Radius::media, Design::Radius::media);
    setMask(QRegion(rounded.toFillPolygon().toPolygon()));
}

void ExampleMedia::refresh() {
    const auto& poster = model_->poster();
    // The pixmap is set once; later refreshes skip the conversion.
    if (poster && !poster->empty() && poster_->pixmap().isNull())
        poster_->setPixmap(QPixmap::fromImage(qImage(*poster)));
    // A hidden tile has no visible poster, so it takes the last branch and skips the fade.
    if (model_->showsPoster()) {
        poster_->setVisible(true);
    } else if (model_->clipStarted() && poster_->isVisible()) {
        if (preferences_ && preferences_->reducesMotion())
            poster_->hide();  // the clip takes the poster's place at once
        else if (fade_->state() != QAbstractAnimation::Running)
            fade_->start();  // hides the poster when done
    } else {
        poster_->setVisible(false);
    }
    glow_->setVisible(model_->showsPoster() && colourScheme(palette()) == ColourScheme::dark);
    progress_->setVisible(model_->showsProgress());
    play_->setVisible(!model_->isPlaying());
    if (model_->isPlaying() && !player_) {
        LoopingVideoPlayer::Options options;
        options.keyed = true;
        options.tapToSlow = true;
        // The guard is null once the tile is gone, so a late start report does nothing.
        QPointer<ExampleMedia> self(this);
        options.onStart = [self] {
            if (self)
                self->model_->markClipStarted();
        };
        // Without a factory a plain widget fills the place, and player_ is set either way, so this
        // block runs once.
        player_ = makePlayer_ ? makePlayer_(model_->url(), options, this) : new QWidget(this);
        player_->setObjectName(QStringLiteral("examplePlayer"));
        player_->show();
        player_->raise();
    }
    layoutChildren();
}

}  // namespace korvala::ui
