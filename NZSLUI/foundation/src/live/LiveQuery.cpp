#include "korvala/ui/live/LiveQuery.hpp"

#include <algorithm>
#include <atomic>

namespace korvala::ui {

// What the store's observer holds: it may be called on any thread, also after the query has
// gone (an observer list copied just before removal), so it reaches the query only through a
// main-thread task that checks the query is still there.
struct LiveQueryBase::Relay {
    LiveQueryBase* query = nullptr;  // main thread only
    std::atomic<bool> scheduled{false};
};

LiveQueryBase::LiveQueryBase(userdata::UserDataStore* store, userdata::RecordTypes watched,
                             Executor& mainThread, QObject* parent)
    : QObject(parent),
      store_(store),
      watched_(std::move(watched)),
      mainThread_(mainThread),
      relay_(std::make_shared<Relay>()) {
    relay_->query = this;
}

LiveQueryBase::~LiveQueryBase() {
    relay_->query = nullptr;
    if (store_ && observer_ != 0)
        store_->removeChangeObserver(observer_);
}

void LiveQueryBase::begin() {
    if (!store_)
        return;
    std::weak_ptr<Relay> weak = relay_;
    Executor* mainThread = &mainThread_;
    const userdata::RecordTypes watched = watched_;
    observer_ = store_->addChangeObserver([weak, mainThread, watched](const auto& changed) {
        if (!watched.empty() && std::none_of(changed.begin(), changed.end(),
                                             [&](auto type) { return watched.contains(type); }))
            return;
        auto relay = weak.lock();
        if (!relay || relay->scheduled.exchange(true))
            return;
        mainThread->post([weak] {
            auto relay = weak.lock();
            if (!relay)
                return;
            relay->scheduled = false;
            if (relay->query)
                relay->query->refresh();
        });
    });
    try {
        ++reads_;
        reread(*store_);
    } catch (const std::exception&) {
        // Nothing could be read: the empty result stands until a change brings a good read.
    }
}

void LiveQueryBase::refresh() {
    bool differs = false;
    try {
        ++reads_;
        differs = reread(*store_);
    } catch (const std::exception&) {
        return;
    }
    if (differs)
        emit changed();
}

}  // namespace korvala::ui
