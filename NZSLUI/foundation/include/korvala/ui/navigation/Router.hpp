#pragma once
// The navigation front of one window: hands routes to the tab navigator or the desktop
// navigator, by the layout fixed when the router is made, and holds three window-wide
// requests that menu commands and views share. Main thread only.
#include <QObject>

#include "korvala/ui/navigation/MacNavigator.hpp"
#include "korvala/ui/navigation/TabNavigator.hpp"

namespace korvala::ui {

class Router : public QObject {
    Q_OBJECT
  public:
    explicit Router(bool usesTabs, QObject* parent = nullptr);

    /// Whether the platform's main windows use the tabbed layout: false on the desktop.
    static constexpr bool platformUsesTabs = false;

    TabNavigator& tabs() noexcept { return tabs_; }
    MacNavigator& mac() noexcept { return mac_; }
    bool usesTabs() const noexcept { return usesTabs_; }

    /// Follows a link from inside the window.
    void open(const AppRoute& route);
    /// Brings a route into view that comes from outside the window (links, intents, search).
    void arrive(const AppRoute& route);
    int depth() const noexcept;
    void popToRoot();

    bool isShowingAbout() const noexcept { return isShowingAbout_; }
    bool wantsSearchFocus() const noexcept { return wantsSearchFocus_; }
    bool wantsNewList() const noexcept { return wantsNewList_; }
    void setShowingAbout(bool value);
    void setWantsSearchFocus(bool value);
    void setWantsNewList(bool value);
    /// Consumes a raised new-list request: true once for each raising, then false until the
    /// flag is raised again, so a screen that appears again cannot act on it twice.
    bool takeNewListRequest();

  signals:
    void isShowingAboutChanged();
    void wantsSearchFocusChanged();
    void wantsNewListChanged();

  private:
    TabNavigator tabs_;
    MacNavigator mac_;
    bool isShowingAbout_ = false;
    bool wantsSearchFocus_ = false;
    bool wantsNewList_ = false;
    const bool usesTabs_;
};

}  // namespace korvala::ui
