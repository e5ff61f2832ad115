/*
 * Draws a sign as a card with its illustration, headwords and credit, and encodes it as PNG.
 * render() measures the text first because the image's height depends on how it wraps, then paints
 * from top to bottom with the same gaps. The two passes must stay in step, or text would be cut
 * off or leave a hole. png() turns a failed image into an exception.
 */
#include "korvala/ui/rows/ShareCard.hpp"

#include <QBuffer>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QTextOption>
#include <cmath>

#include "korvala/data/Attribution.hpp"
#include "korvala/ui/design/Design.hpp"

namespace korvala::ui {

namespace {

constexpr double kHeadwordSpacing = 4;

// The measured height stays with the text and font, so painting uses the same box that the layout
// was computed from.
struct TextBlock {
    QString text;
    QFont font;
    QColor colour;
    double height = 0;
};

TextBlock block(const QString& text, QFont font, QColor colour, double width) {
    TextBlock b{text, std::move(font), colour, 0};
    const QFontMetricsF metrics(b.font);
    // Empty text still takes one line. Otherwise the huge height of the rectangle leaves the width
    // as the only limit, so long text wraps and the block grows downwards.
    b.height = text.isEmpty() ? metrics.height()
                              : metrics
                                    .boundingRect(QRectF(0, 0, width, 1e6),
                                                  Qt::AlignHCenter | Qt::TextWordWrap, text)
                                    .height();
    return b;
}

// Gives a null image if the sign has no picture name, the store or file is missing, or the file
// cannot be read; the card then keeps a plain white area.
QImage illustrationOf(const SharedSign& sign,
                      const std::optional<media::IllustrationStore>& illustrations) {
    if (!sign.pictureName || !illustrations)
        return {};
    const auto file = illustrations->url(*sign.pictureName, media::IllustrationStore::Size::full);
    if (!file)
        return {};
    return QImage(QString::fromStdString(file->string()));
}

}  // namespace

QColor ShareCard::background() {
    return QColor::fromRgbF(0.96F, 0.96F, 0.96F);
}

QRectF ShareCard::illustrationArea() {
    return {margin, margin, areaWidth, areaHeight};
}

QImage ShareCard::render(const SharedSign& sign,
                         const std::optional<media::IllustrationStore>& illustrations) {
    const double inner = width - 2 * margin;
    QFont glossFont = systemFont(TextStyle::title, true);
    glossFont.setWeight(QFont::DemiBold);
    QFont maoriFont = systemFont(TextStyle::title3, true);
    maoriFont.setItalic(true);
    std::vector<TextBlock> headwords{
        block(QString::fromStdString(sign.gloss), glossFont, QColor(0, 0, 0), inner)};
    if (sign.maoriGloss)
        headwords.push_back(block(QString::fromStdString(*sign.maoriGloss), maoriFont,
                                  QColor::fromRgbF(0, 0, 0, 0.6F), inner));
    const TextBlock credit =
        block(QString::fromStdString(data::Attribution::shortCredit()),
              systemFont(TextStyle::caption2), QColor::fromRgbF(0, 0, 0, 0.45F), inner);

    double headwordsHeight = 0;
    for (const auto& h : headwords)
        headwordsHeight += h.height;
    // One gap fewer than there are headwords: two have a single gap of 4. The gloss is always in
    // the vector, so size() - 1 cannot wrap around.
    headwordsHeight += kHeadwordSpacing * static_cast<double>(headwords.size() - 1);
    const double height =
        margin + areaHeight + spacing + headwordsHeight + spacing + credit.height + margin;

    // The height is rounded up so that the last fraction is not cut off: 300.3 at a scale of 2
    // needs 600.6 pixels and gets 601.
    QImage image(static_cast<int>(std::lround(width * scale)),
                 static_cast<int>(std::ceil(height * scale)), QImage::Format_ARGB32_Premultiplied);
    // The image is null if it could not be allocated; there is nothing to paint on, and png()
    // reports it.
    if (image.isNull())
        return image;
    // Set before the painter opens, so that all drawing below uses card units and needs no scale
    // of its own.
    image.setDevicePixelRatio(scale);
    image.fill(background());

    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::TextAntialiasing);

    const QRectF area = illustrationArea();
    QPainterPath clip;
    clip.addRoundedRect(area, areaRadius, areaRadius);
    painter.fillPath(clip, Qt::white);
    if (const QImage picture = illustrationOf(sign, illustrations); !picture.isNull()) {
        const QRectF room = area.adjusted(areaInset, areaInset, -areaInset, -areaInset);
        QSizeF size = picture.size();
        // Fits the picture inside the inset area without distortion, enlarging a small one. In a
        // 300 by 300 room, a 400 by 200 picture becomes 300 by 150 and is centred with 75 above
        // and below.
        size.scale(room.size(), Qt::KeepAspectRatio);
        const QRectF target(room.center().x() - size.width() / 2,
                            room.center().y() - size.height() / 2, size.width(), size.height());
        painter.save();
        // Keeps the picture inside the rounded corners. The surrounding save and restore end the
        // clip, which would otherwise hide the text below.
        painter.setClipPath(clip);
        painter.drawImage(target, picture);
        painter.restore();
    }

    double y = area.bottom() + spacing;
    for (const auto& h : headwords) {
        painter.setFont(h.font);
        painter.setPen(h.colour);
        painter.drawText(QRectF(margin, y, inner, h.height), Qt::AlignHCenter | Qt::TextWordWrap,
                         h.text);
        y += h.height + kHeadwordSpacing;
    }
    // The loop added a headword gap after the last headword too; taking it back leaves the credit
    // exactly one spacing below, as the height calculation assumed.
    y += spacing - kHeadwordSpacing;
    painter.setFont(credit.font);
    painter.setPen(credit.colour);
    painter.drawText(QRectF(margin, y, inner, credit.height), Qt::AlignHCenter | Qt::TextWordWrap,
                     credit.text);
    // Ends painting before the image is handed out, so no active painter is left on it.
    painter.end();
    return image;
}

// Throws ShareCardError if the image could not be created or encoded, so data is returned only
// after a successful save.
QByteArray ShareCard::png(const SharedSign& sign,
                          const std::optional<media::IllustrationStore>& illustrations) {
    const QImage image = render(sign, illustrations);
    if (image.isNull())
        throw ShareCardError();
    QByteArray data;
    QBuffer buffer(&data);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG"))
        throw ShareCardError();
    return data;
}

}  // namespace korvala::ui
