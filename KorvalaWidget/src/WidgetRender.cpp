/*
 * Draws the two widgets and the control label into images and records which areas react to a
 * click. Each render opens a Canvas, paints a ground that also clips later drawing, places art and
 * text, and ends with finish, after which the canvas is spent. Widget text travels as Line values
 * through layOut, is measured by blockHeight and painted by drawBlock. Coordinates are in points,
 * since the painter carries the scale. The order of the hit map matters, because the first region
 * containing a point wins.
 */
#include "korvala/widget/WidgetRender.hpp"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

#include "korvala/ui/design/InkArtwork.hpp"
#include "korvala/ui/design/SystemSymbol.hpp"

namespace korvala::widget {

using ui::ColourScheme;
using ui::TextStyle;

namespace {

// Taken off each side of a widget: 170 by 170 leaves 154 by 154 for the content.
constexpr double kPadding = 8;
constexpr double kCornerRadius = 20;

// Fonts sized in points of our drawing space (one point a logical pixel).
QFont font(TextStyle style, bool serif, QFont::Weight weight, bool italic) {
    QFont f = ui::systemFont(style, serif);
    // Sized in pixels so that screen resolution plays no part and the canvas scale alone decides.
    // fittedFont also depends on it: pixelSize() is -1 for a font sized in points.
    f.setPixelSize(static_cast<int>(std::lround(ui::pointSize(style))));
    f.setWeight(weight);
    f.setItalic(italic);
    return f;
}

QColor withOpacity(QColor colour, double opacity) {
    // Multiplies the alpha the colour already has, so 0.5 faded by 0.6 becomes 0.3 instead of 0.6.
    colour.setAlphaF(static_cast<float>(colour.alphaF() * opacity));
    return colour;
}

// One paragraph of text before measuring. Values are given by position, so the order of the fields
// must not change: a trailing 2, 1, 2 means two lines, no shrinking and 2 points above.
struct Line {
    QString text;
    QFont font;
    QColor colour;
    int maxLines = 1;
    double minimumScale = 1;  // the font may shrink to this share of its size to fit one line
    double paddingTop = 0;
    double paddingBottom = 0;
};

// Text wrapped into at most `maxLines` lines of `width`; the last one elided.
QStringList wrapped(const QString& text, const QFont& f, double width, int maxLines) {
    QStringList lines;
    QTextLayout layout(text, f);
    layout.beginLayout();
    while (lines.size() < maxLines) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // Setting the width is what breaks the line, so textStart and textLength may be read only
        // after it.
        line.setLineWidth(width);
        const bool last = lines.size() == maxLines - 1;
        // The last permitted row takes all the remaining text, otherwise elidedText would have
        // nothing to cut and the reader would see no ellipsis. With 30 characters, two rows and a
        // first break at 12, the second piece runs from 12 to 30. Trimming drops the space left at
        // the break.
        const int end = last ? static_cast<int>(text.size()) : line.textStart() + line.textLength();
        QString piece = text.mid(line.textStart(), end - line.textStart()).trimmed();
        if (last)
            piece = QFontMetricsF(f).elidedText(piece, Qt::ElideRight, width);
        lines << piece;
        if (end >= text.size())
            break;
    }
    layout.endLayout();
    return lines;
}

// A line's font, shrunk (down to its minimum scale) until the text fits the width.
QFont fittedFont(const Line& line, double width) {
    QFont f = line.font;
    // A minimum scale of 1 means the size is fixed; text that is too long is then wrapped or
    // elided by wrapped().
    if (line.minimumScale >= 1)
        return f;
    const double full = f.pixelSize();
    // Tries steps of 5 percent: 20 pixels with a minimum of 0.8 gives 20, 19, 18, 17, 16. The tiny
    // tolerance keeps rounding errors of the repeated subtraction from skipping the last step. If
    // even that is too wide, the smallest font is returned and wrapped() elides the text.
    for (double s = 1.0; s >= line.minimumScale - 1e-9; s -= 0.05) {
        f.setPixelSize(std::max(1, static_cast<int>(std::lround(full * s))));
        if (QFontMetricsF(f).horizontalAdvance(line.text) <= width)
            return f;
    }
    return f;
}

// A line after measuring. The height covers its rows alone; paddings are kept apart because
// drawBlock has to step over them separately.
struct LaidLine {
    QStringList rows;
    QFont font;
    QColor colour;
    double height = 0;
    double paddingTop = 0;
    double paddingBottom = 0;
};

std::vector<LaidLine> layOut(const std::vector<Line>& lines, double width) {
    std::vector<LaidLine> laid;
    for (const auto& line : lines) {
        LaidLine l;
        // The font is fitted first, since wrapping and height must be measured with the font that
        // is drawn.
        l.font = fittedFont(line, width);
        l.rows = wrapped(line.text, l.font, width, line.maxLines);
        l.colour = line.colour;
        l.height = QFontMetricsF(l.font).height() * l.rows.size();
        l.paddingTop = line.paddingTop;
        l.paddingBottom = line.paddingBottom;
        laid.push_back(std::move(l));
    }
    return laid;
}

double blockHeight(const std::vector<LaidLine>& laid, double spacing) {
    double h = 0;
    for (const auto& l : laid)
        h += l.height + l.paddingTop + l.paddingBottom;
    // Spacing stands between lines, not after the last: heights of 18 and 14 with spacing 1 give
    // 33. The check also keeps the unsigned size from wrapping round when there are no lines.
    if (laid.size() > 1)
        h += spacing * static_cast<double>(laid.size() - 1);
    return h;
}

// Fills downwards from the top of the rectangle and does not look at its bottom, so the caller
// must size it with blockHeight and pass the same spacing to both. Each row gets the full width,
// which is what makes the horizontal alignment work.
void drawBlock(QPainter& painter, const std::vector<LaidLine>& laid, const QRectF& rect,
               double spacing, Qt::Alignment horizontal) {
    double y = rect.top();
    for (const auto& l : laid) {
        y += l.paddingTop;
        painter.setFont(l.font);
        painter.setPen(l.colour);
        const double rowHeight = QFontMetricsF(l.font).height();
        for (const auto& row : l.rows) {
            painter.drawText(QRectF(rect.left(), y, rect.width(), rowHeight),
                             horizontal | Qt::AlignVCenter, row);
            y += rowHeight;
        }
        y += l.paddingBottom + spacing;
    }
}

// No path and a file that fails to load both give a null image, which drawIllustration answers
// with the symbol.
QImage loadIllustration(const std::optional<std::filesystem::path>& path) {
    if (!path)
        return {};
    QImage image;
    if (!image.load(QString::fromStdString(path->string())))
        return {};
    return image;
}

// The illustration block: the illustration inked and fitted into `box`, or the symbol.
void drawIllustration(QPainter& painter, const QImage& illustration, const QRectF& box,
                      const QColor& ink, std::string_view symbol, double symbolOpacity) {
    if (!illustration.isNull()) {
        const QImage inked = ui::asInk(illustration, ink);
        painter.drawImage(ui::InkArtwork::fittedRect(QSizeF(inked.size()), box), inked);
        return;
    }
    // The symbol keeps this size whatever the box measures, centred on it. The side must match
    // symbolHeight(), with which the small layout reserves its room.
    const double side = ui::pointSize(TextStyle::largeTitle) * 1.2;
    const QRectF glyph(box.center() - QPointF(side / 2, side / 2), QSizeF(side, side));
    ui::drawSystemSymbol(painter, symbol, glyph, withOpacity(ink, symbolOpacity));
}

double symbolHeight() {
    return ui::pointSize(TextStyle::largeTitle) * 1.2;
}

// The painter points at the image inside result, so a Canvas must stay where it was built. Being
// declared after result, the painter is also destroyed before the image it draws on.
struct Canvas {
    RenderedWidget result;
    std::unique_ptr<QPainter> painter;

