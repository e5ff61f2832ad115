#include "korvala/keying/KeyingThreadPool.hpp"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <memory>

namespace korvala::keying {

namespace {

// Chunks a loop is cut into per taking part thread: enough for a thread slowed by another
// program to be made up by the rest, few enough that claiming one costs nothing beside its rows.
constexpr int kChunksPerThread = 4;
constexpr int kMostThreads = 8;
// How long an idle worker, or a caller waiting for its helpers' last chunks, watches for the next
// step before sleeping. A frame's loops follow each other within microseconds, and catching the
// next one awake spares it a futex wake-up on each worker (480p keying about 15 % faster, at no
// CPU cost measured); between frames the workers sleep after this.
constexpr auto kSpin = std::chrono::microseconds(10);

thread_local int workerIndex = 0;
// The pool whose worker this thread is, if any.
thread_local const KeyingThreadPool* workerOf = nullptr;
// Loop bodies this thread is inside: a loop asked for there runs inline.
thread_local int bodyDepth = 0;

struct InsideBody {
    InsideBody() { ++bodyDepth; }
    ~InsideBody() { --bodyDepth; }
    InsideBody(const InsideBody&) = delete;
    InsideBody& operator=(const InsideBody&) = delete;
};

inline void relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// Spins until `done()` or kSpin has passed; true when `done()`.
template <typename Done>
bool spinBriefly(Done done) {
    if (kSpin.count() == 0)
        return done();
    const auto until = std::chrono::steady_clock::now() + kSpin;
    for (int turn = 0;; ++turn) {
        if (done())
            return true;
        relax();
        if (turn % 64 == 63 && std::chrono::steady_clock::now() >= until)
            return done();
    }
}

}  // namespace

struct KeyingThreadPool::Loop {
    Loop(Body b, void* d, int t, int c) : body(b), data(d), tasks(t), chunk(c) {}
    Body body;
    void* data;
    std::int64_t tasks;
    std::int64_t chunk;
    std::atomic<std::int64_t> next{0};  // first stripe not yet handed out
    std::atomic<int> helpers{0};        // workers inside this loop (joined under the mutex)
    std::atomic<bool> failed{false};
    std::exception_ptr error;  // written once, by whoever set `failed`
};

KeyingThreadPool::KeyingThreadPool(int threads) {
    startWorkers(std::max(threads, 1) - 1);
}

KeyingThreadPool::~KeyingThreadPool() {
    stopWorkers();
}

int KeyingThreadPool::defaultThreads() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    int cores = 0;
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0)
        cores = CPU_COUNT(&allowed);
    if (cores <= 0)
        cores = static_cast<int>(std::thread::hardware_concurrency());
    return std::clamp(cores, 1, kMostThreads);
}

int KeyingThreadPool::threadIndex() {
    return workerIndex;
}

void KeyingThreadPool::setThreads(int threads) {
    threads = std::max(threads, 1);
    if (workerOf == this) {
        // A worker cannot wait for itself to leave: the caller of the loop it helps makes the
        // change once that loop is over.
        resizeAsked_.store(threads, std::memory_order_relaxed);
        return;
    }
    resizeAsked_.store(0, std::memory_order_relaxed);
    std::lock_guard resize(resizing_);
    stopWorkers();
    startWorkers(threads - 1);
}

void KeyingThreadPool::resizeAsAsked() {
    if (const int asked = resizeAsked_.exchange(0, std::memory_order_relaxed); asked > 0)
        setThreads(asked);
}

void KeyingThreadPool::startWorkers(int count) {
    {
        std::lock_guard lock(mutex_);
        stopping_ = false;
    }
    workers_.reserve(static_cast<std::size_t>(count));
    for (int index = 1; index <= count; ++index)
        workers_.emplace_back([this, index] { work(index); });
    workerCount_.store(count, std::memory_order_relaxed);
}

void KeyingThreadPool::stopWorkers() {
    workerCount_.store(0, std::memory_order_relaxed);
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& worker : workers_)
        worker.join();
    workers_.clear();
}

void KeyingThreadPool::runChunks(Loop& loop) {
    InsideBody inside;
    for (;;) {
        const std::int64_t start = loop.next.fetch_add(loop.chunk, std::memory_order_relaxed);
        if (start >= loop.tasks)
            return;
        const std::int64_t end = std::min(start + loop.chunk, loop.tasks);
        try {
            loop.body(static_cast<int>(start), static_cast<int>(end), loop.data);
        } catch (...) {
            if (!loop.failed.exchange(true, std::memory_order_relaxed))
                loop.error = std::current_exception();
            loop.next.store(loop.tasks, std::memory_order_relaxed);
            return;
        }
    }
}

