#include "korvala/ui/saved/SavedBrowserViews.hpp"

#include <QContextMenuEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QScrollBar>
#include <QShowEvent>
#include <QVBoxLayout>

#include "korvala/ui/ModuleBundle.hpp"
#include "korvala/ui/design/Appearance.hpp"
#include "korvala/ui/design/SymbolIcon.hpp"
#include "korvala/ui/rows/SignContextMenu.hpp"
#include "korvala/ui/rows/SignMimeData.hpp"
#include "korvala/ui/saved/BrowserRowView.hpp"

namespace korvala::ui {

void BrowserRowsModel::setRows(std::vector<BrowserRow> rows, bool movable) {
    beginResetModel();
    rows_ = std::move(rows);
    movable_ = movable;
    endResetModel();
}

void BrowserRowsModel::setFrame(int headerHeight, int footerHeight) {
    beginResetModel();
    headerHeight_ = std::max(0, headerHeight);
    footerHeight_ = std::max(0, footerHeight);
    endResetModel();
}

void BrowserRowsModel::resizeFrame(int headerHeight, int footerHeight) {
    if (headerHeight_ > 0)
        headerHeight_ = std::max(1, headerHeight);
    if (footerHeight_ > 0)
        footerHeight_ = std::max(1, footerHeight);
    if (rowCount() > 0)
        emit dataChanged(index(0), index(rowCount() - 1), {Qt::SizeHintRole});
}

std::optional<std::size_t> BrowserRowsModel::signRow(const QModelIndex& index) const {
    if (!index.isValid())
        return std::nullopt;
    const int row = index.row() - firstSignRow();
    if (row < 0 || row >= static_cast<int>(rows_.size()))
        return std::nullopt;
    return static_cast<std::size_t>(row);
}

int BrowserRowsModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid())
        return 0;
    return static_cast<int>(rows_.size()) + firstSignRow() + (footerHeight_ > 0 ? 1 : 0);
}

QVariant BrowserRowsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const auto signRowAt = signRow(index);
    if (!signRowAt) {
        if (role == Qt::SizeHintRole)
            return QSize(0, index.row() == 0 && headerHeight_ > 0 ? headerHeight_ : footerHeight_);
        return {};
    }
    const auto& row = rows_[*signRowAt];
    if (role == Qt::AccessibleTextRole)
        return row.summary ? QString::fromStdString(row.summary->gloss)
                           : localised("This sign is no longer in the dictionary");
    if (role == Qt::SizeHintRole)
        return QSize(0, 48);
    return {};
}

Qt::ItemFlags BrowserRowsModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return movable_ ? Qt::ItemIsDropEnabled : Qt::NoItemFlags;
    const auto row = signRow(index);
    if (!row)
        return Qt::NoItemFlags;  // the header and footer take neither selection nor keys
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // A sign the dictionary no longer has cannot be dragged out, only moved in its list.
    if (movable_ || rows_[*row].summary)
        flags |= Qt::ItemIsDragEnabled;
    return flags;
}

QStringList BrowserRowsModel::mimeTypes() const {
    QStringList types = QAbstractListModel::mimeTypes();
    for (ShareForm form : DraggedSign::dragForms())
        types << SignMimeData::mimeType(form);
    return types;
}

QMimeData* BrowserRowsModel::mimeData(const QModelIndexList& indexes) const {
    for (const QModelIndex& index : indexes)
        if (auto row = signRow(index); row && rows_[*row].summary)
            return new SignMimeData(SharedSign(*rows_[*row].summary), DraggedSign::dragForms(),
                                    illustrations_);
    return movable_ ? QAbstractListModel::mimeData(indexes) : nullptr;
}

BrowserSignList::BrowserSignList(RowContext context, MacNavigator& navigator, QWidget* parent)
    : QListView(parent), context_(std::move(context)), navigator_(navigator), model_(this) {
    model_.setIllustrations(context_.illustrations);
    setModel(&model_);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setAlternatingRowColors(true);
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& index) {
                // Clearing the selection leaves the history and the pane as they are.
                if (auto row = model_.signRow(index); row && !following_)
                    list_.choose(*row, navigator_);
            });
    // The selected row's text takes the selection's colour, readable on its highlight.
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this](const QItemSelection& selected, const QItemSelection& deselected) {
                for (const auto& [range, state] :
                     {std::pair{deselected, false}, std::pair{selected, true}})
                    for (const QModelIndex& index : range.indexes())
                        if (auto* row = qobject_cast<BrowserRowView*>(indexWidget(index)))
                            row->setSelected(state);
            });
    connect(this, &QListView::doubleClicked, this, [this](const QModelIndex& index) {
        if (auto row = model_.signRow(index); row && context_.openSignWindow)
            context_.openSignWindow(list_.rows()[*row].signID);
    });
    connect(&navigator_, &MacNavigator::historyChanged, this, &BrowserSignList::followHistory);
}

