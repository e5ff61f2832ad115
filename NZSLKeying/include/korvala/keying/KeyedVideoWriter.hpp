#pragma once
// Writing keyed frames with alpha, over FFmpeg and libvpx.
#include <filesystem>
#include <memory>

#include "korvala/keying/VideoFileError.hpp"
#include "korvala/platform/Image.hpp"

namespace korvala::keying {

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

    /// VP9 encoders open in the process: each holds tens of megabytes, so none may outlive
    /// the render it was made for.
    static int openEncoders() noexcept;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace korvala::keying
