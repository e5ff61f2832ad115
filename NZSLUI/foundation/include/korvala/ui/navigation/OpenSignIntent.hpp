#pragma once
// The intent that opens one dictionary sign in the application. Another process (the control)
// only builds the value and hands its URL to the application; the application performs it
// through the router it registered, as a deep link to that sign would.
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

#include "korvala/ui/navigation/Router.hpp"

namespace korvala::ui {

struct OpenSignIntent {
    static constexpr const char* title = "Open a sign";
    static constexpr const char* description = "Opens a sign in Korvala.";
    static constexpr bool openAppWhenRun = true;
    static constexpr bool isDiscoverable = false;

    /// The sign to open. With none (a control that found no sign) performing the intent only
    /// brings the application forward.
    std::optional<std::int64_t> signID;

    OpenSignIntent() = default;
    explicit OpenSignIntent(std::int64_t id) : signID(id) {}

    /// What the application is handed to run the intent: "korvala://sign/<id>", or the bare
    /// "korvala://" that only brings the application forward when there is no id.
    std::string url() const;

    /// Shows the sign through the registered router (on the main thread). Until a router is
    /// registered the route waits, and is delivered when one is.
    void perform() const;
};

/// The application's registry of the router that intents drive.
class IntentDependencies {
  public:
    /// Registers the router (main thread); routes that waited for one are delivered now.
    static void registerRouter(Router* router);
    static void unregisterRouter(Router* router);
    static Router* router();
    /// The number of routes waiting for a router.
    static std::size_t pendingCount();

  private:
    friend struct OpenSignIntent;
    static void deliver(const AppRoute& route);
};

}  // namespace korvala::ui
