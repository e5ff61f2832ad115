#pragma once
// Reading frames out of a clip, through the media layer's clip reader. Frames come out upright:
// the track's display rotation is applied.
#include <filesystem>
#include <memory>
#include <optional>

#include "korvala/keying/VideoFileError.hpp"
#include "korvala/media/ClipReader.hpp"
#include "korvala/media/VideoFrame.hpp"
#include "korvala/platform/Image.hpp"

namespace korvala::keying {

using VideoInfo = media::ClipInfo;
using DecodedFrame = media::ClipFrame;

class VideoDecoder {
  public:
    /// When frames are decoded.
    enum class Reading {
        /// Once `next` has handed out a frame, the one after it is read on a thread of the
        /// decoder's own while the caller works on the first: a keyer then waits for decoding
        /// only when it keys faster than the clip decodes.
        ahead,
        /// Only when asked, on the caller's thread: for a few frames read once.
        onRequest,
        /// Only when asked, on the caller's thread and FFmpeg's own frame threads: for a long
        /// run read once, as soon as the machine allows (each thread holds a frame in flight).
        runOnRequest,
    };

    /// Opens the first video stream of a file: a sign clip (MP4 or QuickTime) or, when asked,
    /// a keyed render (WebM). Throws `VideoFileError`.
    explicit VideoDecoder(const std::filesystem::path& file,
                          media::ClipContainers containers = media::ClipContainers::signClips,
                          Reading reading = Reading::ahead);
    ~VideoDecoder();
    VideoDecoder(const VideoDecoder&) = delete;
    VideoDecoder& operator=(const VideoDecoder&) = delete;

    const VideoInfo& info() const noexcept;
    /// The next frame in presentation order, or nothing at the end. Throws `VideoFileError` on a
    /// decoding failure.
    std::optional<DecodedFrame> next();
    /// The same frame kept as decoded (see `media::VideoFrame`).
    std::optional<media::DecodedClipFrame> nextDecoded();
    /// Before the first frame is read: `next` hands out each frame as decoded as well
    /// (`media::ClipReader::keepDecoded`).
    void keepDecoded(bool keep);
    /// Goes to the key frame at or before `seconds` and decodes on from there; the next frame
    /// is the first at or after `seconds` (within half a frame), or with `keepFrom`, the first
    /// after that key frame at or after `keepFrom`. Frames passed over on the way are decoded
    /// but never converted. False when the file could not be sought: it is then read on from
    /// where it stood. Throws `VideoFileError`.
    bool seek(double seconds, std::optional<double> keepFrom = std::nullopt);
    /// From the next frame on, frames come out fitted inside `box`; nothing: at their own size.
    /// A frame already read ahead is read again at the new size. Throws `VideoFileError`.
    void fitWithin(std::optional<media::FrameSize> box);

    /// Just the facts of a file. Throws `VideoFileError`.
    static VideoInfo probe(const std::filesystem::path& file,
                           media::ClipContainers containers = media::ClipContainers::signClips);

  private:
    class Ahead;

    std::unique_ptr<media::ClipReader> reader_;
    // With Reading::ahead; its thread starts with the second frame. Declared after the reader,
    // which its thread reads, so that it goes first.
    std::unique_ptr<Ahead> ahead_;
};

/// The frame nearest `at` seconds, within `tolerance` either side; nothing when the file
/// cannot be read (or is no sign clip) or holds no such frame.
std::optional<platform::Image> posterFrame(const std::filesystem::path& file, double at = 0.25,
                                           double tolerance = 0.5);

}  // namespace korvala::keying
