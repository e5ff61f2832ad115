#pragma once
// The painted row of one dictionary sign in a list: its thumbnail (60 by 46, on paper) beside
// its gloss and, when it has one, its minor gloss below in the smaller, dimmer style. Every row
// has the same height, so a list of thousands lays out without measuring each row. The model
// gives the gloss (Qt::DisplayRole), the minor gloss (SecondaryTextRole) and the picture name
// (PictureNameRole); the thumbnails come from the list's cache, loaded as rows are painted.
#include <QFont>
#include <QStyledItemDelegate>

#include "korvala/ui/rows/RowTexts.hpp"
#include "korvala/ui/rows/ThumbnailCache.hpp"

namespace korvala::ui {

class SignRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
  public:
    static constexpr double thumbnailWidth = 60;
    static constexpr double thumbnailHeight = 46;
    /// From the row's leading edge to the thumbnail's card.
    static constexpr int leadingInset = 16;
    /// Above and below the row's content.
    static constexpr int verticalInset = 6;

    /// `thumbnails` must outlive the delegate. The list repaints its viewport when the cache
    /// reports a picture loaded (`ThumbnailCache::loaded`).
    explicit SignRowDelegate(ThumbnailCache& thumbnails, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    /// The row height, whatever the row holds.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    int rowHeight() const noexcept { return rowHeight_; }

    /// The thumbnail's box in a row.
    static QRectF thumbnailRect(const QRect& row);
    /// Where the texts start in a row: after the thumbnail and the stack's spacing.
    static int textLeading(const QRect& row);

    /// The selection ground, the focus frame and the separator under the row, shared by the
    /// painted rows of the result lists; `separatorLeading` is where the line starts.
    static void paintGround(QPainter* painter, const QStyleOptionViewItem& option);
    static void paintSeparator(QPainter* painter, const QStyleOptionViewItem& option,
                               int separatorLeading);
    /// The primary, secondary and tertiary text colours of a row in its palette and state.
    static QColor textColour(const QStyleOptionViewItem& option, int level);

  private:
    ThumbnailCache& thumbnails_;
    QFont gloss_;
    QFont minor_;
    int rowHeight_;
};

}  // namespace korvala::ui
