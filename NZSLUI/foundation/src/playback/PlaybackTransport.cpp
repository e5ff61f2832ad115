/*
 * Holds the playback state shared by the player and its controls: rate, playing, mirroring and the
 * latest frame step. The setters signal only on a change, while step signals each time. slower and
 * faster move along the speed list by way of setRate.
 */
#include "korvala/ui/playback/PlaybackTransport.hpp"

#include <algorithm>
#include <cstddef>
#include <optional>

namespace korvala::ui {

namespace {

// The position of a rate in the speed list, by exact equality: a rate set between entries has none.
std::optional<std::size_t> speedIndex(float rate) {
    const auto& speeds = PlaybackTransport::speeds;
    const auto* found = std::find(speeds.begin(), speeds.end(), rate);
    if (found == speeds.end())
        return std::nullopt;
    return static_cast<std::size_t>(found - speeds.begin());
}

}  // namespace

PlaybackTransport::PlaybackTransport(QObject* parent) : QObject(parent) {}

void PlaybackTransport::setRate(float value) {
    if (value == rate_)
        return;
    rate_ = value;
    emit rateChanged();
}

void PlaybackTransport::setPlaying(bool value) {
    if (value == isPlaying_)
        return;
    isPlaying_ = value;
    emit isPlayingChanged();
}

void PlaybackTransport::setMirrored(bool value) {
    if (value == isMirrored_)
        return;
    isMirrored_ = value;
    emit isMirroredChanged();
}

void PlaybackTransport::step(std::int64_t frames) {
    setPlaying(false);
    // The serial makes equal steps distinct: two steps of one frame in a row carry serials such as
    // 4 and 5, so a reader can tell that the second is new.
    step_ = Step{step_.serial + 1, frames};
    emit stepChanged();
}

void PlaybackTransport::slower() {
    const auto index = speedIndex(rate_);
    // The check for the first entry comes before the subtraction, as an unsigned 0 - 1 would wrap.
    // A rate that is not in the list stays as it is, here and in faster.
    if (index && *index > 0)
        setRate(speeds[*index - 1]);
}

void PlaybackTransport::faster() {
    const auto index = speedIndex(rate_);
    if (index && *index + 1 < speeds.size())
        setRate(speeds[*index + 1]);
}

}  // namespace korvala::ui
