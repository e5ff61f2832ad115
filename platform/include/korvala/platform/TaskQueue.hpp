#pragma once
// Background work with an owner: tasks run in the order they were queued, on at most `width`
// threads of the queue's own, made as work arrives. The owner holds the queue as a member, so
// the work it started never outlives it: destroying the queue runs what is still queued (or
// drops it, once `dropPending` was called) and joins every thread.
//
// What is dropped, unrun: every task not yet started once `dropPending` was called, and every
// task queued once the destructor has begun (a running task's follow-up among them). A dropped
// task is destroyed without the queue's lock held, so a capture whose destructor queues more
// work finds the queue refusing it rather than waiting on itself.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "korvala/platform/LogOnce.hpp"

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

    /// Queues `task`. An exception it throws has nobody waiting for it: the first of each kind
    /// (by its message) is logged as a warning, under "korvala.tasks". Tasks queued after
    /// `dropPending`, or once the destructor has begun, are dropped. When the queue has no
    /// thread and none can be made, `std::system_error` is thrown and nothing is queued.
    void async(std::function<void()> task);
    /// Runs `task` on the queue and waits for it; its exception is rethrown here. A task the
    /// queue drops (after `dropPending`, or during its destruction) throws `std::future_error`;
    /// one that cannot be queued, `std::system_error`. Not from a task of the same queue.
    void sync(std::function<void()> task);
    /// Waits until every task queued so far has ended (or been dropped). Not from a task.
    void waitUntilIdle();
    /// From now on, tasks not yet started are dropped: what is running ends on its own, and the
    /// owner's destructor waits only for that.
    void dropPending();

    std::size_t width() const noexcept { return width_; }

  private:
    void run();
    void startThread();
    void reportEscaped(const std::string& what);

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
    LogOnce reported_;  ///< messages of escaped exceptions already logged
};

/// Tests only: when set and answering true, the next thread a queue would make is refused, as
/// when the system has no thread left to give.
extern bool (*taskQueueThreadRefused)();

}  // namespace korvala::platform
