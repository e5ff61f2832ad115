#pragma once
// Browsing by topic: every topic with its number of signs, and the signs of one topic with a
// field that narrows them as the learner types.
#include <QLineEdit>
#include <QListView>

#include "korvala/ui/search/BrowseScreen.hpp"
#include "korvala/ui/search/SignResultsList.hpp"
#include "korvala/ui/search/TopicListModel.hpp"
#include "korvala/ui/search/TopicSignsModel.hpp"
#include "korvala/ui/search/TopicsModel.hpp"

namespace korvala::ui {

class TopicsScreen : public BrowseScreen {
    Q_OBJECT
  public:
    explicit TopicsScreen(SearchEnvironment environment, QWidget* parent = nullptr);
    TopicsModel& model() noexcept { return model_; }
    QListView* list() const noexcept { return list_; }
    TopicListModel& rows() noexcept { return rows_; }

  signals:
    /// A topic row was chosen.
    void opened(const AppRoute& route);

  protected:
    void load(std::shared_ptr<DictionaryBrowsing> dictionary) override;
    void refresh() override;

  private:
    TopicsModel model_;
    TopicListModel rows_;
    QListView* list_;
};

class TopicSignsScreen : public BrowseScreen {
    Q_OBJECT
  public:
    TopicSignsScreen(SearchEnvironment environment, std::string topic, QWidget* parent = nullptr);
    TopicSignsModel& model() noexcept { return model_; }
    QLineEdit* filterField() const noexcept { return filter_; }
    SignResultsList* list() const noexcept { return list_; }

  protected:
    void load(std::shared_ptr<DictionaryBrowsing> dictionary) override;
    void refresh() override;

  private:
    TopicSignsModel model_;
    QLineEdit* filter_;
    SignResultsList* list_;
};

}  // namespace korvala::ui
