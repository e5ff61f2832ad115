#include "korvala/keying/KeyingThreadPool.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>

#include "KeyingFixtures.hpp"
#include "korvala/keying/BackgroundKeyer.hpp"
#include "korvala/keying/CrossfadeLoop.hpp"
#include "korvala/keying/KeyingCompositor.hpp"

namespace korvala::keying {
namespace {

using Stripes = std::function<void(int start, int end)>;

void runLoop(KeyingThreadPool& pool, int tasks, const Stripes& stripes) {
    pool.parallelFor(
        tasks,
        [](int start, int end, void* data) { (*static_cast<const Stripes*>(data))(start, end); },
        const_cast<Stripes*>(&stripes));
}

// How often each stripe of a loop ran, and on how many threads.
struct Tally {
    explicit Tally(int tasks) : runs(static_cast<std::size_t>(tasks)) {}
    void record(int start, int end) {
        for (int task = start; task < end; ++task)
            runs[static_cast<std::size_t>(task)].fetch_add(1);
        std::lock_guard lock(mutex);
        threads.insert(std::this_thread::get_id());
    }
    bool eachOnce() const {
        for (const auto& count : runs) {
            if (count.load() != 1)
                return false;
        }
        return true;
    }
    std::vector<std::atomic<int>> runs;
    std::mutex mutex;
    std::set<std::thread::id> threads;
};

std::string threadName() {
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
}

TEST(KeyingThreadPool, RunsEveryStripeOnceWhateverTheLengthAndPoolSize) {
    for (const int threads : {1, 2, 4, 8}) {
        KeyingThreadPool pool(threads);
        EXPECT_EQ(pool.threads(), threads);
        for (const int tasks : {0, 1, 2, 3, 7, 31, 1000, 100003}) {
            Tally tally(tasks);
            runLoop(pool, tasks, [&](int start, int end) {
                EXPECT_LT(start, end);
                tally.record(start, end);
            });
            EXPECT_TRUE(tally.eachOnce()) << tasks << " stripes on " << threads;
            EXPECT_LE(tally.threads.size(), static_cast<std::size_t>(threads));
        }
    }
}

TEST(KeyingThreadPool, LoopsFromSeveralThreadsAtOnceEachFinishWhole) {
    KeyingThreadPool pool(4);
    std::atomic<int> inside{0};
    std::atomic<int> mostInside{0};
    std::atomic<bool> allWhole{true};
    std::vector<std::thread> callers;
    constexpr int kCallers = 4;
    for (int caller = 0; caller < kCallers; ++caller) {
        callers.emplace_back([&] {
            for (int round = 0; round < 200; ++round) {
                Tally tally(64 + round);
                runLoop(pool, 64 + round, [&](int start, int end) {
                    const int now = inside.fetch_add(1) + 1;
                    for (int most = mostInside.load(); now > most;)
                        mostInside.compare_exchange_weak(most, now);
                    tally.record(start, end);
                    inside.fetch_sub(1);
                });
                if (!tally.eachOnce())
                    allWhole = false;
            }
        });
    }
    for (auto& caller : callers)
        caller.join();
    EXPECT_TRUE(allWhole.load());
    // Never more bodies at once than the callers and the pool's three workers.
    EXPECT_LE(mostInside.load(), kCallers + 3);
}

TEST(KeyingThreadPool, ALoopInsideALoopRunsInlineOnItsThread) {
    KeyingThreadPool pool(4);
    std::atomic<bool> inline_{true};
    Tally outer(16);
    runLoop(pool, 16, [&](int start, int end) {
        outer.record(start, end);
        const auto self = std::this_thread::get_id();
        Tally inner(50);
        runLoop(pool, 50, [&](int innerStart, int innerEnd) {
            if (std::this_thread::get_id() != self)
                inline_ = false;
            inner.record(innerStart, innerEnd);
        });
        if (!inner.eachOnce())
            inline_ = false;
    });
    EXPECT_TRUE(outer.eachOnce());
    EXPECT_TRUE(inline_.load());
}

TEST(KeyingThreadPool, AThrowingBodyReachesTheCallerAndThePoolGoesOn) {
    KeyingThreadPool pool(4);
    for (const bool onAWorker : {false, true}) {
        std::atomic<int> ran{0};
        EXPECT_THROW(runLoop(pool, 1000,
                             [&](int, int) {
                                 ran.fetch_add(1);
                                 // A worker's throw as well as the caller's own.
                                 if (!onAWorker || KeyingThreadPool::threadIndex() > 0)
                                     throw std::runtime_error("row failed");
                                 std::this_thread::sleep_for(std::chrono::milliseconds(1));
                             }),
                     std::runtime_error);
        EXPECT_GT(ran.load(), 0);
    }
    // A single stripe runs inline and throws straight through.
    EXPECT_THROW(runLoop(pool, 1, [](int, int) { throw std::logic_error("one"); }),
                 std::logic_error);
    Tally after(500);
    runLoop(pool, 500, [&](int start, int end) { after.record(start, end); });
    EXPECT_TRUE(after.eachOnce());
}

TEST(KeyingThreadPool, ResizingWhileLoopsRunLosesNoStripe) {
    KeyingThreadPool pool(4);
    std::atomic<bool> stop{false};
    std::atomic<bool> allWhole{true};
    std::thread caller([&] {
        while (!stop.load()) {
            Tally tally(300);
            runLoop(pool, 300, [&](int start, int end) { tally.record(start, end); });
            if (!tally.eachOnce())
                allWhole = false;
        }
    });
    for (const int threads : {1, 6, 2, 8, 3})
        pool.setThreads(threads);
    stop = true;
    caller.join();
    EXPECT_TRUE(allWhole.load());
    EXPECT_EQ(pool.threads(), 3);
}

// A body on one of the pool's workers that resizes the pool cannot wait for itself to leave:
// the change is made once the loop returns to its caller, and no stripe is lost.
TEST(KeyingThreadPool, AResizeAskedOnAWorkerIsMadeWhenItsLoopReturns) {
    KeyingThreadPool pool(4);
    std::mutex mutex;
    std::condition_variable workerIn;
    bool onWorker = false;
    Tally tally(64);
    runLoop(pool, 64, [&](int start, int end) {
        tally.record(start, end);
        std::unique_lock lock(mutex);
        if (KeyingThreadPool::threadIndex() > 0) {
            if (!onWorker) {
                onWorker = true;
                lock.unlock();
                workerIn.notify_all();
                pool.setThreads(2);
                EXPECT_EQ(pool.threads(), 4);  // not yet: this worker still helps the loop
            }
            return;
        }
        // The caller holds its first chunk until a worker has run one.
        workerIn.wait(lock, [&] { return onWorker; });
    });
    EXPECT_TRUE(tally.eachOnce());
    EXPECT_EQ(pool.threads(), 2);
    Tally after(40);
    runLoop(pool, 40, [&](int start, int end) { after.record(start, end); });
    EXPECT_TRUE(after.eachOnce());
}

TEST(KeyingThreadPool, TakesNoMoreThreadsThanTheProcessMayRunOnOrEight) {
    cpu_set_t allowed;
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    const int threads = KeyingThreadPool::defaultThreads();
    EXPECT_GE(threads, 1);
    EXPECT_LE(threads, std::min(CPU_COUNT(&allowed), 8));
}

// The keying tests install the pool as the programs do (KeyingThreads.cpp).
TEST(KeyingThreadPool, RunsOpenCvsLoopsOnNamedWorkers) {
    const int before = cv::getNumThreads();
    cv::setNumThreads(4);
    EXPECT_EQ(cv::getNumThreads(), 4);
    std::mutex mutex;
    std::set<std::string> names;
    std::atomic<int> rows{0};
    cv::parallel_for_(cv::Range(0, 4000), [&](const cv::Range& band) {
        rows.fetch_add(band.size());
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        std::lock_guard lock(mutex);
        names.insert(threadName());
    });
    EXPECT_EQ(rows.load(), 4000);
    EXPECT_TRUE(names.count("nz.korvala.key")) << "no loop ran on the pool's workers";
    // An exception in a body of OpenCV's loop reaches its caller.
    EXPECT_THROW(cv::parallel_for_(cv::Range(0, 100),
                                   [](const cv::Range&) { throw std::runtime_error("band"); }),
                 std::runtime_error);
    cv::setNumThreads(before);
}

// The backend takes OpenCV's counts as OpenCV's contract gives them: below zero is back to
// the default, never no workers; zero is the calling thread alone.
TEST(KeyingThreadPool, TheOpenCvBackendTakesOpenCvsCounts) {
    const auto backend = KeyingThreadPool::openCvBackend(3);
    EXPECT_EQ(backend->getNumThreads(), 3);
    struct Case {
        int asked, threads;
    };
    for (const Case c : {Case{-1, KeyingThreadPool::defaultThreads()}, Case{0, 1}, Case{5, 5},
                         Case{-7, KeyingThreadPool::defaultThreads()}}) {
        backend->setNumThreads(c.asked);
        EXPECT_EQ(backend->getNumThreads(), c.threads) << c.asked;
        std::atomic<int> rows{0};
        backend->parallel_for(
            100,
            [](int start, int end, void* data) {
                static_cast<std::atomic<int>*>(data)->fetch_add(end - start);
            },
            &rows);
        EXPECT_EQ(rows.load(), 100) << c.asked;
    }
}

// The same frames keyed with the rows cut into other chunks, or not cut at all, come out the same
// to the bit: no kernel's result may depend on where its bands start and end.
TEST(KeyingThreadPool, KeyedFramesDoNotDependOnHowTheRowsAreSplit) {
    using namespace std::chrono_literals;
    const int before = cv::getNumThreads();
    auto keyFrames = [](int threads, Upscale mode) {
        cv::setNumThreads(threads);
        KeyParameters parameters;
        auto keyer = std::make_shared<BackgroundKeyer>(parameters, std::nullopt, nullptr,
                                                       testing::plainServices());
        KeyingInstruction body{{0, 10},      keyer,    1,
                               std::nullopt, 1.0 / 25, std::make_shared<FrameUpscaler>(mode, 200ms),
                               nullptr};
        std::vector<cv::Mat> frames;
        for (int i = 0; i < 5; ++i) {
            const cv::Mat frame = testing::studioShot(320, 240, i * 3).picture;
            frames.push_back(
                KeyingCompositor::render(CompositionRequest{i / 25.0, &body, frame, {}}).clone());
        }
        return frames;
    };
    for (const Upscale mode : {Upscale::off, Upscale::steady}) {
        const auto whole = keyFrames(1, mode);
        for (const int threads : {3, 8}) {
            const auto split = keyFrames(threads, mode);
            for (std::size_t i = 0; i < whole.size(); ++i) {
                ASSERT_EQ(whole[i].size(), split[i].size());
                EXPECT_EQ(cv::norm(whole[i], split[i], cv::NORM_INF), 0.0)
                    << "frame " << i << " on " << threads << " threads";
            }
        }
    }
    cv::setNumThreads(before);
}

}  // namespace
}  // namespace korvala::keying
