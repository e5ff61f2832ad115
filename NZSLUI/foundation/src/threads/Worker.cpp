#include "korvala/ui/threads/Worker.hpp"

namespace korvala::ui {

Worker::Worker(int threads) {
    if (threads <= 0)
        return;
    pool_ = std::make_unique<QThreadPool>();
    pool_->setMaxThreadCount(threads);
    // Idle threads are kept, so that a serial worker runs every job on the same thread.
    pool_->setExpiryTimeout(-1);
}

Worker::~Worker() {
    waitForDone();
}

void Worker::run(std::function<void()> job) {
    if (!pool_) {
        job();
        return;
    }
    pool_->start(std::move(job));
}

void Worker::waitForDone() {
    if (pool_)
        pool_->waitForDone();
}

}  // namespace korvala::ui
