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
#include <thread>
#include <vector>

#include <gtest/gtest.h>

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
