#pragma once
// The state of the network path as the system sees it: NetworkManager's connectivity and
// metered state, read over the system D-Bus on a thread of the monitor's own. Where there is no
// NetworkManager (or no system bus) the monitor reports nothing and callers keep their own
// starting values.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace korvala::platform {

/// One update of the network path.
struct NetworkPath {
    bool satisfied = false;    ///< usable for connections
    bool expensive = false;    ///< metered
    bool constrained = false;  ///< the user asked for low data use
};

class NetworkPathMonitor {
  public:
    using Handler = std::function<void(const NetworkPath&)>;

    /// `handler` receives every path update, on the monitor's thread.
    explicit NetworkPathMonitor(Handler handler);
    /// Stops the watching thread and waits for it: no update reaches the handler afterwards.
    ~NetworkPathMonitor();
    NetworkPathMonitor(const NetworkPathMonitor&) = delete;
    NetworkPathMonitor& operator=(const NetworkPathMonitor&) = delete;

    /// Starts watching, once; later calls do nothing. Returns whether NetworkManager is being
    /// watched; when it is, the handler has been given the current path before this returns.
    bool start();

    /// The path NetworkManager's `State` and `Metered` properties describe.
    static NetworkPath fromNetworkManager(std::uint32_t state, std::uint32_t metered) noexcept;

  private:
    struct Watch;
    Handler handler_;
    std::once_flag started_;
    bool watching_ = false;
    std::unique_ptr<Watch> watch_;  ///< last: stopped first, while the handler still stands
};

}  // namespace korvala::platform
