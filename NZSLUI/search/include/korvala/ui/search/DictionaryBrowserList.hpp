#pragma once
// The dictionary column of the desktop browser: the search field bound to the navigator's
// term, the filter bar, and the results of the column's browsing search, or the state it is in
// (opening, no matches, stopped working). The results carry the correction notice above them
// when the spelling was corrected, below their signs the matching example sentences (each
// opens its sign), and under the list, for a term, the community sign-request footer. The
// notice and the footer stand outside the list, so that the list holds rows alone.
#include <QLineEdit>
#include <QPointer>
#include <QStackedWidget>
#include <memory>

#include "korvala/ui/rows/RowContext.hpp"
#include "korvala/ui/saved/SavedBrowserViews.hpp"
#include "korvala/ui/search/DictionaryBrowserColumn.hpp"
#include "korvala/ui/search/DictionaryFilterBar.hpp"
#include "korvala/ui/views/EmptyStateView.hpp"

namespace korvala::ui {

class DictionaryBrowserList : public QWidget {
    Q_OBJECT
  public:
    DictionaryBrowserList(Router& router, RowContext rows, Executor& mainThread,
                          Worker& dictionaryWorker, QWidget* parent = nullptr);

    DictionaryBrowserColumn& column() noexcept { return column_; }
    QLineEdit* searchField() const noexcept { return field_; }
    DictionaryFilterBar* filterBar() const noexcept { return filterBar_; }
    BrowserSignList* results() const noexcept { return results_; }
    /// The correction notice above the results and the footer below them (null for none).
    QWidget* header() const noexcept { return header_; }
    QWidget* footer() const noexcept { return footer_; }
    /// The no-matches or failure view.
    EmptyStateView* stateView() const noexcept { return state_; }
    /// What the column shows under the filter bar (the results list for the results).
    QWidget* currentContent() const;

    /// Return in a search field bound to this column: opens the first result and moves the
    /// keyboard to the results; false when there was nothing to open yet (straight after
    /// typing, the column opens the typed term's first result once its search settles).
    bool submitSearch();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void refresh();
    QWidget* makeHeader();
    QWidget* makeFooter();
    void replaceFrames();
    std::vector<BrowserSentenceRow> sentenceRows() const;

    Router& router_;
    DictionaryBrowserColumn column_;
    QLineEdit* field_;
    DictionaryFilterBar* filterBar_;
    QStackedWidget* stack_;
    DictionaryLoadingView* loading_;
    QWidget* blank_;
    QWidget* resultsPage_;
    BrowserSignList* results_;
    QPointer<QWidget> header_;
    QPointer<QWidget> footer_;
    EmptyStateView* state_;
};

}  // namespace korvala::ui
