#include "korvala/ui/saved/SavedBrowserViews.hpp"

#include <QContextMenuEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QShowEvent>
#include <QVBoxLayout>
#include <algorithm>
#include <set>
#include <utility>
#include <vector>

#include "korvala/ui/ModuleBundle.hpp"
#include "korvala/ui/design/AccessibleRoles.hpp"
#include "korvala/ui/design/Appearance.hpp"
#include "korvala/ui/design/SymbolIcon.hpp"
#include "korvala/ui/rows/SignContextMenu.hpp"
#include "korvala/ui/saved/SavedRowDelegate.hpp"

namespace korvala::ui {

BrowserRowsModel::BrowserRowsModel(const BrowserSignListModel& rows, QObject* parent)
    : SignDragListModel(parent), rows_(rows) {}

void BrowserRowsModel::reload(bool movable) {
    beginResetModel();
    count_ = rows_.rows().size();
    sentenceCount_ = sentences_.size();
    setMovable(movable);
    endResetModel();
}

std::optional<std::size_t> BrowserRowsModel::signRow(const QModelIndex& index) const {
    if (!index.isValid())
        return std::nullopt;
    const int row = index.row();
    if (row < 0 || row >= static_cast<int>(count_))
        return std::nullopt;
    return static_cast<std::size_t>(row);
}

int BrowserRowsModel::firstSentenceRow() const {
    return static_cast<int>(count_) + 1;  // after the heading
}

const BrowserSentenceRow* BrowserRowsModel::sentenceAt(const QModelIndex& index) const {
    if (!index.isValid() || sentenceCount_ == 0)
        return nullptr;
    const int row = index.row() - firstSentenceRow();
    if (row < 0 || row >= static_cast<int>(sentenceCount_))
        return nullptr;
    return &sentences_[static_cast<std::size_t>(row)];
}

int BrowserRowsModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid())
        return 0;
    const int sentences = sentenceCount_ > 0 ? static_cast<int>(sentenceCount_) + 1 : 0;
    return static_cast<int>(count_) + sentences;
}

QVariant BrowserRowsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const auto signRowAt = signRow(index);
    if (const auto* sentence = sentenceAt(index)) {
        switch (role) {
            case RowLookRole:
                return static_cast<int>(RowLook::sentence);
            case RowTextRole:
                return sentence->translation;
            case RowSecondRole:
                return sentence->sentence;
            case RowThirdRole:
                return sentence->gloss;
            case RowSignIDRole:
                return static_cast<qlonglong>(sentence->signID);
            case Qt::AccessibleTextRole: {
                // One element: its lines are read together.
                QStringList spoken;
                for (const QString& line :
                     {sentence->translation, sentence->sentence, sentence->gloss})
                    if (!line.isEmpty())
                        spoken << line;
                return spoken.join(QStringLiteral(", "));
            }
            default:
                return {};
        }
    }
    if (sentenceCount_ > 0 && index.row() == firstSentenceRow() - 1) {
        if (role == RowLookRole)
            return static_cast<int>(RowLook::section);
        if (role == RowTextRole || role == Qt::AccessibleTextRole)
            return localised("In example sentences");
        return {};
    }
    if (!signRowAt)
        return {};
    const auto& row = rows_.rows()[*signRowAt];
    if (!row.summary) {
        switch (role) {
            case RowLookRole:
                return static_cast<int>(row.pending ? RowLook::browserPending : RowLook::missing);
            case RowSecondRole:
                return missingSignNumber(row.signID);
            case RowSignIDRole:
                return static_cast<qlonglong>(row.signID);
            case Qt::AccessibleTextRole:
                return row.pending ? pendingRowText()
                                   : localised("This sign is no longer in the dictionary") +
                                         QStringLiteral(", ") + missingSignNumber(row.signID);
            default:
                return {};
        }
    }
    const auto& sign = *row.summary;
    switch (role) {
        case RowLookRole:
            return static_cast<int>(RowLook::browser);
        case RowTextRole:
        case Qt::DisplayRole:
            return QString::fromStdString(sign.gloss);
        case RowSecondRole:
            if (auto second = browserSecondLine(sign))
                return QString::fromStdString(*second);
            return {};
        case RowSecondItalicRole:
            return !sign.minorGloss && browserSecondLine(sign).has_value();
        case RowPictureRole:
            return sign.pictureName ? QString::fromStdString(*sign.pictureName) : QString();
        case RowSignIDRole:
            return static_cast<qlonglong>(sign.id);
        case Qt::AccessibleTextRole: {
            // One element for assistive technology: the lines are read together as the row.
            QString spoken = QString::fromStdString(sign.gloss);
            if (auto second = browserSecondLine(sign))
                spoken += QStringLiteral(", ") + QString::fromStdString(*second);
            return spoken;
        }
        default:
            return {};
    }
}

