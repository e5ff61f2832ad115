#pragma once
// Small H.264 clips made at test time: the encoding is shared, each caller paints its frames.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>

#include "korvala/platform/Image.hpp"

namespace korvala::testing {

/// How a clip is encoded.
struct ClipFormat {
    int width = 0;  ///< as the clip is shown
    int height = 0;
    int framesPerSecond = 25;
    /// 0, or 90: a display rotation is stored and the coded frames are height × width, so the
    /// player must turn them a quarter clockwise to show them upright.
    int rotation = 0;
    /// The encoder's constant rate factor: the lower, the closer the decoded pictures stay to
    /// the painted ones.
    int quality = 10;
};

/// One coded frame while a clip is written: limited-range BT.601 YUV 4:2:0 planes of the coded
/// size (height × width when the clip is turned).
class ClipFrame {
  public:
    int width() const noexcept { return width_; }
    int height() const noexcept { return height_; }

    /// The whole frame in one full-range RGB colour.
    void fill(std::uint8_t red, std::uint8_t green, std::uint8_t blue);
    /// An RGBA picture of the coded size, converted by the scaler.
    void draw(const platform::Image& picture);

  private:
    friend void writeClip(const std::filesystem::path&, const ClipFormat&, int,
                          const std::function<void(int, ClipFrame&)>&);
    ClipFrame() = default;

    std::array<std::uint8_t*, 3> planes_{};
    std::array<int, 3> strides_{};
    int width_ = 0;
    int height_ = 0;
    void* scaler_ = nullptr;  // made on the first draw, freed by the writer
};

/// Writes an MP4 clip of `frames` frames, frame n painted by `paint(n, frame)`; pts n at
/// 1/`framesPerSecond`, a key frame every second. Throws std::runtime_error when FFmpeg lacks
/// the muxer or the libx264 encoder, or the file cannot be written.
void writeClip(const std::filesystem::path& file, const ClipFormat& format, int frames,
               const std::function<void(int n, ClipFrame& frame)>& paint);

}  // namespace korvala::testing
