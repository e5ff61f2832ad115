#include "korvala/ui/shell/MacRootView.hpp"

#include <QApplication>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include "korvala/ui/ModuleBundle.hpp"
#include "korvala/ui/design/AccessibleRoles.hpp"
#include "korvala/ui/design/Appearance.hpp"
#include "korvala/ui/design/Contrast.hpp"
#include "korvala/ui/design/SymbolIcon.hpp"
#include "korvala/ui/rows/RowHeights.hpp"
#include "korvala/ui/search/BrowserSearchField.hpp"
#include "korvala/ui/shell/SignWindow.hpp"
#include "korvala/ui/sign/widgets/SignEntryPane.hpp"
#include "korvala/ui/sign/widgets/SignPage.hpp"
#include "korvala/ui/text/Texts.hpp"

namespace korvala::ui {

namespace {

// What a sidebar row holds beside Qt's own roles.
enum SidebarRole : int {
    /// A place's offset in the places shown (uint); none on a section's header.
    SidebarPlaceRole = Qt::UserRole + 1,
};
constexpr int kRowIndent = 14;

void applyWidths(QWidget* column, const ColumnWidths& widths) {
    column->setMinimumWidth(widths.minimum);
    column->setMaximumWidth(widths.maximum);
}

bool isPlace(const QModelIndex& index) {
    return index.isValid() && index.siblingAtColumn(0).data(SidebarPlaceRole).isValid();
}

// The places' rows stand a little in from their section headers.
// Their rows are measured afresh when the list's font changes.
class SidebarDelegate final : public QStyledItemDelegate {
  public:
    explicit SidebarDelegate(QWidget* view) : QStyledItemDelegate(view) {
        followViewFont(*this, *view);
    }
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        if (index.column() != 0 || !isPlace(index)) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        // The row's ground runs under the indent too.
        QStyleOptionViewItem ground(option);
        initStyleOption(&ground, index);
        ground.text.clear();
        ground.icon = QIcon();
        const QWidget* view = option.widget;
        QStyle* style = view ? view->style() : QApplication::style();
        style->drawPrimitive(QStyle::PE_PanelItemViewItem, &ground, painter, view);
        QStyleOptionViewItem content(option);
        content.rect.adjust(kRowIndent, 0, 0, 0);
        QStyledItemDelegate::paint(painter, content, index);
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        if (index.column() == 0 && isPlace(index))
            size.rwidth() += kRowIndent;
        return size;
    }

  protected:
    // The style lays a tint of the selection over a selected row's symbol, which left a light
    // symbol faint on a light selection: it takes the selection's text colour, as the title.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        if (!(option->state & QStyle::State_Selected) || option->icon.isNull())
            return;
        const auto group =
            option->state & QStyle::State_Active ? QPalette::Active : QPalette::Inactive;
        const QColor ground = option->palette.color(group, QPalette::Highlight);
        const QColor ink = readableOn(option->palette.color(group, QPalette::HighlightedText),
                                      ground, minimumNonTextContrast);
        const qreal ratio = option->widget ? option->widget->devicePixelRatioF() : 1;
        const QPixmap selected = recolouredPixmap(option->icon, option->decorationSize, ratio, ink);
        option->icon = QIcon();
        for (const auto mode : {QIcon::Normal, QIcon::Selected})
            option->icon.addPixmap(selected, mode);
    }
};

// The sidebar's list: one level of rows, the section headers among them. The keyboard passes
// over the headers: the arrows, Page Up and Down, Home and End, and type-ahead (a letter typed
// again goes on to the next place with that initial) reach every place and only places.
class SidebarList final : public QTreeWidget {
  public:
    explicit SidebarList(QWidget* parent) : QTreeWidget(parent) {
        setItemDelegate(new SidebarDelegate(this));
    }

