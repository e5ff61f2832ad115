#pragma once
// What belongs to one window: its router, and the opener through which its screens ask for
// another window. Screens get it at construction beside the process-wide `AppContext`.
#include <cstdint>
#include <functional>
#include <memory>

#include "korvala/ui/app/AppContext.hpp"
#include "korvala/ui/navigation/Router.hpp"

namespace korvala::ui {

/// Opens windows on a screen's behalf; an empty action does nothing.
struct WindowOpener {
    /// Brings up the main window ("main"), making one when none is open.
    std::function<void()> openMainWindow;
    /// Opens a window that shows one sign.
    std::function<void(std::int64_t signID)> openSignWindow;

    void mainWindow() const {
        if (openMainWindow)
            openMainWindow();
    }
    void signWindow(std::int64_t signID) const {
        if (openSignWindow)
            openSignWindow(signID);
    }
};

class WindowContext {
  public:
    /// `app` must outlive the window. The router belongs to the window.
    WindowContext(AppContext& app, std::unique_ptr<Router> router, WindowOpener opener = {})
        : app_(app), router_(std::move(router)), opener_(std::move(opener)) {}

    AppContext& app() const noexcept { return app_; }
    Router& router() const noexcept { return *router_; }
    const WindowOpener& opener() const noexcept { return opener_; }

  private:
    AppContext& app_;
    std::unique_ptr<Router> router_;
    WindowOpener opener_;
};

}  // namespace korvala::ui
