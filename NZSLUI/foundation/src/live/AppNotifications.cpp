/*
 * Turns two notifications of the centre into Qt signals. An observer runs on the posting thread
 * and does no more than post a task; the task emits the signal on the main thread if this object
 * still exists.
 */
#include "korvala/ui/live/AppNotifications.hpp"

namespace korvala::ui {

AppNotifications::AppNotifications(platform::NotificationCenter& centre, Executor& mainThread,
                                   QObject* parent)
    : QObject(parent), centre_(centre), self_(std::make_shared<AppNotifications*>(this)) {
    std::weak_ptr<AppNotifications*> weak = self_;
    // Held as a bare pointer by the observers, so the executor has to outlive them.
    Executor* executor = &mainThread;
    // The centre calls observers on the posting thread; the signals leave on the main thread.
    auto relay = [weak, executor](void (AppNotifications::*signal)()) {
        return [weak, executor, signal] {
            executor->post([weak, signal] {
                // A task may run after the object is gone; self_ has then been released and the
                // lock fails.
                if (auto self = weak.lock())
                    emit((*self)->*signal)();
            });
        };
    };
    planned_ =
        centre_.addObserver(signOfTheDayPlannedName, relay(&AppNotifications::signOfTheDayPlanned));
    restored_ =
        centre_.addObserver(connectionRestoredName, relay(&AppNotifications::connectionRestored));
}

AppNotifications::~AppNotifications() {
    centre_.removeObserver(planned_);
    centre_.removeObserver(restored_);
}

}  // namespace korvala::ui
