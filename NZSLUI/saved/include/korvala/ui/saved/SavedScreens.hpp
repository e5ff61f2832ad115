#pragma once
// The Saved, Recent and sign list screens: pages over their models. Each shows its empty state
// or its list, follows every change the model reports, and asks before it clears the history.
#include <QAction>
#include <QInputDialog>
#include <QMessageBox>
#include <QPointer>
#include <QStackedLayout>

#include "korvala/ui/navigation/Router.hpp"
#include "korvala/ui/saved/RecentScreenModel.hpp"
#include "korvala/ui/saved/SavedScreenModel.hpp"
#include "korvala/ui/saved/SavedSignList.hpp"
#include "korvala/ui/saved/SavedSignsViews.hpp"
#include "korvala/ui/saved/SignListScreenModel.hpp"
#include "korvala/ui/views/Page.hpp"

namespace korvala::ui {

/// What the three screens share: their empty state or their list, one at a time.
class SavedSignsPage : public Page {
    Q_OBJECT
  public:
    SavedSignsEmptyState* emptyState() const noexcept { return empty_; }
    /// Shows the screen's sign picture in its empty state, in place of its symbol.
    void usePictures(EmptyStateSign::Source source) { empty_->usePictures(std::move(source)); }
    SavedSignList* list() const noexcept { return list_; }

  protected:
    /// The sign rows' removal entry is `removalTitle` ("Remove from Recent").
    SavedSignsPage(SavedSignsKind emptyKind, RowContext rows, QString removalTitle,
                   QWidget* parent);
    void showEmptyState();
    void showRows(std::vector<SavedRow> rows);

    SavedSignsEmptyState* empty_;
    SavedSignList* list_;

  private:
    QStackedLayout* stack_;
};

class SavedScreen : public SavedSignsPage {
    Q_OBJECT
  public:
    /// The model and router must outlive the screen.
    SavedScreen(SavedScreenModel& model, RowContext rows, Router& router,
                QWidget* parent = nullptr);
    QAction* newListAction() const noexcept { return newList_; }
    /// Opens the new-list prompt (open, not modal); null when no list can be made.
    QInputDialog* openNewListPrompt();
    /// The message shown after a failed list delete; null when none is open.
    QMessageBox* failureMessage() const { return failure_; }

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void refresh();
    void deleteLists(const std::vector<userdata::SignList>& lists);
    SavedScreenModel& model_;
    Router& router_;
    QAction* newList_;
    QPointer<QInputDialog> prompt_;
    QPointer<QMessageBox> failure_;
};

class RecentScreen : public SavedSignsPage {
    Q_OBJECT
  public:
    RecentScreen(RecentScreenModel& model, RowContext rows, Router& router,
                 QWidget* parent = nullptr);
    QAction* clearAction() const noexcept { return clear_; }
    /// Asks "Clear your history?" (open, not modal); "Clear history" clears it.
    QMessageBox* confirmClear();

  private:
    void refresh();
    RecentScreenModel& model_;
    QAction* clear_;
    QPointer<QMessageBox> confirmation_;
};

class SignListScreen : public SavedSignsPage {
    Q_OBJECT
  public:
    SignListScreen(SignListScreenModel& model, RowContext rows, Router& router,
                   QWidget* parent = nullptr);

  private:
    void refresh();
    SignListScreenModel& model_;
};

}  // namespace korvala::ui
