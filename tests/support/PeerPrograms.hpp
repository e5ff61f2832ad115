#pragma once
// The programs a sign page is measured against: the mpv player, in a window of the page's size
// on a private X server, for a set time, then told to quit; and the ffmpeg command keying a clip
// and encoding it with alpha, as a first visit records its keyed render.
#include <array>
#include <chrono>
#include <filesystem>
#include <optional>

namespace korvala::testing {

struct PeerPlayback {
    double peakMB = 0;      ///< the program's peak resident memory
    double cpuSeconds = 0;  ///< user and system
    double seconds = 0;     ///< from its start to its end
};

/// Plays `file` looped in mpv (from the PATH), in a `width` x `height` window drawn in software
/// on an Xvfb server of its own, for `span`. Nothing when mpv or Xvfb is missing or fails.
std::optional<PeerPlayback> playWithMpv(const std::filesystem::path& file, int width, int height,
                                        std::chrono::seconds span);

/// Keys `file` with ffmpeg's `chromakey` filter (from the PATH) against `keyColour` (8-bit RGB)
/// and encodes it to VP9 with alpha in WebM, at the clip's own size and frame rate, with the
/// settings the program's keyed video writer uses: realtime, cpu-used 8, crf 28, no look-ahead,
/// row multithreading, one thread, a key frame every second (`frameRate` frames). The input is
/// read at its own rate, as a first visit keys frames while it plays them. Nothing when ffmpeg
/// is missing or fails.
std::optional<PeerPlayback> keyWithFfmpeg(const std::filesystem::path& file,
                                          std::array<int, 3> keyColour, int frameRate);

}  // namespace korvala::testing
