#include "korvala/ui/design/DiagramArtwork.hpp"

#include <QCoreApplication>
#include <QPainter>
#include <QPointer>
#include <QThreadPool>
#include <QUrl>

#include "korvala/ui/design/InkArtwork.hpp"

namespace korvala::ui {

DiagramArtwork::DiagramArtwork(QString url, bool keyed, QWidget* parent)
    : QWidget(parent), url_(std::move(url)), keyed_(keyed) {
    QPointer<DiagramArtwork> self(this);
    // A file URL may carry percent escapes ("%20" for a space); a bare path is taken as it is.
    const QUrl asURL(url_);
    const QString path = asURL.isLocalFile() ? asURL.toLocalFile() : url_;
    QThreadPool::globalInstance()->start([self, path] {
        QImage image(path);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, image] {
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
