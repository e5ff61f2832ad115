#pragma once
// The list of a saved-sign screen: section headings, an optional note and the rows of signs or
// lists, in one list view. Sign rows show the sign row (or the missing-sign label); the Delete
// key and the context menu's removal hand the chosen rows to the screen, and a drag within the
// list reports the moved rows and the gap they went to, both counted before the move, as the
// store's move takes them.
#include <QAbstractListModel>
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
#include "korvala/userdata/SignList.hpp"

namespace korvala::ui {

struct SavedRow {
    enum class Kind { section, note, sign, list };
    Kind kind = Kind::sign;
    QString text;        ///< the heading, the note, or the list's name
    std::string symbol;  ///< the note's icon
    std::int64_t signID = 0;
    std::optional<data::SignSummary> summary;
    std::optional<userdata::SignList> list;
    /// The position among the rows of its kind (the screen's offsets).
    std::size_t offset = 0;
};

class SavedRowsModel : public QAbstractListModel {
    Q_OBJECT
  public:
    using QAbstractListModel::QAbstractListModel;
    void setRows(std::vector<SavedRow> rows);
    const std::vector<SavedRow>& rows() const noexcept { return rows_; }
    void setMovable(bool movable) { movable_ = movable; }
    /// The height a row's own widget needs (0: the text's).
    void setRowHeight(int row, int height);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }
    /// Reports the move of sign rows; the rows change only when the store's read comes back.
    bool moveRows(const QModelIndex& sourceParent, int sourceRow, int count,
                  const QModelIndex& destinationParent, int destinationChild) override;

  signals:
    void moveRequested(const std::set<std::size_t>& offsets, std::size_t destination);

  private:
    std::vector<SavedRow> rows_;
    std::vector<int> heights_;
    bool movable_ = false;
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
    /// The menu a list row offers: "Delete List".
    void setListDeletion(bool offered) { deletesLists_ = offered; }
    /// The removal entry acting on this row (null for rows without one); the caller owns it.
    QMenu* makeContextMenu(int row);

  signals:
    void signRowsRemoved(const std::set<std::size_t>& offsets);
    void listDeleted(const userdata::SignList& list);
    void signActivated(std::int64_t signID);
    void listActivated(const userdata::SignList& list);

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    void makeRowWidgets();
    std::set<std::size_t> selectedSignOffsets() const;

    RowContext context_;
    SavedRowsModel model_;
    QString removalTitle_;
    bool deletesLists_ = false;
};

}  // namespace korvala::ui
