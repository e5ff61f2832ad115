/*
 * Keeps decoded source frames in time order under a byte budget, so that they can be found again
 * by time. Each one carries the time at which its successor starts, and frames whose times meet
 * form a run, which the lookups return. An appended frame goes through insert, then trim drops
 * frames from either end until kept and reserved bytes fit. Room set aside by reserve comes back
 * through release or the append of a run.
 */
#include "korvala/keying/RecentSourceFrames.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>

#include "korvala/media/MediaError.hpp"

namespace korvala::keying {

namespace {

constexpr double kTimeSlack = 1e-6;

// A frame held only as a picture counts 0 towards the budget; bytes() adds such pictures itself.
std::size_t bytesOf(const DecodedFrame& frame) {
    return frame.decoded ? frame.decoded->bytes() : 0;
}

}  // namespace

// Replaces everything kept. The run must be in time order, since insert and trim rely on it; each
// frame ends where the next starts, the last at run.following.
void RecentSourceFrames::keep(Run run) {
    std::vector<Kept> gone;  // let go of outside the lock
    std::lock_guard lock(mutex_);
    gone.swap(frames_);
    bytes_ = 0;
    for (std::size_t i = 0; i < run.frames.size(); ++i) {
        const double following = i + 1 < run.frames.size() ? run.frames[i + 1].time : run.following;
        bytes_ += bytesOf(run.frames[i]);
        frames_.push_back({std::move(run.frames[i]), following});
    }
}

// Finds the frame whose span holds time + slack, so a time just short of a start still finds that
// frame: 0.0399 with slack 0.001 finds the one at 0.04. The end is exclusive, and a time in a gap
// gives frames_.size().
std::size_t RecentSourceFrames::index(double time, double slack) const {
    for (std::size_t i = 0; i < frames_.size(); ++i) {
        if (frames_[i].frame.time <= time + slack && frames_[i].following > time + slack)
            return i;
    }
    return frames_.size();
}

std::size_t RecentSourceFrames::last(std::size_t first) const {
    std::size_t i = first;
    while (i + 1 < frames_.size() &&
           std::abs(frames_[i + 1].frame.time - frames_[i].following) < kTimeSlack)
        ++i;
    return i;
}

std::optional<RecentSourceFrames::Run> RecentSourceFrames::from(double time, double slack) const {
    std::lock_guard lock(mutex_);
    const std::size_t first = index(time, slack);
    if (first == frames_.size())
        return std::nullopt;
    const std::size_t end = last(first);
    Run run;
    for (std::size_t i = first; i <= end; ++i)
        run.frames.push_back(frames_[i].frame);
    run.following = frames_[end].following;
    return run;
}

bool RecentSourceFrames::holds(double time, double slack) const {
    std::lock_guard lock(mutex_);
    return index(time, slack) < frames_.size();
}

std::optional<std::pair<double, double>> RecentSourceFrames::runAround(double time,
                                                                       double slack) const {
    std::lock_guard lock(mutex_);
    std::size_t first = index(time, slack);
    if (first == frames_.size())
        return std::nullopt;
    while (first > 0 &&
           std::abs(frames_[first].frame.time - frames_[first - 1].following) < kTimeSlack)
        --first;
    return std::pair(frames_[first].frame.time, frames_[last(first)].following);
}

void RecentSourceFrames::setBudget(std::size_t bytes) {
    std::vector<Kept> gone;  // let go of outside the lock
    std::lock_guard lock(mutex_);
    budget_ = bytes;
    // The pictures kept before a pass's start go too: whoever takes the budget away has no
    // room for them.
    if (budget_ == 0) {
        gone.swap(frames_);
        bytes_ = 0;
        around_.reset();
    }
    // Without a time from keepAround the newest frame is the focus, so the oldest go first.
    trim(frames_.empty() ? 0 : frames_.back().frame.time);
}

std::size_t RecentSourceFrames::budget() const {
    std::lock_guard lock(mutex_);
    return budget_;
}

void RecentSourceFrames::keepAround(double time) {
    std::lock_guard lock(mutex_);
    around_ = time;
}

// Drops whichever end is further from the centre, so no gap opens in the middle. A later frame's
// distance counts double: around 10, one at 11 goes before one at 8.5. The caller holds the lock.
void RecentSourceFrames::trim(double focus) {
    const double centre = around_.value_or(focus);
    auto distance = [&](const Kept& kept) {
        const double t = kept.frame.time;
        return t > centre ? 2 * (t - centre) : centre - t;  // at a tie, the later goes
    };
    while (!frames_.empty() && bytes_ + reserved_ > budget_) {
        const bool front = distance(frames_.front()) > distance(frames_.back());
        auto gone = front ? frames_.begin() : std::prev(frames_.end());
        bytes_ -= bytesOf(gone->frame);
        frames_.erase(gone);
    }
}

void RecentSourceFrames::insert(DecodedFrame frame, double frameDuration) {
    if (!frame.decoded)
        return;
    // Only the decoded form is kept and counted; picture() can make the image again.
    frame.image = {};
    const double time = frame.time;
    auto at = std::find_if(frames_.begin(), frames_.end(),
                           [&](const Kept& kept) { return kept.frame.time > time - kTimeSlack; });
    if (at != frames_.end() && std::abs(at->frame.time - time) < kTimeSlack)
        return;  // kept already
    double following = time + frameDuration;
    // A next frame within 1.5 durations sets the end, so uneven times leave no gap: with 0.04, a
    // frame at 0.08 followed by one at 0.13 ends at 0.13, not 0.12.
    if (at != frames_.end() && at->frame.time < time + 1.5 * frameDuration)
        following = at->frame.time;
    if (at != frames_.begin()) {
        Kept& before = *std::prev(at);
        // The frame before is stretched or cut to meet this one when its end is under half a
        // duration away, so that last() sees one run.
        if (std::abs(before.following - time) < frameDuration / 2)
            before.following = time;
    }
    frameBytes_ = bytesOf(frame);
    bytes_ += frameBytes_;
    frames_.insert(at, Kept{std::move(frame), following});
}

void RecentSourceFrames::append(DecodedFrame frame, double frameDuration) {
    std::lock_guard lock(mutex_);
    if (budget_ == 0)
        return;
    const double focus = frame.time;
    insert(std::move(frame), frameDuration);
    trim(focus);
}

void RecentSourceFrames::append(Run run, double frameDuration, double focus, std::size_t reserved) {
    std::lock_guard lock(mutex_);
    // The reservation ends even when the budget is 0 and nothing is kept; the minimum stops the
    // unsigned count from wrapping.
    reserved_ -= std::min(reserved, reserved_);
    if (budget_ == 0)
        return;
    for (auto& frame : run.frames)
        insert(std::move(frame), frameDuration);
    trim(focus);
}

bool RecentSourceFrames::reserve(std::size_t bytes) {
    std::vector<Kept> gone;  // let go of outside the lock
    std::lock_guard lock(mutex_);
    while (bytes_ + reserved_ + bytes > budget_) {
        // Only frames later than the keepAround time may make way, and without such a time none
        // may. Those already dropped stay dropped when this fails, but nothing is reserved.
        if (frames_.empty() || !around_ || frames_.back().frame.time <= *around_ + kTimeSlack)
            return false;
        bytes_ -= bytesOf(frames_.back().frame);
        gone.push_back(std::move(frames_.back()));
        frames_.pop_back();
    }
    reserved_ += bytes;
    return true;
}

void RecentSourceFrames::release(std::size_t bytes) {
    std::lock_guard lock(mutex_);
    reserved_ -= std::min(bytes, reserved_);
}

std::size_t RecentSourceFrames::frameBytes() const {
    std::lock_guard lock(mutex_);
    return frameBytes_;
}

std::size_t RecentSourceFrames::bytes() const {
    std::lock_guard lock(mutex_);
    // The frames kept before a pass's start may be pictures rather than decoded forms.
    std::size_t pictures = 0;
    for (const Kept& kept : frames_) {
        if (!kept.frame.decoded && kept.frame.image.pixels)
            pictures += kept.frame.image.pixels->size();
    }
    return bytes_ + reserved_ + pictures;
}

platform::Image RecentSourceFrames::picture(const DecodedFrame& frame) {
    if (!frame.image.empty() || !frame.decoded)
        return frame.image;
    // The converter has a lock of its own, so a slow conversion does not hold up lookups.
    std::lock_guard lock(converting_);
    if (!converter_)
        converter_ = std::make_unique<media::UprightConverter>();
    try {
        return converter_->convert(*frame.decoded);
    } catch (const media::MediaError& e) {
        throw VideoFileError(std::string("The video cannot be decoded: ") + e.what());
    }
}

}  // namespace korvala::keying
