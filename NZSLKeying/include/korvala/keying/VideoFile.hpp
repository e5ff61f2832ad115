#pragma once
// Reading frames out of a clip and writing keyed frames with alpha, over FFmpeg.
// Frames come out upright: the track's display rotation is applied.
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "korvala/platform/Image.hpp"

namespace korvala::keying {

class VideoFileError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct VideoInfo {
    int width = 0;         ///< upright width (display rotation applied)
    int height = 0;        ///< upright height
    int rotation = 0;      ///< clockwise quarter turns applied to coded frames: 0, 90, 180 or 270
    double duration = 0;   ///< seconds
    double frameRate = 0;  ///< nominal frames per second; 0 when unknown
};

struct DecodedFrame {
    double time = 0;        ///< presentation time in seconds from the start of the clip
    platform::Image image;  ///< RGBA, straight alpha (opaque unless the clip carries alpha)
};

class VideoDecoder {
  public:
    /// Opens the first video stream of a file. Throws `VideoFileError`.
    explicit VideoDecoder(const std::filesystem::path& file);
    ~VideoDecoder();
    VideoDecoder(const VideoDecoder&) = delete;
    VideoDecoder& operator=(const VideoDecoder&) = delete;

    const VideoInfo& info() const noexcept;
    /// The next frame in presentation order, or nothing at the end. Throws `VideoFileError` on a
    /// decoding failure.
    std::optional<DecodedFrame> next();

    /// Just the facts of a file. Throws `VideoFileError`.
    static VideoInfo probe(const std::filesystem::path& file);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

/// The frame nearest `at` seconds, within `tolerance` either side; nothing when the file
/// cannot be read or holds no such frame.
std::optional<platform::Image> posterFrame(const std::filesystem::path& file, double at = 0.25,
                                           double tolerance = 0.5);

/// Writes RGBA frames with alpha as VP9 (yuva420p) in WebM.
class KeyedVideoWriter {
  public:
    /// Throws `VideoFileError`. `width` and `height` must be even.
    KeyedVideoWriter(const std::filesystem::path& file, int width, int height, int frameRate);
    ~KeyedVideoWriter();
    KeyedVideoWriter(const KeyedVideoWriter&) = delete;
    KeyedVideoWriter& operator=(const KeyedVideoWriter&) = delete;

    /// Appends one frame (straight alpha). Throws `VideoFileError`.
    void write(const platform::Image& frame);
    /// Flushes the encoder and closes the file. Throws `VideoFileError`.
    void finish();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace korvala::keying
