/*
 * Keeps one sync status, fed by two sources: the backend's answer about the account, asked for on
 * demand, and the events of its passes. Both go through State::update, which works out the new
 * value under a mutex and tells the observer once the mutex is free. The state sits behind a
 * shared pointer that the event callback holds only weakly, so an event arriving after the monitor
 * is gone changes nothing. Events count only after startObservingSyncEvents has registered that
 * callback.
 */
#include "korvala/userdata/SyncMonitor.hpp"

#include <iostream>
#include <mutex>

namespace korvala::userdata {

struct SyncMonitor::State {
    std::mutex mutex;
    SyncStatus status = SyncStatus::starting();
    StatusObserver observer;
    std::ostream* console = nullptr;

    // Sets the status under the lock; tells the observer afterwards, only of a real change.
    template <typename F>
    void update(F&& next) {
        // Copies of the value and the observer leave the locked block, so the observer may itself
        // call status() or setStatusObserver() without locking the mutex twice. `next` runs under
        // the lock and must do neither.
        std::optional<SyncStatus> changed;
        StatusObserver tell;
        {
            std::lock_guard lock(mutex);
            SyncStatus value = next(status);
            if (value == status)
                return;
            status = value;
            changed = value;
            tell = observer;
        }
        if (tell)
            tell(*changed);
    }

    // No end date gives starting, an end with an error gives a failure, and an end without one
    // gives up to date.
    void apply(const SyncEvent& event) {
        // Being signed out or restricted outlasts a pass that starts or ends well. A failed pass
        // does not go through this filter and replaces either status.
        auto unlessSignedOut = [](const SyncStatus& current, SyncStatus value) {
            if (current.kind() == SyncStatus::Case::notSignedIn ||
                current.kind() == SyncStatus::Case::restricted) {
                return current;
            }
            return value;
        };
        if (!event.endDate) {
            update([&](const SyncStatus& s) { return unlessSignedOut(s, SyncStatus::starting()); });
            return;
        }
        if (event.error) {
            {
                // The lock keeps the lines of concurrent failures whole. It ends with this block
                // because update() takes the same mutex, which is not recursive.
                std::lock_guard lock(mutex);
                std::ostream& out = console ? *console : std::cout;
                out << SyncMonitor::consoleLine(event.type, *event.error) << '\n';
                out.flush();
            }
            const SyncError& error = *event.error;
            update([&](const SyncStatus&) {
                if (error.serviceCode() == SyncError::quotaExceededCode)
                    return SyncStatus::quotaExceeded();
                return SyncStatus::failed(error.localisedDescription());
            });
            return;
        }
        update([&](const SyncStatus& s) { return unlessSignedOut(s, SyncStatus::upToDate()); });
    }
};

SyncMonitor::SyncMonitor(std::string containerIdentifier, std::shared_ptr<SyncBackend> backend,
                         std::ostream* console)
    : containerIdentifier_(std::move(containerIdentifier)),
      backend_(std::move(backend)),
      state_(std::make_shared<State>()) {
    state_->console = console;
}

SyncMonitor::~SyncMonitor() {
    if (token_ && backend_)
        backend_->removeEventObserver(*token_);
}

SyncStatus SyncMonitor::status() const {
    std::lock_guard lock(state_->mutex);
    return state_->status;
}

// The new observer hears of the next change; it is not called with the present status.
void SyncMonitor::setStatusObserver(StatusObserver observer) {
    std::lock_guard lock(state_->mutex);
    state_->observer = std::move(observer);
}

std::string SyncMonitor::consoleLine(int eventType, const SyncError& error) {
    const char* type = "unknown";
    switch (eventType) {
        case SyncEvent::setupType:
            type = "setup";
            break;
        case SyncEvent::importType:
            type = "import";
            break;
        case SyncEvent::exportType:
            type = "export";
            break;
        default:
            break;
    }
    // What failed here is a pass of the sync folder, not an online service.
    return std::string("sync ") + type + " failed: " + error.description();
}

void SyncMonitor::refreshAccountStatus() {
    if (!backend_)
        return;
    std::optional<AccountStatus> answer;
    std::optional<std::string> failure;
    try {
        answer = backend_->accountStatus();
    } catch (const SyncError& e) {
        failure = e.localisedDescription();
    } catch (const std::exception& e) {
        failure = std::string(e.what());
    } catch (...) {
        failure = std::string("The account status could not be read.");
    }
    if (failure) {
        state_->update([&](const SyncStatus&) { return SyncStatus::failed(*failure); });
        return;
    }
    // Reached only when the backend's call returned, so `answer` holds a value. An available
    // account lifts just the signed-out and restricted statuses: one that is up to date stays so,
    // and as the value is equal the observer is not called.
    state_->update([&](const SyncStatus& s) {
        switch (*answer) {
            case AccountStatus::noAccount:
                return SyncStatus::notSignedIn();
            case AccountStatus::restricted:
                return SyncStatus::restricted();
            case AccountStatus::available:
                if (s.kind() == SyncStatus::Case::notSignedIn ||
                    s.kind() == SyncStatus::Case::restricted) {
                    return SyncStatus::starting();
                }
                return s;
            default:
                return s;
        }
    });
}

void SyncMonitor::startObservingSyncEvents() {
    if (!backend_)
        return;
    {
        std::lock_guard lock(state_->mutex);
        if (token_)
            return;
    }
    // Registered with the mutex free: a backend that delivered an event during registration would
    // enter apply(), which locks that mutex.
    std::weak_ptr<State> weak = state_;
    auto token = backend_->addEventObserver([weak](const SyncEvent& event) {
        if (auto state = weak.lock())
            state->apply(event);
    });
    std::lock_guard lock(state_->mutex);
    token_ = token;
}

}  // namespace korvala::userdata
