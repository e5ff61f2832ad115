#pragma once
// The desktop browser's middle column for the learner's own signs: a filter field, the
// column's empty state or its list, and for the favourites the sync note above the list, for
// the history a "Clear History…" button. The list's selection is the navigator's current sign;
// Return (and a row's action on the accessibility bus) shows the row in the pane; a double
// click, Ctrl+Return and the row's menu open the sign in a window of its own; each row's menu
// ends with the column's removal, acting on that row itself.
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <optional>
#include <set>
#include <string>

#include "korvala/ui/playback/PlaybackTransport.hpp"
#include "korvala/ui/rows/RowContext.hpp"
#include "korvala/ui/saved/SavedBrowserColumns.hpp"
#include "korvala/ui/saved/SavedSignsViews.hpp"
#include "korvala/ui/saved/SignDragListModel.hpp"

namespace korvala::ui {

/// An example sentence below the signs of a browser list: pressing it opens its sign.
struct BrowserSentenceRow {
    QString translation;  ///< empty for none
    QString sentence;     ///< in capitals
    QString gloss;        ///< "in hello"; empty for none
    std::int64_t signID = 0;
};

/// The rows of a browser list, read from the column's rows (which must outlive it), then the
/// example sentences under their heading. Neither can be selected. Each sign row tells the delegate
/// its look and texts; a screen reader reads its gloss and second line as one.
class BrowserRowsModel : public SignDragListModel {
    Q_OBJECT
  public:
    BrowserRowsModel(const BrowserSignListModel& rows, QObject* parent = nullptr);
    /// Shows the column's rows as they are now, in one step.
    void reload(bool movable);
    /// The sentences below the signs (their heading comes with them), shown at the next
    /// `reload`.
    void setSentences(std::vector<BrowserSentenceRow> sentences) {
        sentences_ = std::move(sentences);
    }
    /// The sentence of a model row; none for every other row.
    const BrowserSentenceRow* sentenceAt(const QModelIndex& index) const;
    /// The offset in the rows of a model row; none for the sentences and their heading.
    std::optional<std::size_t> signRow(const QModelIndex& index) const;
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

  protected:
    const data::SignSummary* draggedSign(const QModelIndex& index) const override;

  private:
    int firstSentenceRow() const;

    const BrowserSignListModel& rows_;
    std::size_t count_ = 0;
    std::vector<BrowserSentenceRow> sentences_;
    std::size_t sentenceCount_ = 0;
};

class SavedRowDelegate;

class BrowserSignList : public QListView {
    Q_OBJECT
  public:
    BrowserSignList(RowContext context, MacNavigator& navigator, QWidget* parent = nullptr);
    BrowserSignListModel& rows() noexcept { return list_; }
    /// Shows the rows `list_` holds now, replacing the old rows in one step.
    void refresh();
    /// Gives the sentences below the rows afresh for each `refresh`.
    void setSentences(std::function<std::vector<BrowserSentenceRow>()> sentences) {
        makeSentences_ = std::move(sentences);
    }
    /// What runs each time the list comes on screen: the window warms the clip cache up.
    void setOnAppear(std::function<void()> action) { onAppear_ = std::move(action); }
    /// The window's transport: while a sign is current, Space plays or pauses its video and
    /// the left and right arrows step it a frame. Null leaves those keys to the list.
    void setTransport(PlaybackTransport* transport) { transport_ = transport; }
    /// The menu of a row of `rows()` (null for none); the caller owns it.
    QMenu* makeContextMenu(int row);
    /// Runs the column's removal on every selected row (Delete and Backspace); nothing without
    /// a removal.
    void removeSelected();
    SavedRowDelegate* rowDelegate() const noexcept { return delegate_; }
    /// Whether the row the keyboard is left on after a removal is also shown in the pane (true
    /// unless set otherwise), and whether the pane shows no sign when no row is left. Recent
    /// keeps the pane as it is: showing a sign there records a visit, which would move the row
    /// to the top under the keyboard.
    void setShowsNeighbourInPane(bool shows) { neighbourInPane_ = shows; }

  signals:
    /// A sentence row was pressed: its sign should open.
    void sentenceActivated(std::int64_t signID);

  protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

  private:
    // A removal by the keyboard (or a row's menu) leaves the keyboard on the neighbouring row:
    // the next one, or the one before when the last went. The rows come back from the store
    // replaced, so the neighbour is found again by its identity (by its place when it went too)
    // once the removed rows are gone; it takes the keyboard and shows in the pane, or, where the
    // pane is kept, is held current for as long as the pane shows a sign the list no longer
    // holds.
    struct Neighbour {
        std::set<std::string> removed;
        std::optional<std::string> row;
        std::size_t position = 0;
    };
    void noteRemoval(const std::set<std::size_t>& offsets);
    void placeNeighbour();
    std::optional<int> keptRowIndex() const;

    void followHistory();
    void openWindow(const QModelIndex& index);
    void showInPane(const QModelIndex& index);
    std::optional<Neighbour> neighbour_;
    std::optional<std::string> keptRow_;
    PlaybackTransport* transport_ = nullptr;
    std::function<std::vector<BrowserSentenceRow>()> makeSentences_;
    std::optional<std::int64_t> pressedSentence_;
    std::function<void()> onAppear_;
    RowContext context_;
    MacNavigator& navigator_;
    BrowserSignListModel list_;
    BrowserRowsModel model_;
    SavedRowDelegate* delegate_;
    bool following_ = false;
    bool choosing_ = false;
    bool neighbourInPane_ = true;
};

class SavedBrowserColumn : public QWidget {
    Q_OBJECT
  public:
    SavedBrowserColumn(RecentScreenModel& recent, RowContext context, MacNavigator& navigator,
                       QWidget* parent = nullptr);
    SavedBrowserColumn(SavedScreenModel& favourites, RowContext context, MacNavigator& navigator,
                       QWidget* parent = nullptr);
    SavedBrowserColumn(SignListScreenModel& list, RowContext context, MacNavigator& navigator,
                       QWidget* parent = nullptr);
    /// Shows the screens' sign pictures in the empty state, in place of their symbols.
    void usePictures(EmptyStateSign::Source source) { empty_->usePictures(std::move(source)); }

    QLineEdit* filterField() const noexcept { return filter_; }
    SavedSignsEmptyState* emptyState() const noexcept { return empty_; }
    SyncStatusNote* header() const noexcept { return header_; }
    /// "The signs could not be read." while the latest lookup failed; hidden otherwise.
    SyncStatusNote* failureNote() const noexcept { return failure_; }
    BrowserSignList* list() const noexcept { return list_; }
    /// "Clear History…" (recent only; null otherwise).
    QPushButton* clearButton() const noexcept { return clear_; }
    QMessageBox* confirmClear();

  private:
    SavedBrowserColumn(RowContext context, MacNavigator& navigator, QWidget* parent);
    void refresh();
    void showFailure(const ResolveSigns& resolver);

    RecentScreenModel* recent_ = nullptr;
    SavedScreenModel* favourites_ = nullptr;
    SignListScreenModel* signList_ = nullptr;
    QLineEdit* filter_;
    SyncStatusNote* header_;
    SyncStatusNote* failure_;
    QPushButton* clear_ = nullptr;
    QStackedWidget* stack_;
    SavedSignsEmptyState* empty_;
    BrowserSignList* list_;
    QPointer<QMessageBox> confirmation_;
};

}  // namespace korvala::ui
