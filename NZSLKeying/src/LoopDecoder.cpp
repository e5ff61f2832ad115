#include "korvala/keying/LoopDecoder.hpp"

#include <algorithm>
#include <mutex>

#include "LoopDecoderPass.hpp"
#include "LoopDecoderState.hpp"

namespace korvala::keying {

using detail::kToEnd;
using detail::modulo;

struct LoopDecoder::Shared : detail::LoopDecoderState {};

std::optional<std::filesystem::path> LoopDecoder::localFile(const std::string& url) {
    constexpr std::string_view scheme = "file://";
    if (url.starts_with(scheme))
        return std::filesystem::path(url.substr(scheme.size()));
    if (url.find("://") != std::string::npos)
        return std::nullopt;
    return std::filesystem::path(url);
}

LoopDecoder::LoopDecoder(Listener listener, Resolver resolver, std::size_t budget)
    : shared_(std::make_unique<Shared>()) {
    shared_->listener = std::move(listener);
    shared_->resolver = resolver ? std::move(resolver) : Resolver(&LoopDecoder::localFile);
    shared_->budget = budget;
    shared_->thread = std::thread([this] { run(); });
}

LoopDecoder::~LoopDecoder() {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->stopping = true;
    }
    shared_->changed.notify_all();
    shared_->thread.join();
}

std::uint64_t LoopDecoder::install(LoopItem item) {
    std::uint64_t generation = clear();
    {
        std::lock_guard lock(shared_->mutex);
        shared_->item = std::move(item);
        shared_->seekSerial++;
        shared_->seekTo = 0;
        shared_->position = 0;
        generation = shared_->generation;
    }
    shared_->changed.notify_all();
    return generation;
}

std::uint64_t LoopDecoder::clear() {
    std::map<std::int64_t, Frame> gone;  // let go of outside the lock
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(shared_->mutex);
        Shared& s = *shared_;
        s.generation++;
        s.item.reset();
        gone.swap(s.frames);
        s.count.reset();
        s.firstTime.reset();
        s.recordingOver = false;
        s.storedUnreadable = false;
        s.failed = false;
        s.frameBytes = 0;
        s.window = widestWindow;
        s.position = 0;
        s.filledBehind.reset();
        s.passReach.reset();
        generation = s.generation;
    }
    shared_->changed.notify_all();
    return generation;
}

std::optional<LoopDecoder::Frame> LoopDecoder::moveTo(std::int64_t index) {
    std::optional<Frame> kept;
    {
        std::lock_guard lock(shared_->mutex);
        Shared& s = *shared_;
        const std::int64_t old = s.position;
        const std::int64_t count = s.count.value_or(0);
        const std::int64_t forward = count > 0 ? modulo(index - old, count) : index - old;
        if (index != old)
            s.filledBehind.reset();
        s.position = index;
        if (!s.frames.contains(index) && (forward < 0 || forward > s.reachAhead()) &&
            !s.passWillReach(index)) {
            s.seekSerial++;
            s.seekTo = index;
        }
        s.prune();
        s.forgetShown();
        if (auto found = s.frames.find(index); found != s.frames.end())
            kept = found->second;
    }
    shared_->changed.notify_all();
    return kept;
}

void LoopDecoder::findEnd() {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->seekSerial++;
        shared_->seekTo = kToEnd;
        shared_->position = 0;
    }
    shared_->changed.notify_all();
}

void LoopDecoder::setDisplaySize(std::optional<media::FrameSize> size) {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->display = size;
    }
    shared_->changed.notify_all();
}

void LoopDecoder::setResting(bool resting) {
    std::map<std::int64_t, Frame> gone;  // let go of outside the lock
    {
        std::lock_guard lock(shared_->mutex);
        Shared& s = *shared_;
        s.resting = resting;
        if (!resting) {
            for (auto it = s.frames.begin(); it != s.frames.end();) {
                if (s.inWindow(it->first)) {
                    ++it;
                } else {
                    auto next = std::next(it);
                    gone.insert(s.frames.extract(it));
                    it = next;
                }
            }
        }
    }
    shared_->changed.notify_all();
}

std::optional<LoopDecoder::Frame> LoopDecoder::frame(std::int64_t index) const {
    std::lock_guard lock(shared_->mutex);
    if (auto found = shared_->frames.find(index); found != shared_->frames.end())
        return found->second;
    return std::nullopt;
}

std::optional<std::int64_t> LoopDecoder::frameCount() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->count;
}

double LoopDecoder::frameDuration() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->frameDuration;
}

std::size_t LoopDecoder::frameBytes() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->frameBytes;
}

LoopDecoder::FrameWindow LoopDecoder::window() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->window;
}

std::size_t LoopDecoder::heldFrameBytes() const {
    std::lock_guard lock(shared_->mutex);
    std::size_t bytes = 0;
    for (const auto& [index, frame] : shared_->frames)
        bytes += frame.picture.bytes() + (frame.shown.pixels ? frame.shown.pixels->size() : 0);
    return bytes;
}

bool LoopDecoder::waitUntilIdle(std::chrono::milliseconds timeout) {
    Shared& s = *shared_;
    std::unique_lock lock(s.mutex);
    return s.idle.wait_for(lock, timeout,
                           [&] { return !s.item || s.failed || (!s.busy && !s.needsWork()); });
}

void LoopDecoder::run() {
    Shared& s = *shared_;
    // Kept only while there is work to do.
    detail::LoopDecoderPass::Spare spare;
    std::unique_lock lock(s.mutex);
    while (true) {
        s.busy = false;
        s.idle.notify_all();
        if (spare.decoder && !s.stopping && !s.needsWork()) {
            lock.unlock();
            spare.decoder.reset();
            lock.lock();
        }
        s.changed.wait(lock, [&] { return s.stopping || s.needsWork(); });
        if (s.stopping)
            return;
        s.busy = true;
        if (s.unprepared()) {
            s.prepare(lock);
            continue;
        }
        detail::LoopDecoderPass pass(s, spare);
        lock.unlock();
        pass.decode();
        lock.lock();
        pass.conclude(lock);
    }
}

}  // namespace korvala::keying
