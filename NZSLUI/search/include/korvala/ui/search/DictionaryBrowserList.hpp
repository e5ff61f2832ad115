#pragma once
// The dictionary column of the desktop browser: the search field bound to the navigator's
// term, the filter bar, and the results of the column's browsing search, or the state it is in
// (opening, no matches, stopped working). The results carry the correction notice above them
// when the spelling was corrected, and below them the matching example sentences (each opens
// its sign) and, for a term, the community sign-request footer.
#include <QLineEdit>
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
    /// The no-matches or failure view.
    EmptyStateView* stateView() const noexcept { return state_; }
    QWidget* currentContent() const { return stack_->currentWidget(); }

    /// Return in a search field bound to this column: opens the first result and moves the
    /// keyboard to the results; false when there was nothing to open.
    bool submitSearch();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void refresh();
    QWidget* makeHeader();
    QWidget* makeFooter();
    std::vector<BrowserSentenceRow> sentenceRows() const;

    Router& router_;
    DictionaryBrowserColumn column_;
    QLineEdit* field_;
    DictionaryFilterBar* filterBar_;
    QStackedWidget* stack_;
    DictionaryLoadingView* loading_;
    QWidget* blank_;
    BrowserSignList* results_;
    EmptyStateView* state_;
};

}  // namespace korvala::ui
