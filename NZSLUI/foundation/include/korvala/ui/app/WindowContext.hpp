#pragma once
// What belongs to one window: its router, its playback transport (the sign video section, the
// player and the transport bar all act on it), the focused values it publishes for the menu
// bar, and the opener through which its screens ask for another window. Screens get it at
// construction beside the process-wide `AppContext`.
#include <cstdint>
#include <functional>
#include <memory>

#include "korvala/ui/app/AppContext.hpp"
#include "korvala/ui/focus/FocusedValues.hpp"
#include "korvala/ui/navigation/Router.hpp"
#include "korvala/ui/playback/PlaybackTransport.hpp"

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
    /// `app` must outlive the window. The router belongs to the window; the transport and the
    /// focused values are made fresh for it.
    WindowContext(AppContext& app, std::unique_ptr<Router> router, WindowOpener opener = {})
        : app_(app),
          router_(std::move(router)),
          transport_(std::make_unique<PlaybackTransport>()),
          focusedValues_(std::make_unique<FocusedValues>()),
          opener_(std::move(opener)) {}

    AppContext& app() const noexcept { return app_; }
    Router& router() const noexcept { return *router_; }
    PlaybackTransport& playbackTransport() const noexcept { return *transport_; }
    FocusedValues& focusedValues() const noexcept { return *focusedValues_; }
    const WindowOpener& opener() const noexcept { return opener_; }

  private:
    AppContext& app_;
    std::unique_ptr<Router> router_;
    std::unique_ptr<PlaybackTransport> transport_;
    std::unique_ptr<FocusedValues> focusedValues_;
    WindowOpener opener_;
};

}  // namespace korvala::ui