  protected:
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override {
        const int rows = topLevelItemCount();
        const int current = currentIndex().isValid() ? currentIndex().row() : -1;
        auto placeFrom = [this, rows](int row, int step) {
            for (; row >= 0 && row < rows; row += step)
                if (isPlace(model()->index(row, 0)))
                    return model()->index(row, 0);
            return QModelIndex();
        };
        QModelIndex found;
        switch (action) {
            case MoveHome:
                found = placeFrom(0, 1);
                break;
            case MoveEnd:
                found = placeFrom(rows - 1, -1);
                break;
            case MoveUp:
            case MovePrevious:
                found = placeFrom(current - 1, -1);
                break;
            case MoveDown:
            case MoveNext:
                found = placeFrom(current + 1, 1);
                break;
            case MovePageUp:
            case MovePageDown: {
                // A page of rows on, kept within the list, then the nearest place that way.
                const int rowHeight = std::max(sizeHintForRow(std::max(current, 0)), 1);
                const int page = std::max(viewport()->height() / rowHeight, 1);
                const int step = action == MovePageUp ? -1 : 1;
                const int target = std::clamp(current + step * page, 0, std::max(rows - 1, 0));
                found = placeFrom(target, step);
                if (!found.isValid())
                    found = placeFrom(target, -step);
                break;
            }
            default:
                return QTreeWidget::moveCursor(action, modifiers);
        }
        return found.isValid() ? found : currentIndex();
    }

    void keyboardSearch(const QString& search) override {
        if (search.isEmpty()) {
            typed_.clear();
            return;
        }
        if (!typing_.isValid() || typing_.elapsed() > QApplication::keyboardInputInterval())
            typed_.clear();
        typing_.start();
        typed_ += search;
        // The same letter again and again steps through the places it begins; other text
        // searches on from the current place.
        const bool repeated = std::all_of(typed_.begin(), typed_.end(), [this](QChar c) {
            return c.toCaseFolded() == typed_.front().toCaseFolded();
        });
        const QString prefix = repeated ? typed_.left(1) : typed_;
        const int rows = topLevelItemCount();
        const int current = currentIndex().isValid() ? currentIndex().row() : -1;
        const int start = repeated ? current + 1 : std::max(current, 0);
        for (int n = 0; n < rows; ++n) {
            const QModelIndex index = model()->index((start + n + rows) % rows, 0);
            if (isPlace(index) &&
                index.data(Qt::DisplayRole).toString().startsWith(prefix, Qt::CaseInsensitive)) {
                setCurrentIndex(index);
                return;
            }
        }
    }

  private:
    QString typed_;
    QElapsedTimer typing_;
};

}  // namespace