// With the mutex held: the open loop with stripes left and the fewest helpers, so that two
// callers' loops share the workers; loops handed out whole leave the list.
KeyingThreadPool::Loop* KeyingThreadPool::loopToJoin() {
    std::erase_if(open_, [](const Loop* loop) {
        return loop->next.load(std::memory_order_relaxed) >= loop->tasks;
    });
    if (open_.empty())
        return nullptr;
    return *std::min_element(open_.begin(), open_.end(), [](const Loop* a, const Loop* b) {
        return a->helpers.load(std::memory_order_relaxed) <
               b->helpers.load(std::memory_order_relaxed);
    });
}

void KeyingThreadPool::work(int index) {
    workerIndex = index;
    workerOf = this;
    pthread_setname_np(pthread_self(), "nz.korvala.key");
    std::unique_lock lock(mutex_);
    for (;;) {
        Loop* loop = loopToJoin();
        if (!loop && !stopping_ && kSpin.count() > 0) {
            const std::uint64_t seen = posted_.load(std::memory_order_relaxed);
            lock.unlock();
            spinBriefly([&] { return posted_.load(std::memory_order_relaxed) != seen; });
            lock.lock();
            loop = loopToJoin();
        }
        while (!loop && !stopping_) {
            wake_.wait(lock);
            loop = loopToJoin();
        }
        if (stopping_)
            return;
        loop->helpers.fetch_add(1, std::memory_order_relaxed);
        lock.unlock();
        runChunks(*loop);
        lock.lock();
        // The release pairs with a spinning caller's acquire: the rows this worker wrote are
        // visible to it. After this the loop may be gone.
        if (loop->helpers.fetch_sub(1, std::memory_order_release) == 1)
            finished_.notify_all();
    }
}

void KeyingThreadPool::waitForHelpers(Loop& loop) {
    std::unique_lock lock(mutex_);
    std::erase(open_, &loop);  // no worker joins it from now on
    if (loop.helpers.load(std::memory_order_acquire) == 0)
        return;
    lock.unlock();
    if (spinBriefly([&] { return loop.helpers.load(std::memory_order_acquire) == 0; }))
        return;
    lock.lock();
    finished_.wait(lock, [&] { return loop.helpers.load(std::memory_order_acquire) == 0; });
}

void KeyingThreadPool::parallelFor(int tasks, Body body, void* data) {
    if (tasks <= 0)
        return;
    const int helpers = workerCount_.load(std::memory_order_relaxed);
    if (tasks == 1 || helpers == 0 || bodyDepth > 0) {
        InsideBody inside;
        body(0, tasks, data);
        return;
    }
    const int cuts = (helpers + 1) * kChunksPerThread;
    Loop loop(body, data, tasks, std::max(1, tasks / cuts));
    const auto chunks = static_cast<int>((loop.tasks + loop.chunk - 1) / loop.chunk);
    {
        std::lock_guard lock(mutex_);
        open_.push_back(&loop);
        posted_.fetch_add(1, std::memory_order_relaxed);
    }
    // Wake no more workers than there are chunks beside the caller's first.
    for (int woken = std::min(helpers, chunks - 1); woken > 0; --woken)
        wake_.notify_one();
    runChunks(loop);
    waitForHelpers(loop);
    resizeAsAsked();
    if (loop.failed.load(std::memory_order_relaxed))
        std::rethrow_exception(loop.error);
}

namespace {

// OpenCV's side: its loops (already cut into stripes by `nstripes`) go to the pool.
class OpenCvBackend final : public cv::parallel::ParallelForAPI {
  public:
    explicit OpenCvBackend(int threads) : pool_(threads) {}
    void parallel_for(int tasks, FN_parallel_for_body_cb_t body, void* data) override {
        pool_.parallelFor(tasks, body, data);
    }
    int getThreadNum() const override { return KeyingThreadPool::threadIndex(); }
    int getNumThreads() const override { return pool_.threads(); }
    int setNumThreads(int threads) override {
        const int old = pool_.threads();
        // Below zero is OpenCV's "back to the default".
        pool_.setThreads(threads < 0 ? KeyingThreadPool::defaultThreads() : threads);
        return old;
    }
    const char* getName() const override { return "korvala"; }

  private:
    KeyingThreadPool pool_;
};

}  // namespace

std::shared_ptr<cv::parallel::ParallelForAPI> KeyingThreadPool::openCvBackend(int threads) {
    return std::make_shared<OpenCvBackend>(threads);
}

void KeyingThreadPool::installForOpenCV() {
    static std::once_flag installed;
    std::call_once(installed, [] {
        // Not propagating OpenCV's own count, which is every core of the machine.
        cv::parallel::setParallelForBackend(openCvBackend(defaultThreads()), false);
    });
}

}  // namespace korvala::keying