    Canvas(QSizeF size, double scale) {
        result.size = size;
        // Zero, a negative number or NaN fails the comparison and falls back to 1, so the image
        // never gets an empty size from the scale.
        result.scale = scale > 0 ? scale : 1;
        // Rounded up so that a fractional edge still has a pixel: 170 points at 1.25 are 212.5,
        // hence 213 pixels.
        result.image = QImage(static_cast<int>(std::ceil(size.width() * result.scale)),
                              static_cast<int>(std::ceil(size.height() * result.scale)),
                              QImage::Format_ARGB32_Premultiplied);
        // A new QImage has undefined contents; clearing it also leaves the area outside the
        // rounded corners transparent.
        result.image.fill(Qt::transparent);
        painter = std::make_unique<QPainter>(&result.image);
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        painter->setRenderHint(QPainter::TextAntialiasing);
        painter->scale(result.scale, result.scale);
    }

    void background(const QColor& colour, double radius) {
        QPainterPath shape;
        shape.addRoundedRect(QRectF(QPointF(0, 0), result.size), radius, radius);
        painter->fillPath(shape, colour);
        // The clip stays on for the rest of the drawing, keeping art and text within the rounded
        // shape.
        painter->setClipPath(shape);
    }

    RenderedWidget finish() {
        painter->end();
        painter.reset();
        // Set only after painting has ended. A painter opened on an image with ratio 2 scales by 2
        // itself, and together with the scale call in the constructor would draw at 4.
        result.image.setDevicePixelRatio(result.scale);
        return std::move(result);
    }
};

// Gives the gloss first, then the Māori gloss and the caption if present; an absent one makes no
// line and so takes no spacing either.
std::vector<Line> glossLines(const std::string& gloss, const std::optional<std::string>& maoriGloss,
                             const std::optional<std::string>& caption, const QColor& ink) {
    std::vector<Line> lines;
    lines.push_back({QString::fromStdString(gloss),
                     font(TextStyle::subheadline, true, QFont::DemiBold, false), ink});
    if (maoriGloss)
        lines.push_back({QString::fromStdString(*maoriGloss),
                         font(TextStyle::caption2, true, QFont::Normal, true),
                         withOpacity(ink, 0.75)});
    if (caption)
        lines.push_back({QString::fromStdString(*caption),
                         font(TextStyle::caption2, false, QFont::Normal, false),
                         withOpacity(ink, 0.6), 2, 1, 2});
    return lines;
}

}  // namespace

