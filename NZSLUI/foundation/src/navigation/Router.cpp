/*
 * Passes navigation on to the tab navigator or the sidebar navigator, as chosen by usesTabs_, so
 * that callers need not know the layout. It also holds a few flags through which one part of the
 * interface asks something of another.
 */
#include "korvala/ui/navigation/Router.hpp"

namespace korvala::ui {

Router::Router(bool usesTabs, QObject* parent) : QObject(parent), usesTabs_(usesTabs) {}

void Router::open(const AppRoute& route) {
    if (usesTabs_) {
        tabs_.push(route);
    } else {
        mac_.open(route);
    }
}

// For routes from outside the current place: it may switch tab or sidebar row, where open
// continues from the present one.
void Router::arrive(const AppRoute& route) {
    if (usesTabs_) {
        tabs_.show(route, route.preferredTab());
    } else {
        mac_.reveal(route);
    }
}

int Router::depth() const noexcept {
    return usesTabs_ ? tabs_.depth() : mac_.depth();
}

void Router::popToRoot() {
    if (usesTabs_) {
        tabs_.popToRoot(tabs_.selectedTab());
    } else {
        mac_.popToRoot();
    }
}

void Router::setShowingAbout(bool value) {
    if (value == isShowingAbout_)
        return;
    isShowingAbout_ = value;
    emit isShowingAboutChanged();
}

void Router::setWantsSearchFocus(bool value) {
    if (value == wantsSearchFocus_)
        return;
    wantsSearchFocus_ = value;
    emit wantsSearchFocusChanged();
}

void Router::setWantsNewList(bool value) {
    if (value == wantsNewList_)
        return;
    wantsNewList_ = value;
    emit wantsNewListChanged();
}

// Answers true once for each request: the flag is lowered before returning, so a second reader
// gets false.
bool Router::takeNewListRequest() {
    if (!wantsNewList_)
        return false;
    setWantsNewList(false);
    return true;
}

}  // namespace korvala::ui
