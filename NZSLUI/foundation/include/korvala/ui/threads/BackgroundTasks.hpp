#pragma once
// Runs a screen's blocking work off the main thread and applies its result on the main thread,
// but only while that request is still the newest of its key and its owner still exists.
// Starting a key again supersedes the running request (its result is dropped, and it is skipped
// altogether when it has not started yet); destroying the helper cancels every request.
// Main thread only, apart from the work itself.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "korvala/ui/threads/Executor.hpp"
#include "korvala/ui/threads/Worker.hpp"

namespace korvala::ui {

class BackgroundTasks {
  public:
    BackgroundTasks(Executor& mainThread, Worker& worker)
        : mainThread_(mainThread), worker_(worker), state_(std::make_shared<State>()) {}
    ~BackgroundTasks() { cancelAll(); }
    BackgroundTasks(const BackgroundTasks&) = delete;
    BackgroundTasks& operator=(const BackgroundTasks&) = delete;

    /// Runs `work()` on the worker, then `apply(result)` on the main thread while the request is
    /// current. A `work` returning nothing is followed by `apply()`.
    template <typename Work, typename Apply>
    void run(const std::string& key, Work work, Apply apply) {
        const std::uint64_t generation = ++state_->next;
        auto cancelled = std::make_shared<std::atomic<bool>>(false);
        if (auto old = state_->running.find(key); old != state_->running.end())
            old->second.cancelled->store(true);
        state_->running[key] = Request{generation, cancelled};
        std::weak_ptr<State> weak = state_;
        Executor* mainThread = &mainThread_;
        worker_.run([weak, key, generation, cancelled, mainThread, work = std::move(work),
                     apply = std::move(apply)]() mutable {
            if (cancelled->load())
                return;
            if constexpr (std::is_void_v<std::invoke_result_t<Work&>>) {
                work();
                mainThread->post([weak, key, generation, apply = std::move(apply)]() mutable {
                    if (finish(weak, key, generation))
                        apply();
                });
            } else {
                auto result = std::make_shared<std::invoke_result_t<Work&>>(work());
                mainThread->post(
                    [weak, key, generation, result, apply = std::move(apply)]() mutable {
                        if (finish(weak, key, generation))
                            apply(std::move(*result));
                    });
            }
        });
    }

    /// Drops the request of `key`: its result is never applied.
    void cancel(const std::string& key) {
        if (auto found = state_->running.find(key); found != state_->running.end()) {
            found->second.cancelled->store(true);
            state_->running.erase(found);
        }
    }
    void cancelAll() {
        for (auto& [key, request] : state_->running)
            request.cancelled->store(true);
        state_->running.clear();
    }
    /// Whether a request of `key` has not yet been applied or dropped.
    bool isRunning(const std::string& key) const { return state_->running.contains(key); }

  private:
    struct Request {
        std::uint64_t generation;
        std::shared_ptr<std::atomic<bool>> cancelled;
    };
    struct State {
        std::uint64_t next = 0;
        std::unordered_map<std::string, Request> running;
    };

    // On the main thread: whether the request is still current; if so it is done now.
    static bool finish(const std::weak_ptr<State>& weak, const std::string& key,
                       std::uint64_t generation) {
        auto state = weak.lock();
        if (!state)
            return false;
        auto found = state->running.find(key);
        if (found == state->running.end() || found->second.generation != generation)
            return false;
        state->running.erase(found);
        return true;
    }

    Executor& mainThread_;
    Worker& worker_;
    std::shared_ptr<State> state_;
};

}  // namespace korvala::ui
