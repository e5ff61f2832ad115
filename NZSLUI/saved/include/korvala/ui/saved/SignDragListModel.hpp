#pragma once
// What the saved-sign lists' models share: a row with a resolved sign drags out as that shared
// sign (copied), and within a list that reorders the rows themselves move.
#include <QAbstractListModel>
#include <optional>

#include "korvala/data/SignSummary.hpp"
#include "korvala/media/IllustrationStore.hpp"

namespace korvala::ui {

class SignDragListModel : public QAbstractListModel {
    Q_OBJECT
  public:
    using QAbstractListModel::QAbstractListModel;
    void setIllustrations(std::optional<media::IllustrationStore> illustrations) {
        illustrations_ = std::move(illustrations);
    }

    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }
    Qt::DropActions supportedDragActions() const override {
        return Qt::CopyAction | Qt::MoveAction;
    }
    QStringList mimeTypes() const override;
    /// The shared sign of the first row among `indexes` that has one; for a list that
    /// reorders, the rows themselves when none has.
    QMimeData* mimeData(const QModelIndexList& indexes) const override;

  protected:
    /// The resolved sign a row drags out as; null for a row with none (and for any row that
    /// is no sign).
    virtual const data::SignSummary* draggedSign(const QModelIndex& index) const = 0;
    bool movable() const noexcept { return movable_; }
    void setMovable(bool movable) { movable_ = movable; }
    /// The flags of the list itself (drops land there only in a list that reorders), and of a
    /// selectable sign row: it drags when it has a sign or its list reorders.
    Qt::ItemFlags listFlags() const;
    Qt::ItemFlags signRowFlags(bool resolved) const;

  private:
    bool movable_ = false;
    std::optional<media::IllustrationStore> illustrations_;
};

}  // namespace korvala::ui
