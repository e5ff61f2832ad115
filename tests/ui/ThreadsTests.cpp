/*
 * Checks the threading layer: an executor whose clock the test moves by hand, a restartable timer,
 * the executor bound to the Qt main thread, the thread pool, and keyed background requests that
 * join an executor to a worker. In most tests the manual executor plays the main thread, so posted
 * work waits for runPending or advance, and a test can look at the state in between. The test of
 * the real main-thread executor pumps Qt events instead. Where the order of requests matters, a
 * latch holds the single worker thread until the test has made them all.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <atomic>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "korvala/ui/threads/BackgroundTasks.hpp"
#include "korvala/ui/threads/Executor.hpp"
#include "korvala/ui/threads/Worker.hpp"

using namespace korvala::ui;
using namespace std::chrono_literals;

namespace {

// Runs the Qt event loop until `done` holds or two seconds have gone.
template <typename Done>
bool runEventsUntil(Done done) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 2000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // Asked once more, so a condition met by the last batch of events still counts when the time
    // is up.
    return done();
}

TEST(ManualExecutor, FiresTimersAtTheirDueTimesInOrder) {
    ManualExecutor executor;
    std::vector<std::string> fired;
    auto at = [&](const char* name) {
        return [&, name] {
            // The label holds the clock's reading inside the callback, in whole milliseconds since
            // the epoch, so "a@100" proves that now() was 100 ms when the task ran.
            fired.push_back(std::string(name) + "@" +
                            std::to_string((executor.now() - Executor::Clock::time_point{}) / 1ms));
        };
    };
    executor.schedule(300ms, at("c"));
    executor.schedule(100ms, at("a"));
    const auto cancelled = executor.schedule(200ms, at("never"));
    executor.schedule(100ms, at("b"));  // due with "a": runs after it
    executor.cancel(cancelled);
    executor.cancel(9999);  // unknown: ignored

    // One jump passes both timers due at 100 and the cancelled one at 200. The labels must read
    // 100 and not 250: the clock stops at each due time on its way.
    executor.advance(250ms);
    EXPECT_EQ(fired, (std::vector<std::string>{"a@100", "b@100"}));
    EXPECT_EQ(executor.now() - Executor::Clock::time_point{}, 250ms);
    executor.advance(50ms);
    EXPECT_EQ(fired.back(), "c@300");
    EXPECT_EQ(executor.scheduledTimers(), 0u);
}

TEST(ManualExecutor, RunsPostedTasksAndWhatTheyPostOnlyWhenTold) {
    ManualExecutor executor;
    std::vector<int> ran;
    std::thread poster([&] { executor.post([&] { ran.push_back(1); }); });
    // Joining before the next post fixes the order of tasks 1 and 2.
    poster.join();
    executor.post([&] {
        ran.push_back(2);
        executor.post([&] { ran.push_back(3); });
    });
    EXPECT_TRUE(ran.empty());
    // Three, although two were queued: task 3 is posted while task 2 runs, and the same call runs
    // and counts it.
    EXPECT_EQ(executor.runPending(), 3);
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
    // A timer's task that posts is followed by that task before the next timer.
    executor.schedule(10ms, [&] { executor.post([&] { ran.push_back(4); }); });
    executor.schedule(20ms, [&] { ran.push_back(5); });
    executor.advance(30ms);
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3, 4, 5}));
}

TEST(Timer, RestartingDebouncesAndDestroyingCancels) {
    ManualExecutor executor;
    int fired = 0;
    {
        Timer debounce(executor);
        debounce.start(300ms, [&] { ++fired; });
        executor.advance(200ms);
        debounce.start(300ms, [&] { ++fired; });  // typed again: the first never fires
        // Now at 400 ms, past the first deadline of 300, but the restart at 200 moved the deadline
        // to 500.
        executor.advance(200ms);
        EXPECT_EQ(fired, 0);
        EXPECT_TRUE(debounce.isActive());
        executor.advance(100ms);
        EXPECT_EQ(fired, 1);
        EXPECT_FALSE(debounce.isActive());

        // Still pending when the block ends. If the destructor did not cancel it, the advance by
        // one second would raise the count to 2.
        debounce.start(100ms, [&] { ++fired; });
    }
    EXPECT_EQ(executor.scheduledTimers(), 0u);
    executor.advance(1s);
    EXPECT_EQ(fired, 1);
}

TEST(MainThreadExecutor, RunsPostsFromOtherThreadsAndTimersOnTheMainThread) {
    MainThreadExecutor executor;
    QThread* ranOn = nullptr;
    std::thread poster([&] { executor.post([&] { ranOn = QThread::currentThread(); }); });
    poster.join();
    ASSERT_TRUE(runEventsUntil([&] { return ranOn != nullptr; }));
    EXPECT_EQ(ranOn, QCoreApplication::instance()->thread());

    bool fired = false;
    bool cancelledFired = false;
    const auto cancelled = executor.schedule(1ms, [&] { cancelledFired = true; });
    executor.cancel(cancelled);
    // Due later than the cancelled timer, so once this one has fired the other would have had its
    // chance.
    executor.schedule(5ms, [&] { fired = true; });
    ASSERT_TRUE(runEventsUntil([&] { return fired; }));
    EXPECT_FALSE(cancelledFired);
    executor.cancel(cancelled);  // already cancelled: ignored
}

TEST(Worker, SerialWorkerRunsJobsInOrderOnOneThread) {
    Worker worker(1);
    std::vector<int> order;
    std::vector<std::thread::id> threads;
    std::mutex mutex;
    for (int i = 0; i < 20; ++i)
        worker.run([&, i] {
            std::lock_guard lock(mutex);
            order.push_back(i);
            threads.push_back(std::this_thread::get_id());
        });
    worker.waitForDone();
    ASSERT_EQ(order.size(), 20u);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(order[i], i);
    for (const auto& id : threads) {
        EXPECT_EQ(id, threads.front());
        EXPECT_NE(id, std::this_thread::get_id());
    }
}

TEST(BackgroundTasks, AppliesOnlyTheNewestRequestOfAKeyOnTheMainThread) {
    ManualExecutor mainThread;
    Worker worker(1);
    BackgroundTasks tasks(mainThread, worker);
    // Keeps the first request inside its work while the second one takes over its key; without it
    // "old" could finish first.
    std::latch release(1);
    std::vector<std::string> applied;
    std::thread::id workedOn;

    tasks.run(
        "search",
        [&] {
            release.wait();  // still working when the newer request arrives
            return std::string("old");
        },
        [&](std::string result) { applied.push_back(result); });
    tasks.run(
        "search",
        [&] {
            workedOn = std::this_thread::get_id();
            return std::string("new");
        },
        [&](std::string result) { applied.push_back(result); });
    tasks.run(
        "other", [] { return 7; }, [&](int n) { applied.push_back(std::to_string(n)); });
    release.count_down();
    worker.waitForDone();
    EXPECT_TRUE(applied.empty());  // nothing is applied off the main thread
    // "old" was computed but lost its key to "new", while "7" belongs to another key and is
    // untouched by that.
    mainThread.runPending();
    EXPECT_EQ(applied, (std::vector<std::string>{"new", "7"}));
    EXPECT_NE(workedOn, std::this_thread::get_id());
    EXPECT_FALSE(tasks.isRunning("search"));
}

TEST(BackgroundTasks, CancelledAndDestroyedRequestsAreNeverApplied) {
    ManualExecutor mainThread;
    Worker worker(1);
    int applied = 0;
    std::atomic<int> worked = 0;
    std::latch release(1);
    {
        BackgroundTasks tasks(mainThread, worker);
        // The latch is declared outside the block because this job still waits on it after the
        // tasks object is gone.
        worker.run([&] { release.wait(); });  // holds the worker so the requests queue
        tasks.run(
            "a", [&] { ++worked; }, [&] { ++applied; });
        tasks.run(
            "b", [&] { return ++worked; }, [&](int) { ++applied; });
        tasks.cancel("a");
        EXPECT_FALSE(tasks.isRunning("a"));
        EXPECT_TRUE(tasks.isRunning("b"));
    }  // destroyed with "b" queued
    release.count_down();
    worker.waitForDone();
    mainThread.runPending();
    EXPECT_EQ(applied, 0);
    EXPECT_EQ(worked, 0);  // requests dropped before they started are skipped
}

TEST(BackgroundTasks, AResultAlreadyPostedIsDroppedWhenTheOwnerGoes) {
    ManualExecutor mainThread;
    Worker inlineWorker(0);
    int applied = 0;
    {
        BackgroundTasks tasks(mainThread, inlineWorker);
        tasks.run(
            "k", [] { return 1; }, [&](int) { ++applied; });
    }
    // With zero threads the work ran inside run(), so its result was already queued here. The
    // queued task still runs and is counted, but finds its owner gone and applies nothing.
    EXPECT_EQ(mainThread.runPending(), 1);
    EXPECT_EQ(applied, 0);
}

}  // namespace