Qt::ItemFlags BrowserRowsModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return listFlags();
    if (sentenceAt(index))
        return Qt::ItemIsEnabled;  // pressed, never selected
    const auto row = signRow(index);
    if (!row)
        return Qt::NoItemFlags;  // the sentences' heading takes neither selection nor keys
    // A sign the dictionary no longer has cannot be dragged out, only moved in its list.
    return signRowFlags(rows_.rows()[*row].summary.has_value());
}

const data::SignSummary* BrowserRowsModel::draggedSign(const QModelIndex& index) const {
    const auto row = signRow(index);
    return row && rows_.rows()[*row].summary ? &*rows_.rows()[*row].summary : nullptr;
}

BrowserSignList::BrowserSignList(RowContext context, MacNavigator& navigator, QWidget* parent)
    : QListView(parent),
      context_(std::move(context)),
      navigator_(navigator),
      model_(list_, this),
      delegate_(new SavedRowDelegate(context_.illustrations, this)) {
    model_.setIllustrations(context_.illustrations);
    setModel(&model_);
    delegate_->setSignLook(RowLook::browser);
    setItemDelegate(delegate_);
    // Shift and Ctrl gather several rows for Delete; the current row stays the pane's sign.
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setAlternatingRowColors(true);
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& index) {
                // Clearing the selection leaves the history and the pane as they are. The view
                // is selecting the rows itself (a click, Shift or Ctrl with it): the history
                // follows the current row, and the selection is left to the view.
                if (auto row = model_.signRow(index); row && !following_) {
                    choosing_ = true;
                    list_.choose(*row, navigator_);
                    choosing_ = false;
                }
            });
    // Nothing the learner does in the list unselects the sign the pane shows: the highlight
    // comes back at once.
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this](const QItemSelection& selected) {
                if (following_)
                    return;
                if (!selectionModel()->hasSelection()) {
                    if (list_.selectedRow(navigator_))
                        followHistory();
                    return;
                }
                // A row selected alone without becoming current (as assistive technology
                // selects one) is chosen as a click chooses it; rows gathered beside the current
                // one are only selected.
                if (selectionModel()->selectedIndexes().size() != 1)
                    return;
                for (const QModelIndex& index : selected.indexes())
                    if (auto row = model_.signRow(index); row && index != currentIndex())
                        list_.choose(*row, navigator_);
            });
    // The style's own activation (a double click, or a single one where the desktop opens on
    // a single click) opens a window of its own, once; Return shows the row in the pane (see
    // keyPressEvent).
    connect(this, &QListView::activated, this, &BrowserSignList::openWindow);
    // A row's action on the accessibility bus does what Return does.
    openRowsThroughActions(*this, [this](const QModelIndex& index) { showInPane(index); });
    connect(&navigator_, &MacNavigator::historyChanged, this, &BrowserSignList::followHistory);
}

