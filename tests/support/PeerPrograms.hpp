#pragma once
// The programs a sign page is measured against: the mpv player, in a window of the page's size
// on an X server of the benchmark's own, for a set time, then told to quit; and the ffmpeg
// command keying a clip and encoding it with alpha, as a first visit records its keyed render.
#include <array>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace korvala::testing {

struct PeerPlayback {
    double peakMB = 0;      ///< the program's peak resident memory
    double cpuSeconds = 0;  ///< user and system
    double seconds = 0;     ///< from its start to its end
};

/// An X server of its own (Xvfb, from the PATH) for as long as it lives, on the first display
/// from :1 up that no other server holds; never :0, where a desktop's own server belongs. The
/// server ends however the process that started it ends (an uncaught exception, an abort, a
/// signal, `_Exit`), not only through this object's destructor: a watcher of its own stops it
/// once that process is gone.
class PrivateXServer {
  public:
    PrivateXServer();
    ~PrivateXServer();
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;
    /// ":N"; empty when no server could start.
    const std::string& display() const noexcept { return display_; }

  private:
    void watch();

    int pid_ = -1;
    int watcher_ = -1;  ///< the process that stops the server once this one is gone
    int guard_ = -1;    ///< the pipe end whose closing tells the watcher so
    std::string display_;
};

/// Plays `file` looped in mpv (from the PATH), in a `width` x `height` window drawn in software
/// on the X server at `display`, for `span`. Nothing when mpv is missing or fails.
std::optional<PeerPlayback> playWithMpv(const std::filesystem::path& file, int width, int height,
                                        std::chrono::seconds span, const std::string& display);

/// Keys `file` with ffmpeg's `chromakey` filter (from the PATH) against `keyColour` (8-bit RGB)
/// and encodes it to VP9 with alpha in WebM, at the clip's own size and frame rate, with the
/// settings the program's keyed video writer uses: realtime, cpu-used 8, crf 28, no look-ahead,
/// row multithreading, one thread, a key frame every second (`frameRate` frames). The input is
/// read at its own rate, as a first visit keys frames while it plays them. Nothing when ffmpeg
/// is missing or fails.
std::optional<PeerPlayback> keyWithFfmpeg(const std::filesystem::path& file,
                                          std::array<int, 3> keyColour, int frameRate);

}  // namespace korvala::testing
