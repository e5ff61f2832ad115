/*
 * Keeps the selected tab and a separate path of routes for each of the two tabs. push adds to the
 * selected tab's path, and show selects a tab before pushing. The whole-path setters are silent
 * when nothing changes, while push and popToRoot notify each time.
 */
#include "korvala/ui/navigation/TabNavigator.hpp"

namespace korvala::ui {

const std::vector<AppRoute>& TabNavigator::path(AppTab tab) const noexcept {
    // Any tab other than search falls to the identify path; mutablePath and notifyPath must split
    // the tabs in the same way.
    return tab == AppTab::search ? searchPath_ : identifyPath_;
}

std::vector<AppRoute>& TabNavigator::mutablePath(AppTab tab) {
    return tab == AppTab::search ? searchPath_ : identifyPath_;
}

void TabNavigator::notifyPath(AppTab tab) {
    if (tab == AppTab::search) {
        emit searchPathChanged();
    } else {
        emit identifyPathChanged();
    }
}

void TabNavigator::setSelectedTab(AppTab tab) {
    if (tab == selectedTab_)
        return;
    selectedTab_ = tab;
    emit selectedTabChanged();
}

void TabNavigator::setSearchPath(std::vector<AppRoute> path) {
    if (path == searchPath_)
        return;
    searchPath_ = std::move(path);
    emit searchPathChanged();
}

void TabNavigator::setIdentifyPath(std::vector<AppRoute> path) {
    if (path == identifyPath_)
        return;
    identifyPath_ = std::move(path);
    emit identifyPathChanged();
}

void TabNavigator::push(const AppRoute& route) {
    mutablePath(selectedTab_).push_back(route);
    notifyPath(selectedTab_);
}

void TabNavigator::show(const AppRoute& route, AppTab tab) {
    // Selecting comes first because push writes to the selected tab. The route lands on top of
    // whatever path that tab already had.
    setSelectedTab(tab);
    push(route);
}

void TabNavigator::popToRoot(AppTab tab) {
    // Notifies even if the path was already empty.
    mutablePath(tab).clear();
    notifyPath(tab);
}

void TabNavigator::popToRoot() {
    popToRoot(selectedTab_);
}

void TabNavigator::go(BrowseDestination destination) {
    // The copy has to stay in scope: the tab pointer and the push reference below both point into
    // it.
    const BrowseTarget t = target(destination);
    if (auto* tab = std::get_if<BrowseTarget::Tab>(&t.action)) {
        setSelectedTab(tab->tab);
        popToRoot(tab->tab);
        return;
    }
    const auto& push = std::get<BrowseTarget::Push>(t.action);
    setSelectedTab(AppTab::search);
    // A write of the whole path: an equal list is stored without notifying.
    setSearchPath({push.route});
}

void TabNavigator::goHome() {
    setSelectedTab(AppTab::search);
    popToRoot(AppTab::search);
}

}  // namespace korvala::ui
