#pragma once
// The list of a saved-sign screen: section headings, an optional note and the rows of signs or
// lists, in one list view over one model, drawn by one delegate. Sign rows show the sign row,
// a pending row until their sign is looked up, or the missing-sign label once a lookup answered
// without it; the Delete key and the context menu's removal hand the chosen rows to the
// screen (the lists among them too), and a drag within the list reports every moved row and
// the gap they went to, both counted before the move, as the store's move takes them. A
// resolved sign row drags out as its shared sign; a missing one has no menu.
#include <QListView>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <vector>

#include "korvala/data/SignSummary.hpp"
#include "korvala/ui/rows/RowContext.hpp"
#include "korvala/ui/saved/SignDragListModel.hpp"
#include "korvala/userdata/SignList.hpp"

namespace korvala::ui {

struct SavedRow {
    enum class Kind { section, note, sign, list };
    Kind kind = Kind::sign;
    QString text;        ///< the heading, the note, or the list's name
    std::string symbol;  ///< the note's icon
    std::int64_t signID = 0;
    std::optional<data::SignSummary> summary;
    /// Without a summary: not looked up yet, rather than missing from the dictionary.
    bool pending = false;
    std::optional<userdata::SignList> list;
    /// The position among the rows of its kind (the screen's offsets).
    std::size_t offset = 0;
};

class SavedRowsModel : public SignDragListModel {
    Q_OBJECT
  public:
    using SignDragListModel::setMovable;
    using SignDragListModel::SignDragListModel;
    /// Replaces the rows in one step.
    void setRows(std::vector<SavedRow> rows);
    const std::vector<SavedRow>& rows() const noexcept { return rows_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    /// Reports the move of sign rows; the rows change only when the store's read comes back.
    bool moveRows(const QModelIndex& sourceParent, int sourceRow, int count,
                  const QModelIndex& destinationParent, int destinationChild) override;
    /// Reports the move of the sign rows at `offsets` to the gap before model row
    /// `destinationRow`; false when nothing can move.
    bool requestMove(const std::set<std::size_t>& offsets, int destinationRow);

  signals:
    void moveRequested(const std::set<std::size_t>& offsets, std::size_t destination);

  protected:
    const data::SignSummary* draggedSign(const QModelIndex& index) const override;

  private:
    std::vector<SavedRow> rows_;
};

class SavedSignList : public QListView {
    Q_OBJECT
  public:
    SavedSignList(RowContext context, QWidget* parent = nullptr);
    SavedRowsModel& rowsModel() noexcept { return model_; }
    void setRows(std::vector<SavedRow> rows);
    /// The removal entry of sign rows ("Remove from Recent"); empty for none.
    void setRemovalTitle(QString title) { removalTitle_ = std::move(title); }
    void setMovable(bool movable);
    /// List rows offer "Delete List" in their menu and are deleted by the Delete key.
    void setListDeletion(bool offered) { deletesLists_ = offered; }
    /// The menu of this row (null for rows without one); the caller owns it.
    QMenu* makeContextMenu(int row);
    /// A drop of the selected rows on `target` (above it, or below it when `below`; after the
    /// last row when invalid): every selected sign row moves. False when nothing moved.
    bool dropSelection(const QModelIndex& target, bool below);

  signals:
    void signRowsRemoved(const std::set<std::size_t>& offsets);
    void listDeleted(const userdata::SignList& list);
    /// Several lists at once (the Delete key), collected before the first goes.
    void listsDeleted(const std::vector<userdata::SignList>& lists);
    void signActivated(std::int64_t signID);
    void listActivated(const userdata::SignList& list);

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    std::set<std::size_t> selectedSignOffsets() const;
    std::vector<userdata::SignList> selectedLists() const;
    // A removal by the keyboard (or a row's menu) leaves the keyboard on the neighbouring row:
    // the next one, or the one before when the last went. The rows come back replaced, so the
    // neighbour is found again by its place among the rows that can be chosen, once as many of
    // them have gone as were removed.
    struct Neighbour {
        std::size_t before = 0;    ///< choosable rows kept before it
        std::size_t expected = 0;  ///< choosable rows once the removal is done
    };
    void noteRemoval(const std::set<int>& modelRows);
    std::optional<Neighbour> neighbour_;

    RowContext context_;
    SavedRowsModel model_;
    QString removalTitle_;
    bool deletesLists_ = false;
};

}  // namespace korvala::ui
