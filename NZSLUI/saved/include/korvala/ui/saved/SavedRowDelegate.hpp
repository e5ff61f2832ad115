#pragma once
// The looks of the rows in the saved-sign lists and the browser columns, painted by one
// delegate from what the list's model says about each row: no widget per row. A model tells
// the delegate a row's look and its texts through the rows' roles (`RowRole`); a thumbnail is read
// from the illustration store only when its row is painted, off the main thread, and kept in a
// small cache, so a long list costs no more than the rows on screen.
#include <QStyledItemDelegate>
#include <optional>

#include "korvala/media/IllustrationStore.hpp"
#include "korvala/ui/design/Design.hpp"
#include "korvala/ui/rows/RowRoles.hpp"
#include "korvala/ui/rows/ThumbnailCache.hpp"

namespace korvala::ui {

/// How a row is drawn (`RowLookRole`).
enum class RowLook {
    browser,         ///< the browser column's compact row: small thumbnail, gloss, one more line
    browserPending,  ///< a browser row whose sign has not been looked up yet
    sign,            ///< the result row: thumbnail, gloss and minor gloss
    signPending,     ///< a result row whose sign has not been looked up yet
    missing,         ///< "This sign is no longer in the dictionary" over "#57"
    heading,         ///< a section's heading
    note,            ///< a line with an icon (the sync note, a failed read)
    list,            ///< a learner's list: its name and how many entries it has
    section,         ///< a small section heading in capitals ("In example sentences")
    sentence,        ///< an example sentence: its translation, the sentence, the sign's gloss
};

/// The text a screen reader reads for a pending row.
QString pendingRowText();

class SavedRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
  public:
    /// Repaints `view`'s viewport when a thumbnail arrives.
    SavedRowDelegate(std::optional<media::IllustrationStore> illustrations, QWidget* view);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    ThumbnailCache& thumbnails() noexcept { return thumbnails_; }
    /// The look of the list's sign rows (`browser` or `sign`): a missing sign's row is as high
    /// as they are, so that every row of a list of signs has the one height.
    void setSignLook(RowLook look) { signLook_ = look; }

  private:
    void paintSign(QPainter& painter, const QStyleOptionViewItem& option, const QModelIndex& index,
                   RowLook look) const;

    mutable ThumbnailCache thumbnails_;
    RowLook signLook_ = RowLook::sign;
};

}  // namespace korvala::ui
