#pragma once
// How a topic row is drawn in the topic picker and on the topics screen.
#include <QPainter>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QWidget>

#include "korvala/ui/design/Appearance.hpp"
#include "korvala/ui/design/Contrast.hpp"
#include "korvala/ui/design/Design.hpp"
#include "korvala/ui/rows/RowHeights.hpp"
#include "korvala/ui/search/TopicListModel.hpp"

namespace korvala::ui {

/// A topic row: the name at the leading edge, its number of signs (`TopicListModel::CountTextRole`,
/// as shown) at the trailing one in the secondary colour of the row's scheme, both in the view's
/// font; the rows are measured afresh when that font changes.
class TopicRowDelegate : public QStyledItemDelegate {
  public:
    explicit TopicRowDelegate(QWidget* view) : QStyledItemDelegate(view) {
        followViewFont(*this, *view);
    }
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyleOptionViewItem plain = option;
        initStyleOption(&plain, index);
        plain.text.clear();
        option.widget->style()->drawControl(QStyle::CE_ItemViewItem, &plain, painter,
                                            option.widget);
        const QRect area = option.rect.adjusted(12, 0, -12, 0);
        const bool selected = option.state & QStyle::State_Selected;
        painter->save();
        painter->setFont(plain.font);
        painter->setPen(selected ? option.palette.highlightedText().color()
                                 : option.palette.text().color());
        painter->drawText(area, Qt::AlignLeft | Qt::AlignVCenter,
                          index.data(Qt::DisplayRole).toString());
        // The count is quieter than the name, but still read on the row's own ground.
        QColor quiet = secondaryTextColour(colourScheme(option.palette));
        for (const auto ground : {QPalette::Base, QPalette::AlternateBase})
            quiet = readableOn(quiet, option.palette.color(ground));
        painter->setPen(selected ? option.palette.highlightedText().color() : quiet);
        painter->drawText(area, Qt::AlignRight | Qt::AlignVCenter,
                          index.data(TopicListModel::CountTextRole).toString());
        painter->restore();
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        return QStyledItemDelegate::sizeHint(option, index) + QSize(0, 10);
    }
};

}  // namespace korvala::ui