MacRootView::MacRootView(WindowContext& window, ScreenFactory& screens, QWidget* parent)
    : QWidget(parent),
      window_(window),
      screens_(screens),
      sidebar_({window.app().userData().get(), window.app().queryContainer(), &window.router(),
                &window.app().mainThread()}) {
    setMinimumSize(minimumWindowSize);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    columns_ = new QSplitter(Qt::Horizontal, this);
    columns_->setChildrenCollapsible(false);
    layout->addWidget(columns_);

    // The sidebar: the places, then the "New List" bar at its foot.
    sidebarColumn_ = new QWidget(columns_);
    sidebarColumn_->setObjectName(QStringLiteral("sidebarColumn"));
    applyWidths(sidebarColumn_, sidebarWidths);
    auto* sidebarLayout = new QVBoxLayout(sidebarColumn_);
    sidebarLayout->setContentsMargins(0, 0, 0, 0);
    sidebarLayout->setSpacing(0);
    list_ = new SidebarList(sidebarColumn_);
    list_->setColumnCount(2);
    list_->setHeaderHidden(true);
    list_->setRootIsDecorated(false);
    list_->setItemsExpandable(false);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setAllColumnsShowFocus(true);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    list_->header()->setStretchLastSection(false);
    list_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    list_->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    sidebarLayout->addWidget(list_, 1);
    auto* bar = new QWidget(sidebarColumn_);
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(12, 8, 12, 8);
    newList_ = new QPushButton(symbolIcon("plus", palette().color(QPalette::ButtonText)),
                               SidebarModel::newListText(), bar);
    newList_->setFlat(true);
    newList_->setToolTip(SidebarModel::newListHelp());
    newList_->setEnabled(sidebar_.canCreateList());
    barLayout->addWidget(newList_);
    barLayout->addStretch(1);
    sidebarLayout->addWidget(bar);

    // Three columns: the browser column and the entry pane with its Back and Forward items.
    browser_ = new QWidget(columns_);
    browser_->setObjectName(QStringLiteral("browserColumn"));
    applyWidths(browser_, browserWidths);
    auto* browserLayout = new QVBoxLayout(browser_);
    browserLayout->setContentsMargins(0, 0, 0, 0);
    entry_ = new QWidget(columns_);
    entry_->setObjectName(QStringLiteral("entryColumn"));
    applyWidths(entry_, entryWidths);
    auto* entryLayout = new QVBoxLayout(entry_);
    entryLayout->setContentsMargins(0, 0, 0, 0);
    entryLayout->setSpacing(0);
    // Its bar: Back, Forward and the page's items, then the search field at the far end.
    entryBar_ = new QWidget(entry_);
    auto* entryBarLayout = new QHBoxLayout(entryBar_);
    entryBarLayout->setContentsMargins(0, 0, 8, 0);
    entryToolbar_ = new QToolBar(entryBar_);
    entryToolbar_->setMovable(false);
    tabReachesToolbarButtons(*entryToolbar_);
    entryBarLayout->addWidget(entryToolbar_);
    entryBarLayout->addStretch(1);
    entryLayout->addWidget(entryBar_);
    pane_ = new SignEntryPane(
        window_.router(), &window_.playbackTransport(), &window_.focusedValues(),
        [this](std::int64_t signID, QWidget* parent) { return screens_.entryPage(signID, parent); },
        entry_);
    entryLayout->addWidget(pane_, 1);
    followEntryPane(*entryToolbar_, *pane_);

    // Two columns: the page stack of the place of the day.
    detail_ = new PageStack(window_.router(), screens_, columns_);
    detail_->setObjectName(QStringLiteral("detailColumn"));
    // Go ▸ Back (Alt+Left) leaves a pushed page as the stack's own Back does.
    window_.focusedValues().setPageRouter(&window_.router());
    // The sidebar and the browser keep their widths as the window grows; the pane and the
    // page take what is left.
    for (int column = 0; column < columns_->count(); ++column)
        columns_->setStretchFactor(column, column >= 2 ? 1 : 0);
    connect(detail_, &PageStack::titleChanged, this, &MacRootView::titleChanged);

    connect(&sidebar_, &SidebarModel::changed, this, [this] {
        rebuildSidebar();
        emit titleChanged();
    });
    connect(&sidebar_, &SidebarModel::selectionChanged, this, &MacRootView::followSelection);
    // The newly selected row is the place chosen, whichever way it came: a click, a key, or
    // the accessibility bus (which clears the selection first, then selects the row).
    connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this](const QItemSelection& selected) {
                if (rebuilding_)
                    return;
                for (const QModelIndex& index : selected.indexes()) {
                    const QVariant row = index.siblingAtColumn(0).data(SidebarPlaceRole);
                    if (row.isValid()) {
                        sidebar_.select(rowItems_.at(row.toUInt()));
                        break;
                    }
                }
                // Nothing selected (a click on empty space, a header, a cleared selection):
                // the place stays selected.
                syncSelection();
            });
    connect(list_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        if (auto* menu = makeRowMenu(list_->itemAt(at)))
            menu->popup(list_->viewport()->mapToGlobal(at));
    });
    connect(newList_, &QPushButton::clicked, this,
            [this] { window_.router().setWantsNewList(true); });
    connect(&window_.router(), &Router::wantsNewListChanged, this, [this] {
        if (isVisible())
            takeNewListRequest();
    });

    rebuildSidebar();
    followSelection();
    // The headers, badges and symbols take the palette's colours: drawn again when it changes.
    followsPalette(*this, [this] {
        shownSections_.clear();
        rebuildSidebar();
        newList_->setIcon(symbolIcon("plus", palette().color(QPalette::ButtonText)));
    });
}

MacRootView::~MacRootView() {
    // The columns signal into the sidebar model, which goes before the base class deletes them.
    delete columns_;
}

QString MacRootView::title() const {
    return showsThreeColumns() ? sidebar_.title() : detail_->title();
}

bool MacRootView::showsThreeColumns() const {
    return sidebar_.selection().browsesSigns();
}

QTreeWidgetItem* MacRootView::rowItem(const MacSidebarItem& item) const {
    for (int r = 0; r < list_->topLevelItemCount(); ++r) {
        auto* row = list_->topLevelItem(r);
        const QVariant index = row->data(0, SidebarPlaceRole);
        if (index.isValid() && rowItems_.at(index.toUInt()) == item)
            return row;
    }
    return nullptr;
}

