#pragma once
// Turns the account status and the mirroring events of a `SyncBackend` into one `SyncStatus`.
// Never throws and never changes user data. Calls are serialised; status observers are told
// only of real changes, on the thread that caused them.
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>

#include "korvala/userdata/SyncBackend.hpp"
#include "korvala/userdata/SyncStatus.hpp"

namespace korvala::userdata {

class SyncMonitor {
  public:
    using StatusObserver = std::function<void(const SyncStatus&)>;

    /// `console` receives the one line printed for a failed event (standard output by default).
    SyncMonitor(std::string containerIdentifier, std::shared_ptr<SyncBackend> backend,
                std::ostream* console = nullptr);
    ~SyncMonitor();
    SyncMonitor(const SyncMonitor&) = delete;
    SyncMonitor& operator=(const SyncMonitor&) = delete;

    const std::string& containerIdentifier() const noexcept { return containerIdentifier_; }
    SyncStatus status() const;

    /// Asks the backend for the account status and applies the answer.
    void refreshAccountStatus();
    /// Starts applying the backend's events; a second call does nothing.
    void startObservingSyncEvents();

    void setStatusObserver(StatusObserver observer);

    /// The console line for a failed event: "sync <type> failed: <error>".
    static std::string consoleLine(int eventType, const SyncError& error);

  private:
    struct State;

    std::string containerIdentifier_;
    std::shared_ptr<SyncBackend> backend_;
    std::shared_ptr<State> state_;
    std::optional<SyncBackend::ObserverID> token_;
};

}  // namespace korvala::userdata
