/*
 * Recolours dark-on-white artwork as a single ink whose opacity follows how dark each pixel was,
 * so the drawing can sit on any background. InkArtwork keeps the original image beside the
 * recoloured copy, and redoes the copy whenever the ink or the artwork changes, so painting only
 * scales it. ArtworkStyle draws with a given painter instead: recoloured in the dark scheme, and
 * as it is on a paper card otherwise.
 */
#include "korvala/ui/design/InkArtwork.hpp"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace korvala::ui {

namespace {

// Stretches the channel about the middle: 0.5 stays put, other values move in proportion to their
// distance from it, and the clamp holds the result between 0 and 1.
double contrasted(double channel) noexcept {
    return std::clamp((channel - 0.5) * InkArtwork::paperContrast + 0.5, 0.0, 1.0);
}

}  // namespace

// Gives 0 for no ink up to 1 for full ink. A fully transparent pixel counts as white whatever its
// colour, and black at half opacity counts as mid grey. The three weights add up to 1, so greys
// keep their value.
double inkCoverage(QRgb pixel) noexcept {
    const double alpha = qAlpha(pixel) / 255.0;
    // Straight (not premultiplied) channels laid on white.
    const auto flattened = [alpha](int channel) { return channel / 255.0 * alpha + (1.0 - alpha); };
    const double r = 1.0 - contrasted(flattened(qRed(pixel)));
    const double g = 1.0 - contrasted(flattened(qGreen(pixel)));
    const double b = 1.0 - contrasted(flattened(qBlue(pixel)));
    return std::clamp(0.2126 * r + 0.7152 * g + 0.0722 * b, 0.0, 1.0);
}

QImage asInk(const QImage& artwork, const QColor& ink) {
    if (artwork.isNull())
        return {};
    // The conversion lets each pixel be read as a straight QRgb, which is what inkCoverage()
    // expects.
    const QImage source = artwork.convertToFormat(QImage::Format_ARGB32);
    QImage result(source.size(), QImage::Format_ARGB32_Premultiplied);
    // A new image starts with a ratio of 1, so the source's has to be carried over.
    result.setDevicePixelRatio(artwork.devicePixelRatio());
    const double inkAlpha = ink.alphaF();
    const QRgb inkRgb = ink.rgb();
    for (int y = 0; y < source.height(); ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(source.constScanLine(y));
        auto* out = reinterpret_cast<QRgb*>(result.scanLine(y));
        for (int x = 0; x < source.width(); ++x) {
            // Coverage 0.5 with an opaque ink gives 127.5, rounded to an alpha of 128; a
            // translucent ink lowers it further.
            const int a = static_cast<int>(std::lround(inkCoverage(in[x]) * inkAlpha * 255.0));
            out[x] = qPremultiply(qRgba(qRed(inkRgb), qGreen(inkRgb), qBlue(inkRgb), a));
        }
    }
    return result;
}

InkArtwork::InkArtwork(QColor ink, QImage artwork, QWidget* parent)
    : QWidget(parent), ink_(std::move(ink)), artwork_(std::move(artwork)) {
    inked_ = asInk(artwork_, ink_);
}

void InkArtwork::setInk(const QColor& ink) {
    // Recolouring visits every pixel, so an unchanged ink is skipped.
    if (ink == ink_)
        return;
    ink_ = ink;
    inked_ = asInk(artwork_, ink_);
    update();
}

void InkArtwork::setArtwork(const QImage& artwork) {
    artwork_ = artwork;
    inked_ = asInk(artwork_, ink_);
    // Needed here but not in setInk(), because sizeHint() depends on the artwork and not on the
    // ink.
    updateGeometry();
    update();
}

QSize InkArtwork::sizeHint() const {
    if (artwork_.isNull())
        return {0, 0};
    // Converts pixels to logical size: 200 pixels at a ratio of 2 ask for 100.
    return (QSizeF(artwork_.size()) / artwork_.devicePixelRatio()).toSize();
}

// Only the proportions of the artwork matter. A 200 by 100 image in a 50 by 50 area becomes 50 by
// 25, starting 12.5 down. Empty input gives a zero-sized rectangle at the centre.
QRectF InkArtwork::fittedRect(const QSizeF& artwork, const QRectF& bounds) {
    if (artwork.isEmpty() || bounds.isEmpty())
        return {bounds.center(), QSizeF(0, 0)};
    const QSizeF fitted = artwork.scaled(bounds.size(), Qt::KeepAspectRatio);
    return {bounds.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted};
}

void InkArtwork::paintEvent(QPaintEvent*) {
    if (inked_.isNull() || ink_.alpha() == 0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(fittedRect(QSizeF(inked_.size()), QRectF(rect())), inked_);
}

QRectF ArtworkStyle::cardRect(const QRectF& content) const {
    if (scheme == ColourScheme::dark)
        return {};
    return content.adjusted(-2, -2, 2, 2);
}

// The 4 added is the 2 that cardRect() puts on each side, so the two must change together.
QSizeF ArtworkStyle::outerSize(const QSizeF& content) const {
    if (scheme == ColourScheme::dark)
        return content;
    return content + QSizeF(4, 4);
}

void ArtworkStyle::paint(QPainter& painter, const QRectF& content, const QImage& artwork) const {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (scheme == ColourScheme::dark) {
        if (!artwork.isNull()) {
            // Recoloured on each call, as nothing is cached here.
            const QImage inked = asInk(artwork, primaryTextColour(scheme));
            painter.drawImage(InkArtwork::fittedRect(QSizeF(inked.size()), content), inked);
        }
    } else {
        QPainterPath card;
        card.addRoundedRect(cardRect(content), cornerRadius, cornerRadius);
        painter.fillPath(card, Design::paper());
        if (!artwork.isNull())
            painter.drawImage(InkArtwork::fittedRect(QSizeF(artwork.size()), content), artwork);
    }
    painter.restore();
}

}  // namespace korvala::ui