QMenu* MacRootView::makeRowMenu(QTreeWidgetItem* row) {
    if (!row || !row->data(0, SidebarPlaceRole).isValid())
        return nullptr;
    const auto item = rowItems_.at(row->data(0, SidebarPlaceRole).toUInt());
    const auto id = item.listID();
    if (!id)
        return nullptr;
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    auto* remove = menu->addAction(symbolIcon("trash", palette().color(QPalette::ButtonText)),
                                   SidebarModel::deleteListText());
    connect(remove, &QAction::triggered, this, [this, uuid = *id] { sidebar_.deleteList(uuid); });
    return menu;
}

namespace {

// The same places in the same order, under the same headers: only counts or names differ.
bool samePlaces(const std::vector<SidebarModel::Section>& a,
                const std::vector<SidebarModel::Section>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
        return x.header == y.header &&
               std::equal(x.rows.begin(), x.rows.end(), y.rows.begin(), y.rows.end(),
                          [](const auto& r, const auto& s) { return r.item == s.item; });
    });
}

}  // namespace

void MacRootView::fillRow(QTreeWidgetItem& item, const SidebarModel::Row& row) {
    item.setText(0, row.title);
    item.setIcon(0, symbolIcon(row.symbol, palette().color(QPalette::Text)));
    // Both cells read the whole row: "Favourites, 3 signs", not a bare "3".
    QString name = row.title;
    item.setText(1, row.badge > 0 ? QString::number(row.badge) : QString());
    if (row.badge > 0) {
        item.setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
        item.setForeground(1, palette().color(QPalette::PlaceholderText));
        name += QStringLiteral(", ") +
                countText(QStringLiteral("^[%lld sign](inflect: true)"), row.badge);
    }
    item.setData(0, Qt::AccessibleTextRole, name);
    item.setData(1, Qt::AccessibleTextRole, name);
}

void MacRootView::rebuildSidebar() {
    auto sections = sidebar_.sections();
    if (sections == shownSections_ && list_->topLevelItemCount() > 0) {
        syncSelection();
        return;
    }
    if (samePlaces(sections, shownSections_) && list_->topLevelItemCount() > 0) {
        // A count or a name changed (a sign added to a list): the rows are written again in
        // place. Made anew, the list would set its current row again, and an item view tells
        // the accessibility bus of its current cell as the focus each time, wherever the
        // keyboard is.
        shownSections_ = std::move(sections);
        rebuilding_ = true;
        int at = 0;
        for (const auto& section : shownSections_) {
            ++at;  // the header
            for (const auto& row : section.rows)
                fillRow(*list_->topLevelItem(at++), row);
        }
        rebuilding_ = false;
        syncSelection();
        return;
    }
    shownSections_ = std::move(sections);
    rebuilding_ = true;
    list_->clear();
    rowItems_.clear();
    // One level: a section's header, then its places. A tree of sections would hand the
    // accessibility bus rows numbered within their section, and it would select the wrong one.
    for (const auto& section : shownSections_) {
        auto* header = new QTreeWidgetItem(list_, {section.header});
        header->setFlags(Qt::ItemIsEnabled);
        QFont font = header->font(0);
        font.setBold(true);
        font.setPointSizeF(font.pointSizeF() * 0.85);
        header->setFont(0, font);
        header->setForeground(0, palette().color(QPalette::PlaceholderText));
        header->setData(1, Qt::AccessibleTextRole, section.header);
        for (const auto& row : section.rows) {
            auto* item = new QTreeWidgetItem(list_);
            fillRow(*item, row);
            item->setData(0, SidebarPlaceRole, static_cast<uint>(rowItems_.size()));
            rowItems_.push_back(row.item);
        }
    }
    rebuilding_ = false;
    syncSelection();
}

void MacRootView::syncSelection() {
    auto* row = rowItem(sidebar_.selection());
    const auto selected = list_->selectedItems();
    if (selected.size() == 1 && selected.front() == row)
        return;
    rebuilding_ = true;
    list_->clearSelection();
    if (row) {
        row->setSelected(true);
        list_->setCurrentItem(row);
    }
    rebuilding_ = false;
}

