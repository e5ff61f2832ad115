#pragma once
// The mpv player, run as the peer a sign page's playback is measured against: in a window of
// the page's size on a private X server, for a set time, then told to quit.
#include <chrono>
#include <filesystem>
#include <optional>

namespace korvala::testing {

struct PeerPlayback {
    double peakMB = 0;      ///< the player's peak resident memory
    double cpuSeconds = 0;  ///< user and system
    double seconds = 0;     ///< from its start to its end
};

/// Plays `file` looped in mpv (from the PATH), in a `width` x `height` window drawn in software
/// on an Xvfb server of its own, for `span`. Nothing when mpv or Xvfb is missing or fails.
std::optional<PeerPlayback> playWithMpv(const std::filesystem::path& file, int width, int height,
                                        std::chrono::seconds span);

}  // namespace korvala::testing
