#include "korvala/ui/design/DiagramArtwork.hpp"

#include <QCache>
#include <QCoreApplication>
#include <QEvent>
#include <QPainter>
#include <QPointer>
#include <QThreadPool>
#include <QUrl>
#include <algorithm>

#include "korvala/ui/design/Appearance.hpp"
#include "korvala/ui/design/InkArtwork.hpp"

namespace korvala::ui {

namespace {

// Pictures already decoded, by file path. Screens make their tiles again whenever their content
// changes (a chip chosen, a list read again); a tile for a diagram shown before draws it at once
// instead of standing empty until a fresh load comes back. Used on the main thread only.
QCache<QString, QImage>& loadedPictures() {
    static QCache<QString, QImage> cache(32 * 1024 * 1024);
    return cache;
}

int cost(const QImage& image) {
    return static_cast<int>(std::min<qsizetype>(image.sizeInBytes(), 32 * 1024 * 1024));
}

}  // namespace

DiagramArtwork::DiagramArtwork(QString url, bool keyed, QWidget* parent)
    : QWidget(parent), url_(std::move(url)), keyed_(keyed), scheme_(colourScheme(palette())) {
    // A file URL may carry percent escapes ("%20" for a space); a bare path is taken as it is.
    const QUrl asURL(url_);
    const QString path = asURL.isLocalFile() ? asURL.toLocalFile() : url_;
    if (const QImage* known = loadedPictures().object(path)) {
        picture_ = *known;
        // Those who wait for the picture still hear of it, once they are listening.
        QMetaObject::invokeMethod(
            this, [this] { emit loaded(); }, Qt::QueuedConnection);
        return;
    }
    QPointer<DiagramArtwork> self(this);
    QThreadPool::globalInstance()->start([self, path] {
        QImage image(path);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, image, path] {
                // A failed load is not kept: the file may be there the next time.
                if (!image.isNull())
                    loadedPictures().insert(path, new QImage(image), cost(image));
                if (!self)
                    return;
                self->picture_ = image;
                self->update();
                emit self->loaded();
            },
            Qt::QueuedConnection);
    });
}

void DiagramArtwork::setColourScheme(ColourScheme scheme) {
    if (scheme == scheme_)
        return;
    scheme_ = scheme;
    update();
}

void DiagramArtwork::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        setColourScheme(colourScheme(palette()));
}

void DiagramArtwork::paintEvent(QPaintEvent*) {
    if (picture_.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (keyed_) {
        const QImage inked = asInk(picture_, primaryTextColour(scheme_));
        painter.drawImage(InkArtwork::fittedRect(QSizeF(inked.size()), QRectF(rect())), inked);
        return;
    }
    const ArtworkStyle style{Design::Radius::artwork, scheme_};
    const QRectF fitted =
        InkArtwork::fittedRect(QSizeF(picture_.size()), QRectF(rect()).adjusted(2, 2, -2, -2));
    style.paint(painter, fitted, picture_);
}

}  // namespace korvala::ui
