#include "korvala/platform/TaskQueue.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "LogRecorder.hpp"

using korvala::platform::TaskQueue;

namespace {

/// Holds every task that enters until released, counting how many run at once.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    int running = 0;
    int most = 0;
    int entered = 0;

    void pass() {
        std::unique_lock lock(mutex);
        ++entered;
        most = std::max(most, ++running);
        changed.notify_all();
        changed.wait(lock, [this] { return open; });
        --running;
    }
    void waitForEntered(int count) {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return entered >= count; });
    }
    void release() {
        std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }
};

}  // namespace

TEST(TaskQueue, RunsInOrderAndNeverWiderThanItsWidth) {
    for (const std::size_t width : {1u, 3u}) {
        SCOPED_TRACE(width);
        Gate gate;
        std::mutex orderMutex;
        std::vector<int> order;
        TaskQueue queue("test", width);
        for (int i = 0; i < 6; ++i) {
            queue.async([&, i] {
                {
                    std::lock_guard lock(orderMutex);
                    order.push_back(i);
                }
                gate.pass();
            });
        }
        gate.waitForEntered(static_cast<int>(width));
        gate.release();
        queue.waitUntilIdle();
        EXPECT_EQ(gate.most, static_cast<int>(width));
        ASSERT_EQ(order.size(), 6u);
        // Wider queues start tasks in the order queued but may record them in any order; a
        // serial queue runs and ends them in that order.
        if (width == 1) {
            EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5}));
        }
    }
}

// The owner's destructor is where its work ends: what was queued has run, or was dropped, and
// no task holds anything of the owner's any more.
TEST(TaskQueue, DestroyingTheQueueRunsOrDropsWhatIsQueuedAndJoins) {
    for (const bool drop : {false, true}) {
        SCOPED_TRACE(drop ? "dropped" : "run");
        Gate gate;
        std::atomic<int> ran = 0;
        auto held = std::make_shared<int>(0);
        {
            TaskQueue queue("test");
            queue.async([&] {
                gate.pass();
                ++ran;
            });
            for (int i = 0; i < 3; ++i)
                queue.async([&ran, held] { ++ran; });
            gate.waitForEntered(1);
            if (drop) {
                queue.dropPending();
                queue.async([&ran] { ++ran; });  // queued after the drop: dropped as well
            }
            gate.release();
        }
        EXPECT_EQ(ran.load(), drop ? 1 : 4);
        EXPECT_EQ(held.use_count(), 1) << "the tasks' captures are gone";
    }
}

TEST(TaskQueue, SyncWaitsAndRethrowsWhileAsyncFailuresAreDropped) {
    TaskQueue queue("test", 2);
    queue.async([] { throw std::runtime_error("nobody waits for this"); });
    int value = 0;
    queue.sync([&] { value = 7; });
    EXPECT_EQ(value, 7);
    EXPECT_THROW(queue.sync([] { throw std::runtime_error("reported"); }), std::runtime_error);
    queue.waitUntilIdle();  // nothing queued: returns at once
    // A task dropped unrun is reported, never waited for.
    queue.dropPending();
    bool ran = false;
    EXPECT_THROW(queue.sync([&ran] { ran = true; }), std::future_error);
    EXPECT_FALSE(ran);
}

// The worker may let go of a failed task only after the caller has caught its exception and
// finished with it (here its captures take a while to go): the exception is still the caller's
// alone, never freed on the worker while the caller reads it (which ThreadSanitizer reports,
// the exception's own reference count being out of its sight).
TEST(TaskQueue, ASyncFailureStaysWithTheCallerWhileTheWorkerLetsGoOfTheTask) {
    struct SlowToGo {
        ~SlowToGo() { std::this_thread::sleep_for(std::chrono::milliseconds(50)); }
    };
    struct Failure {
        std::string text;  // freed with the exception, wherever that happens
    };
    TaskQueue queue("test");
    for (int i = 0; i < 3; ++i) {
        const std::string expected = "failure " + std::to_string(i) + std::string(40, '.');
        try {
            queue.sync(
                [expected, slow = std::make_shared<SlowToGo>()] { throw Failure{expected}; });
            ADD_FAILURE() << "no exception";
        } catch (const Failure& failure) {
            EXPECT_EQ(failure.text, expected);
        }
    }
    queue.waitUntilIdle();
}

