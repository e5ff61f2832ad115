/*
 * Shows the browser column that belongs to one sidebar item and swaps it when the item changes.
 * The item is reduced to a column kind, from which build creates either the dictionary column or a
 * saved column with its screen model; other items get no column. Moving between two lists reuses
 * the column, and other changes go through takeDown and then build. While a dictionary column is
 * on screen, a task that follows the app's dictionary hands it the store to search.
 */
#include "korvala/ui/search/SignBrowser.hpp"

#include <QShowEvent>
#include <QVBoxLayout>

#include "korvala/keying/KeyedClipCache.hpp"
#include "korvala/ui/app/WindowContext.hpp"
#include "korvala/ui/saved/SavedBrowserViews.hpp"
#include "korvala/ui/search/DictionaryBrowserList.hpp"
#include "korvala/ui/search/SignSearching.hpp"

namespace korvala::ui {

namespace {

// The items that have a column of their own; the rest share none, for which build adds no widget.
enum class ColumnKind { none, dictionary, recent, favourites, list };

// The switch has no default, so a compiler that checks enum switches can point out a newly added
// case.
ColumnKind kindOf(const MacSidebarItem& item) {
    using Case = MacSidebarItem::Case;
    switch (item.kind()) {
        case Case::dictionary:
            return ColumnKind::dictionary;
        case Case::recent:
            return ColumnKind::recent;
        case Case::favourites:
            return ColumnKind::favourites;
        case Case::list:
            return ColumnKind::list;
        case Case::today:
        case Case::challenge:
        case Case::practice:
            break;
    }
    return ColumnKind::none;
}

}  // namespace

SignBrowser::SignBrowser(WindowContext& window, MacSidebarItem source, QWidget* parent)
    : QWidget(parent),
      window_(window),
      source_(std::move(source)),
      task_([this](const std::shared_ptr<data::DictionaryStore>& store, DictionaryTask::Cancelled) {
          // The column may be a saved one, or absent, when a store arrives, hence the check on
          // dictionary_. The store is wrapped so that the column sees it through the search
          // interface.
          if (dictionary_ && store)
              dictionary_->column().prepare(std::make_shared<StoreDictionary>(store));
      }) {
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    task_.follow(&window_.app().dictionary());
    build();
}

SignBrowser::~SignBrowser() {
    // Stops following first, so that changes to the app's dictionary do not reach a browser being
    // taken apart.
    task_.follow(nullptr);
    // The column draws the model: it goes first.
    takeDown();
}

MacNavigator& SignBrowser::navigator() const {
    return window_.router().mac();
}

void SignBrowser::setSource(const MacSidebarItem& source) {
    if (source == source_)
        return;
    // Both kinds must be compared before source_ is overwritten, as the old one cannot be worked
    // out afterwards.
    const bool sameKind = kindOf(source) == kindOf(source_);
    source_ = source;
    if (sameKind && kindOf(source_) == ColumnKind::list) {
        // One list to another: the list column stays and shows the new list.
        static_cast<SignListScreenModel*>(model_.get())->setListID(*source_.listID());
        return;
    }
    takeDown();
    build();
}

// Returns the browser to having no column, and may be called when there is none. The task stops
// before the column it feeds is deleted. The column must go by hand: as a child widget it would
// otherwise live until the QWidget base is destroyed, which is after model_, and the saved column
// refers to that model.
void SignBrowser::takeDown() {
    task_.disappear();
    delete column_;
    column_ = nullptr;
    // dictionary_ and saved_ point at the same widget as column_, so they are cleared with it and
    // not deleted again.
    dictionary_ = nullptr;
    saved_ = nullptr;
    model_.reset();
}

// Expects that no column exists, as in the constructor or after takeDown; a second call alone
// would lose track of the first column.
void SignBrowser::build() {
    AppContext& app = window_.app();
    Router& router = window_.router();
    // Moved into whichever column is made. One case runs per call, so it is not used after the
    // move.
    RowContext rows = RowContext::of(window_);
    Worker& worker = app.workers().dictionary;
    switch (kindOf(source_)) {
        case ColumnKind::none:
            break;
        case ColumnKind::dictionary:
            dictionary_ =
                new DictionaryBrowserList(router, std::move(rows), app.mainThread(), worker, this);
            dictionary_->results()->setTransport(&window_.playbackTransport());
            column_ = dictionary_;
            break;
        case ColumnKind::recent: {
            RecentScreenModel::Parts parts;
            parts.userData = app.userData().get();
            parts.queryContainer = app.queryContainer();
            parts.dictionary = &app.dictionary();
            parts.mainThread = &app.mainThread();
            parts.worker = &worker;
            showSaved(std::make_unique<RecentScreenModel>(std::move(parts)), std::move(rows));
            break;
        }
        case ColumnKind::favourites: {
            SavedScreenModel::Parts parts;
            parts.userData = app.userData().get();
            parts.queryContainer = app.queryContainer();
            parts.sync = &app.syncStatus();
            parts.router = &router;
            parts.dictionary = &app.dictionary();
            parts.mainThread = &app.mainThread();
            parts.worker = &worker;
            showSaved(std::make_unique<SavedScreenModel>(std::move(parts)), std::move(rows));
            break;
        }
        case ColumnKind::list: {
            SignListScreenModel::Parts parts;
            parts.listID = *source_.listID();
            parts.userData = app.userData().get();
            parts.dictionary = &app.dictionary();
            parts.mainThread = &app.mainThread();
            parts.worker = &worker;
            showSaved(std::make_unique<SignListScreenModel>(std::move(parts)), std::move(rows));
            break;
        }
    }
    // Joins the three saved kinds, which showSaved has left in saved_, so that the code below can
    // treat column_ alike for all kinds.
    if (saved_) {
        saved_->list()->setTransport(&window_.playbackTransport());
        column_ = saved_;
    }
    // Each list that comes on screen sends the video host a first request, so that the first
    // sign opened does not wait for the connection (the cache limits how often).
    if (keying::KeyedClipCache* cache = app.clipCache()) {
        BrowserSignList* list = dictionary_ ? dictionary_->results()
                                : saved_    ? saved_->list()
                                            : nullptr;
        if (list)
            list->setOnAppear([cache] { cache->warmUp(); });
    }
    if (column_)
        layout_->addWidget(column_);
    // Sent even when the new item has no column, so that listeners can let go of the old one.
    emit columnChanged();
    // A browser already on screen gets no new show event when its column is swapped, so the work
    // of showEvent is done here. During construction the widget is not yet visible, and showEvent
    // does it later.
    if (dictionary_ && isVisible()) {
        dictionary_->column().appear();
        task_.appear();
    }
}

template <class Model>
void SignBrowser::showSaved(std::unique_ptr<Model> model, RowContext rows) {
    // The column is given a reference to the model before ownership moves to model_. Moving a
    // unique_ptr leaves the object where it is, so the reference stays good.
    saved_ = new SavedBrowserColumn(*model, std::move(rows), navigator(), this);
    AppContext& app = window_.app();
    saved_->usePictures(
        {&app.dictionary(), app.illustrations(), &app.mainThread(), &app.workers().dictionary});
    model_ = std::move(model);
}

void SignBrowser::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, for instance when a minimised window is
    // restored. They are skipped here and in hideEvent, so the task keeps running across them and
    // appear and disappear stay paired.
    if (event->spontaneous() || !dictionary_)
        return;
    dictionary_->column().appear();
    task_.appear();
}

void SignBrowser::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (!event->spontaneous())
        task_.disappear();
}

}  // namespace korvala::ui
