#include "LoopDecoderPass.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>

#include "korvala/platform/Log.hpp"

namespace korvala::keying::detail {

LoopDecoderPass::LoopDecoderPass(LoopDecoderState& state, Spare& spare, PassStart start)
    : s_(state),
      spare_(spare),
      generation_(state.generation),
      item_(*state.item),
      start_(start.index),
      kind_(start.kind),
      serial_(state.decoderSerial),
      keepFrom_(start_) {
    if (start_ != kToEnd && kind_ == PassKind::run)
        state.passReach = LoopDecoderState::PassReach{serial_, start_, start_ - 1};
}

bool LoopDecoderPass::current() const {
    return !s_.stopping && s_.generation == generation_ && s_.decoderSerial == serial_ &&
           s_.seekSerial == serial_;
}

void LoopDecoderPass::tell() const {
    s_.changed.notify_all();  // the readying thread makes the frames next to the position ready
    if (s_.listener.arrived)
        s_.listener.arrived(generation_);
}

template <class Make>
bool LoopDecoderPass::offerToEnd(std::int64_t index, double time, Make&& makePicture) {
    tail_.emplace_back(index, Frame{time, makePicture(), {}, {}});
    std::lock_guard check(s_.mutex);
    s_.fit(tail_.back().second.picture);
    while (static_cast<std::int64_t>(tail_.size()) > s_.window.behind + 1)
        tail_.pop_front();
    return current();
}

template <class Make>
bool LoopDecoderPass::offerBeforeStart(std::int64_t index, double time, Make&& makePicture) {
    if (index < keepFrom_)
        return true;
    {
        std::lock_guard check(s_.mutex);
        if (!current())
            return false;
        if (!s_.inWindow(index) || s_.frames.contains(index)) {
            if (s_.passReach && s_.passReach->serial == serial_)
                s_.passReach->reached = index;
            return true;
        }
    }
    Frame frame{time, makePicture(), {}, {}};
    bool atPosition = false;
    {
        std::lock_guard store(s_.mutex);
        if (!current())
            return false;
        if (s_.passReach && s_.passReach->serial == serial_)
            s_.passReach->reached = index;
        s_.fit(frame.picture);
        if (s_.inWindow(index)) {
            s_.frames.emplace(index, std::move(frame));
            atPosition = index == s_.position;
        }
    }
    // A step back moved the position here while this pass was on its way.
    if (atPosition)
        tell();
    else
        s_.changed.notify_all();
    return true;
}

LoopDecoderPass::Room LoopDecoderPass::waitForRoom(std::int64_t index) {
    LoopDecoderState& s = s_;
    std::unique_lock wait(s.mutex);
    // A frame wanted before this one that this pass has gone by, or frames behind the position
    // that a resting player may step back to: start again there.
    auto skipped = [&] {
        const auto missing = s.firstMissingAhead();
        // The one on show, keyed alone (or once its source frame is refilled) meanwhile.
        if (missing && *missing == s.position && (s.loneFrame() == missing || s.awaitsRefill()))
            return false;
        // Not for one this pass comes to on its way (a step back onto frames it is filling).
        if (missing && *missing >= index && *missing - index <= s.window.behind + 1)
            return false;
        if (missing && s.ahead(*missing) < s.ahead(index))
            return true;
        if (missing)
            return false;  // the frames ahead come first
        // Nor, while this pass fills frames behind the position, for one missing farther back
        // (each step back leaves one): starting again would decode from the key frame anew.
        // Nor for those keyed alone meanwhile.
        if (const std::int64_t b = s.behind(index); b > 0 && b <= s.keptBehind())
            return false;
        if (s.behindKeyedAlone())
            return false;
        const auto behind = s.farthestMissingBehind();
        return behind && *behind < index;
    };
    // Rather than wait for the player, give way to frames wanted behind it.
    auto givesWay = [&] {
        return !s.firstMissingAhead() && !s.behindKeyedAlone() &&
               s.farthestMissingBehind().has_value();
    };
    if (!current() || skipped())
        return Room::stop;
    if (s.frames.contains(index))
        return Room::passedBy;
    // While frames at or behind the position are keyed alone, this pass keys none ahead.
    // A loop kept whole keeps every frame, yet is keyed no further ahead than others are.
    auto beyond = [&] {
        return (s.ahead(index) > s.keptAhead() && (!s.inWindow(index) || s.keepsWholeLoop())) ||
               s.loneFrame();
    };
    if (beyond()) {
        if (givesWay())
            return Room::stop;
        auto waits = [&] { return current() && !skipped() && !givesWay() && beyond(); };
        // Meanwhile the frames next to the position are made ready to show, and while the
        // player rests on a keyed loop those behind it are keyed alone, so that this pass goes
        // on from where it is when the player plays again.
        auto sideWork = [&] { return s.loneFrame() || s.refillWanted(); };
        while (true) {
            s.busy = false;
            s.idle.notify_all();
            s.changed.wait(wait, [&] { return !waits() || sideWork(); });
            s.busy = true;
            if (!waits())
                break;
            if (s.startRefill())
                continue;
            if (const auto lone = s.loneFrame()) {
                wait.unlock();
                keyAlone(*lone);
                wait.lock();
            }
        }
        if (!current() || skipped() || givesWay())
            return Room::stop;
    }
    if (!s.inWindow(index))
        return Room::passedBy;  // already passed by: go on towards the window
    return Room::keep;
}

template <class Make>
bool LoopDecoderPass::offer(std::int64_t index, double time, Make&& makePicture) {
    if (start_ == kToEnd)
        return offerToEnd(index, time, makePicture);
    if (index < start_)
        return offerBeforeStart(index, time, makePicture);
    {
        std::lock_guard reach(s_.mutex);
        if (s_.passReach && s_.passReach->serial == serial_)
            s_.passReach->reached = index - 1;  // comes to `index` now
    }
    switch (waitForRoom(index)) {
        case Room::stop:
            return false;
        case Room::passedBy:
            return true;
        case Room::keep:
            break;
    }
    Frame frame{time, makePicture(), {}, {}};
    {
        std::lock_guard store(s_.mutex);
        if (!current())
            return false;
        s_.fit(frame.picture);
        if (!s_.inWindow(index))
            return true;  // a window made narrower by this frame's size leaves it out
        s_.frames.emplace(index, std::move(frame));
        s_.prune();
    }
    tell();
    return true;
}

void LoopDecoderPass::decode() {
    try {
        if (kind_ == PassKind::lone)
            keyAlone(start_);
        else if (item_.asset && item_.composition)
            decodeKeyed();
        else
            decodeFile();
    } catch (const std::exception& e) {
        failure_ = e.what();
        platform::log::warning("korvala.video",
                               "the clip " + item_.url + " could not be read: " + e.what());
    }
}

void LoopDecoderPass::endRecording(bool whole) {
    if (recording_ == nullptr)
        return;
    if (whole)
        recording_->finish();
    else
        recording_->abandon();
    recording_ = nullptr;
    std::lock_guard over(s_.mutex);
    if (s_.generation == generation_)  // still this item
        s_.recordingOver = true;
}

// Once the first pass has been stored, the frames until the player changes over to the render
// come from it: the same frames, already keyed, decoded at a small part of what keying them
// again costs.
std::optional<std::filesystem::path> LoopDecoderPass::storedRender() {
    if (!item_.recording)
        return std::nullopt;
    {
        std::lock_guard get(s_.mutex);
        if (!s_.recordingOver || s_.storedUnreadable)
            return std::nullopt;
    }
    return item_.recording->stored();
}

bool LoopDecoderPass::decodeRender(const std::filesystem::path& file, int n, std::int64_t first,
                                   std::int64_t from) {
    try {
        VideoDecoder render(file, media::ClipContainers::keyedRenders);
        std::optional<std::int64_t> count;
        {
            std::lock_guard get(s_.mutex);
            count = s_.count;
            if (from > 0) {
                keepFrom_ = std::max<std::int64_t>(0, from - s_.keptBehind());
                s_.passReach = LoopDecoderState::PassReach{serial_, keepFrom_, keepFrom_ - 1};
            }
        }
        // The render holds the loop's frames from its first, timed from 0.
        if (from > 0)
            render.seek(static_cast<double>(from) / n, static_cast<double>(keepFrom_) / n);
        while (auto frame = render.nextDecoded()) {
            const std::int64_t index = std::llround(frame->time * n);
            if (count && index >= *count)
                break;
            produced_ = index + 1;
            if (!offer(index, static_cast<double>(first + index) / n,
                       [&] { return std::move(frame->frame); }))
                return false;
        }
        return true;
    } catch (const std::exception& e) {
        platform::log::warning("korvala.video", "the stored render of " + item_.url +
                                                    " could not be read: " + e.what());
        std::lock_guard set(s_.mutex);
        if (s_.generation == generation_)
            s_.storedUnreadable = true;
        return false;
    }
}

void LoopDecoderPass::decodeKeyed() {
    const TimeRange range = item_.loopRange.value_or(TimeRange{0, item_.asset->duration});
    const int n = item_.composition->framesPerSecond;
    const auto first = static_cast<std::int64_t>(std::ceil(range.start * n - 1e-6));
    const std::int64_t from = start_ == kToEnd ? 0 : start_;
    {
        std::lock_guard set(s_.mutex);
        s_.frameDuration = 1.0 / n;
    }
    recording_ = item_.recording.get();
    if (recording_ != nullptr) {
        std::lock_guard over(s_.mutex);
        if (s_.recordingOver)
            recording_ = nullptr;
    }
    if (from != 0)
        endRecording(false);
    RecentSourceFrames& sources = *item_.asset->recent;
    if (auto render = storedRender()) {
        sources.setBudget(0);
        {
            std::lock_guard set(s_.mutex);
            if (s_.generation == generation_) {
                s_.fromRender = true;
                s_.refit();  // the source frames' room goes to the frames
            }
        }
        finished_ = decodeRender(*render, n, first, from);
        return;
    }
    // Not while the first pass records: what it keeps is held beside the encoder's buffers.
    // Nor for a loop kept whole, whose steps find their frames kept.
    std::size_t budget = 0;
    bool chained = true;
    {
        std::lock_guard set(s_.mutex);
        if (s_.generation == generation_)
            s_.keepsSources = recording_ == nullptr && !s_.keepsWholeLoop();
        budget = s_.sourceBudget();
        // The steadier blends each frame with the one keyed before it, so a frame is keyed as
        // the first pass keyed it only after the frames before it, in order from the loop's
        // first: a pass while the player plays starts there, and keeps those before its own
        // start that the window wants on the way. One that fills the frames of a resting
        // player's steps starts at its own and keys each frame on its own, as a step back is
        // keyed, leaving the steadier as the passes left it.
        chained = from == 0 || !s_.resting;
        keepFrom_ = chained ? 0 : from;
        if (start_ != kToEnd && chained)
            s_.passReach = LoopDecoderState::PassReach{serial_, 0, -1};
    }
    sources.setBudget(budget);
    const std::int64_t offset = chained ? 0 : from;
    const double begin = static_cast<double>(first + offset) / n;
    CompositionReader reader(item_.asset, item_.composition);
    if (!chained)
        reader.keyEachOnItsOwn();
    bool stopped = false;
    bool changing = false;  // to the render, from the next frame on
    reader.renderImages({begin, range.end() - begin}, [&](double time, platform::Image image) {
        const std::int64_t index = offset + produced_++;
        if (recording_ != nullptr && !recording_->take(index, image))
            endRecording(false);
        if (!offer(index, time, [&] { return media::VideoFrame(std::move(image)); })) {
            stopped = true;
            return false;
        }
        changing = recording_ == nullptr && storedRender().has_value();
        return !changing;
    });
    produced_ += offset;
    finished_ = !stopped && !changing;
    endRecording(finished_);
}

void LoopDecoderPass::keyAlone(std::int64_t index) {
    CompositionReader reader(item_.asset, item_.composition);
    // Out of the order of any pass: a pass waiting for the player goes on steadying its next
    // frame against its own last.
    reader.keyEachOnItsOwn();
    reader.renderImages(
        {loopFrameTime(item_, index), item_.composition->frameDuration()},
        [&](double at, platform::Image image) {
            Frame frame{at, media::VideoFrame(std::move(image)), {}, {}};
            {
                std::unique_lock store(s_.mutex);
                if (!current())
                    return false;
                s_.fit(frame.picture);
                if (s_.display && index == s_.position) {
                    // The one on show is made ready to show beside the next one's keying; the
                    // one handed on before it goes first.
                    s_.changed.wait(store, [&] { return !s_.handed || s_.stopping; });
                    if (current() && s_.inWindow(index) && !s_.has(index)) {
                        s_.handed = LoopDecoderState::Handed{generation_, index, std::move(frame)};
                        s_.changed.notify_all();
                    }
                    return false;
                }
                if (!s_.inWindow(index) || s_.has(index))
                    return false;
                s_.frames.emplace(index, std::move(frame));
            }
            tell();
            return false;
        });
}

void refillSources(LoopDecoderState& s, std::shared_ptr<const Composition> asset,
                   std::uint64_t generation, double from, double to, double frameDuration) {
    bool found = false;
    RecentSourceFrames& recent = *asset->recent;
    std::size_t reserved = 0;  // the room taken for the frames of `run`
    try {
        VideoDecoder decoder(asset->source, media::ClipContainers::signClips,
                             VideoDecoder::Reading::runOnRequest);
        const double rate = decoder.info().frameRate;
        const double sourceFrame = rate > 0 ? 1.0 / rate : frameDuration;
        RecentSourceFrames::Run run;
        bool over = false;
        decoder.seek(from);
        while (auto frame = decoder.nextDecoded()) {
            {
                std::lock_guard check(s.mutex);
                // Once the player plays, the frames behind are no longer what it needs.
                over = s.stopping || s.generation != generation || !s.resting;
            }
            if (over || frame->time >= to - kTimeSlack)
                break;
            auto decoded = std::make_shared<const media::VideoFrame>(std::move(frame->frame));
            const std::size_t bytes = decoded->bytes();
            // The frames nearest those kept matter most: the farthest of this run make way for
            // each when the budget has no room left.
            bool room = recent.reserve(bytes);
            while (!room && !run.frames.empty()) {
                const std::size_t first = run.frames.front().decoded->bytes();
                run.frames.erase(run.frames.begin());
                recent.release(first);
                reserved -= first;
                room = recent.reserve(bytes);
            }
            if (!room)
                continue;
            reserved += bytes;
            run.frames.push_back({frame->time, {}, std::move(decoded)});
        }
        found = !over && !run.frames.empty();
        if (found) {
            run.following = to;
            recent.append(std::move(run), sourceFrame, to, std::exchange(reserved, 0));
        }
    } catch (const std::exception& e) {
        // Steps back are then keyed by a pass from the key frame before them.
        platform::log::debug("korvala.video",
                             std::string("source frames could not be kept: ") + e.what());
    }
    recent.release(reserved);
    std::lock_guard over(s.mutex);
    s.refilling = false;
    if (s.generation == generation)
        s.refilledTo = to;
    s.changed.notify_all();
    s.idle.notify_all();
}

void LoopDecoderPass::decodeFile() {
    std::optional<std::filesystem::path> file;
    if (item_.asset)
        file = item_.asset->source;
    else
        file = s_.resolver(item_.url);
    if (!file)
        throw VideoFileError("The clip has no local file.");
    // The keyed renders this program stores are WebM; sign clips never are.
    const bool render = item_.asset && file->extension() ==
                                           std::string(".").append(KeyedVideoStore::videoExtension);
    auto open = [&] {
        return std::make_unique<VideoDecoder>(
            *file, render ? media::ClipContainers::keyedRenders : media::ClipContainers::signClips);
    };
    std::unique_ptr<VideoDecoder> decoder;
    if (spare_.decoder && spare_.generation == generation_ && spare_.file == *file)
        decoder = std::move(spare_.decoder);
    spare_.decoder.reset();
    const bool reused = decoder != nullptr;
    if (!reused)
        decoder = open();
    const double rate = decoder->info().frameRate;
    {
        std::lock_guard set(s_.mutex);
        s_.frameDuration = rate > 0 ? 1.0 / rate : 1.0 / 25;
    }
    const std::optional<TimeRange> range = item_.loopRange;
    std::optional<double> origin;
    {
        std::lock_guard get(s_.mutex);
        origin = s_.firstTime;
    }
    // A pass that starts inside the loop goes to the key frame before its start rather than
    // decoding the file from its first frame; of the frames kept behind its start, those after
    // that key frame are decoded on the way.
    const bool sought = start_ > 0 && origin && rate > 0;
    if (sought) {
        std::lock_guard get(s_.mutex);
        keepFrom_ = std::max<std::int64_t>(0, start_ - s_.keptBehind());
        s_.passReach = LoopDecoderState::PassReach{serial_, keepFrom_, keepFrom_ - 1};
    }
    auto seek = [&] {
        if (sought)
            return decoder->seek(*origin + static_cast<double>(start_) / rate,
                                 *origin + static_cast<double>(keepFrom_) / rate);
        return !reused || decoder->seek(0);
    };
    if (!seek() && reused) {
        // Read on from where it stood, the decoder would give the wrong frames.
        decoder = open();
        seek();
    }
    finished_ = true;
    while (auto frame = decoder->nextDecoded()) {
        if (range && frame->time < range->start - kTimeSlack)
            continue;
        if (range && frame->time >= range->end() - kTimeSlack)
            break;
        if (!origin) {
            origin = frame->time;
            std::lock_guard set(s_.mutex);
            if (current())
                s_.firstTime = origin;
        }
        const std::int64_t index =
            sought ? std::llround((frame->time - *origin) * rate) : produced_;
        produced_ = index + 1;
        if (!offer(index, frame->time, [&] { return std::move(frame->frame); })) {
            finished_ = false;
            break;
        }
    }
    if (finished_ && produced_ == 0)
        throw VideoFileError("The clip holds no frames.");
    spare_.decoder = std::move(decoder);
    spare_.file = *file;
    spare_.generation = generation_;
}

void LoopDecoderPass::conclude(std::unique_lock<std::mutex>& lock) {
    if (s_.passReach && s_.passReach->serial == serial_)
        s_.passReach.reset();
    if (s_.generation != generation_)
        return;
    if (failure_) {
        s_.failed = true;
        lock.unlock();
        if (s_.listener.failed)
            s_.listener.failed(generation_, *failure_);
        lock.lock();
        return;
    }
    if (finished_ && current()) {
        if (!s_.count)
            s_.count = produced_;
        if (start_ == kToEnd) {
            for (auto& [index, frame] : tail_)
                s_.frames.emplace(index, std::move(frame));
        }
        lock.unlock();
        tell();
        lock.lock();
    }
}

}  // namespace korvala::keying::detail
