#pragma once
// Writes H.264 video (libx264) into a QuickTime or MP4 file, frame by frame. Every FFmpeg call
// is checked: a failure throws `MediaError` and the object is then unusable. The file is
// written where it is told; callers that publish it write to a temporary name and rename.
#include <cstdint>
#include <filesystem>
#include <string>

#include "FFmpegSupport.hpp"

namespace korvala::media::detail {

struct ClipSettings {
    int width = 0;
    int height = 0;
    int framesPerSecond = 12;
    std::string container = "mov";                 ///< an FFmpeg muxer name: "mov" or "mp4"
    AVPixelFormat sourceFormat = AV_PIX_FMT_RGBA;  ///< the layout of the frames handed in
    int clockwiseRotation = 0;                     ///< stored as the display rotation of the track
    std::string preset = "ultrafast";
};

class H264ClipWriter {
  public:
    H264ClipWriter(const std::filesystem::path& file, const ClipSettings& settings);
    ~H264ClipWriter();
    H264ClipWriter(const H264ClipWriter&) = delete;
    H264ClipWriter& operator=(const H264ClipWriter&) = delete;

    /// Appends one frame of `settings.sourceFormat` pixels (packed, rows of `stride` bytes).
    void writeFrame(const std::uint8_t* pixels, int stride);
    /// Flushes the encoder and writes the trailer.
    void finish();
    std::int64_t framesWritten() const noexcept { return next_; }

  private:
    void drain(bool flushing);
    ClipSettings settings_;
    AVFormatContext* format_ = nullptr;
    AVStream* stream_ = nullptr;
    CodecContextPtr encoder_;
    SwsPtr sws_;
    FramePtr frame_;
    PacketPtr packet_;
    std::int64_t next_ = 0;
    bool headerWritten_ = false;
    bool finished_ = false;
};

}  // namespace korvala::media::detail
