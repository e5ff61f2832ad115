#include "korvala/platform/TaskQueue.hpp"

#include <pthread.h>

#include <algorithm>
#include <exception>
#include <future>
#include <memory>
#include <system_error>

#include "korvala/platform/Log.hpp"

namespace korvala::platform {

bool (*taskQueueThreadRefused)() = nullptr;

// Escaped exceptions logged per queue: a task that keeps failing is told once, and a queue
// whose tasks fail in ever new ways does not grow without bound.
TaskQueue::TaskQueue(std::string label, std::size_t width)
    : label_(std::move(label)),
      width_(std::max<std::size_t>(width, 1)),
      reported_(16, LogOnce::WhenFull::tellNoMore, "korvala.tasks", "failed tasks of " + label_) {}

TaskQueue::~TaskQueue() {
    std::vector<std::thread> threads;
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        if (dropping_)
            dropped.swap(tasks_);
        threads.swap(threads_);
    }
    ready_.notify_all();
    dropped.clear();  // without the lock: a capture that queues on its way out is refused
    for (auto& thread : threads)
        thread.join();  // each runs what is queued before it sees `stopping_`
}

void TaskQueue::async(std::function<void()> task) {
    std::function<void()> refused;  // goes after the lock is let go
    std::unique_lock lock(mutex_);
    if (dropping_ || stopping_) {
        refused = std::move(task);
        return;
    }
    // A new thread only when every one there is busy and the width allows one more. It is made
    // before the task goes in: a task left queued with no thread to run it would run later over
    // whatever its caller (a `sync` waiting on its own stack) has since let go.
    if (waiting_ <= tasks_.size() && threads_.size() < width_) {
        try {
            startThread();
        } catch (...) {
            if (threads_.empty()) {
                refused = std::move(task);
                throw;
            }
            // The threads there are take it in turn.
        }
    }
    tasks_.push_back(std::move(task));
    lock.unlock();
    ready_.notify_one();
}

void TaskQueue::startThread() {
    if (taskQueueThreadRefused && taskQueueThreadRefused())
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                                "cannot make a thread for " + label_);
    threads_.reserve(threads_.size() + 1);  // a thread once made is always kept
    threads_.emplace_back([this] { run(); });
    ::pthread_setname_np(threads_.back().native_handle(), label_.substr(0, 15).c_str());
}

void TaskQueue::sync(std::function<void()> task) {
    // The queued function alone holds the task: one that is dropped unrun breaks its promise,
    // so the wait ends in an error rather than never. The task's own exception comes back
    // beside the promise, not in it: the shared state may go last on the worker, after the
    // caller has caught and finished with what it threw, and must then hold nothing of it.
    std::exception_ptr failure;
    auto packaged = std::make_shared<std::packaged_task<void()>>([&failure, &task] {
        try {
            task();
        } catch (...) {
            failure = std::current_exception();
        }
    });
    auto done = packaged->get_future();
    async([packaged = std::move(packaged)] { (*packaged)(); });
    done.get();
    if (failure)
        std::rethrow_exception(failure);
}

void TaskQueue::waitUntilIdle() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return tasks_.empty() && busy_ == 0; });
}

void TaskQueue::dropPending() {
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(mutex_);
        dropping_ = true;
        dropped.swap(tasks_);
    }
    dropped.clear();  // without the lock, as in the destructor
    idle_.notify_all();
}

void TaskQueue::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        ++waiting_;
        ready_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
        --waiting_;
        if (tasks_.empty())
            return;  // stopping, with nothing left to run
        std::function<void()> task = std::move(tasks_.front());
        tasks_.pop_front();
        ++busy_;
        lock.unlock();
        try {
            task();
        } catch (const std::exception& e) {
            reportEscaped(e.what());  // work queued without waiting has nobody else to tell
        } catch (...) {
            reportEscaped("an exception that is not a std::exception");
        }
        // The task's captures go before the queue counts it done, so that a waiter that then
        // destroys what they point at finds them gone.
        task = nullptr;
        lock.lock();
        --busy_;
        if (tasks_.empty() && busy_ == 0)
            idle_.notify_all();
    }
}

void TaskQueue::reportEscaped(const std::string& what) {
    if (reported_.first(what))
        log::warning("korvala.tasks", "A task of " + label_ + " failed: " + what);
}

}  // namespace korvala::platform
