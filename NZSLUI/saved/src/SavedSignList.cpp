#include "korvala/ui/saved/SavedSignList.hpp"

#include <QContextMenuEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMenu>
#include <algorithm>

#include "korvala/ui/ModuleBundle.hpp"
#include "korvala/ui/design/AccessibleRoles.hpp"
#include "korvala/ui/rows/SignContextMenu.hpp"
#include "korvala/ui/saved/SavedRowDelegate.hpp"
#include "korvala/ui/saved/SavedSignsContent.hpp"
#include "korvala/ui/text/Texts.hpp"

namespace korvala::ui {

namespace {

bool choosable(const SavedRow& row) {
    return row.kind == SavedRow::Kind::sign || row.kind == SavedRow::Kind::list;
}

RowLook lookOf(const SavedRow& row) {
    switch (row.kind) {
        case SavedRow::Kind::section:
            return RowLook::heading;
        case SavedRow::Kind::note:
            return RowLook::note;
        case SavedRow::Kind::list:
            return RowLook::list;
        case SavedRow::Kind::sign:
            break;
    }
    if (row.summary)
        return RowLook::sign;
    return row.pending ? RowLook::signPending : RowLook::missing;
}

}  // namespace

void SavedRowsModel::setRows(std::vector<SavedRow> rows) {
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

int SavedRowsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant SavedRowsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const auto& row = rows_[static_cast<std::size_t>(index.row())];
    const RowLook look = lookOf(row);
    switch (role) {
        case RowLookRole:
            return static_cast<int>(look);
        case RowSignIDRole:
            return static_cast<qlonglong>(row.signID);
        case RowSymbolRole:
            return QString::fromStdString(row.symbol);
        case RowPictureRole:
            return row.summary && row.summary->pictureName
                       ? QString::fromStdString(*row.summary->pictureName)
                       : QString();
        default:
            break;
    }
    switch (look) {
        case RowLook::sign: {
            const auto& sign = *row.summary;
            if (role == RowTextRole || role == Qt::DisplayRole)
                return QString::fromStdString(sign.gloss);
            if (role == RowSecondRole && sign.minorGloss)
                return QString::fromStdString(*sign.minorGloss);
            if (role == Qt::AccessibleTextRole) {
                // The row is read as one element: its gloss, then its minor gloss.
                QString spoken = QString::fromStdString(sign.gloss);
                if (sign.minorGloss)
                    spoken += QStringLiteral(", ") + QString::fromStdString(*sign.minorGloss);
                return spoken;
            }
            return {};
        }
        case RowLook::signPending:
            if (role == Qt::AccessibleTextRole)
                return pendingRowText();
            return {};
        case RowLook::missing:
            if (role == RowSecondRole)
                return missingSignNumber(row.signID);
            if (role == Qt::AccessibleTextRole)
                return localised("This sign is no longer in the dictionary") +
                       QStringLiteral(", ") + missingSignNumber(row.signID);
            return {};
        case RowLook::list: {
            const QString count =
                groupedNumber(static_cast<std::int64_t>(row.list->entries.size()));
            if (role == RowTextRole || role == Qt::DisplayRole)
                return row.text;
            if (role == RowSecondRole)
                return count;
            if (role == Qt::AccessibleTextRole)
                return row.text + QStringLiteral(", ") + count;
            return {};
        }
        default:
            if (role == RowTextRole || role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
                return row.text;
            return {};
    }
}

Qt::ItemFlags SavedRowsModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return listFlags();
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
    return signRowFlags(row.summary.has_value());
}

const data::SignSummary* SavedRowsModel::draggedSign(const QModelIndex& index) const {
    if (index.row() >= rowCount())
        return nullptr;
    const auto& row = rows_[static_cast<std::size_t>(index.row())];
    return row.kind == SavedRow::Kind::sign && row.summary ? &*row.summary : nullptr;
}

bool SavedRowsModel::moveRows(const QModelIndex&, int sourceRow, int count, const QModelIndex&,
                              int destinationChild) {
    if (!movable() || count <= 0)
        return false;
    std::set<std::size_t> offsets;
    for (int r = sourceRow; r < sourceRow + count && r < rowCount(); ++r)
        if (rows_[static_cast<std::size_t>(r)].kind == SavedRow::Kind::sign)
            offsets.insert(rows_[static_cast<std::size_t>(r)].offset);
    return requestMove(offsets, destinationChild);
}

bool SavedRowsModel::requestMove(const std::set<std::size_t>& offsets, int destinationRow) {
    if (!movable() || offsets.empty())
        return false;
    // The gap before the first sign row at or after the destination; after the last sign row
    // when there is none.
    std::size_t gap = 0;
    for (const auto& row : rows_)
        if (row.kind == SavedRow::Kind::sign)
            ++gap;
    for (int r = std::max(destinationRow, 0); r < rowCount(); ++r) {
        if (rows_[static_cast<std::size_t>(r)].kind == SavedRow::Kind::sign) {
            gap = rows_[static_cast<std::size_t>(r)].offset;
            break;
        }
    }
    emit moveRequested(offsets, gap);
    return true;
}

SavedSignList::SavedSignList(RowContext context, QWidget* parent)
    : QListView(parent), context_(std::move(context)), model_(this) {
    model_.setIllustrations(context_.illustrations);
    setModel(&model_);
    setItemDelegate(new SavedRowDelegate(context_.illustrations, this));
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setUniformItemSizes(false);
    setSpacing(1);
    setMovable(false);
    // The style's own activation opens a resolved sign or a list; a missing sign is no link.
    connect(this, &QListView::activated, this, [this](const QModelIndex& index) {
        const auto& row = model_.rows()[static_cast<std::size_t>(index.row())];
        if (row.kind == SavedRow::Kind::sign && row.summary)
            emit signActivated(row.signID);
        else if (row.kind == SavedRow::Kind::list)
            emit listActivated(*row.list);
    });
    openRowsThroughActions(*this);
}

void SavedSignList::setMovable(bool movable) {
    model_.setMovable(movable);
    // Resolved signs always drag out; only a list that reorders takes its own rows back.
    setDragEnabled(true);
    setAcceptDrops(movable);
    setDropIndicatorShown(movable);
    setDragDropMode(movable ? QAbstractItemView::InternalMove : QAbstractItemView::DragOnly);
    setDefaultDropAction(movable ? Qt::MoveAction : Qt::CopyAction);
}

void SavedSignList::setRows(std::vector<SavedRow> rows) {
    // A list of signs alone (the history, a list's entries) has rows of one height, so that
    // a long one is laid out without asking each row.
    const bool signsOnly = std::all_of(rows.begin(), rows.end(), [](const SavedRow& row) {
        return row.kind == SavedRow::Kind::sign;
    });
    setUniformItemSizes(signsOnly);
    // The rows are replaced whole: the keyboard's row is found again in the new ones.
    std::optional<SavedRow> current;
    if (const int r = currentIndex().row(); r >= 0 && r < model_.rowCount())
        current = model_.rows()[static_cast<std::size_t>(r)];
    model_.setRows(std::move(rows));
    std::vector<int> rowsToChoose;
    for (int r = 0; r < model_.rowCount(); ++r)
        if (choosable(model_.rows()[static_cast<std::size_t>(r)]))
            rowsToChoose.push_back(r);
    if (neighbour_ && rowsToChoose.size() <= neighbour_->expected) {
        const std::size_t at = neighbour_->before;
        neighbour_.reset();
        if (rowsToChoose.empty())
            return;
        setCurrentIndex(model_.index(rowsToChoose[std::min(at, rowsToChoose.size() - 1)]));
        setFocus(Qt::OtherFocusReason);
        return;
    }
    if (!current || !choosable(*current))
        return;
    for (const int r : rowsToChoose) {
        const auto& row = model_.rows()[static_cast<std::size_t>(r)];
        const bool same = row.kind == current->kind && row.signID == current->signID &&
                          (row.kind != SavedRow::Kind::list ||
                           (row.list && current->list && row.list->uuid == current->list->uuid));
        if (same) {
            setCurrentIndex(model_.index(r));
            return;
        }
    }
}

void SavedSignList::noteRemoval(const std::set<int>& modelRows) {
    if (modelRows.empty())
        return;
    const int current = currentIndex().row();
    const int anchor = modelRows.contains(current) ? current : *modelRows.begin();
    Neighbour next;
    for (int r = 0; r < model_.rowCount(); ++r) {
        if (!choosable(model_.rows()[static_cast<std::size_t>(r)]) || modelRows.contains(r))
            continue;
        ++next.expected;
        if (r < anchor)
            ++next.before;
    }
    neighbour_ = next;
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

std::vector<userdata::SignList> SavedSignList::selectedLists() const {
    std::vector<std::pair<std::size_t, userdata::SignList>> chosen;
    for (const auto& index : selectionModel()->selectedIndexes()) {
        const auto& row = model_.rows()[static_cast<std::size_t>(index.row())];
        if (row.kind == SavedRow::Kind::list)
            chosen.emplace_back(row.offset, *row.list);
    }
    std::sort(chosen.begin(), chosen.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<userdata::SignList> lists;
    for (auto& [offset, list] : chosen)
        lists.push_back(std::move(list));
    return lists;
}

void SavedSignList::keyPressEvent(QKeyEvent* event) {
    // A key after a removal that has not come back yet: the learner has gone on from there.
    neighbour_.reset();
    if (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) {
        const auto offsets =
            removalTitle_.isEmpty() ? std::set<std::size_t>{} : selectedSignOffsets();
        const auto lists = deletesLists_ ? selectedLists() : std::vector<userdata::SignList>{};
        std::set<int> removed;
        for (const auto& index : selectionModel()->selectedIndexes()) {
            const auto kind = model_.rows()[static_cast<std::size_t>(index.row())].kind;
            if ((kind == SavedRow::Kind::sign && !offsets.empty()) ||
                (kind == SavedRow::Kind::list && !lists.empty()))
                removed.insert(index.row());
        }
        // Noted first: the store may hand the rows back before the signal returns.
        noteRemoval(removed);
        if (!offsets.empty())
            emit signRowsRemoved(offsets);
        if (!lists.empty())
            emit listsDeleted(lists);
        if (!offsets.empty() || !lists.empty()) {
            event->accept();
            return;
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
    // Only a resolved sign has the sign menu; a missing or pending one has no menu at all (it
    // is still removed with the Delete key).
    if (row.kind != SavedRow::Kind::sign || !row.summary)
        return nullptr;
    auto rowContext = context_;
    rowContext.removal.reset();
    if (!removalTitle_.isEmpty()) {
        const std::size_t offset = row.offset;
        rowContext.removal =
            RowRemoval{removalTitle_, [this, offset] {
                           for (int m = 0; m < model_.rowCount(); ++m) {
                               const auto& at = model_.rows()[static_cast<std::size_t>(m)];
                               if (at.kind == SavedRow::Kind::sign && at.offset == offset)
                                   noteRemoval({m});
                           }
                           emit signRowsRemoved({offset});
                       }};
    }
    return new SignContextMenu(*row.summary, rowContext, this);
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
    const QModelIndex target = indexAt(event->position().toPoint());
    if (!dropSelection(target, dropIndicatorPosition() == QAbstractItemView::BelowItem)) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::IgnoreAction);  // the store's read redraws the rows
    event->accept();
}

bool SavedSignList::dropSelection(const QModelIndex& target, bool below) {
    int destination = target.isValid() ? target.row() : model_.rowCount();
    if (target.isValid() && below)
        ++destination;
    // Every selected entry moves together, however the selection is spread.
    return model_.requestMove(selectedSignOffsets(), destination);
}

}  // namespace korvala::ui
