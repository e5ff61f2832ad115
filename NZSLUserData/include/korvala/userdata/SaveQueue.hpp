#pragma once
// The saves that met the store held by another program (a backup tool, a database browser, an
// older build holding a write transaction open): kept in the order they were asked for and made
// in that order as soon as the store is free, so that no save is given up while another program
// holds the store and no caller waits for that program.
//
// A thread of the queue's own tries the oldest waiting save about every `retryEvery`, each try
// failing at once while the lock is another's, so the store's connection is never held for the
// wait and its reads go on. A save that fails for any other reason when it is made is logged
// and dropped: the saves behind it go on. Safe to use from any thread.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "korvala/platform/LogOnce.hpp"
#include "korvala/platform/Sqlite.hpp"
#include "korvala/platform/Uuid.hpp"
#include "korvala/userdata/ObserverList.hpp"
#include "korvala/userdata/RecordType.hpp"

namespace korvala::userdata {

/// How a waiting save shows in the store's reads until it is made.
struct WaitingChange {
    enum class Kind {
        favourite,     ///< the sign is saved from `at`
        unfavourite,   ///< the sign is no longer saved
        view,          ///< the sign was viewed at `at`
        unview,        ///< the sign left the history
        clearHistory,  ///< the history is empty
        listMade,      ///< the list `list` named `name` was made at `at`
        listDeleted,   ///< the list `list` is gone
        entryAdded,    ///< the sign is in the list `list`
        entryRemoved,  ///< the entry of row `entry` (of the sign) left the list `list`
        entriesMoved,  ///< the list `list` holds `signs` in that order
        other,         ///< nothing the reads overlay
    };
    WaitingChange() = default;
    WaitingChange(Kind kind, std::int64_t signID, Instant at)
        : kind(kind), signID(signID), at(at) {}

    Kind kind = Kind::other;
    std::int64_t signID = 0;
    Instant at{};
    platform::Uuid list{};
    std::string name;
    std::int64_t entry = 0;
    std::vector<std::int64_t> signs;
};

class SaveQueue {
  public:
    /// A save's transaction body; it answers the record types it changed.
    using Make = std::function<std::set<RecordType>(platform::sql::Database&)>;
    /// Makes one save on the store: true when it was made, false when another program still
    /// holds the store (nothing was written); any other failure is thrown.
    using Attempt = std::function<bool(const Make&)>;
    using Observer = ObserverList<std::size_t>::Observer;
    using ObserverID = ObserverList<std::size_t>::ID;

    explicit SaveQueue(Attempt attempt,
                       std::chrono::milliseconds retryEvery = std::chrono::milliseconds(100));
    /// Tries each waiting save once more, then logs how many were not made.
    ~SaveQueue();
    SaveQueue(const SaveQueue&) = delete;
    SaveQueue& operator=(const SaveQueue&) = delete;

    /// Held by a caller while it decides whether its save goes now or waits behind others, and
    /// by the queue while it makes one: saves are made in the order they were asked for.
    std::unique_lock<std::recursive_mutex> turn();
    /// How many saves wait.
    std::size_t waiting() const;
    /// Puts a save behind the others (with `turn()` held).
    void add(Make make, WaitingChange shown);
    /// The waiting saves as the reads show them, oldest first.
    std::vector<WaitingChange> shown() const;
    /// Waits until no save waits or `deadline` passes; true when none waits.
    bool waitUntilMade(std::chrono::steady_clock::time_point deadline);

    /// Told the number of waiting saves whenever it changes, on the thread that changed it.
    ObserverID addObserver(Observer observer);
    void removeObserver(ObserverID id);

  private:
    struct Waiting {
        Make make;
        WaitingChange shown;
    };
    void run();
    /// Makes the oldest waiting save, if it can now; true when it is no longer waiting.
    bool makeOldest();

    const Attempt attempt_;
    const std::chrono::milliseconds retryEvery_;
    std::recursive_mutex turn_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Waiting> saves_;
    bool stopping_ = false;
    std::thread worker_;
    platform::LogOnce failures_{16, platform::LogOnce::WhenFull::tellNoMore};
    ObserverList<std::size_t> observers_;
};

}  // namespace korvala::userdata