void BrowserSignList::refresh() {
    following_ = true;
    auto sentences = makeSentences_ ? makeSentences_() : std::vector<BrowserSentenceRow>{};
    // Every row of the list alone has the one height; the sentences have their own.
    setUniformItemSizes(sentences.empty());
    model_.setSentences(std::move(sentences));
    model_.reload(list_.canMove());
    following_ = false;
    // Every resolved row drags out as its sign; only a list that reorders takes drops.
    setDragEnabled(true);
    setAcceptDrops(list_.canMove());
    setDragDropMode(list_.canMove() ? QAbstractItemView::InternalMove
                                    : QAbstractItemView::DragOnly);
    followHistory();
    placeNeighbour();
}

void BrowserSignList::noteRemoval(const std::set<std::size_t>& offsets) {
    const auto& rows = list_.rows();
    if (offsets.empty() || *offsets.begin() >= rows.size())
        return;
    Neighbour next;
    for (const std::size_t offset : offsets)
        if (offset < rows.size())
            next.removed.insert(rows[offset].id);
    // From the row the keyboard is on when it goes too, else from the first row that goes.
    std::size_t anchor = *offsets.begin();
    if (auto current = model_.signRow(currentIndex()); current && offsets.contains(*current))
        anchor = *current;
    for (std::size_t i = anchor + 1; i < rows.size() && !next.row; ++i)
        if (!offsets.contains(i))
            next.row = rows[i].id;
    for (std::size_t i = anchor; i-- > 0 && !next.row;)
        if (!offsets.contains(i))
            next.row = rows[i].id;
    for (std::size_t i = 0; i < anchor; ++i)
        if (!offsets.contains(i))
            ++next.position;
    neighbour_ = std::move(next);
}

void BrowserSignList::placeNeighbour() {
    if (!neighbour_)
        return;
    const auto& rows = list_.rows();
    for (const auto& row : rows)
        if (neighbour_->removed.contains(row.id))
            return;  // the store has not answered with the rows after the removal yet
    const Neighbour next = std::move(*neighbour_);
    neighbour_.reset();
    keptRow_.reset();
    // The pane's sign still in the list keeps the keyboard on its row.
    if (list_.selectedRow(navigator_))
        return;
    if (rows.empty()) {
        // No row is left to follow: the pane shows no sign, as when nothing has been chosen.
        if (neighbourInPane_)
            navigator_.setHistory({});
        return;
    }
    std::size_t at = std::min(next.position, rows.size() - 1);
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (next.row && rows[i].id == *next.row)
            at = i;
    if (neighbourInPane_) {
        // The pane follows the keyboard's row, as it does when the learner moves to it.
        list_.choose(at, navigator_);
    } else {
        keptRow_ = rows[at].id;
        followHistory();
    }
    setFocus(Qt::OtherFocusReason);
}

std::optional<int> BrowserSignList::keptRowIndex() const {
    if (!keptRow_)
        return std::nullopt;
    const auto& rows = list_.rows();
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].id == *keptRow_)
            return static_cast<int>(i);
    return std::nullopt;
}

void BrowserSignList::showEvent(QShowEvent* event) {
    QListView::showEvent(event);
    if (!event->spontaneous() && onAppear_)
        onAppear_();
}

void BrowserSignList::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    // A row made current while the keyboard is elsewhere (the list following the sign the pane
    // shows) is no focus change, but this Qt's list view tells the accessibility bus it is, and
    // a screen reader would announce the row over the control that has the keyboard. Only a
    // list with the keyboard tells of its new current row.
    if (hasFocus())
        QListView::currentChanged(current, previous);
    else
        QAbstractItemView::currentChanged(current, previous);
}

void BrowserSignList::followHistory() {
    if (choosing_)
        return;
    following_ = true;
    if (auto row = list_.selectedRow(navigator_)) {
        keptRow_.reset();
        // The current row already showing the sign keeps the rows gathered beside it.
        const QModelIndex index = model_.index(static_cast<int>(*row));
        if (index != currentIndex() || !selectionModel()->isSelected(index))
            setCurrentIndex(index);
    } else if (auto kept = keptRowIndex()) {
        const QModelIndex index = model_.index(*kept);
        if (index != currentIndex() || !selectionModel()->isSelected(index))
            setCurrentIndex(index);
    } else {
        keptRow_.reset();
        selectionModel()->clearSelection();
        selectionModel()->setCurrentIndex({}, QItemSelectionModel::NoUpdate);
    }
    following_ = false;
}

