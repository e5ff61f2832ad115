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

class SavedScreen : public Page {
    Q_OBJECT
  public:
    /// The model and router must outlive the screen.
    SavedScreen(SavedScreenModel& model, RowContext rows, Router& router,
                QWidget* parent = nullptr);
    SavedSignsEmptyState* emptyState() const noexcept { return empty_; }
    /// Shows the screen's sign picture in its empty state, in place of its symbol.
    void usePictures(EmptyStateSign::Source source) { empty_->usePictures(std::move(source)); }
    SavedSignList* list() const noexcept { return list_; }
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
    QStackedLayout* stack_;
    SavedSignsEmptyState* empty_;
    SavedSignList* list_;
    QAction* newList_;
    QPointer<QInputDialog> prompt_;
    QPointer<QMessageBox> failure_;
};

class RecentScreen : public Page {
    Q_OBJECT
  public:
    RecentScreen(RecentScreenModel& model, RowContext rows, Router& router,
                 QWidget* parent = nullptr);
    SavedSignsEmptyState* emptyState() const noexcept { return empty_; }
    /// Shows the screen's sign picture in its empty state, in place of its symbol.
    void usePictures(EmptyStateSign::Source source) { empty_->usePictures(std::move(source)); }
    SavedSignList* list() const noexcept { return list_; }
    QAction* clearAction() const noexcept { return clear_; }
    /// Asks "Clear your history?" (open, not modal); "Clear history" clears it.
    QMessageBox* confirmClear();

  private:
    void refresh();
    RecentScreenModel& model_;
    QStackedLayout* stack_;
    SavedSignsEmptyState* empty_;
    SavedSignList* list_;
    QAction* clear_;
    QPointer<QMessageBox> confirmation_;
};

class SignListScreen : public Page {
    Q_OBJECT
  public:
    SignListScreen(SignListScreenModel& model, RowContext rows, Router& router,
                   QWidget* parent = nullptr);
    SavedSignsEmptyState* emptyState() const noexcept { return empty_; }
    /// Shows the screen's sign picture in its empty state, in place of its symbol.
    void usePictures(EmptyStateSign::Source source) { empty_->usePictures(std::move(source)); }
    SavedSignList* list() const noexcept { return list_; }

  private:
    void refresh();
    SignListScreenModel& model_;
    QStackedLayout* stack_;
    SavedSignsEmptyState* empty_;
    SavedSignList* list_;
};

}  // namespace korvala::ui
