#include "korvala/userdata/SyncBackend.hpp"

namespace korvala::userdata {

SyncBackend::ObserverID SyncBackend::addEventObserver(EventObserver observer) {
    std::lock_guard lock(mutex_);
    const ObserverID id = next_++;
    observers_.emplace_back(id, std::move(observer));
    return id;
}

void SyncBackend::removeEventObserver(ObserverID id) {
    std::lock_guard lock(mutex_);
    std::erase_if(observers_, [&](const auto& entry) { return entry.first == id; });
}

void SyncBackend::post(const SyncEvent& event) {
    std::vector<EventObserver> observers;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [id, observer] : observers_)
            observers.push_back(observer);
    }
    for (const auto& observer : observers)
        observer(event);
}

}  // namespace korvala::userdata
