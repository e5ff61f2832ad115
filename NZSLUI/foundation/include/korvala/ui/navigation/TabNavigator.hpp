#pragma once
// The navigation state of the tabbed layout: a selected tab and one stack of screens per tab.
// Main thread only. Setters notify only on a real change; the operations that append to or
// empty a path notify that path's observers every time.
#include <QObject>
#include <vector>

#include "korvala/ui/routes/AppRoute.hpp"
#include "korvala/ui/routes/BrowseDestination.hpp"

namespace korvala::ui {

class TabNavigator : public QObject {
    Q_OBJECT
  public:
    explicit TabNavigator(QObject* parent = nullptr) : QObject(parent) {}

    AppTab selectedTab() const noexcept { return selectedTab_; }
    const std::vector<AppRoute>& searchPath() const noexcept { return searchPath_; }
    const std::vector<AppRoute>& identifyPath() const noexcept { return identifyPath_; }
    const std::vector<AppRoute>& path(AppTab tab) const noexcept;

    void setSelectedTab(AppTab tab);
    void setSearchPath(std::vector<AppRoute> path);
    void setIdentifyPath(std::vector<AppRoute> path);

    /// Appends a route to the selected tab's path.
    void push(const AppRoute& route);
    /// Selects `tab` (when it is not selected) and appends the route to its path.
    void show(const AppRoute& route, AppTab tab);
    void popToRoot();
    void popToRoot(AppTab tab);
    void go(BrowseDestination destination);
    void goHome();
    /// The number of routes on the selected tab's path.
    int depth() const noexcept { return static_cast<int>(path(selectedTab_).size()); }

  signals:
    void selectedTabChanged();
    void searchPathChanged();
    void identifyPathChanged();

  private:
    std::vector<AppRoute>& mutablePath(AppTab tab);
    void notifyPath(AppTab tab);

    AppTab selectedTab_ = AppTab::search;
    std::vector<AppRoute> searchPath_;
    std::vector<AppRoute> identifyPath_;
};

}  // namespace korvala::ui
