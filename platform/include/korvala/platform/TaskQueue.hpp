#pragma once
// Background work with an owner: tasks run in the order they were queued, on at most `width`
// threads of the queue's own, made as work arrives. The owner holds the queue as a member, so
// the work it started never outlives it: destroying the queue runs what is still queued (or
// drops it, once `dropPending` was called) and joins every thread.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace korvala::platform {

class TaskQueue {
  public:
    /// `label` names the threads (cut to the 15 characters a thread name holds); `width` is at
    /// least 1. A queue of width 1 is serial: one task at a time, in order.
    explicit TaskQueue(std::string label, std::size_t width = 1);
    /// Runs what is queued (unless dropped), then joins. A task must not destroy its own queue.
    ~TaskQueue();
    TaskQueue(const TaskQueue&) = delete;
    TaskQueue& operator=(const TaskQueue&) = delete;

    /// Queues `task`; an exception it throws is dropped, since nobody waits for it. Tasks queued
    /// after `dropPending` are dropped too.
    void async(std::function<void()> task);
    /// Runs `task` on the queue and waits for it; its exception is rethrown here. A task the
    /// queue drops (after `dropPending`) throws `std::future_error`. Not from a task of the
    /// same queue.
    void sync(std::function<void()> task);
    /// Waits until every task queued so far has ended (or been dropped). Not from a task.
    void waitUntilIdle();
    /// From now on, tasks not yet started are dropped: what is running ends on its own, and the
    /// owner's destructor waits only for that.
    void dropPending();

    std::size_t width() const noexcept { return width_; }

  private:
    void run();

    const std::string label_;
    const std::size_t width_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::condition_variable idle_;
    std::deque<std::function<void()>> tasks_;
    std::size_t waiting_ = 0;  ///< threads waiting for a task
    std::size_t busy_ = 0;     ///< tasks running
    bool stopping_ = false;
    bool dropping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace korvala::platform
