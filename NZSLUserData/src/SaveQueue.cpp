#include "korvala/userdata/SaveQueue.hpp"

#include <exception>
#include <string>
#include <utility>

#include "korvala/platform/Log.hpp"

namespace korvala::userdata {

SaveQueue::SaveQueue(Attempt attempt, std::chrono::milliseconds retryEvery)
    : attempt_(std::move(attempt)), retryEvery_(retryEvery) {}

SaveQueue::~SaveQueue() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (worker_.joinable())
        worker_.join();
    // The program is ending: the waiting saves get one more try, in order (the store may have
    // come free since the last), and what is left is said, never dropped in silence.
    while (waiting() > 0 && makeOldest()) {
    }
    if (const std::size_t left = waiting(); left > 0) {
        platform::log::warning(
            "korvala.userdata",
            (left == 1 ? std::string("1 save was") : std::to_string(left) + " saves were") +
                " not made: another program held the store until Korvala ended");
    }
}

std::unique_lock<std::recursive_mutex> SaveQueue::turn() {
    return std::unique_lock(turn_);
}

std::size_t SaveQueue::waiting() const {
    std::lock_guard lock(mutex_);
    return saves_.size();
}

void SaveQueue::add(Make make, WaitingChange shown) {
    std::size_t count = 0;
    {
        std::lock_guard lock(mutex_);
        if (!worker_.joinable() && !stopping_)
            worker_ = std::thread([this] { run(); });
        saves_.push_back({std::move(make), shown});
        count = saves_.size();
    }
    changed_.notify_all();
    observers_.tell(count);
}

std::vector<WaitingChange> SaveQueue::shown() const {
    std::lock_guard lock(mutex_);
    std::vector<WaitingChange> out;
    out.reserve(saves_.size());
    for (const auto& save : saves_)
        out.push_back(save.shown);
    return out;
}

bool SaveQueue::waitUntilMade(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    return changed_.wait_until(lock, deadline, [&] { return saves_.empty(); });
}

SaveQueue::ObserverID SaveQueue::addObserver(Observer observer) {
    return observers_.add(std::move(observer));
}

void SaveQueue::removeObserver(ObserverID id) {
    observers_.remove(id);
}

bool SaveQueue::makeOldest() {
    auto held = turn();
    Make make;
    {
        std::lock_guard lock(mutex_);
        if (saves_.empty())
            return true;
        make = saves_.front().make;
    }
    bool made = false;
    try {
        made = attempt_(make);
    } catch (const std::exception& e) {
        // Not the other program's hold: waiting longer would not make it, and the saves
        // behind it must not wait for it.
        made = true;
        if (failures_.first(e.what())) {
            platform::log::warning(
                "korvala.userdata",
                std::string("a save that waited for the store failed: ") + e.what());
        }
    } catch (...) {
        made = true;
        platform::log::warning("korvala.userdata",
                               "a save that waited for the store failed with an error of "
                               "unknown kind");
    }
    if (!made)
        return false;
    std::size_t count = 0;
    {
        std::lock_guard lock(mutex_);
        saves_.pop_front();
        count = saves_.size();
    }
    held.unlock();
    changed_.notify_all();
    observers_.tell(count);
    return true;
}

void SaveQueue::run() {
    std::unique_lock lock(mutex_);
    while (true) {
        changed_.wait(lock, [&] { return stopping_ || !saves_.empty(); });
        if (stopping_)
            return;
        lock.unlock();
        const bool made = makeOldest();
        lock.lock();
        if (!made) {
            // The store is still held: try again shortly, or at once when the queue ends.
            changed_.wait_for(lock, retryEvery_, [&] { return stopping_; });
        }
    }
}

}  // namespace korvala::userdata
