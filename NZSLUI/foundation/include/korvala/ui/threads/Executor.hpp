#pragma once
// Where the interface's main-thread work runs: tasks posted from any thread, and one-shot
// timers that can be cancelled (debounces, countdowns, reloads). `MainThreadExecutor` runs them
// on the Qt event loop; `ManualExecutor` runs them only when a test says so, on a virtual clock.
#include <QObject>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>

class QTimer;

namespace korvala::ui {

class Executor {
  public:
    using Task = std::function<void()>;
    /// Names one scheduled timer; 0 is never handed out.
    using TimerID = std::uint64_t;
    using Clock = std::chrono::steady_clock;

    virtual ~Executor() = default;

    /// Runs `task` on the main thread after every task posted before it. Any thread may post.
    virtual void post(Task task) = 0;
    /// Runs `task` once on the main thread when `delay` has passed. Main thread only.
    virtual TimerID schedule(std::chrono::milliseconds delay, Task task) = 0;
    /// Stops a timer before it fires. Unknown and already fired timers are ignored.
    virtual void cancel(TimerID id) = 0;
    /// The executor's clock (virtual for the manual executor).
    virtual Clock::time_point now() const = 0;
};

/// Runs tasks and timers on the Qt main thread. Make it on the main thread; it must outlive
/// every worker that posts to it. Tasks still queued when it is destroyed are dropped.
class MainThreadExecutor final : public Executor {
  public:
    MainThreadExecutor();
    ~MainThreadExecutor() override;

    void post(Task task) override;
    TimerID schedule(std::chrono::milliseconds delay, Task task) override;
    void cancel(TimerID id) override;
    Clock::time_point now() const override { return Clock::now(); }

  private:
    std::unique_ptr<QObject> context_;
    std::unordered_map<TimerID, QTimer*> timers_;
    TimerID next_ = 1;
};

/// Runs nothing until told: `runPending()` runs the posted tasks, `advance()` moves the virtual
/// clock and fires the timers that come due, in the order of their due times.
class ManualExecutor final : public Executor {
  public:
    void post(Task task) override;
    TimerID schedule(std::chrono::milliseconds delay, Task task) override;
    void cancel(TimerID id) override;
    Clock::time_point now() const override;

    /// Runs posted tasks, also those they post, until none is left; returns how many ran.
    int runPending();
    /// Moves the clock on by `by`, firing each timer due on the way at its own due time and
    /// running the posted tasks after each.
    void advance(std::chrono::milliseconds by);
    /// Timers scheduled and not yet fired or cancelled.
    std::size_t scheduledTimers() const;

  private:
    mutable std::mutex mutex_;
    std::deque<Task> posted_;
    Clock::time_point now_{};
    // Keyed by due time, then by id, so timers due together fire in the order they were made.
    std::map<std::pair<Clock::time_point, TimerID>, Task> timers_;
    TimerID next_ = 1;
};

/// One restartable timer on an executor, cancelled when it is destroyed. Main thread only.
class Timer {
  public:
    explicit Timer(Executor& executor) : executor_(executor) {}
    ~Timer() { stop(); }
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    /// (Re)starts the timer: an earlier start that has not fired is dropped.
    void start(std::chrono::milliseconds delay, Executor::Task task);
    void stop();
    bool isActive() const noexcept { return id_ != 0; }

  private:
    Executor& executor_;
    Executor::TimerID id_ = 0;
};

}  // namespace korvala::ui
