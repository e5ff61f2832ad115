#pragma once
// Threads on which the interface runs blocking core calls. The dictionary gets a serial worker
// of its own (its store serialises every call anyway); other work shares a small pool.
#include <QThreadPool>
#include <functional>
#include <memory>

namespace korvala::ui {

class Worker {
  public:
    /// A worker of `threads` threads; 1 runs jobs one after another in the order given, and 0
    /// runs each job at once on the calling thread (for tests).
    explicit Worker(int threads);
    /// Waits for the jobs already started; jobs not yet started still run first.
    ~Worker();
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    void run(std::function<void()> job);
    void waitForDone();

  private:
    std::unique_ptr<QThreadPool> pool_;  // empty for the inline worker
};

/// The two workers of the application.
struct Workers {
    explicit Workers(int generalThreads = 4)
        : dictionary(generalThreads == 0 ? 0 : 1), general(generalThreads) {}
    Worker dictionary;
    Worker general;
};

}  // namespace korvala::ui
