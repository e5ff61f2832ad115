#pragma once
// Whether the network is costly (metered), so that optional downloads can be skipped, and when
// it comes back after being lost ("KorvalaConnectionRestored" on the notification centre).
// The platform's network path monitor feeds it; without NetworkManager the starting values
// stay: online and costly.
#include <mutex>
#include <string_view>

#include "korvala/platform/NetworkPathMonitor.hpp"
#include "korvala/platform/NotificationCenter.hpp"

namespace korvala::keying {

class NetworkCostMonitor {
  public:
    static constexpr std::string_view connectionRestored = "KorvalaConnectionRestored";

    /// One update of the network path.
    using Path = platform::NetworkPath;

    explicit NetworkCostMonitor(
        platform::NotificationCenter& centre = platform::NotificationCenter::defaultCenter());
    NetworkCostMonitor(const NetworkCostMonitor&) = delete;
    NetworkCostMonitor& operator=(const NetworkCostMonitor&) = delete;

    /// The process's monitor.
    static NetworkCostMonitor& shared();

    /// Starts the path monitor, once; later calls do nothing. Returns whether NetworkManager is
    /// being watched.
    bool start();

    bool isExpensive() const;
    bool isOnline() const;

    /// Applies one path update; posts "KorvalaConnectionRestored" (outside the lock) when the
    /// path goes from not satisfied to satisfied.
    void pathChanged(const Path& path);

  private:
    platform::NotificationCenter& centre_;
    mutable std::mutex mutex_;
    bool expensive_ = true;
    bool online_ = true;
    platform::NetworkPathMonitor path_{[this](const Path& path) { pathChanged(path); }};
};

}  // namespace korvala::keying
