#include "korvala/ui/rows/SignRowDelegate.hpp"

#include <QApplication>
#include <QPainter>
#include <QTextLayout>
#include <algorithm>

#include "korvala/ui/design/Appearance.hpp"
#include "korvala/ui/design/Contrast.hpp"
#include "korvala/ui/design/Design.hpp"
#include "korvala/ui/design/InkArtwork.hpp"
#include "korvala/ui/rows/RowHeights.hpp"

namespace korvala::ui {

namespace {

// The card around the box in the light scheme stands 2 points out on each side.
constexpr double cardMargin = 2;
// The padding of the row's content, above and below.
constexpr int contentPadding = 2;
constexpr int stackSpacing = 12;
constexpr int lineSpacing = 2;

/// Draws `text` from the top of `area` in as many lines as fit (at most `maxLines`), breaking
/// at words and eliding the last line shown. Returns the height used.
int drawLines(QPainter* painter, const QRect& area, const QFont& font, const QString& text,
              int maxLines) {
    const QFontMetrics metrics(font);
    const int fitting = std::clamp(area.height() / std::max(1, metrics.lineSpacing()), 1, maxLines);
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList lines;
    int start = 0;
    for (int n = 0; n < fitting; ++n) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(area.width());
        start = line.textStart();
        lines << text.mid(start, line.textLength());
    }
    const bool more = layout.createLine().isValid();
    layout.endLayout();
    if (more && !lines.isEmpty())
        lines.back() = metrics.elidedText(text.mid(start), Qt::ElideRight, area.width());
    painter->setFont(font);
    int y = area.top();
    for (const QString& line : lines) {
        painter->drawText(QRect(area.left(), y, area.width(), metrics.height()),
                          Qt::AlignLeft | Qt::AlignVCenter, line.trimmed());
        y += metrics.lineSpacing();
    }
    return lines.isEmpty() ? 0 : (y - area.top()) - metrics.lineSpacing() + metrics.height();
}

}  // namespace

void paintSignRowContent(QPainter& painter, const SignRowLayout& layout, ThumbnailCache& thumbnails,
                         const std::optional<QString>& picture, ColourScheme scheme,
                         const QString& gloss, const QString& second, const QColor& primary,
                         const QColor& secondary, bool selected) {
    const GroundStyle ground{SignIllustration::Ground::paper, scheme};
    const bool onSelection = selected && ground.inksContent();
    const auto thumbnail = thumbnails.thumbnail(
        picture, ground.inksContent() ? std::optional<QColor>(onSelection ? primary : ground.ink())
                                      : std::nullopt);
    SignIllustration::paintBox(painter, layout.box, thumbnail.content, thumbnail.shown,
                               SignIllustration::Ground::paper, scheme,
                               std::min(layout.box.width(), layout.box.height()) * 0.4,
                               onSelection ? std::optional<QColor>(secondary) : std::nullopt);
    // The texts stand as one block, centred beside the thumbnail; a long gloss takes more
    // lines when the row has room for them, and is cut short after that.
    const QFontMetrics glossMetrics(layout.gloss);
    const QFontMetrics secondMetrics(layout.second);
    const QRect& area = layout.texts;
    const int secondHeight = second.isEmpty() ? 0 : layout.lineGap + secondMetrics.height();
    int lines = 1;
    while (lines < layout.glossLines &&
           area.height() - secondHeight >=
               lines * glossMetrics.lineSpacing() + glossMetrics.height() &&
           glossMetrics.horizontalAdvance(gloss) > lines * area.width())
        ++lines;
    const int glossHeight = (lines - 1) * glossMetrics.lineSpacing() + glossMetrics.height();
    const int top = area.top() + (area.height() - glossHeight - secondHeight) / 2;
    painter.setPen(primary);
    const int used = drawLines(&painter, QRect(area.left(), top, area.width(), glossHeight),
                               layout.gloss, gloss, lines);
    if (!second.isEmpty()) {
        painter.setFont(layout.second);
        painter.setPen(secondary);
        painter.drawText(
            QRect(area.left(), top + used + layout.lineGap, area.width(), secondMetrics.height()),
            Qt::AlignLeft | Qt::AlignVCenter,
            secondMetrics.elidedText(second, Qt::ElideRight, area.width()));
    }
}

