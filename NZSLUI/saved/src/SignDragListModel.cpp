#include "korvala/ui/saved/SignDragListModel.hpp"

#include "korvala/ui/rows/SignMimeData.hpp"

namespace korvala::ui {

QStringList SignDragListModel::mimeTypes() const {
    // The list's own rows, then a shared sign in each of its drag forms.
    QStringList types = QAbstractListModel::mimeTypes();
    for (ShareForm form : DraggedSign::dragForms())
        types << SignMimeData::mimeType(form);
    return types;
}

QMimeData* SignDragListModel::mimeData(const QModelIndexList& indexes) const {
    for (const QModelIndex& index : indexes)
        if (const auto* sign = index.isValid() ? draggedSign(index) : nullptr)
            return new SignMimeData(SharedSign(*sign), DraggedSign::dragForms(), illustrations_);
    return movable_ ? QAbstractListModel::mimeData(indexes) : nullptr;
}

Qt::ItemFlags SignDragListModel::listFlags() const {
    return movable_ ? Qt::ItemIsDropEnabled : Qt::NoItemFlags;
}

Qt::ItemFlags SignDragListModel::signRowFlags(bool resolved) const {
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (movable_ || resolved)
        flags |= Qt::ItemIsDragEnabled;
    return flags;
}

}  // namespace korvala::ui
