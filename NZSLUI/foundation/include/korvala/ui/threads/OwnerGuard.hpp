#pragma once
// What a callback that may outlive its owner holds instead of the owner's `this`. The owner
// keeps the guard as a member, over a main-thread executor that outlives the owner; the guard's
// poster may be called from any thread, also once owner and guard are gone, and runs its task on
// the main thread only while the owner still lives. After the owner has gone the poster touches
// neither it nor the executor.
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

#include "korvala/ui/threads/Executor.hpp"

namespace korvala::ui {

class OwnerGuard {
  public:
    using Poster = std::function<void(Executor::Task)>;

    explicit OwnerGuard(Executor& mainThread) : shared_(std::make_shared<Shared>()) {
        shared_->executor = &mainThread;
    }
    /// The owner is going: nothing posted through the guard runs from now on. Main thread.
    ~OwnerGuard() {
        std::lock_guard lock(shared_->mutex);
        shared_->executor = nullptr;
    }
    OwnerGuard(const OwnerGuard&) = delete;
    OwnerGuard& operator=(const OwnerGuard&) = delete;

    /// Runs `task` on the main thread after what is posted before it, if the owner still lives
    /// then. Any thread, while the owner lives.
    void post(Executor::Task task) const { post(shared_, std::move(task)); }
    /// `task`, to be run on the main thread (a timer's, say), doing nothing once the owner has
    /// gone.
    Executor::Task guarded(Executor::Task task) const {
        return [weak = std::weak_ptr<Shared>(shared_), task = std::move(task)] {
            if (lives(weak))
                task();
        };
    }
    /// `post` for callbacks that may outlive the owner: any thread, at any time.
    Poster poster() const {
        return [weak = std::weak_ptr<Shared>(shared_)](Executor::Task task) {
            if (auto shared = weak.lock())
                post(shared, std::move(task));
        };
    }

  private:
    struct Shared {
        std::mutex mutex;
        Executor* executor = nullptr;  ///< none once the owner has gone
    };

    static bool lives(const std::weak_ptr<Shared>& weak) {
        const auto shared = weak.lock();
        if (!shared)
            return false;
        std::lock_guard lock(shared->mutex);
        return shared->executor != nullptr;
    }
    // The lock is held while posting, so that the owner cannot go (and the executor with it)
    // between the look and the post.
    static void post(const std::shared_ptr<Shared>& shared, Executor::Task task) {
        std::lock_guard lock(shared->mutex);
        if (shared->executor == nullptr)
            return;
        shared->executor->post([weak = std::weak_ptr<Shared>(shared), task = std::move(task)] {
            if (lives(weak))
                task();
        });
    }

    std::shared_ptr<Shared> shared_;
};

}  // namespace korvala::ui