// Takes the point in the widget's points, not image pixels. The pointer refers into hitMap, so it
// holds only while this widget lives and the map is unchanged; nullptr means nothing was hit.
const HitRegion* RenderedWidget::hit(const QPointF& point) const {
    for (const auto& region : hitMap)
        if (region.rect.contains(point))
            return &region;
    return nullptr;
}

QSizeF widgetSize(WidgetFamily family) noexcept {
    return family == WidgetFamily::systemSmall ? QSizeF(170, 170) : QSizeF(364, 170);
}

QSizeF controlSize() noexcept {
    return {220, 44};
}

QColor widgetInk(ColourScheme scheme) {
    return scheme == ColourScheme::dark ? QColor(Qt::white) : QColor(Qt::black);
}

QColor widgetBackground(ColourScheme scheme) {
    return scheme == ColourScheme::dark ? ui::Design::accentDeep() : ui::Design::accentPale();
}

// A widget's rounded ground in its scheme's colour; gives the box its content stands in.
QRectF paintWidgetGround(Canvas& canvas, ColourScheme scheme) {
    canvas.background(widgetBackground(scheme), kCornerRadius);
    return QRectF(QPointF(0, 0), canvas.result.size)
        .adjusted(kPadding, kPadding, -kPadding, -kPadding);
}

RenderedWidget SignOfTheDayView::render(double scale) const {
    const ColourScheme scheme = colorScheme;
    Canvas canvas(widgetSize(family), scale);
    QPainter& painter = *canvas.painter;
    const QColor ink = widgetInk(scheme);
    const QRectF content = paintWidgetGround(canvas, scheme);
    const QImage illustration = loadIllustration(entry.illustration);

    if (family == WidgetFamily::systemSmall) {
        // Narrower than the content by 8 points on each side, 138 in all; the drawing rectangle
        // below starts 8 further in to match.
        const double glossWidth = content.width() - 16;
        const auto laid =
            layOut(glossLines(entry.gloss, entry.maoriGloss, std::nullopt, ink), glossWidth);
        const double glossHeight = blockHeight(laid, 1);
        const double spacing = 6;
        const double available = content.height() - glossHeight - spacing;
        // An illustration takes all the room the text leaves, while the symbol takes only its own
        // height and the group is centred. With text 30 high, 118 is available: an illustration
        // fills it from y = 8, but a symbol 40 high makes a group of 76 and starts at 8 + 39 = 47.
        const double artHeight =
            illustration.isNull() ? std::min(symbolHeight(), available) : available;
        const double top =
            content.top() + (content.height() - (artHeight + spacing + glossHeight)) / 2;
        drawIllustration(painter, illustration,
                         QRectF(content.left(), top, content.width(), artHeight), ink, "hand.wave",
                         0.5);
        drawBlock(painter, laid,
                  QRectF(content.left() + 8, top + artHeight + spacing, glossWidth, glossHeight), 1,
                  Qt::AlignHCenter);
    } else {
        // The art gets a square as high as the content: 154, from x = 8 to 162. After a gap of 12
        // the text starts at 174 and has 182 points up to the right padding.
        const double side = content.height();
        const QRectF square(content.left(), content.top(), side, side);
        drawIllustration(painter, illustration, square, ink, "hand.wave", 0.5);
        const double glossLeft = square.right() + 12;
        const double glossWidth = content.right() - glossLeft;
        const auto laid =
            layOut(glossLines(entry.gloss, entry.maoriGloss, entry.caption, ink), glossWidth);
        const double glossHeight = blockHeight(laid, 1);
        drawBlock(
            painter, laid,
            QRectF(glossLeft, content.center().y() - glossHeight / 2, glossWidth, glossHeight), 1,
            Qt::AlignLeft);
    }
    // Without a sign there is nothing to open, so the hit map stays empty and hit() returns
    // nullptr.
    if (entry.signID)
        canvas.result.hitMap.push_back(
            {QRectF(QPointF(0, 0), canvas.result.size), signDeepLink(*entry.signID), {}});
    return canvas.finish();
}