SignRowDelegate::SignRowDelegate(ThumbnailCache& thumbnails, QObject* parent)
    : QStyledItemDelegate(parent), thumbnails_(thumbnails) {
    fitToViewFont(*this, parent, [this](const QFont& viewFont) { fitTo(viewFont); });
}

void SignRowDelegate::fitTo(const QFont& viewFont) {
    gloss_ = atViewTextSize(Design::Text::rowHeadword(), viewFont);
    minor_ = atViewTextSize(systemFont(TextStyle::subheadline), viewFont);
    const int texts = QFontMetrics(gloss_).height() + lineSpacing + QFontMetrics(minor_).height();
    const int box = static_cast<int>(thumbnailHeight + 2 * cardMargin);
    rowHeight_ = std::max(box, texts) + 2 * contentPadding + 2 * verticalInset;
}

QSize SignRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    return {0, rowHeight_};  // the view gives every row its full width
}

QRectF SignRowDelegate::thumbnailRect(const QRect& row) {
    const double left = row.left() + leadingInset + cardMargin;
    const double top = row.top() + (row.height() - thumbnailHeight) / 2.0;
    return {left, top, thumbnailWidth, thumbnailHeight};
}

int SignRowDelegate::textLeading(const QRect& row) {
    return row.left() + leadingInset + static_cast<int>(thumbnailWidth + 2 * cardMargin) +
           stackSpacing;
}

QColor SignRowDelegate::textColour(const QStyleOptionViewItem& option, int level) {
    if (option.state & QStyle::State_Selected) {
        QColor colour = option.palette.highlightedText().color();
        if (level > 0)
            colour.setAlphaF(level == 1 ? 0.8 : 0.65);
        return colour;
    }
    // The scheme's quieter inks, made dark or light enough to read on the list's own ground.
    const ColourScheme scheme = colourScheme(option.palette);
    return readableInLists(level == 0   ? primaryTextColour(scheme)
                           : level == 1 ? secondaryTextColour(scheme)
                                        : tertiaryTextColour(scheme),
                           option.palette, listTextContrast);
}

void SignRowDelegate::paintGround(QPainter* painter, const QStyleOptionViewItem& option) {
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    QStyleOptionViewItem ground = option;
    ground.text.clear();
    ground.icon = {};
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &ground, painter, widget);
    if (option.state & QStyle::State_HasFocus) {
        QStyleOptionFocusRect focus;
        focus.QStyleOption::operator=(option);
        focus.rect = option.rect.adjusted(1, 1, -1, -1);
        focus.state |= QStyle::State_KeyboardFocusChange;
        focus.backgroundColor = option.palette.color(
            (option.state & QStyle::State_Selected) ? QPalette::Highlight : QPalette::Base);
        style->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, widget);
    }
}

void SignRowDelegate::paintSeparator(QPainter* painter, const QStyleOptionViewItem& option,
                                     int separatorLeading) {
    QColor line = primaryTextColour(colourScheme(option.palette));
    line.setAlphaF(0.12);
    painter->setPen(line);
    painter->drawLine(separatorLeading, option.rect.bottom(), option.rect.right(),
                      option.rect.bottom());
}

void SignRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const {
    painter->save();
    paintGround(painter, option);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);

    const QVariant picture = index.data(RowPictureRole);
    const int left = textLeading(option.rect);
    SignRowLayout layout;
    layout.box = thumbnailRect(option.rect);
    layout.texts = QRect(left, option.rect.top() + verticalInset + contentPadding,
                         option.rect.right() - trailingInset - left,
                         option.rect.height() - 2 * (verticalInset + contentPadding));
    layout.gloss = gloss_;
    layout.second = minor_;
    layout.glossLines = 2;
    layout.lineGap = lineSpacing;
    paintSignRowContent(
        *painter, layout, thumbnails_,
        picture.isValid() ? std::optional<QString>(picture.toString()) : std::nullopt,
        colourScheme(option.palette), index.data(RowTextRole).toString(),
        index.data(RowSecondRole).toString(), textColour(option, 0), textColour(option, 1),
        option.state & QStyle::State_Selected);
    paintSeparator(painter, option, left);
    painter->restore();
}

}  // namespace korvala::ui
