#pragma once
// What the desktop browser's dictionary column does, apart from drawing: it keeps no term or
// filters of its own but follows the navigator's, runs a browsing search model over them, and
// opens signs by restarting the navigator's sign history. The best-match request of a look-up
// opens the first result of that look-up: of the search it starts, or, when the look-up changes
// neither term nor filters, of the results already shown. Return and the best match act only on
// results that are ready (or corrected), never on the signs a failed search left behind.
// Main thread only.
#include <QObject>
#include <memory>
#include <optional>
#include <string>

#include "korvala/ui/navigation/Router.hpp"
#include "korvala/ui/search/SearchModel.hpp"
#include "korvala/ui/search/Taxonomy.hpp"
#include "korvala/ui/threads/BackgroundTasks.hpp"

namespace korvala::ui {

class DictionaryBrowserColumn : public QObject {
    Q_OBJECT
  public:
    /// The debounce of the column's search while the learner types.
    static constexpr std::chrono::milliseconds typingPause{150};

    /// `router`, `mainThread` and `dictionaryWorker` must outlive the column.
    DictionaryBrowserColumn(Router& router, Executor& mainThread, Worker& dictionaryWorker,
                            QObject* parent = nullptr);

    /// The load step, with the open dictionary: reads the facets while none are held, then
    /// makes the model (once) and runs the navigator's term and filters.
    void prepare(std::shared_ptr<DictionaryBrowsing> dictionary);
    /// The column came on screen: takes a raised search-focus request.
    void appear();

    SearchModel* model() const noexcept { return model_.get(); }
    const Taxonomy& taxonomy() const noexcept { return taxonomy_; }
    bool isFieldFocused() const noexcept { return fieldFocused_; }
    void setFieldFocused(bool focused);
    /// Whether the shown results may be acted on (ready or corrected).
    bool hasUsableResults() const;

    /// Return in the search field: opens the first result and leaves the field; true when it
    /// did. Nothing happens while there are no usable results. Straight after typing, while
    /// the typed term's search is still to settle, the rows shown are the last term's: the
    /// submit then waits for that search and acts on its results (`submitted` says when it
    /// opened a sign); a further change of term or filters drops it.
    bool submit();
    /// Opens a sign in the pane beside the column.
    void open(std::int64_t signID);

  signals:
    void modelMade();
    void taxonomyChanged();
    void fieldFocusChanged(bool focused);
    /// A submit opened the first result (at once, or once the search it waited for settled).
    void submitted();
    /// Every search of the model settled; said before the column acts on its results (a
    /// submit that waited, a best match), so that the rows shown are the new ones by then.
    void searchSettled();

  private:
    void makeModel(std::shared_ptr<DictionaryBrowsing> dictionary);
    void run(bool typing);
    void searchCompleted();
    void bestMatchRaised();
    void takeFocusRequest();

    Router& router_;
    MacNavigator& navigator_;
    Executor& mainThread_;
    Worker& worker_;
    BackgroundTasks tasks_;
    Taxonomy taxonomy_;
    std::unique_ptr<SearchModel> model_;
    // What the model was last asked for, to tell a look-up that changes nothing.
    std::string askedTerm_;
    data::SearchFilters askedFilters_;
    bool fieldFocused_ = false;
    bool onScreen_ = false;
    bool submitWhenSettled_ = false;
};

}  // namespace korvala::ui