RenderedWidget SignQuizView::render(double scale) const {
    const ColourScheme scheme = colorScheme;
    Canvas canvas(widgetSize(WidgetFamily::systemSmall), scale);
    QPainter& painter = *canvas.painter;
    const QColor ink = widgetInk(scheme);
    const QRectF content = paintWidgetGround(canvas, scheme);
    const QImage illustration = loadIllustration(entry.illustration);
    const double spacing = 4;

    // The lower part, answer or button, is measured first because the art gets whatever height
    // remains.
    double lowerHeight = 0;
    std::vector<LaidLine> answer;
    const double answerWidth = content.width() - 16;
    const QFont buttonFont = font(TextStyle::caption, false, QFont::DemiBold, false);
    // Leaves 4 points above and below the text but is at least 22 high: a text height of 12 gives
    // 22, one of 15 gives 23.
    const double buttonHeight = std::max(22.0, QFontMetricsF(buttonFont).height() + 8);
    if (entry.isRevealed) {
        std::vector<Line> lines;
        lines.push_back({QString::fromStdString(entry.gloss),
                         font(TextStyle::subheadline, true, QFont::DemiBold, false), ink, 1, 0.7});
        if (entry.maoriGloss)
            lines.push_back({QString::fromStdString(*entry.maoriGloss),
                             font(TextStyle::caption2, true, QFont::Normal, true), ink, 1, 0.8});
        answer = layOut(lines, answerWidth);
        // The extra 2 points are room below the answer; they are taken off again when the block is
        // drawn.
        lowerHeight = blockHeight(answer, 0) + 2;
    } else {
        lowerHeight = buttonHeight;
    }
    const double artHeight = content.height() - lowerHeight - spacing;
    drawIllustration(painter, illustration,
                     QRectF(content.left(), content.top(), content.width(), artHeight), ink,
                     "hand.raised", 0.4);
    const double lowerTop = content.top() + artHeight + spacing;
    // The link is there in both states. A hidden quiz without a sign still gets its button region
    // further down.
    if (entry.signID)
        canvas.result.hitMap.push_back(
            {QRectF(QPointF(0, 0), canvas.result.size), signDeepLink(*entry.signID), {}});
    if (entry.isRevealed) {
        drawBlock(painter, answer,
                  QRectF(content.left() + 8, lowerTop, answerWidth, lowerHeight - 2), 0,
                  Qt::AlignHCenter);
    } else {
        // Ends exactly at the bottom of the content, as the art height was worked out from this
        // same button height.
        const QRectF buttonRect(content.left(), lowerTop, content.width(), buttonHeight);
        QPainterPath shape;
        shape.addRoundedRect(buttonRect, 7, 7);
        painter.fillPath(shape, withOpacity(ink, 0.16));
        painter.setFont(buttonFont);
        painter.setPen(ink);
        painter.drawText(buttonRect, Qt::AlignCenter, QStringLiteral("Show the word"));
        // The button takes its clicks before the widget's link does.
        canvas.result.hitMap.insert(
            canvas.result.hitMap.begin(),
            HitRegion{buttonRect, std::nullopt, RevealSignIntent(entry.day)});
    }
    return canvas.finish();
}

RenderedWidget SignOfTheDayControlLabel::render(double scale) const {
    const ColourScheme scheme = colorScheme;
    Canvas canvas(controlSize(), scale);
    QPainter& painter = *canvas.painter;
    const QColor ink = ui::primaryTextColour(scheme);
    const QColor ground = scheme == ColourScheme::dark ? QColor(58, 58, 60) : QColor(229, 229, 234);
    // Half the height as radius, 22 of 44, turns the ground into a capsule.
    canvas.background(ground, canvas.result.size.height() / 2);
    const double h = canvas.result.size.height();
    const QRectF icon(12, (h - 24) / 2, 24, 24);
    ui::drawSystemSymbol(painter, SignOfTheDayControl::systemImage, icon, ink);
    const QFont f = font(TextStyle::body, false, QFont::DemiBold, false);
    painter.setFont(f);
    painter.setPen(ink);
    // The icon ends at 36, so the text starts at 46. The 22 is that gap of 10 plus a right margin
    // of 12, which leaves 162 points before the title is elided.
    const QRectF text(icon.right() + 10, 0, canvas.result.size.width() - icon.right() - 22, h);
    painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetricsF(f).elidedText(QString::fromStdString(value.title()),
                                                 Qt::ElideRight, text.width()));
    // Added without a condition, unlike the widgets' links: the whole control reacts, with the
    // link of the intent chosen for its value.
    canvas.result.hitMap.push_back(
        {QRectF(QPointF(0, 0), canvas.result.size), controlIntent(value).url(), {}});
    return canvas.finish();
}

}  // namespace korvala::widget
