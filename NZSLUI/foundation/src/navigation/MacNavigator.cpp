/*
 * Keeps the navigation state of the sidebar layout: the chosen row, the page path, the history of
 * open signs, and the dictionary's term and filters. open moves on from the present place, while
 * reveal first chooses the row where a route belongs. Both end in the setters, which signal only
 * on a real change. Rows that browse signs show them through the history; other rows push them on
 * the page path.
 */
#include "korvala/ui/navigation/MacNavigator.hpp"

namespace korvala::ui {

void MacNavigator::setSidebar(const MacSidebarItem& item) {
    // Choosing the current row again leaves its page path and history as they are.
    if (item == sidebar_)
        return;
    // The dictionary keeps the sign it had open while the learner is elsewhere, as it keeps its
    // term and filters: coming back shows the row and the sign that were left there.
    const MacSidebarItem dictionary = MacSidebarItem::dictionary();
    // The history is set aside before sidebar_ changes, as only the old row tells whether it was
    // the dictionary's.
    if (sidebar_ == dictionary)
        dictionaryHistory_ = history_;
    sidebar_ = item;
    // Listeners to this signal still see the old row's page path and history; both are replaced
    // just after.
    emit sidebarChanged();
    setPagePath({});
    setHistory(item == dictionary ? dictionaryHistory_ : SignHistory());
}

void MacNavigator::setPagePath(std::vector<AppRoute> path) {
    if (path == pagePath_)
        return;
    pagePath_ = std::move(path);
    emit pagePathChanged();
}

void MacNavigator::setHistory(SignHistory history) {
    if (history == history_)
        return;
    history_ = std::move(history);
    emit historyChanged();
}

void MacNavigator::setSearchTerm(std::string term) {
    if (term == searchTerm_)
        return;
    searchTerm_ = std::move(term);
    emit searchTermChanged();
}

void MacNavigator::setFilters(data::SearchFilters filters) {
    if (filters == filters_)
        return;
    filters_ = std::move(filters);
    emit filtersChanged();
}

void MacNavigator::setShowsBestMatch(bool value) {
    if (value == showsBestMatch_)
        return;
    showsBestMatch_ = value;
    emit showsBestMatchChanged();
}

void MacNavigator::follow(std::int64_t id) {
    // Working on a copy lets setHistory compare: following the sign already open changes nothing
    // and stays silent.
    SignHistory next = history_;
    next.follow(id);
    setHistory(std::move(next));
}

void MacNavigator::open(const AppRoute& route) {
    // A sign opened from practice is pushed as a page; the same sign opened from a favourites row
    // joins the history there.
    if (!sidebar_.browsesSigns() || route.kind() != AppRoute::Case::sign) {
        auto path = pagePath_;
        path.push_back(route);
        setPagePath(std::move(path));
        return;
    }
    follow(*route.signID());
}

void MacNavigator::showInDictionary(std::string term, data::SearchFilters filters) {
    // Term and filters are both replaced as a whole, so an empty term or default filters clear
    // what an earlier search left behind.
    setSidebar(MacSidebarItem::dictionary());
    setSearchTerm(std::move(term));
    setFilters(std::move(filters));
}

void MacNavigator::reveal(const AppRoute& route) {
    using Case = AppRoute::Case;
    switch (route.kind()) {
        case Case::sign:
            // A row that already browses signs is kept. From elsewhere the dictionary comes back
            // with its own history, and the sign it had open becomes the one behind the new sign.
            if (!sidebar_.browsesSigns())
                setSidebar(MacSidebarItem::dictionary());
            follow(*route.signID());
            return;
        case Case::topic: {
            data::SearchFilters f;
            f.topic = *route.text();
            showInDictionary("", std::move(f));
            return;
        }
        case Case::handshapeGroup: {
            data::SearchFilters f;
            // A group is told from a single handshape by the dot at its end: group "4" filters by
            // "4.", handshape "4" by "4".
            f.handshape = *route.text() + ".";
            showInDictionary("", std::move(f));
            return;
        }
        case Case::handshape: {
            data::SearchFilters f;
            f.handshape = *route.text();
            showInDictionary("", std::move(f));
            return;
        }
        case Case::location: {
            data::SearchFilters f;
            f.locationCode = *route.text();
            showInDictionary("", std::move(f));
            return;
        }
        case Case::search:
            showInDictionary(*route.text(), {});
            return;
        case Case::list:
            setSidebar(MacSidebarItem::list(*route.listID()));
            return;
        case Case::topics:
            // Unlike a single topic, this keeps the dictionary's term and filters.
            setSidebar(MacSidebarItem::dictionary());
            return;
        case Case::practice:
            setSidebar(MacSidebarItem::practice());
            return;
        case Case::saved:
            setSidebar(MacSidebarItem::favourites());
            return;
        case Case::recent:
            setSidebar(MacSidebarItem::recent());
            return;
        case Case::challenge:
            setSidebar(MacSidebarItem::challenge());
            return;
    }
}

void MacNavigator::popToRoot() {
    // Clears the pages only; the sign history stays.
    setPagePath({});
}

}  // namespace korvala::ui
