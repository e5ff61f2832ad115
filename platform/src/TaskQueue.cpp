#include "korvala/platform/TaskQueue.hpp"

#include <pthread.h>

#include <algorithm>
#include <exception>
#include <future>
#include <memory>

namespace korvala::platform {

TaskQueue::TaskQueue(std::string label, std::size_t width)
    : label_(std::move(label)), width_(std::max<std::size_t>(width, 1)) {}

TaskQueue::~TaskQueue() {
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        if (dropping_)
            tasks_.clear();
        threads.swap(threads_);
    }
    ready_.notify_all();
    for (auto& thread : threads)
        thread.join();  // each runs what is queued before it sees `stopping_`
}

void TaskQueue::async(std::function<void()> task) {
    std::unique_lock lock(mutex_);
    if (dropping_ || stopping_)
        return;
    tasks_.push_back(std::move(task));
    // A new thread only when every one there is busy and the width allows one more.
    if (waiting_ < tasks_.size() && threads_.size() < width_) {
        threads_.emplace_back([this] { run(); });
        ::pthread_setname_np(threads_.back().native_handle(), label_.substr(0, 15).c_str());
    }
    lock.unlock();
    ready_.notify_one();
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
    {
        std::lock_guard lock(mutex_);
        dropping_ = true;
        tasks_.clear();
    }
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
        } catch (...) {
            // Work queued without waiting has nobody to report to.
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

}  // namespace korvala::platform
