#pragma once
// How one change of the store is made: the write gate that the store's own writes and the
// mirroring layer's share, and the turn every change takes, made at once or waiting in the
// queue behind the others. Only for UserDataStore.cpp, which makes the changes.
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "korvala/platform/WriteStop.hpp"
#include "korvala/userdata/UserDataStore.hpp"

namespace korvala::userdata {

using platform::sql::Database;
using platform::sql::SqliteError;

inline void UserDataStore::WriteGate::lock(Priority priority) {
    std::unique_lock lock(mutex_);
    if (priority == Priority::first) {
        ++waitingFirst_;
        changed_.wait(lock, [&] { return !held_; });
        --waitingFirst_;
    } else {
        changed_.wait(lock, [&] { return !held_ && waitingFirst_ == 0; });
    }
    held_ = true;
}

inline void UserDataStore::WriteGate::unlock() {
    {
        std::lock_guard lock(mutex_);
        held_ = false;
    }
    changed_.notify_all();
}

class UserDataStore::GateHold {
  public:
    GateHold(WriteGate& gate, WriteGate::Priority priority) : gate_(&gate) { gate.lock(priority); }
    ~GateHold() { unlock(); }
    GateHold(GateHold&& other) noexcept : gate_(std::exchange(other.gate_, nullptr)) {}
    GateHold(const GateHold&) = delete;
    GateHold& operator=(const GateHold&) = delete;
    GateHold& operator=(GateHold&&) = delete;
    void unlock() {
        if (gate_)
            std::exchange(gate_, nullptr)->unlock();
    }

  private:
    WriteGate* gate_;
};

/// While it lives, `connection` fails at once where another program holds the store, rather
/// than waiting its busy timeout; it waits again afterwards, however the scope is left.
class FailingWhenBusy {
  public:
    explicit FailingWhenBusy(Database& connection) : connection_(connection) {
        connection_.failWhenBusy(true);
    }
    ~FailingWhenBusy() { connection_.failWhenBusy(false); }
    FailingWhenBusy(const FailingWhenBusy&) = delete;
    FailingWhenBusy& operator=(const FailingWhenBusy&) = delete;

  private:
    Database& connection_;
};

template <typename F>
auto UserDataStore::attempt(F& body) {
    using R = decltype(body(std::declval<Database&>(), std::declval<RecordTypes&>()));
    using Made = std::conditional_t<std::is_void_v<R>, std::monostate, R>;
    std::optional<std::pair<Made, RecordTypes>> out;
    platform::writes::check();  // another instance holds the store now
    RecordTypes changed;
    GateHold gate(writeGate_, WriteGate::Priority::first);
    try {
        Made made = db_->read([&](Database& connection) {
            // Another program's lock is never waited for here: the save waits in the queue.
            const FailingWhenBusy failing(connection);
            return connection.write([&](Database& db) -> Made {
                changed.clear();
                if constexpr (std::is_void_v<R>) {
                    body(db, changed);
                    return {};
                } else {
                    return body(db, changed);
                }
            });
        });
        checkpointSaves();
        gate.unlock();
        out.emplace(std::move(made), std::move(changed));
    } catch (const SqliteError& e) {
        // Held by another program: nothing was written (the transaction never began, or
        // rolled back whole).
        if (e.kind() != platform::sql::ErrorKind::busy)
            throw;
    }
    return out;
}

template <typename F, typename W>
auto UserDataStore::change(F body, W whenWaiting) {
    using R = decltype(body(std::declval<Database&>(), std::declval<RecordTypes&>()));
    platform::writes::check();  // nothing is queued once another instance holds the store
    auto turn = saves_.turn();
    if (saves_.waiting() == 0) {
        if (auto made = attempt(body)) {
            turn.unlock();
            notify(made->second);
            if constexpr (std::is_void_v<R>)
                return;
            else
                return std::move(made->first);
        }
    }
    return whenWaiting(body);
}

template <typename F>
auto UserDataStore::change(F body) {
    using R = decltype(body(std::declval<Database&>(), std::declval<RecordTypes&>()));
    return change(std::move(body), [this](F& waiting) -> R {
        wait(waiting);
        if constexpr (!std::is_void_v<R>)
            return R{};
    });
}

template <typename F>
void UserDataStore::wait(F body, WaitingChange shown) {
    saves_.add(
        [body](Database& db) mutable {
            RecordTypes changed;
            body(db, changed);
            return changed;
        },
        shown);
}

}  // namespace korvala::userdata
