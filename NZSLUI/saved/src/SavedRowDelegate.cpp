#include "korvala/ui/saved/SavedRowDelegate.hpp"

#include <QAbstractItemView>
#include <QApplication>
#include <QPainter>
#include <QPointer>
#include <algorithm>

#include "korvala/ui/ModuleBundle.hpp"
#include "korvala/ui/design/Appearance.hpp"
#include "korvala/ui/design/Contrast.hpp"
#include "korvala/ui/design/InkArtwork.hpp"
#include "korvala/ui/design/SymbolIcon.hpp"
#include "korvala/ui/design/SystemSymbol.hpp"
#include "korvala/ui/rows/RowHeights.hpp"
#include "korvala/ui/rows/SignRowDelegate.hpp"

namespace korvala::ui {

namespace {

// Between a row's edges and its content.
constexpr int rowMargin = 8;
// The card around a picture's box stands this far out on each side.
constexpr double cardMargin = 2;
// A missing sign's icon, and between it and its lines; between its title and its number.
constexpr double missingIconSize = 20;
constexpr double missingIconGap = 8;
constexpr double missingLineGap = 2;
// A heading's line, with this much room above and below it together.
constexpr int headingPadding = 10;
// A list's row: its name and count, with this much room above and below them together; the
// count's box is a little wider than its digits.
constexpr int listPadding = 14;
constexpr double countSlack = 2;
// A note's icon, and between it and its text; the note's room above and below its text.
constexpr int noteIconSize = 16;
constexpr int noteIconGap = 6;
constexpr int notePadding = 6;
// The section headings and the sentences stand further in, as the example lists do; a section
// heading's text stands lower than the row's top.
constexpr int sentenceMargin = 12;
constexpr int sectionTop = 4;
constexpr int sectionPadding = 12;
// A sentence row: above its first line, between its lines, below its last.
constexpr double sentenceTop = 6;
constexpr double sentenceLineGap = 4;
constexpr int sentenceBottom = 2;
// Wrapped text never narrower than this, however narrow the list.
constexpr int narrowestText = 80;

struct Geometry {
    double inset;      // from the row's leading edge to the picture
    double boxWidth;   // the picture's box
    double boxHeight;  // the picture's box
    double spacing;    // between the picture and the text
    double lineGap;    // between the two lines
};

Geometry geometryOf(RowLook look) {
    const bool compact = look == RowLook::browser || look == RowLook::browserPending;
    return compact ? Geometry{6, 44, 33, 10, 1} : Geometry{8, 60, 46, 12, 2};
}

// Every look's fonts are the design's at the text size of the list's own font (`viewFont`).

QFont glossFont(const QFont& viewFont) {
    return atViewTextSize(Design::Text::rowHeadword(), viewFont);
}

QFont secondFont(bool italic, const QFont& viewFont) {
    QFont font = atViewTextSize(systemFont(TextStyle::subheadline, italic), viewFont);
    font.setItalic(italic);
    return font;
}

QFont numberFont(const QFont& viewFont) {
    QFont digits = atViewTextSize(systemFont(TextStyle::caption), viewFont);
    digits.setStyleHint(QFont::Monospace);
    return digits;
}

QFont noteFont(const QFont& viewFont) {
    return atViewTextSize(systemFont(TextStyle::footnote), viewFont);
}

QFont headingFont(const QFont& viewFont) {
    QFont heading = viewFont;
    heading.setBold(true);
    return heading;
}

QFont sectionFont(const QFont& viewFont) {
    QFont font = atViewTextSize(systemFont(TextStyle::footnote), viewFont);
    font.setWeight(QFont::DemiBold);
    font.setCapitalization(QFont::AllUppercase);
    return font;
}

QFont captionFont(const QFont& viewFont) {
    return atViewTextSize(systemFont(TextStyle::caption), viewFont);
}

// The lines of a sentence row, each wrapped to the row's width, `sentenceLineGap` apart.
struct SentenceLine {
    QString text;
    QFont font;
    int tone;  // 0 primary, 1 secondary, 2 tertiary
};

std::vector<SentenceLine> sentenceLines(const QModelIndex& index, const QFont& viewFont) {
    std::vector<SentenceLine> lines;
    const int roles[] = {RowTextRole, RowSecondRole, RowThirdRole};
    for (int tone = 0; tone < 3; ++tone)
        if (QString text = index.data(roles[tone]).toString(); !text.isEmpty())
            lines.push_back({text,
                             tone == 0 ? atViewTextSize(Design::Text::translation(), viewFont)
                                       : captionFont(viewFont),
                             tone});
    return lines;
}

double lineHeight(const SentenceLine& line, int width) {
    return QFontMetricsF(line.font)
        .boundingRect(QRectF(0, 0, width, 10000), Qt::TextWordWrap, line.text)
        .height();
}

// The text colours of a row: the selection's own on its highlight, else the scheme's.
struct Ink {
    QColor primary, secondary, tertiary;
};

Ink inkFor(const QStyleOptionViewItem& option) {
    if (option.state & QStyle::State_Selected) {
        const QColor on = option.palette.color(QPalette::Active, QPalette::HighlightedText);
        return {on, on, on};
    }
    const ColourScheme scheme = colourScheme(option.palette);
    // Each ink made dark or light enough to read on the list's own ground.
    return {readableInLists(primaryTextColour(scheme), option.palette, listTextContrast),
            readableInLists(secondaryTextColour(scheme), option.palette, listTextContrast),
            readableInLists(tertiaryTextColour(scheme), option.palette, listTextContrast)};
}

int viewWidth(const QStyleOptionViewItem& option) {
    if (auto* view = qobject_cast<const QAbstractItemView*>(option.widget))
        return view->viewport()->width();
    return option.rect.width();
}

void drawLine(QPainter& painter, const QRectF& box, const QString& text, const QFont& font,
              const QColor& colour) {
    painter.setFont(font);
    painter.setPen(colour);
    const QString shown =
        QFontMetrics(font).elidedText(text, Qt::ElideRight, static_cast<int>(box.width()));
    painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}

// The symbols of the rows' icons, as the rest of the interface draws them.
void drawIcon(QPainter& painter, const std::string& symbol, const QRectF& box,
              const QColor& colour) {
    symbolIcon(symbol, colour).paint(&painter, box.toAlignedRect());
}

// The same height with or without a second line: the rows line up evenly.
int signRowHeight(RowLook look, const QFont& viewFont) {
    const Geometry g = geometryOf(look);
    const double text = QFontMetricsF(glossFont(viewFont)).height() + g.lineGap +
                        QFontMetricsF(secondFont(false, viewFont)).height();
    const double picture = g.boxHeight + 2 * cardMargin;
    const bool compact = look == RowLook::browser || look == RowLook::browserPending;
    return static_cast<int>(std::ceil(std::max(text, picture))) + (compact ? 4 : 8);
}

// The looks other than the sign rows, each measured and painted by its own pair.

int missingHeight(const QStyleOptionViewItem& option, RowLook signLook) {
    const double text = QFontMetricsF(option.font).height() + missingLineGap +
                        QFontMetricsF(numberFont(option.font)).height();
    const int own = static_cast<int>(std::ceil(std::max(text, missingIconSize))) + rowMargin;
    return std::max(own, signRowHeight(signLook, option.font));
}

void paintMissing(QPainter& painter, const QStyleOptionViewItem& option, const QModelIndex& index,
                  const Ink& ink) {
    const QRectF row = QRectF(option.rect);
    const QRectF icon(row.left() + rowMargin, row.center().y() - missingIconSize / 2,
                      missingIconSize, missingIconSize);
    drawIcon(painter, "questionmark.circle", icon, ink.tertiary);
    const double left = icon.right() + missingIconGap;
    const double titleHeight = QFontMetricsF(option.font).height();
    const double numberHeight = QFontMetricsF(numberFont(option.font)).height();
    const double top = row.center().y() - (titleHeight + missingLineGap + numberHeight) / 2;
    const double width = row.right() - rowMargin - left;
    drawLine(painter, QRectF(left, top, width, titleHeight),
             localised("This sign is no longer in the dictionary"), option.font, ink.secondary);
    drawLine(painter, QRectF(left, top + titleHeight + missingLineGap, width, numberHeight),
             index.data(RowSecondRole).toString(), numberFont(option.font), ink.tertiary);
}

int headingHeight(const QFont& viewFont) {
    return QFontMetrics(headingFont(viewFont)).height() + headingPadding;
}

void paintHeading(QPainter& painter, const QStyleOptionViewItem& option, const QModelIndex& index,
                  const Ink& ink) {
    drawLine(painter, QRectF(option.rect).adjusted(rowMargin, 0, -rowMargin, 0),
             index.data(RowTextRole).toString(), headingFont(option.font), ink.primary);
}

int listHeight(const QStyleOptionViewItem& option) {
    return QFontMetrics(option.font).height() + listPadding;
}

void paintList(QPainter& painter, const QStyleOptionViewItem& option, const QModelIndex& index,
               const Ink& ink) {
    const QRectF row = QRectF(option.rect);
    const QString count = index.data(RowSecondRole).toString();
    const double countWidth = QFontMetricsF(option.font).horizontalAdvance(count) + countSlack;
    const QRectF countBox(row.right() - rowMargin - countWidth, row.top(), countWidth,
                          row.height());
    painter.setFont(option.font);
    painter.setPen(ink.secondary);
    painter.drawText(countBox, Qt::AlignRight | Qt::AlignVCenter, count);
    drawLine(painter,
             QRectF(row.left() + rowMargin, row.top(), countBox.left() - row.left() - 2 * rowMargin,
                    row.height()),
             index.data(RowTextRole).toString(), option.font, ink.primary);
}

int noteHeight(const QStyleOptionViewItem& option, const QModelIndex& index) {
    const int width =
        std::max(narrowestText, viewWidth(option) - 2 * rowMargin - noteIconSize - noteIconGap);
    const QRect text = QFontMetrics(noteFont(option.font))
                           .boundingRect(QRect(0, 0, width, 10000), Qt::TextWordWrap,
                                         index.data(RowTextRole).toString());
    return std::max(text.height(), noteIconSize) + 2 * notePadding;
}

void paintNote(QPainter& painter, const QStyleOptionViewItem& option, const QModelIndex& index) {
    const QRectF row = QRectF(option.rect);
    const QColor colour = option.palette.color(QPalette::PlaceholderText);
    const QRectF icon(row.left() + rowMargin, row.top() + notePadding, noteIconSize, noteIconSize);
    drawIcon(painter, index.data(RowSymbolRole).toString().toStdString(), icon, colour);
    painter.setFont(noteFont(option.font));
    painter.setPen(colour);
    painter.drawText(QRectF(icon.right() + noteIconGap, row.top() + notePadding,
                            row.right() - rowMargin - icon.right() - noteIconGap,
                            row.height() - 2 * notePadding),
                     Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop,
                     index.data(RowTextRole).toString());
}

int sectionHeight(const QFont& viewFont) {
    return QFontMetrics(sectionFont(viewFont)).height() + sectionPadding;
}

void paintSection(QPainter& painter, const QStyleOptionViewItem& option, const QModelIndex& index,
                  const Ink& ink) {
    drawLine(painter, QRectF(option.rect).adjusted(sentenceMargin, sectionTop, -sentenceMargin, 0),
             index.data(RowTextRole).toString(), sectionFont(option.font), ink.primary);
}

int sentenceHeight(const QStyleOptionViewItem& option, const QModelIndex& index) {
    const int width = std::max(narrowestText, viewWidth(option) - 2 * sentenceMargin);
    double height = sentenceTop;
    for (const auto& line : sentenceLines(index, option.font))
        height += lineHeight(line, width) + sentenceLineGap;
    return static_cast<int>(std::ceil(height)) + sentenceBottom;
}

void paintSentence(QPainter& painter, const QStyleOptionViewItem& option, const QModelIndex& index,
                   const Ink& ink) {
    const QRectF row = QRectF(option.rect);
    const QColor colours[] = {ink.primary, ink.secondary, ink.tertiary};
    const int width = std::max(narrowestText, static_cast<int>(row.width()) - 2 * sentenceMargin);
    double top = row.top() + sentenceTop;
    for (const auto& line : sentenceLines(index, option.font)) {
        const double height = lineHeight(line, width);
        painter.setFont(line.font);
        painter.setPen(colours[line.tone]);
        painter.drawText(QRectF(row.left() + sentenceMargin, top, width, height),
                         Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, line.text);
        top += height + sentenceLineGap;
    }
}

}  // namespace

QString pendingRowText() {
    return localised("Opening the dictionary…");
}

SavedRowDelegate::SavedRowDelegate(std::optional<media::IllustrationStore> illustrations,
                                   QWidget* view)
    : QStyledItemDelegate(view) {
    thumbnails_.setIllustrations(std::move(illustrations));
    QPointer<QWidget> target(view);
    connect(&thumbnails_, &ThumbnailCache::loaded, this, [target] {
        if (auto* list = qobject_cast<QAbstractItemView*>(target.data()))
            list->viewport()->update();
        else if (target)
            target->update();
    });
    // Every look measures its rows in the fonts of the moment: nothing to measure afresh.
    if (view)
        followViewFont(*this, *view);
}

QSize SavedRowDelegate::sizeHint(const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
    const auto look = static_cast<RowLook>(index.data(RowLookRole).toInt());
    switch (look) {
        case RowLook::browser:
        case RowLook::browserPending:
        case RowLook::sign:
        case RowLook::signPending:
            return {0, signRowHeight(look, option.font)};
        case RowLook::missing:
            return {0, missingHeight(option, signLook_)};
        case RowLook::heading:
            return {0, headingHeight(option.font)};
        case RowLook::list:
            return {0, listHeight(option)};
        case RowLook::note:
            return {0, noteHeight(option, index)};
        case RowLook::section:
            return {0, sectionHeight(option.font)};
        case RowLook::sentence:
            return {0, sentenceHeight(option, index)};
    }
    return {0, 0};
}

void SavedRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    const auto look = static_cast<RowLook>(index.data(RowLookRole).toInt());
    // The ground, the selection and the keyboard focus as the style draws them, no text.
    QStyleOptionViewItem ground = option;
    initStyleOption(&ground, index);
    ground.text.clear();
    ground.icon = QIcon();
    // A heading, a note or a sentence is never current, selected or hovered, whatever the view
    // thinks, nor one of the alternating rows: it stands on the list's own ground.
    if (!(index.flags() & Qt::ItemIsSelectable)) {
        ground.state &=
            ~(QStyle::State_Selected | QStyle::State_HasFocus | QStyle::State_MouseOver);
        ground.features &= ~QStyleOptionViewItem::Alternate;
    }
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &ground, painter, widget);

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const Ink ink = inkFor(option);
    switch (look) {
        case RowLook::browser:
        case RowLook::browserPending:
        case RowLook::sign:
        case RowLook::signPending:
            paintSign(*painter, option, index, look);
            break;
        case RowLook::missing:
            paintMissing(*painter, option, index, ink);
            break;
        case RowLook::heading:
            paintHeading(*painter, option, index, ink);
            break;
        case RowLook::list:
            paintList(*painter, option, index, ink);
            break;
        case RowLook::note:
            paintNote(*painter, option, index);
            break;
        case RowLook::section:
            paintSection(*painter, option, index, ink);
            break;
        case RowLook::sentence:
            paintSentence(*painter, option, index, ink);
            break;
    }
    painter->restore();
}

