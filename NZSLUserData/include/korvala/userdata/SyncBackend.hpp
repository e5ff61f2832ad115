#pragma once
// Where the sync monitor learns the account status and the mirroring events from.
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "korvala/userdata/ObserverList.hpp"
#include "korvala/userdata/RecordType.hpp"

namespace korvala::userdata {

/// The account answers, with the numbers the monitor's table uses.
enum class AccountStatus : int {
    couldNotDetermine = 0,
    available = 1,
    restricted = 2,
    noAccount = 3,
    temporarilyUnavailable = 4,
};

/// A failure of the account request or of a sync event. A sync-service error carries the
/// service's code (25: the learner's storage is full); any other error carries none.
class SyncError : public std::exception {
  public:
    static constexpr int quotaExceededCode = 25;

    SyncError(std::string description, std::string localisedDescription,
              std::optional<int> serviceCode = std::nullopt)
        : description_(std::move(description)),
          localisedDescription_(std::move(localisedDescription)),
          serviceCode_(serviceCode) {}

    const std::string& description() const noexcept { return description_; }
    const std::string& localisedDescription() const noexcept { return localisedDescription_; }
    /// Present exactly for errors of the sync service itself.
    std::optional<int> serviceCode() const noexcept { return serviceCode_; }
    bool isServiceError() const noexcept { return serviceCode_.has_value(); }
    const char* what() const noexcept override { return description_.c_str(); }

  private:
    std::string description_;
    std::string localisedDescription_;
    std::optional<int> serviceCode_;
};

/// One mirroring event: its type (setup 0, import 1, export 2), its end (absent while it runs)
/// and its error (absent on success).
struct SyncEvent {
    static constexpr int setupType = 0;
    static constexpr int importType = 1;
    static constexpr int exportType = 2;

    int type = setupType;
    std::optional<Instant> endDate;
    std::optional<SyncError> error;
};

class SyncBackend {
  public:
    using EventObserver = ObserverList<SyncEvent>::Observer;
    using ObserverID = ObserverList<SyncEvent>::ID;

    virtual ~SyncBackend() = default;

    /// The account status; throws `SyncError` (or another exception) when it cannot be asked.
    virtual AccountStatus accountStatus() = 0;

    /// Registers for sync events, delivered on whichever thread the backend posts them.
    ObserverID addEventObserver(EventObserver observer) {
        return observers_.add(std::move(observer));
    }
    void removeEventObserver(ObserverID id) { observers_.remove(id); }

  protected:
    /// Tells every registered observer of an event.
    void post(const SyncEvent& event) { observers_.tell(event); }

  private:
    ObserverList<SyncEvent> observers_;
};

/// The backend of a store that is mirrored nowhere: there is no account, and no events.
class LocalSyncBackend final : public SyncBackend {
  public:
    AccountStatus accountStatus() override { return AccountStatus::noAccount; }
};

}  // namespace korvala::userdata
