#pragma once
// A thread-safe list of observers of one kind of news. Observers are told outside the list's
// lock, so an observer may add or remove observers, or cause news of its own.
#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

namespace korvala::userdata {

template <typename News>
class ObserverList {
  public:
    using Observer = std::function<void(const News&)>;
    using ID = std::uint64_t;

    ID add(Observer observer) {
        std::lock_guard lock(mutex_);
        const ID id = next_++;
        observers_.emplace_back(id, std::move(observer));
        return id;
    }

    void remove(ID id) {
        std::lock_guard lock(mutex_);
        std::erase_if(observers_, [&](const auto& entry) { return entry.first == id; });
    }

    void tell(const News& news) const {
        std::vector<Observer> observers;
        {
            std::lock_guard lock(mutex_);
            observers.reserve(observers_.size());
            for (const auto& [id, observer] : observers_)
                observers.push_back(observer);
        }
        for (const auto& observer : observers)
            observer(news);
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::pair<ID, Observer>> observers_;
    ID next_ = 1;
};

}  // namespace korvala::userdata
