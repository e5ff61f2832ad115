/*
 * Lays items out like words in a paragraph, left to right, starting a new row when the next one
 * would pass the available width. The static functions do the arithmetic on plain sizes: rows()
 * breaks the lines, and both sizeThatFits() and placements() build on it, so the height reported
 * for a width agrees with the rows placed at that width. The QLayout overrides feed them the
 * items' size hints.
 */
#include "korvala/ui/design/FlowLayout.hpp"

#include <QWidget>
#include <algorithm>
#include <cmath>

namespace korvala::ui {

FlowLayout::FlowLayout(double spacing, double lineSpacing, QWidget* parent)
    : QLayout(parent), spacing_(spacing), lineSpacing_(lineSpacing) {
    setContentsMargins(0, 0, 0, 0);
}

// The layout owns its items, so it deletes them here; takeAt() returns null once the list is
// empty, which ends the loop.
FlowLayout::~FlowLayout() {
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

// With widths 40, 40, 40, spacing 8 and a maximum of 90, the second item ends at 88 and stays,
// while the third would end at 136 and starts a new row. The gap after a row's last item doesn't
// count.
std::vector<FlowLayout::Row> FlowLayout::rows(const std::vector<QSizeF>& sizes, double maxWidth,
                                              double spacing) {
    std::vector<Row> lines;
    Row current;
    double x = 0;
    for (int i = 0; i < static_cast<int>(sizes.size()); ++i) {
        const double w = sizes[i].width(), h = sizes[i].height();
        // The check for an empty row lets an item wider than the maximum stand on a row of its
        // own, instead of leaving an empty row before it.
        if (!current.indices.empty() && x + w > maxWidth) {
            lines.push_back(std::move(current));
            current = Row{};
            x = 0;
        }
        current.indices.push_back(i);
        current.height = std::max(current.height, h);
        x += w + spacing;
    }
    if (!current.indices.empty())
        lines.push_back(std::move(current));
    return lines;
}

QSizeF FlowLayout::sizeThatFits(const std::vector<QSizeF>& sizes,
                                std::optional<double> proposedWidth, double spacing,
                                double lineSpacing) {
    // With no width proposed, the narrow fallback of 10 puts nearly every item on its own row.
    const double maxWidth = proposedWidth.value_or(10);
    const auto lines = rows(sizes, maxWidth, spacing);
    double height = 0;
    for (const auto& line : lines)
        height += line.height;
    // The size is unsigned, so subtracting 1 with no rows would wrap round to a huge number.
    if (!lines.empty())
        height += lineSpacing * static_cast<double>(lines.size() - 1);
    return {maxWidth, height};
}

std::vector<QPointF> FlowLayout::placements(const std::vector<QSizeF>& sizes, const QRectF& bounds,
                                            double spacing, double lineSpacing) {
    std::vector<QPointF> corners(sizes.size());
    double y = bounds.top();
    for (const auto& line : rows(sizes, bounds.width(), spacing)) {
        double x = bounds.left();
        for (const int i : line.indices) {
            // Centres each item in its row's height: one 20 high in a row of 30 sits 5 down.
            corners[i] = QPointF(x, y + (line.height - sizes[i].height()) * 0.5);
            x += sizes[i].width() + spacing;
        }
        y += line.height + lineSpacing;
    }
    return corners;
}

void FlowLayout::addItem(QLayoutItem* item) {
    items_.append(item);
    invalidate();
}

QLayoutItem* FlowLayout::itemAt(int index) const {
    return index >= 0 && index < items_.size() ? items_.at(index) : nullptr;
}

// Hands the item to the caller, who must then delete it. Null for an index out of range is what
// ends Qt's loops over a layout.
QLayoutItem* FlowLayout::takeAt(int index) {
    if (index < 0 || index >= items_.size())
        return nullptr;
    QLayoutItem* item = items_.takeAt(index);
    invalidate();
    return item;
}

std::vector<QSizeF> FlowLayout::idealSizes() const {
    std::vector<QSizeF> sizes;
    sizes.reserve(static_cast<std::size_t>(items_.size()));
    for (const QLayoutItem* item : items_)
        sizes.push_back(QSizeF(item->sizeHint()));
    return sizes;
}

QSize FlowLayout::sizeHint() const {
    // Without a width to fit, the views stand on one line.
    const auto sizes = idealSizes();
    double width = 0;
    for (const auto& s : sizes)
        width += s.width();
    if (sizes.size() > 1)
        width += spacing_ * static_cast<double>(sizes.size() - 1);
    const QSizeF fits = sizeThatFits(sizes, width, spacing_, lineSpacing_);
    return QSize(static_cast<int>(std::ceil(fits.width())),
                 static_cast<int>(std::ceil(fits.height())));
}

// Takes the largest minimum width and height among the items, since they can wrap down to a single
// column.
QSize FlowLayout::minimumSize() const {
    QSize size;
    for (const QLayoutItem* item : items_)
        size = size.expandedTo(item->minimumSize());
    return size;
}

int FlowLayout::heightForWidth(int width) const {
    return static_cast<int>(
        std::ceil(sizeThatFits(idealSizes(), width, spacing_, lineSpacing_).height()));
}

void FlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    // The same sizes serve for the corners and the final rectangles, and the indices match the
    // order of items_.
    const auto sizes = idealSizes();
    const auto corners = placements(sizes, QRectF(rect), spacing_, lineSpacing_);
    for (int i = 0; i < items_.size(); ++i)
        items_[i]->setGeometry(
            QRectF(corners[static_cast<std::size_t>(i)], sizes[static_cast<std::size_t>(i)])
                .toRect());
}

}  // namespace korvala::ui
