#include "korvala/ui/video/widgets/VideoSurface.hpp"

#include <QPaintEngine>
#include <QPainter>
#include <cmath>

namespace korvala::ui {

namespace {
void releasePixels(void* info) {
    delete static_cast<std::shared_ptr<std::vector<std::uint8_t>>*>(info);
}
}  // namespace

QImage imageOf(const platform::Image& frame) {
    if (frame.empty())
        return {};
    auto* keep = new std::shared_ptr<std::vector<std::uint8_t>>(frame.pixels);
    return QImage(
        frame.pixels->data(), frame.width, frame.height, frame.stride,
        frame.premultiplied ? QImage::Format_RGBA8888_Premultiplied : QImage::Format_RGBA8888,
        releasePixels, keep);
}

VideoSurface::VideoSurface(bool transparent, QWidget* parent)
    : QWidget(parent), transparent_(transparent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);
}

void VideoSurface::setFrame(const platform::Image& frame) {
    image_ = imageOf(frame);
    update();
}

void VideoSurface::clearFrame() {
    image_ = QImage();
    update();
}

void VideoSurface::setMirrored(bool mirrored) {
    if (mirrored_ == mirrored)
        return;
    mirrored_ = mirrored;
    update();
}

void VideoSurface::setOpacity(double opacity) {
    if (opacity_ == opacity)
        return;
    opacity_ = opacity;
    update();
}

QRectF VideoSurface::fittedRect(QSizeF frameSize, QRectF bounds) {
    if (frameSize.isEmpty() || bounds.isEmpty())
        return {};
    const QSizeF fitted = frameSize.scaled(bounds.size(), Qt::KeepAspectRatio);
    return QRectF(bounds.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted);
}

void VideoSurface::paintEvent(QPaintEvent*) {
    if (image_.isNull() || opacity_ <= 0)
        return;
    QPainter painter(this);
    painter.setOpacity(opacity_);
    if (!transparent_)
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    if (mirrored_) {
        painter.translate(width(), 0);
        painter.scale(-1, 1);
    }
    const QRectF target = fittedRect(image_.size(), rect());
    // A frame made at the size it is painted at, in device pixels, is copied as it is: scaled
    // here again it would only blur. Any other (a frame made before a resize) is scaled until
    // the next one comes. The density is that of what is painted on: a window's, or an image's
    // the widget is rendered into.
    const QPaintDevice* device =
        painter.paintEngine() != nullptr ? painter.paintEngine()->paintDevice() : nullptr;
    const qreal ratio = device != nullptr ? device->devicePixelRatioF() : devicePixelRatioF();
    const QSizeF pixels = target.size() * ratio;
    if (std::abs(pixels.width() - image_.width()) <= 1 &&
        std::abs(pixels.height() - image_.height()) <= 1) {
        QImage shown = image_;
        shown.setDevicePixelRatio(ratio);
        const QPointF origin(std::round(target.left() * ratio) / ratio,
                             std::round(target.top() * ratio) / ratio);
        painter.drawImage(origin, shown);
        return;
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, image_);
}

}  // namespace korvala::ui
