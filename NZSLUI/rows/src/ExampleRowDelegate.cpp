/*
 * Paints an example as up to three single lines in an item view. fitTo() derives the fonts and one
 * common row height from the view's font, sizeHint() hands out that height, and paint() draws with
 * the same fonts. Ground, text colours and separator come from SignRowDelegate, so both kinds of
 * row look alike.
 */
#include "korvala/ui/rows/ExampleRowDelegate.hpp"

#include <QPainter>
#include <algorithm>
#include <tuple>
#include <vector>

#include "korvala/ui/design/Design.hpp"
#include "korvala/ui/rows/RowHeights.hpp"
#include "korvala/ui/rows/RowRoles.hpp"
#include "korvala/ui/rows/SignRowDelegate.hpp"

namespace korvala::ui {

namespace {

constexpr int lineSpacing = 4;
constexpr int contentPadding = 2;

}  // namespace

ExampleRowDelegate::ExampleRowDelegate(QObject* parent) : QStyledItemDelegate(parent) {
    // The fit also runs at once, so the fonts and row height are ready before the first
    // sizeHint().
    fitToViewFont(*this, parent, [this](const QFont& viewFont) { fitTo(viewFont); });
}

void ExampleRowDelegate::fitTo(const QFont& viewFont) {
    translation_ = atViewTextSize(Design::Text::translation(), viewFont);
    caption_ = atViewTextSize(systemFont(TextStyle::caption), viewFont);
    // Room for all three lines, even where a row has fewer, keeps the rows equally high. With a 20
    // pixel translation and 14 pixel captions: 20 + 28 + 8 + 4 = 60, plus the two insets.
    rowHeight_ = QFontMetrics(translation_).height() + 2 * QFontMetrics(caption_).height() +
                 2 * lineSpacing + 2 * contentPadding + 2 * SignRowDelegate::verticalInset;
}

QSize ExampleRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    return {0, rowHeight_};  // the view gives every row its full width
}

void ExampleRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
    painter->save();
    SignRowDelegate::paintGround(painter, option);
    struct Line {
        QString text;
        const QFont* font;
        int level;
    };
    std::vector<Line> lines;
    // Font and level belong to the role, not the position: without a translation the sentence
    // comes first but is still drawn as a caption at level 1.
    for (const auto& [role, font, level] : {std::tuple{int(RowTextRole), &translation_, 0},
                                            std::tuple{int(RowSecondRole), &caption_, 1},
                                            std::tuple{int(RowThirdRole), &caption_, 2}}) {
        const QString text = index.data(role).toString();
        if (!text.isEmpty())
            lines.push_back({text, font, level});
    }
    int height = 0;
    for (const auto& line : lines)
        height += QFontMetrics(*line.font).height();
    // Gaps lie between lines, so three lines have two. The cast comes before the subtraction, so a
    // row without text gives -1, raised to 0.
    height += lineSpacing * std::max(0, static_cast<int>(lines.size()) - 1);
    const int left = option.rect.left() + SignRowDelegate::leadingInset;
    const int width = option.rect.right() - SignRowDelegate::trailingInset - left;
    // Centres the lines that are present: two captions taking 32 pixels in a 60 pixel row start 14
    // below its top.
    int y = option.rect.top() + (option.rect.height() - height) / 2;
    for (const auto& line : lines) {
        const QFontMetrics metrics(*line.font);
        painter->setFont(*line.font);
        painter->setPen(SignRowDelegate::textColour(option, line.level));
        painter->drawText(QRect(left, y, width, metrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                          metrics.elidedText(line.text, Qt::ElideRight, width));
        y += metrics.height() + lineSpacing;
    }
    SignRowDelegate::paintSeparator(painter, option, left);
    // The view uses the same painter for its other rows, so font and pen must not carry over.
    painter->restore();
}

}  // namespace korvala::ui
