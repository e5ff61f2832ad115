#include "ChallengeHand.hpp"

#include <QImage>
#include <QPainter>

#include "korvala/daily/ChallengeShare.hpp"

namespace korvala::ui {

ChallengeHand::ChallengeHand(bool isEarned, const QFont& font, QWidget* parent)
    : QWidget(parent), isEarned_(isEarned) {
    setFont(font);
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ChallengeHand::setEarned(bool earned) {
    if (earned == isEarned_)
        return;
    isEarned_ = earned;
    update();
}

void ChallengeHand::setMissedInk(std::optional<QColor> ink) {
    if (ink == missedInk_)
        return;
    missedInk_ = std::move(ink);
    update();
}

QString ChallengeHand::glyph() const {
    const auto text = isEarned_ ? daily::ChallengeGlyph::earned : daily::ChallengeGlyph::missed;
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QSize ChallengeHand::sizeHint() const {
    const QFontMetrics metrics(font());
    const int side = metrics.height();
    return {side + 2, side + 2};
}

void ChallengeHand::paintEvent(QPaintEvent*) {
    const qreal ratio = devicePixelRatioF();
    QImage image((QSizeF(size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    {
        QPainter glyphPainter(&image);
        glyphPainter.setFont(font());
        glyphPainter.setPen(palette().color(QPalette::WindowText));
        glyphPainter.drawText(QRectF(rect()), Qt::AlignCenter, glyph());
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!isEarned_) {
        // Full greyscale (or the ink, opaque), keeping each pixel's coverage.
        const QRgb ink = missedInk_ ? missedInk_->rgb() : 0;
        for (int y = 0; y < image.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                const int alpha = qAlpha(line[x]);
                const int grey = qGray(line[x]);
                line[x] = missedInk_
                              ? qPremultiply(qRgba(qRed(ink), qGreen(ink), qBlue(ink), alpha))
                              : qRgba(grey, grey, grey, alpha);
            }
        }
        if (!missedInk_)
            painter.setOpacity(0.55);
        const QPointF centre = QRectF(rect()).center();
        painter.translate(centre);
        painter.scale(0.72, 0.72);
        painter.translate(-centre);
    }
    painter.drawImage(QPointF(0, 0), image);
}

}  // namespace korvala::ui
