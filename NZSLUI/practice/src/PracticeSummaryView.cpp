/*
 * Shows the practice summary as a row of tiles, each a large number above its label.
 * summaryTiles() decides which tiles exist, and setSummary() rebuilds the row from them whenever
 * new figures arrive. An empty summary gives no tiles and a size hint of zero.
 */
#include "korvala/ui/practice/PracticeSummaryView.hpp"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "korvala/ui/ModuleBundle.hpp"
#include "korvala/ui/design/Design.hpp"
#include "korvala/ui/practice/HandRating.hpp"

namespace korvala::ui {

std::vector<SummaryTile> summaryTiles(const userdata::PracticeSummary& summary,
                                      const std::string& locale) {
    // Nothing practised means no tiles at all, rather than a row of zeros.
    if (summary.sentencesPractised < 1)
        return {};
    std::vector<SummaryTile> tiles{
        {groupedNumber(summary.currentStreak, locale), localised("Day streak")},
        {groupedNumber(summary.sentencesPractised, locale), localised("Sentences")}};
    // The average joins only when there is one, so the row has two tiles or three.
    if (summary.averageStars)
        tiles.push_back({oneDecimalText(*summary.averageStars, locale), localised("Average")});
    return tiles;
}

PracticeSummaryView::PracticeSummaryView(const userdata::PracticeSummary& summary, QWidget* parent)
    : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(28);
    row->setAlignment(Qt::AlignLeading | Qt::AlignTop);
    setSummary(summary);
}

void PracticeSummaryView::setSummary(const userdata::PracticeSummary& summary) {
    tiles_ = summaryTiles(summary);
    // The constructor installs this layout before its first call here, which the cast relies on.
    auto* row = static_cast<QHBoxLayout*>(layout());
    // takeAt() hands over ownership, so the widget and its item are both deleted. The stretch has
    // no widget, and deleting null does nothing.
    while (QLayoutItem* item = row->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    QFont numberFont = systemFont(TextStyle::largeTitle, true);
    numberFont.setWeight(QFont::DemiBold);
    numberFont.setStyleHint(QFont::Serif);
    for (const SummaryTile& tile : tiles_) {
        auto* box = new QWidget(this);
        auto* column = new QVBoxLayout(box);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        auto* number = new QLabel(tile.number, box);
        number->setTextFormat(Qt::PlainText);
        number->setFont(numberFont);
        auto* label = new QLabel(tile.label, box);
        label->setTextFormat(Qt::PlainText);
        label->setFont(systemFont(TextStyle::subheadline));
        label->setForegroundRole(QPalette::PlaceholderText);  // the secondary style
        column->addWidget(number);
        column->addWidget(label);
        // Read out as one phrase, such as "7 Day streak".
        box->setAccessibleName(tile.number + QLatin1Char(' ') + tile.label);
        row->addWidget(box, 0, Qt::AlignTop);
    }
    // Keeps the tiles together at the start of the row. The loop above removed the previous
    // stretch, so there is one at a time.
    row->addStretch(1);
    // The hint may have changed to or from zero, and the surrounding layout has to ask again.
    updateGeometry();
}

// Passes over the stretch, which has no widget.
std::vector<QWidget*> PracticeSummaryView::tileWidgets() const {
    std::vector<QWidget*> widgets;
    for (int i = 0; i < layout()->count(); ++i)
        if (QWidget* widget = layout()->itemAt(i)->widget())
            widgets.push_back(widget);
    return widgets;
}

QSize PracticeSummaryView::sizeHint() const {
    if (tiles_.empty())
        return {0, 0};  // takes no space
    return QWidget::sizeHint();
}

}  // namespace korvala::ui
