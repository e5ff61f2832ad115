#pragma once
// One worker thread running tasks in the order they were queued.
#include <pthread.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>

namespace korvala::media::detail {

class SerialQueue {
  public:
    /// `label` names the worker thread (cut to the 15 characters a thread name holds).
    explicit SerialQueue(const std::string& label) : thread_([this] { run(); }) {
        ::pthread_setname_np(thread_.native_handle(), label.substr(0, 15).c_str());
    }
    ~SerialQueue() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        ready_.notify_all();
        thread_.join();  // runs what is queued first
    }
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    void async(std::function<void()> task) {
        {
            std::lock_guard lock(mutex_);
            tasks_.push_back(std::move(task));
        }
        ready_.notify_one();
    }

    /// Runs `task` on the queue and waits for it; its exception is rethrown here.
    void sync(std::function<void()> task) {
        std::packaged_task<void()> packaged(std::move(task));
        auto done = packaged.get_future();
        async([&packaged] { packaged(); });
        done.get();
    }

  private:
    void run() {
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock lock(mutex_);
                ready_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
                if (tasks_.empty())
                    return;
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
            try {
                task();
            } catch (...) {
                // Work queued without waiting has nobody to report to.
            }
        }
    }

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> tasks_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace korvala::media::detail
