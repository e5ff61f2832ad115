#pragma once
// The painted row of one dictionary sign in a list: its thumbnail (60 by 46, on paper) beside
// its gloss and, when it has one, its minor gloss below in the smaller, dimmer style. Every row
// has the same height, so a list of thousands lays out without measuring each row. The model
// gives the gloss (RowTextRole), the minor gloss (RowSecondRole) and the picture name
// (RowPictureRole); the thumbnails come from the list's cache, loaded as rows are painted.
#include <QFont>
#include <QStyledItemDelegate>
#include <optional>

#include "korvala/ui/rows/RowRoles.hpp"
#include "korvala/ui/rows/RowTexts.hpp"
#include "korvala/ui/rows/ThumbnailCache.hpp"

namespace korvala::ui {

/// Where the parts of a sign row stand and in which fonts: the one sign-row painter
/// (`paintSignRowContent`) draws every list's sign rows from it.
struct SignRowLayout {
    QRectF box;          ///< the thumbnail's box
    QRect texts;         ///< the gloss and the second line stand as one block centred in its height
    QFont gloss;         ///< the gloss's font
    QFont second;        ///< the second line's font
    int glossLines = 1;  ///< the lines a long gloss may take when `texts` has room for them
    int lineGap = 2;     ///< between the gloss and the second line
};

/// Paints a sign row's thumbnail from `thumbnails` (its box on paper, inked in the dark scheme;
/// the placeholder's hand for no picture; nothing while it loads) beside its gloss in `primary`
/// and, when there is one, its second line in `secondary`, each cut short with an ellipsis
/// where it does not fit. On a `selected` row without the paper card, the drawing takes the
/// gloss's ink and the placeholder the second line's: the scheme's own would stand on the
/// selection's fill, where white barely shows.
void paintSignRowContent(QPainter& painter, const SignRowLayout& layout, ThumbnailCache& thumbnails,
                         const std::optional<QString>& picture, ColourScheme scheme,
                         const QString& gloss, const QString& second, const QColor& primary,
                         const QColor& secondary, bool selected);

class SignRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
  public:
    static constexpr double thumbnailWidth = 60;
    static constexpr double thumbnailHeight = 46;
    /// From the row's leading edge to the thumbnail's card.
    static constexpr int leadingInset = 16;
    /// From the texts' end to the row's trailing edge.
    static constexpr int trailingInset = 12;
    /// Above and below the row's content.
    static constexpr int verticalInset = 6;

    /// `thumbnails` must outlive the delegate. The list repaints its viewport when the cache
    /// reports a picture loaded (`ThumbnailCache::loaded`). A `parent` that is a view has the
    /// rows follow its font (`followViewFont`); otherwise the owner calls `fitTo`.
    explicit SignRowDelegate(ThumbnailCache& thumbnails, QObject* parent = nullptr);
    /// Measures the rows afresh at the text size of `viewFont`.
    void fitTo(const QFont& viewFont);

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