void MacRootView::followSelection() {
    const auto& item = sidebar_.selection();
    const bool three = item.browsesSigns();
    if (three) {
        if (signBrowser_) {
            signBrowser_->setSource(item);
        } else if ((signBrowser_ = screens_.browser(item, browser_))) {
            browser_->layout()->addWidget(signBrowser_);
            searchField_ = new BrowserSearchField(*signBrowser_, entryBar_);
            // At least as wide as its hint, which the field sets itself.
            searchField_->setMaximumWidth(std::max(280, searchField_->minimumWidth()));
            entryBar_->layout()->addWidget(searchField_);
        }
    } else {
        detail_->setRoot(item);
    }
    browser_->setVisible(three);
    entry_->setVisible(three);
    detail_->setVisible(!three);
    if (threeColumns_ != three) {
        // The ideal widths on each switch of layout; the learner's dragging holds until then.
        threeColumns_ = three;
        const int rest = std::max(width() - sidebarWidths.ideal, 0);
        columns_->setSizes(three ? QList<int>{sidebarWidths.ideal, browserWidths.ideal,
                                              std::max(rest - browserWidths.ideal, 0), 0}
                                 : QList<int>{sidebarWidths.ideal, 0, 0, rest});
    }
    emit titleChanged();
}

bool MacRootView::focusNextPrevChild(bool next) {
    orderTabStops();
    return QWidget::focusNextPrevChild(next);
}

// Tab walks the columns as they are drawn: the sidebar, then the search field that heads the
// browser, the browser's filters and rows, then the sign: the pane's Back, Forward and items,
// the pane and its page. What is made later (a new place's column, each sign's page and its
// items) joins the window's chain at its end, so the order is laid again before each Tab; the
// controls of each part keep the order they have among themselves.
void MacRootView::orderTabStops() {
    const std::vector<QWidget*> parts{sidebarColumn_, searchField_, browser_,
                                      entryBar_,      pane_,        detail_};
    std::vector<std::vector<QWidget*>> stops(parts.size());
    QWidget* start = window();
    for (QWidget* w = start->nextInFocusChain(); w && w != start; w = w->nextInFocusChain()) {
        // A control whose keyboard goes to another is moved with that one.
        if (w->focusPolicy() == Qt::NoFocus || w->focusProxy() || w->window() != start)
            continue;
        for (std::size_t i = 0; i < parts.size(); ++i)
            if (parts[i] && (parts[i] == w || parts[i]->isAncestorOf(w))) {
                stops[i].push_back(w);
                break;  // the search field stands in the entry bar, but before the browser
            }
    }
    QWidget* previous = nullptr;
    for (const auto& part : stops)
        for (QWidget* stop : part) {
            if (previous)
                QWidget::setTabOrder(previous, stop);
            previous = stop;
        }
}

void MacRootView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A request made from the menu before the window showed opens the prompt now.
    takeNewListRequest();
}

void MacRootView::takeNewListRequest() {
    if (sidebar_.takeNewListRequest())
        openNewListPrompt();
}

void MacRootView::openNewListPrompt() {
    if (prompt_)
        return;
    auto* prompt = new QInputDialog(this);
    prompt->setAttribute(Qt::WA_DeleteOnClose);
    prompt->setWindowModality(Qt::WindowModal);
    prompt->setWindowTitle(localised("New List"));
    prompt->setInputMode(QInputDialog::TextInput);
    // The title stands in the frame, where a window manager may cut it, so it also heads the
    // prompt as its label, naming the field; and the prompt is wide enough for the title.
    prompt->setLabelText(localised("New List"));

    prompt->setTextValue(QString());
    prompt->setOkButtonText(localised("Create"));
    prompt->setCancelButtonText(localised("Cancel"));
    if (auto* field = prompt->findChild<QLineEdit*>()) {
        field->setPlaceholderText(localised("Name"));
        // The dialog sizes itself to its contents; the field sets its width.
        const QMargins margins =
            prompt->layout() ? prompt->layout()->contentsMargins() : QMargins();
        field->setMinimumWidth(newListPromptMinimumWidth - margins.left() - margins.right());
    }
    connect(prompt, &QInputDialog::textValueSelected, this,
            [this](const QString& name) { sidebar_.createList(name); });
    prompt_ = prompt;
    prompt->open();
}

}  // namespace korvala::ui
