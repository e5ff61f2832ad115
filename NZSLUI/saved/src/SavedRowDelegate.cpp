#include "korvala/ui/saved/SavedRowDelegate.hpp"

#include <QAbstractItemView>
#include <QApplication>
#include <QCoreApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <algorithm>

#include "korvala/ui/ModuleBundle.hpp"
#include "korvala/ui/design/Appearance.hpp"
#include "korvala/ui/design/Contrast.hpp"
#include "korvala/ui/design/InkArtwork.hpp"
#include "korvala/ui/design/SymbolIcon.hpp"
#include "korvala/ui/design/SystemSymbol.hpp"
#include "korvala/ui/rows/SignMimeData.hpp"
#include "korvala/ui/rows/SignRowDelegate.hpp"

namespace korvala::ui {

namespace {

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

QFont secondFont(bool italic) {
    QFont font = systemFont(TextStyle::subheadline, italic);
    font.setItalic(italic);
    return font;
}

QFont numberFont() {
    QFont digits = systemFont(TextStyle::caption, false, textScale());
    digits.setStyleHint(QFont::Monospace);
    return digits;
}

QFont noteFont() {
    return systemFont(TextStyle::footnote, false, textScale());
}

QFont headingFont() {
    QFont heading = QApplication::font();
    heading.setBold(true);
    return heading;
}

QFont sectionFont() {
    QFont font = systemFont(TextStyle::footnote);
    font.setWeight(QFont::DemiBold);
    font.setCapitalization(QFont::AllUppercase);
    return font;
}

QFont captionFont() {
    return systemFont(TextStyle::caption);
}

// The lines of a sentence row, each wrapped to the row's width, 4 points apart.
struct SentenceLine {
    QString text;
    QFont font;
    int tone;  // 0 primary, 1 secondary, 2 tertiary
};

std::vector<SentenceLine> sentenceLines(const QModelIndex& index) {
    std::vector<SentenceLine> lines;
    const int roles[] = {RowTextRole, RowSecondRole, RowThirdRole};
    for (int tone = 0; tone < 3; ++tone)
        if (QString text = index.data(roles[tone]).toString(); !text.isEmpty())
            lines.push_back({text, tone == 0 ? Design::Text::translation() : captionFont(), tone});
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
    return {readableInLists(primaryTextColour(scheme), option.palette),
            readableInLists(secondaryTextColour(scheme), option.palette),
            readableInLists(tertiaryTextColour(scheme), option.palette)};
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
int signRowHeight(RowLook look) {
    const Geometry g = geometryOf(look);
    const double text = QFontMetricsF(Design::Text::rowHeadword()).height() + g.lineGap +
                        QFontMetricsF(secondFont(false)).height();
    const double picture = g.boxHeight + 4;  // the paper card's margin
    const bool compact = look == RowLook::browser || look == RowLook::browserPending;
    return static_cast<int>(std::ceil(std::max(text, picture))) + (compact ? 4 : 8);
}

}  // namespace

QString pendingRowText() {
    return localised("Opening the dictionary…");
}

QStringList withSignDragTypes(QStringList itemTypes) {
    for (ShareForm form : DraggedSign::dragForms())
        itemTypes << SignMimeData::mimeType(form);
    return itemTypes;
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
}

QSize SavedRowDelegate::sizeHint(const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
    const auto look = static_cast<RowLook>(index.data(RowLookRole).toInt());
    switch (look) {
        case RowLook::browser:
        case RowLook::browserPending:
        case RowLook::sign:
        case RowLook::signPending:
            return {0, signRowHeight(look)};
        case RowLook::missing: {
            const double text =
                QFontMetricsF(option.font).height() + 2 + QFontMetricsF(numberFont()).height();
            const int own = static_cast<int>(std::ceil(std::max(text, 20.0))) + 8;
            return {0, std::max(own, signRowHeight(signLook_))};
        }
        case RowLook::heading:
            return {0, QFontMetrics(headingFont()).height() + 10};
        case RowLook::list:
            return {0, QFontMetrics(option.font).height() + 14};
        case RowLook::note: {
            const int width = std::max(80, viewWidth(option) - 16 - 16 - 6);
            const QRect text = QFontMetrics(noteFont())
                                   .boundingRect(QRect(0, 0, width, 10000), Qt::TextWordWrap,
                                                 index.data(RowTextRole).toString());
            return {0, std::max(text.height(), 16) + 12};
        }
        case RowLook::section:
            return {0, QFontMetrics(sectionFont()).height() + 12};
        case RowLook::sentence: {
            const int width = std::max(80, viewWidth(option) - 24);
            double height = 6;
            for (const auto& line : sentenceLines(index))
                height += lineHeight(line, width) + 4;
            return {0, static_cast<int>(std::ceil(height)) + 2};
        }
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
    const QRectF row = QRectF(option.rect);
    switch (look) {
        case RowLook::browser:
        case RowLook::browserPending:
        case RowLook::sign:
        case RowLook::signPending:
            paintSign(*painter, option, index, look);
            break;
        case RowLook::missing: {
            const QRectF icon(row.left() + 8, row.center().y() - 10, 20, 20);
            drawIcon(*painter, "questionmark.circle", icon, ink.tertiary);
            const double left = icon.right() + 8;
            const double titleHeight = QFontMetricsF(option.font).height();
            const double numberHeight = QFontMetricsF(numberFont()).height();
            const double top = row.center().y() - (titleHeight + 2 + numberHeight) / 2;
            const double width = row.right() - 8 - left;
            drawLine(*painter, QRectF(left, top, width, titleHeight),
                     localised("This sign is no longer in the dictionary"), option.font,
                     ink.secondary);
            drawLine(*painter, QRectF(left, top + titleHeight + 2, width, numberHeight),
                     index.data(RowSecondRole).toString(), numberFont(), ink.tertiary);
            break;
        }
        case RowLook::heading:
            drawLine(*painter, row.adjusted(8, 0, -8, 0), index.data(RowTextRole).toString(),
                     headingFont(), ink.primary);
            break;
        case RowLook::list: {
            const QString count = index.data(RowSecondRole).toString();
            const double countWidth = QFontMetricsF(option.font).horizontalAdvance(count) + 2;
            const QRectF countBox(row.right() - 8 - countWidth, row.top(), countWidth,
                                  row.height());
            painter->setFont(option.font);
            painter->setPen(ink.secondary);
            painter->drawText(countBox, Qt::AlignRight | Qt::AlignVCenter, count);
            drawLine(
                *painter,
                QRectF(row.left() + 8, row.top(), countBox.left() - row.left() - 16, row.height()),
                index.data(RowTextRole).toString(), option.font, ink.primary);
            break;
        }
        case RowLook::note: {
            const QColor colour = option.palette.color(QPalette::PlaceholderText);
            const QRectF icon(row.left() + 8, row.top() + 6, 16, 16);
            drawIcon(*painter, index.data(RowSymbolRole).toString().toStdString(), icon, colour);
            painter->setFont(noteFont());
            painter->setPen(colour);
            painter->drawText(QRectF(icon.right() + 6, row.top() + 6,
                                     row.right() - 8 - icon.right() - 6, row.height() - 12),
                              Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop,
                              index.data(RowTextRole).toString());
            break;
        }
        case RowLook::section:
            drawLine(*painter, row.adjusted(12, 4, -12, 0), index.data(RowTextRole).toString(),
                     sectionFont(), ink.primary);
            break;
        case RowLook::sentence: {
            const QColor colours[] = {ink.primary, ink.secondary, ink.tertiary};
            const int width = std::max(80, static_cast<int>(row.width()) - 24);
            double top = row.top() + 6;
            for (const auto& line : sentenceLines(index)) {
                const double height = lineHeight(line, width);
                painter->setFont(line.font);
                painter->setPen(colours[line.tone]);
                painter->drawText(QRectF(row.left() + 12, top, width, height),
                                  Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, line.text);
                top += height + 4;
            }
            break;
        }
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
    layout.box = QRectF(row.left() + g.inset + 2, row.center().y() - g.boxHeight / 2, g.boxWidth,
                        g.boxHeight);
    const int left = static_cast<int>(layout.box.right() + 2 + g.spacing);
    layout.texts = QRect(left, option.rect.top(), std::max(0, option.rect.right() - 8 - left),
                         option.rect.height());
    layout.gloss = Design::Text::rowHeadword();
    layout.second = secondFont(index.data(RowSecondItalicRole).toBool());
    layout.lineGap = static_cast<int>(g.lineGap);
    const QString picture = pending ? QString() : index.data(RowPictureRole).toString();
    paintSignRowContent(
        painter, layout, thumbnails_,
        picture.isEmpty() ? std::nullopt : std::optional<QString>(picture),
        colourScheme(option.palette), pending ? QString() : index.data(RowTextRole).toString(),
        pending ? QString() : index.data(RowSecondRole).toString(), ink.primary, ink.secondary);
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
