#include "korvala/ui/video/widgets/VideoSurface.hpp"

#include <QPainter>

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
    return QImage(frame.pixels->data(), frame.width, frame.height, frame.stride,
                  QImage::Format_RGBA8888, releasePixels, keep);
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
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!transparent_)
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    if (mirrored_) {
        painter.translate(width(), 0);
        painter.scale(-1, 1);
    }
    painter.drawImage(fittedRect(image_.size(), rect()), image_);
}

}  // namespace korvala::ui