// A thread the system will not give: with no thread to run it, the task is not queued (it would
// run later, on the next thread made, over a `sync` caller's stack long gone), and the caller is
// told. A queue that has a thread already keeps the task for it.
TEST(TaskQueue, ATaskThatNoThreadCanRunIsRefusedNotLeftQueued) {
    using korvala::platform::taskQueueThreadRefused;
    struct Restore {
        ~Restore() { taskQueueThreadRefused = nullptr; }
    } restore;
    taskQueueThreadRefused = [] { return true; };
    {
        TaskQueue queue("test", 2);
        std::atomic<int> ran = 0;
        auto held = std::make_shared<int>(0);
        EXPECT_THROW(queue.async([&ran, held] { ++ran; }), std::system_error);
        EXPECT_EQ(held.use_count(), 1) << "the refused task is not kept";
        EXPECT_THROW(queue.sync([&ran] { ++ran; }), std::system_error);
        taskQueueThreadRefused = nullptr;
        queue.sync([&ran] { ran += 10; });
        EXPECT_EQ(ran.load(), 10) << "only the task queued once a thread could be made ran";

        // One thread there and busy, the second refused: the task waits for the first.
        Gate gate;
        queue.async([&] { gate.pass(); });
        gate.waitForEntered(1);
        taskQueueThreadRefused = [] { return true; };
        queue.async([&ran] { ++ran; });
        gate.release();
        queue.waitUntilIdle();
        EXPECT_EQ(ran.load(), 11);
    }
}

// A dropped task goes without the queue's lock held: a capture whose destructor queues more work
// (here, a follow-up) is refused rather than waiting on the lock its own queue holds.
TEST(TaskQueue, ADroppedTaskWhoseCaptureQueuesOnItsWayOutDoesNotDeadlock) {
    struct QueuesOnItsWayOut {
        TaskQueue* queue;
        std::atomic<int>* followUps;
        ~QueuesOnItsWayOut() {
            queue->async([followUps = followUps] { ++*followUps; });
        }
    };
    std::atomic<int> followUps = 0;
    Gate gate;
    auto done = std::async(std::launch::async, [&] {
        TaskQueue queue("test");
        queue.async([&] { gate.pass(); });
        gate.waitForEntered(1);
        auto capture = std::make_shared<QueuesOnItsWayOut>(QueuesOnItsWayOut{&queue, &followUps});
        queue.async([capture] {});
        capture.reset();
        queue.dropPending();
        gate.release();
    });
    ASSERT_EQ(done.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "deadlocked";
    done.get();
    EXPECT_EQ(followUps.load(), 0) << "queued while dropping: dropped as well";
}

// An exception that escapes a task nobody waits for is logged, once for each kind.
TEST(TaskQueue, AnEscapedExceptionIsLoggedOnce) {
    korvala::testing::LogRecorder log;
    {
        TaskQueue queue("lookups");
        for (int i = 0; i < 3; ++i)
            queue.async([] { throw std::runtime_error("the disk is full"); });
        queue.async([] { throw 42; });
        queue.waitUntilIdle();
    }
    const auto warnings = log.in("korvala.tasks");
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_EQ(warnings[0].level, korvala::platform::log::Level::warning);
    EXPECT_NE(warnings[0].message.find("lookups"), std::string::npos) << warnings[0].message;
    EXPECT_NE(warnings[0].message.find("the disk is full"), std::string::npos)
        << warnings[0].message;
}
