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
    shared_->readying = std::thread([s = shared_.get()] { s->runReadying(); });
}

LoopDecoder::~LoopDecoder() {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->stopping = true;
    }
    shared_->changed.notify_all();
    shared_->thread.join();
    shared_->readying.join();
    clear();  // lets go of the source frames the item's loop kept for it
}

std::uint64_t LoopDecoder::install(LoopItem item) {
    std::uint64_t generation = clear();
    if (item.asset && item.composition) {
        // The source frames kept for steps back are this decoder's own, within its budget: two
        // players of one clip neither count nor let go of each other's.
        auto own = std::make_shared<Composition>(*item.asset);
        own->recent = std::make_shared<RecentSourceFrames>();
        item.asset = std::move(own);
    }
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
    std::shared_ptr<RecentSourceFrames> sources;
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(shared_->mutex);
        Shared& s = *shared_;
        s.generation++;
        if (s.item && s.item->asset && s.item->composition)
            sources = s.item->asset->recent;
        s.item.reset();
        gone.swap(s.frames);
        s.count.reset();
        s.firstTime.reset();
        s.recordingOver = false;
        s.storedUnreadable = false;
        s.fromRender = false;
        s.keepsSources = false;
        s.refilledTo.reset();
        s.failed = false;
        s.frameBytes = 0;
        s.frameSize = {};
        s.windowBytes = 0;
        s.window = widestWindow;
        s.position = 0;
        s.filledBehind.reset();
        s.passReach.reset();
        generation = s.generation;
    }
    if (sources)
        sources->setBudget(0);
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
        if (index != old) {
            s.filledBehind.reset();
            s.refilledTo.reset();
        }
        s.position = index;
        // A step back on a resting keyed loop is keyed alone, once its source frame is kept
        // (a refill brings it, beside the frames keyed meanwhile), rather than by a pass from
        // the key frame before it.
        const bool alone =
            s.keysAlone() &&
            (s.keyableAlone(index) ||
             (index < old && old - index <= s.behindReach() + 1 && s.sourceTime(index)));
        if (!s.has(index) && (forward < 0 || forward > s.reachAhead()) && !s.passWillReach(index) &&
            !alone) {
            s.seekSerial++;
            s.seekTo = index;
        }
        s.prune();
        s.forgetShown();
        // The source frames kept for steps back are those before the one on show, rather than
        // those a pass decoded ahead of it.
        if (s.keepsSources && s.item && s.item->asset && s.item->composition)
            if (const auto time = s.sourceTime(index))
                s.item->asset->recent->keepAround(*time);
        if (auto found = s.frames.find(index); found != s.frames.end())
            kept = found->second;
        // Started here rather than once the decode thread is free: it may be keying a frame
        // the player no longer needs, and a refill takes longer than the frames kept last.
        s.startRefill();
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
        shared_->refit();  // the room for the pictures made ready to show changed
    }
    shared_->changed.notify_all();
}

void LoopDecoder::setResting(bool resting) {
    std::map<std::int64_t, Frame> gone;  // let go of outside the lock
    std::shared_ptr<RecentSourceFrames> sources;
    std::size_t budget = 0;
    {
        std::lock_guard lock(shared_->mutex);
        Shared& s = *shared_;
        s.resting = resting;
        if (s.keepsSources && s.item && s.item->asset) {
            sources = s.item->asset->recent;
            budget = s.sourceBudget();
        }
        s.startRefill();
        // Either way fewer may be kept: those behind once it plays, those ahead of a keyed loop
        // that keeps its source frames once it rests.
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
    if (sources)
        sources->setBudget(budget);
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
    // The one on show, handed on to be made ready to show, is held as well.
    if (shared_->handed)
        bytes += shared_->handed->frame.picture.bytes();
    // Those kept before a pass's start too, while the first pass records.
    if (shared_->item && shared_->item->asset && shared_->item->composition)
        bytes += shared_->item->asset->recent->bytes();
    return bytes;
}

bool LoopDecoder::waitUntilIdle(std::chrono::milliseconds timeout) {
    Shared& s = *shared_;
    std::unique_lock lock(s.mutex);
    return s.idle.wait_for(lock, timeout, [&] {
        return !s.item || s.failed ||
               (!s.busy && !s.refilling && !s.needsWork() && !s.preparing && !s.needsReadying());
    });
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
        if (s.stopping) {
            lock.unlock();
            if (s.refiller.joinable())
                s.refiller.join();  // it sees the decoder stop, and ends
            return;
        }
        s.busy = true;
        if (s.startRefill())
            continue;
        if (!s.needsPass())
            continue;
        detail::LoopDecoderPass pass(s, spare, s.takePassStart());
        lock.unlock();
        pass.decode();
        lock.lock();
        pass.conclude(lock);
    }
}

}  // namespace korvala::keying
