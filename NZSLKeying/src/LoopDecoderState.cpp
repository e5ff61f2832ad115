#include <algorithm>
#include <cmath>
#include <exception>

#include <opencv2/core/utility.hpp>

#include "LoopDecoderState.hpp"

namespace korvala::keying {

LoopDecoder::FrameWindow LoopDecoder::frameWindow(std::size_t frameBytes, std::size_t budget) {
    // Frames besides the one on show that the budget holds.
    std::int64_t spare = widestWindow.frames() - 1;
    if (frameBytes > 0)
        spare = static_cast<std::int64_t>(std::min<std::size_t>(budget / frameBytes, 64)) - 1;
    FrameWindow window;
    auto give = [&](std::int64_t& field, std::int64_t upTo) {
        const std::int64_t more =
            std::clamp<std::int64_t>(upTo - field, 0, std::max<std::int64_t>(spare, 0));
        field += more;
        spare -= more;
    };
    give(window.ahead, 3);
    give(window.behind, 2);
    give(window.opening, 1);
    give(window.ahead, widestWindow.ahead);
    give(window.behind, widestWindow.behind);
    give(window.opening, widestWindow.opening);
    window.ahead = std::max<std::int64_t>(window.ahead, 1);
    return window;
}

namespace detail {

media::FrameConverter::Parallel onKeyingThreads() {
    return [](int count, const std::function<void(int)>& each) {
        cv::parallel_for_(
            cv::Range(0, count),
            [&](const cv::Range& tasks) {
                for (int i = tasks.start; i < tasks.end; ++i)
                    each(i);
            },
            count);
    };
}

void LoopDecoderState::fit(const media::VideoFrame& picture) {
    const std::size_t bytes = picture.bytes();
    if (bytes == 0)
        return;
    frameBytes = bytes;
    frameSize = picture.size();
    refit();
}

void LoopDecoderState::refit() {
    if (frameBytes == 0)
        return;
    const std::size_t room = framesBudget();
    if (room == windowBytes && window == LoopDecoder::frameWindow(frameBytes, room))
        return;
    windowBytes = room;
    window = LoopDecoder::frameWindow(frameBytes, room);
    if (keepsSources && keepsWholeLoop()) {
        // Every step back finds its frame kept: the source frames would only take room.
        keepsSources = false;
        item->asset->recent->setBudget(0);
    }
    prune();
    if (keepsSources)
        item->asset->recent->setBudget(sourceBudget());  // what the frames leave them now
}

std::size_t LoopDecoderState::shownRoom() const {
    if (!display)
        return 0;
    const media::FrameSize shown = media::shownSize(frameSize.width, frameSize.height, *display);
    return 3 * std::size_t{4} * static_cast<std::size_t>(shown.width) *
           static_cast<std::size_t>(shown.height);
}

std::optional<std::int64_t> LoopDecoderState::loopFrames() const {
    if (count || !item || !item->asset || !item->composition)
        return count;
    const TimeRange range = item->loopRange.value_or(TimeRange{0, item->asset->duration});
    const int n = item->composition->framesPerSecond;
    if (n <= 0)
        return std::nullopt;
    // The frames a keyed pass renders: on the grid from the first at or after the start, up to
    // the range's end.
    const auto first = static_cast<std::int64_t>(std::ceil(range.start * n - 1e-6));
    const auto end = static_cast<std::int64_t>(std::ceil((range.end() - 1e-6) * n));
    return std::max<std::int64_t>(0, end - first);
}

bool LoopDecoderState::keepsWholeLoop() const {
    if (!item || !item->asset || !item->composition || frameBytes == 0)
        return false;
    const auto frames = loopFrames();
    if (!frames || *frames <= 0)
        return false;
    const auto kept = static_cast<std::size_t>(*frames) + RecentSourceFrames::kept;
    return kept * frameBytes + shownRoom() <= budget;
}

std::size_t LoopDecoderState::framesBudget() const {
    std::size_t others = shownRoom();
    // Whatever its passes do now (record, keep source frames, read the render made since), a
    // keyed loop's source frames may take their share; one kept whole keeps only the pictures
    // a pass keeps before its start.
    if (keepsWholeLoop())
        others += RecentSourceFrames::kept * frameBytes;
    else if (item && item->composition && !fromRender)
        others += 2 * sourceChunkBytes();
    // None left: the window still keeps the frame on show and one ahead.
    return budget > others ? budget - others : 0;
}

bool LoopDecoderState::nextToPosition(std::int64_t index) const {
    return index == neighbour(0) || index == neighbour(1) || index == neighbour(-1);
}

std::int64_t LoopDecoderState::ahead(std::int64_t index) const {
    return count ? modulo(index - position, *count) : index - position;
}

std::int64_t LoopDecoderState::behind(std::int64_t index) const {
    return count ? modulo(position - index, *count) : position - index;
}

std::int64_t LoopDecoderState::keptAhead() const {
    const std::int64_t reach = reachAhead();
    if (item && item->recording && !recordingOver)
        return std::min(reach, LoopDecoder::fewestAheadWhilePlaying);
    if (resting && keepsSources && !fromRender)
        return std::min<std::int64_t>(reach, 1);
    return reach;
}

std::int64_t LoopDecoderState::reachAhead() const {
    if (resting || frameBytes == 0)
        return window.ahead;
    const std::size_t bytes = item && item->composition
                                  ? LoopDecoder::aheadWhilePlayingBytes
                                  : LoopDecoder::aheadFromFileWhilePlayingBytes;
    const auto fitting = static_cast<std::int64_t>(bytes / frameBytes);
    return std::min(window.ahead, std::max(fitting, LoopDecoder::fewestAheadWhilePlaying));
}

std::int64_t LoopDecoderState::keptBehind() const {
    if (resting || frameBytes == 0)
        return window.behind;
    const auto fitting =
        static_cast<std::int64_t>(LoopDecoder::behindWhilePlayingBytes / frameBytes);
    return std::min(window.behind, std::max<std::int64_t>(fitting, 1));
}

bool LoopDecoderState::inWindow(std::int64_t index) const {
    if (keepsWholeLoop())
        return index >= 0 && index < *loopFrames();
    const std::int64_t a = ahead(index);
    const std::int64_t b = behind(index);
    return index < window.opening || (a >= 0 && a <= keptAhead()) || (b >= 0 && b <= keptBehind());
}

void LoopDecoderState::prune() {
    for (auto it = frames.begin(); it != frames.end();)
        it = inWindow(it->first) ? std::next(it) : frames.erase(it);
}

std::optional<std::int64_t> LoopDecoderState::firstMissingAhead() const {
    for (std::int64_t d = 0, reach = keptAhead(); d <= reach; ++d) {
        std::int64_t index = position + d;
        if (count) {
            if (*count <= 0)
                return std::nullopt;
            index = modulo(index, *count);
        }
        if (!has(index))
            return index;
    }
    return std::nullopt;
}

std::int64_t LoopDecoderState::behindReach() const {
    return count ? std::min(window.behind, *count - 1 - window.ahead) : window.behind;
}

std::optional<std::int64_t> LoopDecoderState::farthestMissingBehind() const {
    if (!resting || filledBehind == position || (item && item->recording && !recordingOver))
        return std::nullopt;
    const std::int64_t reach = behindReach();
    auto indexBehind = [&](std::int64_t d) { return neighbour(-d); };
    std::int64_t kept = 0;
    while (kept < reach) {
        const auto index = indexBehind(kept + 1);
        if (!index || !has(*index))
            break;
        ++kept;
    }
    if (!indexBehind(kept + 1) || 4 * kept >= 3 * reach)
        return std::nullopt;
    // A pass runs on to the loop's end: the frames before the seam first, then those
    // across it.
    std::optional<std::int64_t> across;
    for (std::int64_t d = reach; d > kept; --d) {
        const auto index = indexBehind(d);
        if (!index || has(*index))
            continue;
        if (*index < position)
            return index;
        if (!across)
            across = index;
    }
    return across;
}

bool LoopDecoderState::keysAlone() const {
    return resting && item && item->asset && item->composition && item->asset->recent &&
           !(item->recording && !recordingOver) && !fromRender && !failed;
}

std::optional<double> LoopDecoderState::sourceTime(std::int64_t index) const {
    const double time = loopFrameTime(*item, index);
    const KeyingInstruction* instruction = item->composition->instructionAt(time);
    if (instruction == nullptr)
        return std::nullopt;
    for (const auto& track : item->asset->tracks) {
        if (track.trackId == instruction->outgoing && track.at == 0)
            return time + track.sourceStart;
    }
    return std::nullopt;  // the loop's own opening, read apart from the main track
}

bool LoopDecoderState::keyableAlone(std::int64_t index) const {
    if (!keysAlone() || index < 0 || (count && index >= *count))
        return false;
    const auto time = sourceTime(index);
    return time && item->asset->recent->holds(*time, kTimeSlack);
}

std::optional<std::int64_t> LoopDecoderState::loneFrame() const {
    if (!keysAlone())
        return std::nullopt;
    for (std::int64_t d = 0, reach = behindReach(); d <= reach; ++d) {
        const auto index = neighbour(-d);
        if (!index)
            return std::nullopt;
        if (has(*index))
            continue;
        return keyableAlone(*index) ? index : std::nullopt;
    }
    return std::nullopt;
}

std::size_t LoopDecoderState::sourceChunkBytes() const {
    // In proportion to the frames' budget, for decoders given one of their own.
    const double share = static_cast<double>(LoopDecoder::sourceFramesBytes) /
                         static_cast<double>(LoopDecoder::frameWindowBytes);
    return static_cast<std::size_t>(static_cast<double>(budget) * share);
}

std::size_t LoopDecoderState::sourceBudget() const {
    if (!keepsSources || fromRender)
        return 0;
    if (frameBytes == 0)
        return resting ? 2 * sourceChunkBytes() : sourceChunkBytes();
    // The frames kept (the one on show, those ahead and behind it and the opening's) and the
    // pictures made ready to show: the rest is theirs.
    const auto kept = static_cast<std::size_t>(1 + keptAhead() + keptBehind() + window.opening);
    const std::size_t others = kept * frameBytes + shownRoom();
    return budget > others ? budget - others : 0;
}

std::optional<std::pair<double, double>> LoopDecoderState::refillWanted() const {
    if (!keysAlone() || refilling || !keepsSources)
        return std::nullopt;
    const auto at = sourceTime(position);
    const auto start = sourceTime(0);
    if (!at || !start)
        return std::nullopt;
    const double frame = 1.0 / item->composition->framesPerSecond;
    const RecentSourceFrames& kept = *item->asset->recent;
    std::size_t bytes = kept.frameBytes();
    if (bytes == 0) {
        const VideoInfo& info = item->asset->info;
        bytes =
            std::max<std::size_t>(1, static_cast<std::size_t>(info.width) * info.height * 3 / 2);
    }
    // Each refill decodes from the key frame before it, which costs about the same however
    // many frames it keeps, and takes a while (a fifth of a second at 720p, six steps of a
    // held key): it starts as soon as the frames kept behind the position are two fewer than
    // the budget holds, and keeps those nearest them that there is room for once it gets to
    // them, room the steps taken meanwhile free. A held key thus finds a refill under way all
    // along, each one joining those kept before they run out.
    const auto keptFrames =
        std::max<std::int64_t>(2, static_cast<std::int64_t>(sourceBudget() / bytes));
    double to = *at + frame;
    if (const auto span = kept.runAround(*at, kTimeSlack)) {
        const auto behind = static_cast<std::int64_t>(std::lround((*at - span->first) / frame));
        if (behind + 2 >= keptFrames || span->first <= *start + kTimeSlack)
            return std::nullopt;  // enough kept behind, or all of them down to the loop's first
        to = span->first;
    }
    const double from = std::max(*start, to - static_cast<double>(keptFrames) * frame);
    if (from >= to - kTimeSlack || (refilledTo && std::abs(*refilledTo - to) < kTimeSlack))
        return std::nullopt;
    return std::pair(from, to);
}

bool LoopDecoderState::startRefill() {
    const auto wanted = refillWanted();
    if (!wanted)
        return false;
    if (refiller.joinable())
        refiller.join();  // over: it said so under the lock, and only returns after that
    refilling = true;
    refiller = std::thread(refillSources, std::ref(*this), item->asset, generation, wanted->first,
                           wanted->second, 1.0 / item->composition->framesPerSecond);
    return true;
}

bool LoopDecoderState::awaitsRefill() const {
    return keysAlone() && !has(position) && !keyableAlone(position) && sourceTime(position) &&
           (refilling || refillWanted());
}

bool LoopDecoderState::behindKeyedAlone() const {
    return loneFrame().has_value() || (keysAlone() && (refilling || refillWanted()));
}

std::optional<std::int64_t> LoopDecoderState::neighbour(std::int64_t d) const {
    const std::int64_t index = position + d;
    if (count)
        return *count > 0 ? std::optional(modulo(index, *count)) : std::nullopt;
    return index < 0 ? std::nullopt : std::optional(index);
}

media::FrameSize LoopDecoderState::shownSize(const Frame& frame) const {
    const media::FrameSize own = frame.picture.size();
    return media::shownSize(own.width, own.height, *display);
}

std::optional<std::int64_t> LoopDecoderState::unprepared() const {
    if (!display || !item || failed)
        return std::nullopt;
    for (const std::int64_t d : {0, 1, -1}) {
        if (d < 0 && !resting)
            continue;
        const auto index = neighbour(d);
        if (!index)
            continue;
        const auto found = frames.find(*index);
        if (found != frames.end() && found->second.shownFor != shownSize(found->second))
            return index;
    }
    return std::nullopt;
}

void LoopDecoderState::prepare(std::unique_lock<std::mutex>& lock) {
    while (const auto index = unprepared()) {
        const Frame& frame = frames.at(*index);
        const media::VideoFrame picture = frame.picture;
        const media::FrameSize size = shownSize(frame);
        lock.unlock();
        platform::Image shown;
        try {
            shown = preparer.convert(picture, size);
        } catch (const std::exception&) {
            // Left to the player, which tells the failure when it shows the frame.
        }
        lock.lock();
        // Not for a frame the position left meanwhile: room is kept for three such pictures.
        const auto found = nextToPosition(*index) ? frames.find(*index) : frames.end();
        if (found != frames.end() && found->second.picture.decoded() == picture.decoded() &&
            found->second.picture.image().pixels == picture.image().pixels) {
            found->second.shown = std::move(shown);
            found->second.shownFor = size;
        }
    }
}

void LoopDecoderState::runReadying() {
    std::unique_lock lock(mutex);
    while (true) {
        changed.wait(lock, [&] { return stopping || needsReadying(); });
        if (stopping) {
            handed.reset();
            changed.notify_all();  // a decode thread waiting to hand a frame on
            return;
        }
        preparing = true;
        if (handed)
            readyHanded(lock);
        else
            prepare(lock);
        preparing = false;
        idle.notify_all();
    }
}

void LoopDecoderState::readyHanded(std::unique_lock<std::mutex>& lock) {
    const std::uint64_t from = handed->generation;
    const std::int64_t index = handed->index;
    const media::VideoFrame picture = handed->frame.picture;
    std::optional<media::FrameSize> size;
    if (from == generation && display && nextToPosition(index))
        size = shownSize(handed->frame);
    lock.unlock();
    platform::Image shown;
    bool made = false;
    if (size) {
        try {
            shown = preparer.convert(picture, *size);
            made = true;
        } catch (const std::exception&) {
            // Left to the player, which tells the failure when it shows the frame.
        }
    }
    lock.lock();
    Handed done = std::move(*handed);
    handed.reset();
    bool kept = false;
    if (from == generation && inWindow(index) && !frames.contains(index)) {
        if (made) {
            done.frame.shown = std::move(shown);
            done.frame.shownFor = *size;
        }
        frames.emplace(index, std::move(done.frame));
        kept = true;
    }
    changed.notify_all();  // the decode thread may hand the next one on, or key this one again
    if (kept && listener.arrived) {
        lock.unlock();
        listener.arrived(from);
        lock.lock();
    }
}

void LoopDecoderState::forgetShown() {
    for (auto& [index, frame] : frames) {
        if (frame.shown.empty() && frame.shownFor == media::FrameSize{})
            continue;
        if (nextToPosition(index))
            continue;
        frame.shown = {};
        frame.shownFor = {};
    }
}

bool LoopDecoderState::needsPass() const {
    if (!item || failed || stopping)
        return false;
    if (seekSerial != decoderSerial || loneFrame())
        return true;
    if (const auto missing = firstMissingAhead();
        missing && !(*missing == position && awaitsRefill()))
        return true;
    return !behindKeyedAlone() && farthestMissingBehind().has_value();
}

bool LoopDecoderState::passWillReach(std::int64_t index) const {
    return passReach && passReach->serial == seekSerial && seekSerial == decoderSerial &&
           index >= passReach->keepsFrom && index > passReach->reached &&
           index - passReach->reached <= window.behind + 1;
}

PassStart LoopDecoderState::takePassStart() {
    if (seekSerial != decoderSerial) {
        decoderSerial = seekSerial;
        return {seekTo, PassKind::run};
    }
    const auto lone = loneFrame();
    // While the player rests, those behind the one on show come before those ahead of it: a
    // held key asks them next.
    if (auto missing = firstMissingAhead(); missing && missing != lone &&
                                            !(*missing == position && awaitsRefill()) &&
                                            !(lone && *missing != position))
        return {*missing, PassKind::run};
    if (lone)
        return {*lone, PassKind::lone};
    const std::int64_t farthest = *farthestMissingBehind();
    filledBehind = position;
    return {farthest, PassKind::run};
}

}  // namespace detail

}  // namespace korvala::keying
