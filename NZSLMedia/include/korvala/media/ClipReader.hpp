#pragma once
// Reading a clip's frames over FFmpeg: a local file (a path or a file:// URL) or a clip on a
// web server (http or https). Only the containers of the chosen kind are read, and only over
// the file protocol or HTTP(S), so a file that is really a playlist or a list of other files
// cannot make the reader open anything else. HTTPS servers must present a certificate that the
// system's authorities (or the ones named) vouch for, for the host name in the URL. Frames come
// out upright, with the clip's display rotation and mirroring applied.
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "korvala/platform/Image.hpp"

namespace korvala::media {

struct DecodedClipFrame;
class VideoFrame;

/// Which containers a reader opens.
enum class ClipContainers {
    signClips,     ///< the MP4 and QuickTime family: sign videos and recordings
    keyedRenders,  ///< WebM: the keyed videos this program renders itself
};

struct ClipReaderOptions {
    /// Bounds a network clip from opening until the reader is destroyed.
    std::chrono::milliseconds timeout{std::chrono::seconds(20)};
    ClipContainers containers = ClipContainers::signClips;
    /// The authorities (a PEM file) an HTTPS server's certificate is checked against; nothing:
    /// the system's store.
    std::optional<std::filesystem::path> trustedAuthorities;
    /// Decoder threads; 0 lets FFmpeg choose.
    int decoderThreads = 1;

    /// The defaults with another timeout.
    static ClipReaderOptions within(std::chrono::milliseconds timeout) {
        ClipReaderOptions options;
        options.timeout = timeout;
        return options;
    }
};

struct ClipInfo {
    int width = 0;             ///< upright width in pixels (display rotation applied)
    int height = 0;            ///< upright height in pixels
    int rotation = 0;          ///< clockwise turn applied to coded frames: 0, 90, 180 or 270
    bool mirrored = false;     ///< whether coded frames are mirrored left to right on display
    double frameRate = 0;      ///< nominal frames per second; 0 when unknown
    double duration = 0;       ///< seconds; 0 when unknown
    double displayAspect = 0;  ///< upright width over height as shown (pixel aspect applied)
};

/// A frame size in pixels.
struct FrameSize {
    int width = 0;
    int height = 0;
    bool operator==(const FrameSize&) const = default;
};

/// The size a `width` x `height` picture takes when fitted inside `box`: aspect kept, never
/// larger than its own size, at least one pixel each way.
FrameSize fittedSize(int width, int height, FrameSize box);

struct ClipFrame {
    double time = 0;        ///< presentation time in seconds from the start of the clip
    platform::Image image;  ///< RGBA, straight alpha (opaque unless the clip carries alpha)
    /// The same frame as decoded, from a reader asked to keep it (`ClipReader::keepDecoded`).
    std::shared_ptr<const VideoFrame> decoded;
};

class ClipReader {
  public:
    /// Opens and probes the clip and its first video stream. Throws `MediaError`; a failure to
    /// reach a network clip carries the transport failure as its `underlying()` error.
    explicit ClipReader(const std::string& url, const ClipReaderOptions& options = {});
    ~ClipReader();
    ClipReader(const ClipReader&) = delete;
    ClipReader& operator=(const ClipReader&) = delete;

    const ClipInfo& info() const noexcept;

    /// Moves the reader so that the next frame is the first one whose presentation time is not
    /// before `seconds` (less half a frame). Seeking past the end leaves nothing to read.
    /// Given `keepFrom` (earlier than `seconds`), the frames from then on that lie between the
    /// key frame before `seconds` and `seconds` come out too; nothing before that key frame is
    /// read, and nothing before `keepFrom` is converted. False when the clip could not be
    /// sought: it is then read on from where it stood.
    bool seek(double seconds, std::optional<double> keepFrom = std::nullopt);

    /// The next frame in presentation order, or nothing at the end. Throws `MediaError`.
    std::optional<ClipFrame> next();
    /// The same frame kept as decoded, for a player that converts only what it shows.
    std::optional<DecodedClipFrame> nextDecoded();
    /// From the next frame on, `next` hands out each frame as decoded as well as converted,
    /// for a caller that keeps some of them for later at a third of the bytes.
    void keepDecoded(bool keep);

    /// From the next frame on, frames come out fitted inside `box` (upright pixels, see
    /// `fittedSize`) by the one conversion each frame goes through anyway, so that a reader
    /// for a small view neither converts nor hands out the clip's full size; nothing: the
    /// clip's own size. Edges against transparency keep their colour.
    void fitWithin(std::optional<FrameSize> box);

    /// Reading on from where the reader stands, the frame nearest `seconds` within `tolerance`
    /// either side; nothing when there is none. A poster is the frame nearest 0.25 s within
    /// 0.5 s. Throws `MediaError`.
    std::optional<ClipFrame> frameNear(double seconds, double tolerance);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace korvala::media
