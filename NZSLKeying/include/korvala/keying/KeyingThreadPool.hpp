#pragma once
// The threads that run the keying's parallel loops (`cv::parallel_for_`): a fixed pool of named
// workers that sleep when there is no loop to run. OpenCV's default backend on Debian (oneTBB)
// keeps its idle workers spinning in sched_yield between loops, and a keyed frame is many short
// loops, so a playing sign page kept every core of an unpinned machine busy doing nothing.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <opencv2/core/parallel/parallel_backend.hpp>

namespace korvala::keying {

/// A fixed pool of worker threads (named "nz.korvala.key") that runs loops split into stripes.
/// The thread that asks for a loop works on it too, so a pool of `threads` has `threads - 1`
/// workers. Several threads may run loops at once: idle workers join whichever loop has the
/// fewest helpers, and each caller always works through its own loop, so none waits on another's.
/// A loop asked for from inside a loop body (on any thread) runs inline on that thread: nesting
/// never adds threads and never waits for a worker.
class KeyingThreadPool {
  public:
    /// Runs stripes [start, end) of a loop; the signature of OpenCV's backend callback.
    using Body = void (*)(int start, int end, void* data);

    /// `threads` take part in each loop, the calling thread counted; at least one.
    explicit KeyingThreadPool(int threads = defaultThreads());
    ~KeyingThreadPool();
    KeyingThreadPool(const KeyingThreadPool&) = delete;
    KeyingThreadPool& operator=(const KeyingThreadPool&) = delete;

    /// Runs `body` over the stripes [0, tasks), handed out in chunks of whole stripes, and returns
    /// once every stripe has run. The first exception a body throws is rethrown here, after the
    /// chunks already started have finished; chunks not yet started are skipped.
    void parallelFor(int tasks, Body body, void* data);

    /// How many threads take part in a loop, the caller counted.
    int threads() const { return workerCount_.load(std::memory_order_relaxed) + 1; }
    /// Replaces the workers by `threads - 1` new ones (at least none). Loops running meanwhile
    /// still finish: their callers work through whatever stripes the leaving workers did not
    /// take. Asked on one of the pool's own workers (from a loop body), the change waits until
    /// the loop that worker helps returns to its caller, which makes it; `threads()` tells the
    /// old count until then.
    void setThreads(int threads);

    /// The cores this process may run on, at most 8: past that the keying's loops, each a few
    /// milliseconds of memory-bound rows, gain little and the wake-ups cost more.
    static int defaultThreads();
    /// 1..threads-1 on a pool's worker, 0 on any other thread.
    static int threadIndex();

    /// Makes one process-wide pool of `defaultThreads()` OpenCV's parallel backend. Called once
    /// at the start of `main`, before any thread uses OpenCV (OpenCV's switch is not thread-safe);
    /// later calls do nothing. `cv::setNumThreads` then sizes this pool (below zero: back to
    /// `defaultThreads()`).
    static void installForOpenCV();
    /// OpenCV's parallel backend over a pool of its own of `threads`: what `installForOpenCV`
    /// installs. Its `setNumThreads` takes OpenCV's counts: below zero is back to
    /// `defaultThreads()`, zero is the calling thread alone.
    static std::shared_ptr<cv::parallel::ParallelForAPI> openCvBackend(int threads);

  private:
    struct Loop;

    void startWorkers(int count);
    void stopWorkers();
    void work(int index);
    Loop* loopToJoin();
    void waitForHelpers(Loop& loop);
    static void runChunks(Loop& loop);
    void resizeAsAsked();

    std::mutex resizing_;               // one setThreads at a time
    std::mutex mutex_;                  // guards everything below but the atomics
    std::condition_variable wake_;      // workers wait here for a loop
    std::condition_variable finished_;  // callers wait here for their last helper
    std::vector<Loop*> open_;           // loops with stripes left to hand out
    bool stopping_ = false;
    std::atomic<std::uint64_t> posted_{0};  // loops posted so far, watched by spinning workers
    std::atomic<int> workerCount_{0};
    std::atomic<int> resizeAsked_{0};  // threads a worker asked for, made by a loop's caller
    std::vector<std::thread> workers_;
};

}  // namespace korvala::keying
