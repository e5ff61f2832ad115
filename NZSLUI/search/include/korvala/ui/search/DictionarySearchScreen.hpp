#pragma once
// The search page: a search field, and below it the introduction with the dictionary's size,
// the loading view while the dictionary is not open, or the results of the search model
// (the list, the no-match panel with its link to the community site, or the failure).
#include <QLineEdit>
#include <QStackedWidget>
#include <memory>
#include <optional>

#include "korvala/ui/app/AppDependencies.hpp"
#include "korvala/ui/search/SearchEnvironment.hpp"
#include "korvala/ui/search/SearchModel.hpp"
#include "korvala/ui/search/SignResultsList.hpp"
#include "korvala/ui/views/EmptyStateView.hpp"
#include "korvala/ui/views/Page.hpp"

class QLabel;

namespace korvala::ui {

class DictionarySearchScreen : public Page {
    Q_OBJECT
  public:
    /// What stands below the field.
    enum class Content { introduction, loading, blank, results, noMatches, failed };

    DictionarySearchScreen(SearchEnvironment environment, QString term = {},
                           QWidget* parent = nullptr);
    ~DictionarySearchScreen() override;

    QLineEdit* searchField() const noexcept { return field_; }
    /// The model, once the dictionary step has made it.
    SearchModel* model() const noexcept { return model_.get(); }
    const std::optional<std::int64_t>& signCount() const noexcept { return signCount_; }
    Content content() const noexcept { return content_; }
    QLabel* countLine() const noexcept { return countLine_; }
    SignResultsList* resultsList() const noexcept { return list_; }
    EmptyStateView* noMatchesPanel() const noexcept { return noMatches_; }
    EmptyStateView* failurePanel() const noexcept { return failed_; }

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void dictionaryStep(const std::shared_ptr<data::DictionaryStore>& store);
    void termEdited(const QString& term);
    void serveFocusRequest();
    void refresh();

    SearchEnvironment environment_;
    BackgroundTasks tasks_;
    DictionaryTask task_;
    std::unique_ptr<SearchModel> model_;
    std::optional<std::int64_t> signCount_;
    Content content_ = Content::introduction;
    // The search whose list is shown, so that the list is rebuilt once per outcome.
    std::int64_t listedGeneration_ = -1;
    SearchModel::Phase listedPhase_;
    SearchModel::Phase panelPhase_;
    QLineEdit* field_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    QWidget* introduction_ = nullptr;
    QLabel* countLine_ = nullptr;
    DictionaryLoadingView* loading_ = nullptr;
    QWidget* blank_ = nullptr;
    SignResultsList* list_ = nullptr;
    EmptyStateView* noMatches_ = nullptr;
    EmptyStateView* failed_ = nullptr;
};

}  // namespace korvala::ui
