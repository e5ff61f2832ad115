#include "korvala/ui/saved/SavedSignList.hpp"

#include <QContextMenuEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMenu>

#include "korvala/ui/ModuleBundle.hpp"
#include "korvala/ui/rows/SignContextMenu.hpp"
#include "korvala/ui/rows/SignRow.hpp"
#include "korvala/ui/saved/SavedSignsViews.hpp"
#include "korvala/ui/text/Texts.hpp"

namespace korvala::ui {

void SavedRowsModel::setRows(std::vector<SavedRow> rows) {
    beginResetModel();
    rows_ = std::move(rows);
    heights_.assign(rows_.size(), 0);
    endResetModel();
}

void SavedRowsModel::setRowHeight(int row, int height) {
    if (row < 0 || row >= rowCount())
        return;
    heights_[static_cast<std::size_t>(row)] = height;
    emit dataChanged(index(row), index(row), {Qt::SizeHintRole});
}

int SavedRowsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant SavedRowsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const auto& row = rows_[static_cast<std::size_t>(index.row())];
    if (role == Qt::DisplayRole) {
        switch (row.kind) {
            case SavedRow::Kind::section:
                return row.text;
            case SavedRow::Kind::list:
                return row.text + QStringLiteral("\t") +
                       groupedNumber(static_cast<std::int64_t>(row.list->entries.size()));
            default:
                return {};  // drawn by the row's own widget
        }
    }
    if (role == Qt::SizeHintRole && heights_[static_cast<std::size_t>(index.row())] > 0)
        return QSize(0, heights_[static_cast<std::size_t>(index.row())]);
    if (role == Qt::FontRole && row.kind == SavedRow::Kind::section) {
        QFont heading;
        heading.setBold(true);
        return heading;
    }
    if (role == Qt::AccessibleTextRole)
        return row.summary ? QString::fromStdString(row.summary->gloss) : row.text;
    return {};
}

Qt::ItemFlags SavedRowsModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return movable_ ? Qt::ItemIsDropEnabled : Qt::NoItemFlags;
    const auto& row = rows_[static_cast<std::size_t>(index.row())];
    switch (row.kind) {
        case SavedRow::Kind::section:
        case SavedRow::Kind::note:
            return Qt::ItemIsEnabled;
        case SavedRow::Kind::list:
            return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
        case SavedRow::Kind::sign:
            break;
    }
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (movable_)
        flags |= Qt::ItemIsDragEnabled;
    return flags;
}

bool SavedRowsModel::moveRows(const QModelIndex&, int sourceRow, int count, const QModelIndex&,
                              int destinationChild) {
    if (!movable_ || count <= 0)
        return false;
    std::set<std::size_t> offsets;
    for (int r = sourceRow; r < sourceRow + count && r < rowCount(); ++r)
        if (rows_[static_cast<std::size_t>(r)].kind == SavedRow::Kind::sign)
            offsets.insert(rows_[static_cast<std::size_t>(r)].offset);
    // The gap before the first sign row at or after the destination.
    std::size_t destination = 0;
    for (const auto& row : rows_)
        if (row.kind == SavedRow::Kind::sign)
            ++destination;
    for (int r = std::max(destinationChild, 0); r < rowCount(); ++r) {
        if (rows_[static_cast<std::size_t>(r)].kind == SavedRow::Kind::sign) {
            destination = rows_[static_cast<std::size_t>(r)].offset;
            break;
        }
    }
    if (offsets.empty())
        return false;
    emit moveRequested(offsets, destination);
    return true;
}

SavedSignList::SavedSignList(RowContext context, QWidget* parent)
    : QListView(parent), context_(std::move(context)), model_(this) {
    setModel(&model_);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setUniformItemSizes(false);
    setSpacing(1);
    connect(this, &QListView::activated, this, [this](const QModelIndex& index) {
        const auto& row = model_.rows()[static_cast<std::size_t>(index.row())];
        if (row.kind == SavedRow::Kind::sign && row.summary)
            emit signActivated(row.signID);
        else if (row.kind == SavedRow::Kind::list)
            emit listActivated(*row.list);
    });
}

void SavedSignList::setMovable(bool movable) {
    model_.setMovable(movable);
    setDragEnabled(movable);
    setAcceptDrops(movable);
    setDropIndicatorShown(movable);
    setDragDropMode(movable ? QAbstractItemView::InternalMove : QAbstractItemView::NoDragDrop);
    setDefaultDropAction(Qt::MoveAction);
}