void BrowserSignList::refresh() {
    following_ = true;
    // The old frames go with the model's reset, as every index widget does.
    header_ = makeHeader_ ? makeHeader_() : nullptr;
    footer_ = makeFooter_ ? makeFooter_() : nullptr;
    model_.setRows(list_.rows(), list_.canMove());
    model_.setFrame(frameHeight(header_), frameHeight(footer_));
    following_ = false;
    // Every resolved row drags out as its sign; only a list that reorders takes drops.
    setDragEnabled(true);
    setAcceptDrops(list_.canMove());
    setDragDropMode(list_.canMove() ? QAbstractItemView::InternalMove
                                    : QAbstractItemView::DragOnly);
    if (header_)
        place(model_.index(0), header_);
    if (footer_)
        place(model_.index(model_.rowCount() - 1), footer_);
    const int first = model_.firstSignRow();
    for (int r = 0; r < static_cast<int>(list_.rows().size()); ++r) {
        const auto& row = list_.rows()[static_cast<std::size_t>(r)];
        QWidget* widget = nullptr;
        if (row.summary) {
            auto rowContext = context_;
            rowContext.removal = list_.removal(static_cast<std::size_t>(r));
            widget = new BrowserRowView(*row.summary, rowContext);
        } else {
            widget = new MissingSignLabel(row.signID);
        }
        place(model_.index(first + r), widget);
    }
    followHistory();
}

void BrowserSignList::place(const QModelIndex& index, QWidget* widget) {
    // On the list's ground a widget's labels would take the list's text colour; on the
    // window's role they keep the colours they choose for themselves.
    widget->setBackgroundRole(QPalette::Window);
    setIndexWidget(index, widget);
}

int BrowserSignList::frameHeight(QWidget* frame) const {
    if (!frame)
        return 0;
    const int width = viewport()->width();
    const int height = frame->hasHeightForWidth() && width > 0 ? frame->heightForWidth(width)
                                                               : frame->sizeHint().height();
    return std::max(1, height);
}

void BrowserSignList::fitFrames() {
    if (!header_ && !footer_)
        return;
    const int header = frameHeight(header_);
    const int footer = frameHeight(footer_);
    if (header == model_.headerHeight() && footer == model_.footerHeight())
        return;
    // A new width wraps the frames' texts anew; the rows and their widgets stay, only the
    // frames' heights change.
    model_.resizeFrame(header, footer);
    scheduleDelayedItemsLayout();
}

void BrowserSignList::resizeEvent(QResizeEvent* event) {
    QListView::resizeEvent(event);
    fitFrames();
}

void BrowserSignList::showEvent(QShowEvent* event) {
    QListView::showEvent(event);
    if (!event->spontaneous() && onAppear_)
        onAppear_();
}

void BrowserSignList::followHistory() {
    following_ = true;
    if (auto row = list_.selectedRow(navigator_)) {
        setCurrentIndex(model_.index(model_.firstSignRow() + static_cast<int>(*row)));
    } else {
        selectionModel()->clearSelection();
        selectionModel()->setCurrentIndex({}, QItemSelectionModel::NoUpdate);
    }
    following_ = false;
}

QMenu* BrowserSignList::makeContextMenu(int r) {
    if (r < 0 || r >= model_.rowCount())
        return nullptr;
    const auto& row = list_.rows()[static_cast<std::size_t>(r)];
    auto removal = list_.removal(static_cast<std::size_t>(r));
    if (row.summary) {
        auto rowContext = context_;
        rowContext.removal = removal;
        return new SignContextMenu(*row.summary, rowContext, this);
    }
    if (!removal)
        return nullptr;
    auto* menu = new QMenu(this);
    menu->addAction(removal->title, this, [action = removal->action] { action(); });
    return menu;
}

void BrowserSignList::contextMenuEvent(QContextMenuEvent* event) {
    const auto row = model_.signRow(indexAt(event->pos()));
    if (auto* menu = row ? makeContextMenu(static_cast<int>(*row)) : nullptr) {
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(event->globalPos());
    }
}

void BrowserSignList::dropEvent(QDropEvent* event) {
    const auto selected = selectionModel()->selectedIndexes();
    if (!list_.canMove() || event->source() != this || selected.isEmpty()) {
        event->ignore();
        return;
    }
    const auto moved = model_.signRow(selected.front());
    if (!moved) {
        event->ignore();
        return;
    }
    const QModelIndex target = indexAt(event->position().toPoint());
    const auto targetRow = model_.signRow(target);
    std::size_t destination = list_.rows().size();
    if (targetRow) {
        destination = *targetRow;
        if (dropIndicatorPosition() == QAbstractItemView::BelowItem)
            ++destination;
    } else if (target.isValid() && target.row() < model_.firstSignRow()) {
        destination = 0;  // onto the header: before the first row
    }
    list_.move({*moved}, destination);
    event->setDropAction(Qt::IgnoreAction);
    event->accept();
}

