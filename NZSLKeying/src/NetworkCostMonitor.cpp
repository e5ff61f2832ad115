/*
 * Keeps the latest verdicts on the network path, online and expensive, under one mutex, so that
 * other threads can ask while pathChanged takes in new reports. A constrained path counts as
 * expensive too.
 */
#include "korvala/keying/NetworkCostMonitor.hpp"

namespace korvala::keying {

NetworkCostMonitor::NetworkCostMonitor(platform::NotificationCenter& centre) : centre_(centre) {}

NetworkCostMonitor& NetworkCostMonitor::shared() {
    // Never destroyed: its watching thread runs until the process ends.
    static auto* monitor = new NetworkCostMonitor();
    return *monitor;
}

bool NetworkCostMonitor::start() {
    return path_.start();
}

bool NetworkCostMonitor::isExpensive() const {
    std::lock_guard lock(mutex_);
    return expensive_;
}

bool NetworkCostMonitor::isOnline() const {
    std::lock_guard lock(mutex_);
    return online_;
}

void NetworkCostMonitor::pathChanged(const Path& path) {
    bool restored = false;
    {
        std::lock_guard lock(mutex_);
        const bool wasOnline = online_;
        expensive_ = path.expensive || path.constrained;
        online_ = path.satisfied;
        restored = path.satisfied && !wasOnline;
    }
    // Posted once the lock is released, so that an observer may call isOnline, and only on going
    // from offline to online.
    if (restored)
        centre_.post(connectionRestored);
}

}  // namespace korvala::keying
