#include <algorithm>
#include <exception>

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

void LoopDecoderState::fit(const media::VideoFrame& picture) {
    const std::size_t bytes = picture.bytes();
    if (bytes == 0 || bytes == frameBytes)
        return;
    frameBytes = bytes;
    window = LoopDecoder::frameWindow(bytes, budget);
    prune();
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
        if (!frames.contains(index))
            return index;
    }
    return std::nullopt;
}

std::optional<std::int64_t> LoopDecoderState::farthestMissingBehind() const {
    if (!resting || filledBehind == position || (item && item->recording && !recordingOver))
        return std::nullopt;
    const std::int64_t reach =
        count ? std::min(window.behind, *count - 1 - window.ahead) : window.behind;
    auto indexBehind = [&](std::int64_t d) -> std::optional<std::int64_t> {
        const std::int64_t index = position - d;
        if (count)
            return modulo(index, *count);
        if (index < 0)
            return std::nullopt;
        return index;
    };
    std::int64_t kept = 0;
    while (kept < reach) {
        const auto index = indexBehind(kept + 1);
        if (!index || !frames.contains(*index))
            break;
        ++kept;
    }
    if (!indexBehind(kept + 1) || 2 * kept >= reach)
        return std::nullopt;
    // A pass runs on to the loop's end: the frames before the seam first, then those
    // across it.
    std::optional<std::int64_t> across;
    for (std::int64_t d = reach; d > kept; --d) {
        const auto index = indexBehind(d);
        if (!index || frames.contains(*index))
            continue;
        if (*index < position)
            return index;
        if (!across)
            across = index;
    }
    return across;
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
        const auto found = frames.find(*index);
        if (found != frames.end() && found->second.picture.decoded() == picture.decoded() &&
            found->second.picture.image().pixels == picture.image().pixels) {
            found->second.shown = std::move(shown);
            found->second.shownFor = size;
        }
    }
}

void LoopDecoderState::forgetShown() {
    for (auto& [index, frame] : frames) {
        if (frame.shown.empty() && frame.shownFor == media::FrameSize{})
            continue;
        if (index == neighbour(0) || index == neighbour(1) || index == neighbour(-1))
            continue;
        frame.shown = {};
        frame.shownFor = {};
    }
}

bool LoopDecoderState::needsPass() const {
    return item && !failed && !stopping &&
           (seekSerial != decoderSerial || firstMissingAhead().has_value() ||
            farthestMissingBehind().has_value());
}

bool LoopDecoderState::passWillReach(std::int64_t index) const {
    return passReach && passReach->serial == seekSerial && seekSerial == decoderSerial &&
           index >= passReach->keepsFrom && index > passReach->reached &&
           index - passReach->reached <= window.behind + 1;
}

std::int64_t LoopDecoderState::takePassStart() {
    if (seekSerial != decoderSerial) {
        decoderSerial = seekSerial;
        return seekTo;
    }
    if (auto missing = firstMissingAhead())
        return *missing;
    const std::int64_t farthest = *farthestMissingBehind();
    filledBehind = position;
    return farthest;
}

}  // namespace detail

}  // namespace korvala::keying