QMenu* BrowserSignList::makeContextMenu(int r) {
    if (r < 0 || r >= static_cast<int>(list_.rows().size()))
        return nullptr;
    const auto& row = list_.rows()[static_cast<std::size_t>(r)];
    auto removal = list_.removal(static_cast<std::size_t>(r));
    if (removal) {
        // The rows may change while the menu is open: the row is found again when it acts.
        removal->action = [this, id = row.id, action = std::move(removal->action)] {
            const auto& rows = list_.rows();
            for (std::size_t i = 0; i < rows.size(); ++i)
                if (rows[i].id == id)
                    noteRemoval({i});
            action();
        };
    }
    if (row.summary) {
        auto rowContext = context_;
        rowContext.removal = removal;
        return new SignContextMenu(*row.summary, rowContext, this);
    }
    // A row without a summary offers only the column's removal, as a bare entry.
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

void BrowserSignList::mousePressEvent(QMouseEvent* event) {
    // A press on empty space, a sentence or the sentences' heading leaves the selection as
    // it is: the row of the sign the pane shows keeps its highlight.
    const QModelIndex index = indexAt(event->position().toPoint());
    // The row left with the keyboard after a removal is current already: a click on it still
    // shows it in the pane, as a click on any other row does.
    if (auto row = model_.signRow(index);
        row && keptRow_ && index == currentIndex() && list_.rows()[*row].id == *keptRow_ &&
        event->button() == Qt::LeftButton && event->modifiers() == Qt::NoModifier) {
        QListView::mousePressEvent(event);
        list_.choose(*row, navigator_);
        return;
    }
    if (!model_.signRow(index)) {
        pressedSentence_.reset();
        if (const auto* sentence = model_.sentenceAt(index);
            sentence && event->button() == Qt::LeftButton)
            pressedSentence_ = sentence->signID;
        setFocus(Qt::MouseFocusReason);
        event->accept();
        return;
    }
    QListView::mousePressEvent(event);
}

void BrowserSignList::mouseReleaseEvent(QMouseEvent* event) {
    // A sentence opens its sign as a button does: pressed and released on it.
    if (pressedSentence_) {
        const auto* sentence = model_.sentenceAt(indexAt(event->position().toPoint()));
        const auto pressed = std::exchange(pressedSentence_, std::nullopt);
        if (sentence && sentence->signID == *pressed)
            emit sentenceActivated(*pressed);
        event->accept();
        return;
    }
    QListView::mouseReleaseEvent(event);
}

void BrowserSignList::dropEvent(QDropEvent* event) {
    const auto selected = selectionModel()->selectedIndexes();
    if (!list_.canMove() || event->source() != this || selected.isEmpty()) {
        event->ignore();
        return;
    }
    std::set<std::size_t> moved;
    for (const QModelIndex& index : selected)
        if (auto row = model_.signRow(index))
            moved.insert(*row);
    if (moved.empty()) {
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
    }
    list_.move(moved, destination);
    event->setDropAction(Qt::IgnoreAction);
    event->accept();
}

void BrowserSignList::openWindow(const QModelIndex& index) {
    if (auto row = model_.signRow(index); row && context_.openSignWindow)
        context_.openSignWindow(list_.rows()[*row].signID);
}

void BrowserSignList::showInPane(const QModelIndex& index) {
    if (auto row = model_.signRow(index))
        list_.choose(*row, navigator_);
    else if (const auto* sentence = model_.sentenceAt(index))
        emit sentenceActivated(sentence->signID);
}

void BrowserSignList::removeSelected() {
    // Every removal is taken before the first runs: each holds its own row, so the rows
    // changing under a removal cannot make a later one act on another row.
    std::set<std::size_t> offsets;
    for (const QModelIndex& index : selectionModel()->selectedIndexes())
        if (auto row = model_.signRow(index))
            offsets.insert(*row);
    std::vector<RowRemoval> removals;
    for (const std::size_t offset : offsets)
        if (auto removal = list_.removal(offset))
            removals.push_back(std::move(*removal));
    // Noted first: the store may hand the rows back before the last removal returns.
    if (!removals.empty())
        noteRemoval(offsets);
    for (const auto& removal : removals)
        removal.action();
}

void BrowserSignList::keyPressEvent(QKeyEvent* event) {
    // A key after a removal that has not come back yet: the learner has gone on from there.
    neighbour_.reset();
    // Delete and Backspace do what the rows' removal entry does, for every selected row.
    if ((event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) &&
        (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        if (list_.removal(0) && selectionModel()->hasSelection()) {
            removeSelected();
            event->accept();
            return;
        }
    }
    // Return shows the current row in the pane (the row shown already stays as it is);
    // Ctrl+Return opens it in a window of its own, as the row's menu does.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
        if (modifiers == Qt::NoModifier || modifiers == Qt::ControlModifier) {
            if (modifiers == Qt::ControlModifier)
                openWindow(currentIndex());
            else if (auto row = model_.signRow(currentIndex());
                     row && list_.selectedRow(navigator_) != row)
                showInPane(currentIndex());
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
    failure_ = new SyncStatusNote(this);
    stack_ = new QStackedWidget(this);
    empty_ = new SavedSignsEmptyState(SavedSignsKind::recent, stack_);
    list_ = new BrowserSignList(std::move(context), navigator, stack_);
    stack_->addWidget(empty_);
    stack_->addWidget(list_);
    column->addWidget(filter_);
    column->addWidget(header_);
    column->addWidget(failure_);
    column->addWidget(stack_, 1);
    connect(filter_, &QLineEdit::textChanged, this, [this] { refresh(); });
}

SavedBrowserColumn::SavedBrowserColumn(RecentScreenModel& recent, RowContext context,
                                       MacNavigator& navigator, QWidget* parent)
    : SavedBrowserColumn(std::move(context), navigator, parent) {
    recent_ = &recent;
    list_->setShowsNeighbourInPane(false);
    filter_->setPlaceholderText(localised("Filter recent signs"));
    clear_ = new QPushButton(localised("Clear History…"), this);
    followsPalette(*clear_, [this] {
        clear_->setIcon(symbolIcon("trash", primaryTextColour(colourScheme(clear_->palette()))));
    });
    clear_->setToolTip(localised("Clear History…"));
    static_cast<QVBoxLayout*>(layout())->insertWidget(1, clear_, 0, Qt::AlignRight);
    // Made after the list, the button would come after it on Tab; it stands above it.
    setTabOrder(filter_, clear_);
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
        showFailure(recent_->resolver());
        empty = recent_->isEmpty();
        clear_->setEnabled(!empty);
    } else if (favourites_) {
        showFavourites(list_->rows(), *favourites_, filter);
        showFailure(favourites_->resolver());
        empty = favourites_->favourites().empty();
        empty_->setStatus(favourites_->syncStatus());
        header_->setStatus(empty ? userdata::SyncStatus::upToDate() : favourites_->syncStatus());
    } else if (signList_) {
        showList(list_->rows(), *signList_, filter);
        showFailure(signList_->resolver());
        if (auto kind = signList_->emptyKind()) {
            empty_->setKind(*kind);
            empty = true;
        }
    }
    list_->refresh();
    stack_->setCurrentWidget(empty ? static_cast<QWidget*>(empty_) : list_);
}

void SavedBrowserColumn::showFailure(const ResolveSigns& resolver) {
    failure_->setContent(resolver.hasFailed() ? std::optional(signsUnreadableNote())
                                              : std::nullopt);
}

}  // namespace korvala::ui
