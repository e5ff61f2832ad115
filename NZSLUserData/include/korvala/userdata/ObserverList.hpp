#pragma once
// A thread-safe list of observers of one kind of news. Observers are told outside the list's
// lock, so an observer may add or remove observers, or cause news of its own.
//
// The news is told after what it reports has happened (a save committed, a pass ended), so
// telling never fails its caller: the list is kept as a snapshot that `tell` takes without
// copying an observer, and an observer that throws is logged and the rest are told.
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "korvala/platform/Log.hpp"
#include "korvala/platform/LogOnce.hpp"

namespace korvala::userdata {

template <typename News>
class ObserverList {
  public:
    using Observer = std::function<void(const News&)>;
    using ID = std::uint64_t;

    ID add(Observer observer) {
        std::lock_guard lock(mutex_);
        auto next = std::make_shared<Entries>(*observers_);
        const ID id = next_;
        next->emplace_back(id, std::make_shared<const Observer>(std::move(observer)));
        observers_ = std::move(next);
        ++next_;
        return id;
    }

    void remove(ID id) {
        std::lock_guard lock(mutex_);
        auto next = std::make_shared<Entries>(*observers_);
        std::erase_if(*next, [&](const auto& entry) { return entry.first == id; });
        observers_ = std::move(next);
    }

    void tell(const News& news) const noexcept {
        std::shared_ptr<const Entries> observers;
        {
            std::lock_guard lock(mutex_);
            observers = observers_;
        }
        for (const auto& entry : *observers) {
            try {
                (*entry.second)(news);
            } catch (const std::exception& e) {
                failed(e.what());
            } catch (...) {
                failed("an error of unknown kind");
            }
        }
    }

  private:
    using Entries = std::vector<std::pair<ID, std::shared_ptr<const Observer>>>;

    void failed(const char* what) const noexcept {
        if (!failures_.first(what))
            return;
        try {
            platform::log::warning("korvala.userdata", std::string("an observer failed: ") + what);
        } catch (...) {
            // No memory for the message: the others are told all the same.
        }
    }

    mutable std::mutex mutex_;
    std::shared_ptr<const Entries> observers_ = std::make_shared<const Entries>();
    ID next_ = 1;
    mutable platform::LogOnce failures_{16, platform::LogOnce::WhenFull::tellNoMore,
                                        "korvala.userdata", "observers failing"};
};

}  // namespace korvala::userdata
