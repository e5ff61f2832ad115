/*
 * Draws one tile of a grid of diagrams: a diagram or a placeholder symbol on top, a title of at
 * most two lines below it, and a count caption at the bottom. Height queries, placing of the child
 * artwork view and painting all go through layout(), which in turn measures the title with
 * titleLines(), so the space asked for matches what is drawn. Scale and colour scheme are the
 * state that can change later. The text helpers above the class resolve the inflection markup in
 * localised strings, turning a count into a phrase such as "3 signs".
 */
#include "korvala/ui/design/DiagramTile.hpp"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QRegularExpression>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

#include "korvala/ui/ModuleBundle.hpp"
#include "korvala/ui/design/Appearance.hpp"
#include "korvala/ui/design/Contrast.hpp"
#include "korvala/ui/design/DiagramArtwork.hpp"
#include "korvala/ui/design/SystemSymbol.hpp"

namespace korvala::ui {

namespace {
// Neither length is multiplied by scale_, so a scaled tile gets taller only through its diagram
// and its text.
constexpr double kSpacing = 6;
constexpr double kPadding = 8;
}  // namespace

// Walks the "^[...](inflect: true)" spans, copying the text between them unchanged and pluralising
// each span's last word unless the count is 1. "^[%lld sign](inflect: true)" gives "1 sign" for 1,
// but "0 signs" for 0 and "3 signs" for 3.
QString inflected(const QString& text, std::int64_t count) {
    static const QRegularExpression markup(QStringLiteral(R"(\^\[([^\]]*)\]\(inflect:\s*true\))"));
    QString out;
    qsizetype last = 0;
    auto it = markup.globalMatch(text);
    while (it.hasNext()) {
        const auto match = it.next();
        out += text.mid(last, match.capturedStart() - last);
        QString phrase = match.captured(1);
        phrase.replace(QStringLiteral("%lld"), QString::number(count));
        if (count != 1) {
            // English agreement: the last word of the phrase takes its plural.
            static const QRegularExpression lastWord(QStringLiteral(R"((\p{L}+)(\P{L}*)$)"));
            // Letters are matched apart from whatever trails them, so the ending goes before
            // closing punctuation: "(3 sign)" becomes "(3 signs)". A phrase that doesn't end in a
            // word with letters somewhere before it has no match and stays as it is.
            const auto word = lastWord.match(phrase);
            if (word.hasMatch()) {
                const QString noun = word.captured(1);
                // These endings take "es" rather than "s", as in "box" to "boxes".
                const bool sibilant =
                    noun.endsWith(QLatin1Char('s')) || noun.endsWith(QLatin1Char('x')) ||
                    noun.endsWith(QStringLiteral("sh")) || noun.endsWith(QStringLiteral("ch"));
                phrase = phrase.left(word.capturedStart(1)) + noun +
                         (sibilant ? QStringLiteral("es") : QStringLiteral("s")) + word.captured(2);
            }
        }
        out += phrase;
        last = match.capturedEnd();
    }
    // Picks up the text after the last span, or the whole string when there is no markup.
    // Placeholders outside the spans are filled in next, without any plural.
    out += text.mid(last);
    out.replace(QStringLiteral("%lld"), QString::number(count));
    return out;
}

QString signCountText(std::int64_t count) {
    return inflected(localised("^[%lld sign](inflect: true)"), count);
}

DiagramTile::DiagramTile(Artwork artwork, QString title, std::int64_t signCount, bool keyed,
                         double height, QWidget* parent)
    : QWidget(parent),
      artwork_(std::move(artwork)),
      title_(std::move(title)),
      signCount_(signCount),
      keyed_(keyed),
      height_(height),
      scheme_(colourScheme(palette())) {
    // The child view exists only when there is artwork; otherwise paintEvent() draws a symbol in
    // its place. The view's accessible name is left empty because the tile itself carries the
    // title and the count.
    if (artwork_) {
        artworkView_ = new DiagramArtwork(*artwork_, keyed_, this);
        artworkView_->setAccessibleName(QString());
    }
    setAccessibleName(title_ + QStringLiteral(", ") + countCaption());
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

// Zero and negative scales are ignored, since they would collapse the diagram. The scale feeds the
// fonts and the diagram height, hence both a new size request and a repaint.
void DiagramTile::setScale(double scale) {
    if (scale <= 0 || scale == scale_)
        return;
    scale_ = scale;
    updateGeometry();
    update();
}

// A scheme set here lasts until the next palette change, when changeEvent() derives it from the
// palette again.
void DiagramTile::setColourScheme(ColourScheme scheme) {
    if (scheme == scheme_)
        return;
    scheme_ = scheme;
    if (artworkView_)
        artworkView_->setColourScheme(scheme);
    update();
}

void DiagramTile::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        setColourScheme(colourScheme(palette()));
}

QFont DiagramTile::titleFont() const {
    return systemFont(TextStyle::caption, false, scale_);
}

QFont DiagramTile::countFont() const {
    // The system font's digits are all of one width already, so counts line up.
    return systemFont(TextStyle::caption2, false, scale_);
}

// Breaks the title for the given width. The first line is whatever the text layout fits, and the
// second is all the remaining text, elided on the right, so the result never has more than two
// lines.
QStringList DiagramTile::titleLines(double width) const {
    QStringList lines;
    const QFont font = titleFont();
    QTextLayout text(title_, font);
    text.beginLayout();
    while (lines.size() < 2) {
        QTextLine line = text.createLine();
        if (!line.isValid())
            break;
        // The width must be set before the line's length is read, as it decides where the line
        // breaks.
        line.setLineWidth(width);
        if (lines.size() == 1) {
            // The second line holds the rest, cut short when it does not fit.
            lines << QFontMetricsF(font).elidedText(title_.mid(line.textStart()).trimmed(),
                                                    Qt::ElideRight, width);
            break;
        }
        lines << title_.mid(line.textStart(), line.textLength()).trimmed();
    }
    text.endLayout();
    return lines;
}

// Stacks the three areas from the top down. With height_ 100 and scale 1, the diagram spans 8 to
// 108, the title starts at 114, and the total is 128 plus the title and count heights.
DiagramTile::Layout DiagramTile::layout(double width) const {
    Layout l;
    const double diagramHeight = height_ * scale_;
    double y = kPadding;
    l.diagram = QRectF(0, y, width, diagramHeight);
    y += diagramHeight + kSpacing;
    const double titleHeight =
        QFontMetricsF(titleFont()).height() * std::max<qsizetype>(1, titleLines(width).size());
    l.title = QRectF(0, y, width, titleHeight);
    y += titleHeight + kSpacing;
    const double countHeight = QFontMetricsF(countFont()).height();
    l.count = QRectF(0, y, width, countHeight);
    l.height = y + countHeight + kPadding;
    return l;
}

QSize DiagramTile::sizeHint() const {
    const int width = 96;
    return {width, heightForWidth(width)};
}

// Rounded up, so that a fractional text height doesn't cost the tile its last pixel row.
int DiagramTile::heightForWidth(int width) const {
    return static_cast<int>(std::ceil(layout(width).height));
}

void DiagramTile::resizeEvent(QResizeEvent*) {
    // The aligned rectangle is the smallest whole-pixel one that covers the fractional diagram
    // area.
    if (artworkView_)
        artworkView_->setGeometry(layout(width()).diagram.toAlignedRect());
}

void DiagramTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const Layout l = layout(width());
    if (!artwork_) {
        // The placeholder is a square sized from the title text style and centred in the diagram
        // area, so it grows with the text scale.
        const double side = pointSize(TextStyle::title) * scale_ * 1.2;
        const QRectF glyph(l.diagram.center() - QPointF(side / 2, side / 2), QSizeF(side, side));
        drawSystemSymbol(painter, "questionmark.square.dashed", glyph, tertiaryTextColour(scheme_));
    }
    painter.setFont(titleFont());
    painter.setPen(primaryTextColour(scheme_));
    // Must be the same line height that layout() multiplies by the number of lines, or the title
    // would run into the count below it.
    const double lineHeight = QFontMetricsF(titleFont()).height();
    double y = l.title.top();
    for (const QString& line : titleLines(width())) {
        painter.drawText(QRectF(0, y, width(), lineHeight), Qt::AlignHCenter | Qt::AlignVCenter,
                         line);
        y += lineHeight;
    }
    painter.setFont(countFont());
    painter.setPen(readableIn(secondaryTextColour(scheme_), palette()));
    painter.drawText(l.count, Qt::AlignHCenter | Qt::AlignVCenter, countCaption());
}

}  // namespace korvala::ui
