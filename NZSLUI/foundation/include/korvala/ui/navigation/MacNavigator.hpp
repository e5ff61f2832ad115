#pragma once
// The navigation state of one desktop window: the sidebar place, pages pushed over it, the sign
// pane's history, and the dictionary column's search term and filters. Main thread only;
// every setter notifies only on a real change.
#include <QObject>
#include <string>
#include <vector>

#include "korvala/data/SearchFilters.hpp"
#include "korvala/ui/navigation/MacSidebarItem.hpp"
#include "korvala/ui/navigation/SignHistory.hpp"
#include "korvala/ui/routes/AppRoute.hpp"

namespace korvala::ui {

class MacNavigator : public QObject {
    Q_OBJECT
  public:
    explicit MacNavigator(QObject* parent = nullptr) : QObject(parent) {}

    const MacSidebarItem& sidebar() const noexcept { return sidebar_; }
    const std::vector<AppRoute>& pagePath() const noexcept { return pagePath_; }
    const SignHistory& history() const noexcept { return history_; }
    const std::string& searchTerm() const noexcept { return searchTerm_; }
    const data::SearchFilters& filters() const noexcept { return filters_; }
    bool showsBestMatch() const noexcept { return showsBestMatch_; }
    int depth() const noexcept { return static_cast<int>(pagePath_.size()); }

    /// A change of place empties the pages, then the history; the same place changes nothing.
    /// The dictionary's history is kept while another place is shown and comes back with it.
    void setSidebar(const MacSidebarItem& item);
    void setPagePath(std::vector<AppRoute> path);
    void setHistory(SignHistory history);
    void setSearchTerm(std::string term);
    void setFilters(data::SearchFilters filters);
    void setShowsBestMatch(bool value);

    /// A route reached from inside the window.
    void open(const AppRoute& route);
    /// A route that arrives from outside: chooses the place that shows it.
    void reveal(const AppRoute& route);
    void popToRoot();

  signals:
    void sidebarChanged();
    void pagePathChanged();
    void historyChanged();
    void searchTermChanged();
    void filtersChanged();
    void showsBestMatchChanged();

  private:
    void follow(std::int64_t id);
    void showInDictionary(std::string term, data::SearchFilters filters);

    MacSidebarItem sidebar_ = MacSidebarItem::dictionary();
    std::vector<AppRoute> pagePath_;
    SignHistory history_;
    SignHistory dictionaryHistory_;
    std::string searchTerm_;
    data::SearchFilters filters_;
    bool showsBestMatch_ = false;
};

}  // namespace korvala::ui
