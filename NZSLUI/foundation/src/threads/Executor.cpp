/*
 * Runs tasks later through two executors: one hands them to the Qt event loop, the other holds
 * them until a caller drains them or moves its clock on by hand. Timer sits on top and tracks at
 * most one pending task by its id, where 0 means none.
 */
#include "korvala/ui/threads/Executor.hpp"

#include <QTimer>

namespace korvala::ui {

MainThreadExecutor::MainThreadExecutor() : context_(std::make_unique<QObject>()) {}

MainThreadExecutor::~MainThreadExecutor() = default;  // the timers are children of context_

void MainThreadExecutor::post(Task task) {
    // Queued even when called from the same thread, so the task does not run inside post.
    QMetaObject::invokeMethod(context_.get(), std::move(task), Qt::QueuedConnection);
}

Executor::TimerID MainThreadExecutor::schedule(std::chrono::milliseconds delay, Task task) {
    const TimerID id = next_++;
    auto* timer = new QTimer(context_.get());
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer, &QTimer::timeout, context_.get(), [this, id, task = std::move(task)] {
        // The entry goes before the task runs, so a task that cancels its own id finds nothing.
        // deleteLater is needed because the timer is still emitting and its connection owns the
        // running task.
        if (auto found = timers_.find(id); found != timers_.end()) {
            found->second->deleteLater();
            timers_.erase(found);
        }
        task();
    });
    timers_.emplace(id, timer);
    timer->start(delay);
    return id;
}

void MainThreadExecutor::cancel(TimerID id) {
    auto found = timers_.find(id);
    if (found == timers_.end())
        return;
    found->second->stop();
    found->second->deleteLater();
    timers_.erase(found);
}

void ManualExecutor::post(Task task) {
    std::lock_guard lock(mutex_);
    posted_.push_back(std::move(task));
}

Executor::TimerID ManualExecutor::schedule(std::chrono::milliseconds delay, Task task) {
    std::lock_guard lock(mutex_);
    const TimerID id = next_++;
    // Keyed by due time, then id, so timers due together run in the order they were scheduled.
    timers_.emplace(std::make_pair(now_ + delay, id), std::move(task));
    return id;
}

void ManualExecutor::cancel(TimerID id) {
    std::lock_guard lock(mutex_);
    for (auto it = timers_.begin(); it != timers_.end(); ++it)
        if (it->first.second == id) {
            timers_.erase(it);
            return;
        }
}

Executor::Clock::time_point ManualExecutor::now() const {
    std::lock_guard lock(mutex_);
    return now_;
}

std::size_t ManualExecutor::scheduledTimers() const {
    std::lock_guard lock(mutex_);
    return timers_.size();
}

int ManualExecutor::runPending() {
    int ran = 0;
    for (;;) {
        Task task;
        {
            // Held just long enough to take one task: the task may itself call post, which locks
            // the same mutex.
            std::lock_guard lock(mutex_);
            if (posted_.empty())
                return ran;
            task = std::move(posted_.front());
            posted_.pop_front();
        }
        task();
        ++ran;
    }
}

void ManualExecutor::advance(std::chrono::milliseconds by) {
    Clock::time_point target;
    {
        std::lock_guard lock(mutex_);
        target = now_ + by;
    }
    runPending();
    for (;;) {
        Task task;
        {
            std::lock_guard lock(mutex_);
            if (timers_.empty() || timers_.begin()->first.first > target)
                break;
            auto first = timers_.begin();
            // The clock stops at each due time, so delays set by a task count from there. In one
            // advance of 100 ms, a 30 ms timer that schedules another for 50 ms sees that one run
            // at 80.
            now_ = first->first.first;
            task = std::move(first->second);
            timers_.erase(first);
        }
        task();
        runPending();
    }
    std::lock_guard lock(mutex_);
    now_ = target;
}

void Timer::start(std::chrono::milliseconds delay, Executor::Task task) {
    stop();
    id_ = executor_.schedule(delay, [this, task = std::move(task)] {
        // Cleared first, so that a task calling start again keeps its new id.
        id_ = 0;
        task();
    });
}

void Timer::stop() {
    if (id_ != 0)
        executor_.cancel(id_);
    id_ = 0;
}

}  // namespace korvala::ui