void BrowserSignList::keyPressEvent(QKeyEvent* event) {
    // Return on the selected row is the list's primary action, as a double click is.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (auto row = model_.signRow(currentIndex()); row && context_.openSignWindow) {
            context_.openSignWindow(list_.rows()[*row].signID);
            event->accept();
            return;
        }
    }
    if (transport_ && navigator_.history().current && event->modifiers() == Qt::NoModifier) {
        switch (event->key()) {
            case Qt::Key_Space:
                transport_->setPlaying(!transport_->isPlaying());
                event->accept();
                return;
            case Qt::Key_Left:
                transport_->step(-1);
                event->accept();
                return;
            case Qt::Key_Right:
                transport_->step(1);
                event->accept();
                return;
            default:
                break;
        }
    }
    QListView::keyPressEvent(event);
}

SavedBrowserColumn::SavedBrowserColumn(RowContext context, MacNavigator& navigator, QWidget* parent)
    : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    filter_ = new QLineEdit(this);
    filter_->setClearButtonEnabled(true);
    header_ = new SyncStatusNote(this);
    stack_ = new QStackedWidget(this);
    empty_ = new SavedSignsEmptyState(SavedSignsKind::recent, stack_);
    list_ = new BrowserSignList(std::move(context), navigator, stack_);
    stack_->addWidget(empty_);
    stack_->addWidget(list_);
    column->addWidget(filter_);
    column->addWidget(header_);
    column->addWidget(stack_, 1);
    connect(filter_, &QLineEdit::textChanged, this, [this] { refresh(); });
}

SavedBrowserColumn::SavedBrowserColumn(RecentScreenModel& recent, RowContext context,
                                       MacNavigator& navigator, QWidget* parent)
    : SavedBrowserColumn(std::move(context), navigator, parent) {
    recent_ = &recent;
    filter_->setPlaceholderText(localised("Filter recent signs"));
    clear_ = new QPushButton(localised("Clear History…"), this);
    followsPalette(*clear_, [this] {
        clear_->setIcon(symbolIcon("trash", primaryTextColour(colourScheme(clear_->palette()))));
    });
    clear_->setToolTip(localised("Clear History…"));
    static_cast<QVBoxLayout*>(layout())->insertWidget(1, clear_, 0, Qt::AlignRight);
    connect(clear_, &QPushButton::clicked, this, [this] { confirmClear(); });
    connect(&recent, &RecentScreenModel::changed, this, [this] { refresh(); });
    refresh();
}

SavedBrowserColumn::SavedBrowserColumn(SavedScreenModel& favourites, RowContext context,
                                       MacNavigator& navigator, QWidget* parent)
    : SavedBrowserColumn(std::move(context), navigator, parent) {
    favourites_ = &favourites;
    filter_->setPlaceholderText(localised("Filter favourites"));
    empty_->setKind(SavedSignsKind::favourites);
    connect(&favourites, &SavedScreenModel::changed, this, [this] { refresh(); });
    refresh();
}

SavedBrowserColumn::SavedBrowserColumn(SignListScreenModel& list, RowContext context,
                                       MacNavigator& navigator, QWidget* parent)
    : SavedBrowserColumn(std::move(context), navigator, parent) {
    signList_ = &list;
    filter_->setPlaceholderText(localised("Filter this list"));
    connect(&list, &SignListScreenModel::changed, this, [this] { refresh(); });
    refresh();
}

QMessageBox* SavedBrowserColumn::confirmClear() {
    if (!recent_)
        return nullptr;
    if (!confirmation_)
        confirmation_ = clearHistoryConfirmation(this, [this] { recent_->clearHistory(); });
    confirmation_->open();
    return confirmation_;
}

void SavedBrowserColumn::refresh() {
    const std::string filter = filter_->text().toStdString();
    bool empty = false;
    if (recent_) {
        showRecent(list_->rows(), *recent_, filter);
        empty = recent_->isEmpty();
        clear_->setEnabled(!empty);
    } else if (favourites_) {
        showFavourites(list_->rows(), *favourites_, filter);
        empty = favourites_->favourites().empty();
        empty_->setStatus(favourites_->syncStatus());
        header_->setStatus(empty ? userdata::SyncStatus::upToDate() : favourites_->syncStatus());
    } else if (signList_) {
        showList(list_->rows(), *signList_, filter);
        if (auto kind = signList_->emptyKind()) {
            empty_->setKind(*kind);
            empty = true;
        }
    }
    list_->refresh();
    stack_->setCurrentWidget(empty ? static_cast<QWidget*>(empty_) : list_);
}

}  // namespace korvala::ui