void SavedRowDelegate::paintSign(QPainter& painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index, RowLook look) const {
    const Geometry g = geometryOf(look);
    const QRectF row = QRectF(option.rect);
    const bool pending = look == RowLook::browserPending || look == RowLook::signPending;
    const Ink ink = inkFor(option);
    SignRowLayout layout;
    layout.box = QRectF(row.left() + g.inset + cardMargin, row.center().y() - g.boxHeight / 2,
                        g.boxWidth, g.boxHeight);
    const int left = static_cast<int>(layout.box.right() + cardMargin + g.spacing);
    layout.texts = QRect(left, option.rect.top(),
                         std::max(0, option.rect.right() - rowMargin - left), option.rect.height());
    layout.gloss = glossFont(option.font);
    layout.second = secondFont(index.data(RowSecondItalicRole).toBool(), option.font);
    layout.lineGap = static_cast<int>(g.lineGap);
    const QString picture = pending ? QString() : index.data(RowPictureRole).toString();
    paintSignRowContent(painter, layout, thumbnails_,
                        picture.isEmpty() ? std::nullopt : std::optional<QString>(picture),
                        colourScheme(option.palette),
                        pending ? QString() : index.data(RowTextRole).toString(),
                        pending ? QString() : index.data(RowSecondRole).toString(), ink.primary,
                        ink.secondary, option.state & QStyle::State_Selected);
    if (pending) {
        // Where the glosses will stand, two faint bars: the row is there, its sign not yet.
        const double glossHeight = QFontMetricsF(layout.gloss).height();
        const double width = layout.texts.width();
        QColor bar = ink.tertiary;
        bar.setAlphaF(0.25);
        painter.setPen(Qt::NoPen);
        painter.setBrush(bar);
        const double top = row.center().y() - glossHeight / 2 - 4;
        painter.drawRoundedRect(QRectF(left, top, std::min(width, 120.0), glossHeight * 0.7), 3, 3);
        painter.drawRoundedRect(
            QRectF(left, top + glossHeight, std::min(width, 80.0), glossHeight * 0.55), 3, 3);
    }
}

}  // namespace korvala::ui
