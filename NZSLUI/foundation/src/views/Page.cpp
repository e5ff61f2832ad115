#include "korvala/ui/views/Page.hpp"

namespace korvala::ui {

QList<QAction*> Page::toolbarItems() const {
    QList<QAction*> items;
    for (const auto& item : toolbarItems_)
        if (item)
            items.append(item);
    return items;
}

void Page::setTitle(const QString& title) {
    if (title == title_)
        return;
    title_ = title;
    emit titleChanged(title_);
}

void Page::setShowsAbout(bool shows) {
    if (shows == showsAbout_)
        return;
    showsAbout_ = shows;
    emit showsAboutChanged(shows);
}

void Page::setToolbarItems(const QList<QAction*>& items) {
    if (items == toolbarItems())
        return;
    toolbarItems_.clear();
    for (auto* item : items)
        toolbarItems_.append(item);
    emit toolbarItemsChanged();
}

}  // namespace korvala::ui