void SavedSignList::setRows(std::vector<SavedRow> rows) {
    model_.setRows(std::move(rows));
    makeRowWidgets();
}

void SavedSignList::makeRowWidgets() {
    for (int r = 0; r < model_.rowCount(); ++r) {
        const auto& row = model_.rows()[static_cast<std::size_t>(r)];
        QWidget* widget = nullptr;
        if (row.kind == SavedRow::Kind::sign) {
            if (row.summary) {
                auto rowContext = context_;
                rowContext.removal.reset();
                if (!removalTitle_.isEmpty()) {
                    const std::size_t offset = row.offset;
                    rowContext.removal = RowRemoval{
                        removalTitle_, [this, offset] { emit signRowsRemoved({offset}); }};
                }
                widget = new SignRow(*row.summary, rowContext);
            } else {
                widget = new MissingSignLabel(row.signID);
            }
        } else if (row.kind == SavedRow::Kind::note) {
            auto* note = new SyncStatusNote();
            note->setContent(SyncNoteContent{row.symbol, row.text});
            widget = note;
        }
        if (widget) {
            widget->setAttribute(Qt::WA_TransparentForMouseEvents,
                                 row.kind == SavedRow::Kind::note);
            setIndexWidget(model_.index(r), widget);
            model_.setRowHeight(r, widget->sizeHint().height() + 4);
        }
    }
}

std::set<std::size_t> SavedSignList::selectedSignOffsets() const {
    std::set<std::size_t> offsets;
    for (const auto& index : selectionModel()->selectedIndexes()) {
        const auto& row = model_.rows()[static_cast<std::size_t>(index.row())];
        if (row.kind == SavedRow::Kind::sign)
            offsets.insert(row.offset);
    }
    return offsets;
}

void SavedSignList::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) {
        if (!removalTitle_.isEmpty()) {
            const auto offsets = selectedSignOffsets();
            if (!offsets.empty()) {
                emit signRowsRemoved(offsets);
                event->accept();
                return;
            }
        }
    }
    QListView::keyPressEvent(event);
}

QMenu* SavedSignList::makeContextMenu(int r) {
    if (r < 0 || r >= model_.rowCount())
        return nullptr;
    const auto& row = model_.rows()[static_cast<std::size_t>(r)];
    if (row.kind == SavedRow::Kind::list && deletesLists_) {
        auto* menu = new QMenu(this);
        const userdata::SignList list = *row.list;
        menu->addAction(localised("Delete List"), this, [this, list] { emit listDeleted(list); });
        return menu;
    }
    if (row.kind != SavedRow::Kind::sign || removalTitle_.isEmpty())
        return nullptr;
    const std::size_t offset = row.offset;
    if (row.summary) {
        auto rowContext = context_;
        rowContext.removal =
            RowRemoval{removalTitle_, [this, offset] { emit signRowsRemoved({offset}); }};
        return new SignContextMenu(*row.summary, rowContext, this);
    }
    auto* menu = new QMenu(this);
    menu->addAction(removalTitle_, this, [this, offset] { emit signRowsRemoved({offset}); });
    return menu;
}

void SavedSignList::contextMenuEvent(QContextMenuEvent* event) {
    if (auto* menu = makeContextMenu(indexAt(event->pos()).row())) {
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(event->globalPos());
    }
}

void SavedSignList::dropEvent(QDropEvent* event) {
    if (!model_.flags({}).testFlag(Qt::ItemIsDropEnabled) || event->source() != this) {
        event->ignore();
        return;
    }
    const auto selected = selectionModel()->selectedIndexes();
    if (selected.isEmpty()) {
        event->ignore();
        return;
    }
    QModelIndex target = indexAt(event->position().toPoint());
    int destination = target.isValid() ? target.row() : model_.rowCount();
    if (target.isValid() && dropIndicatorPosition() == QAbstractItemView::BelowItem)
        ++destination;
    int first = selected.front().row();
    for (const auto& index : selected)
        first = std::min(first, index.row());
    model_.moveRows({}, first, 1, {}, destination);
    event->setDropAction(Qt::IgnoreAction);  // the store's read redraws the rows
    event->accept();
}

}  // namespace korvala::ui
