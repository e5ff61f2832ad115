#pragma once
// Shared FFmpeg helpers of the media layer: opening a clip with timeouts and the safe set of
// containers and protocols, error texts, and RAII owners of FFmpeg objects.
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include "korvala/media/ClipReader.hpp"
#include "korvala/media/MediaError.hpp"
#include "korvala/platform/Image.hpp"

namespace korvala::media::detail {

std::string averrorText(int code);

/// Throws `MediaError(media, code, "<what>: <FFmpeg's text>")` when `code` is negative.
int check(int code, const char* what);

struct FormatContextCloser {
    void operator()(AVFormatContext* c) const noexcept { avformat_close_input(&c); }
};
struct CodecContextFreer {
    void operator()(AVCodecContext* c) const noexcept { avcodec_free_context(&c); }
};
struct FrameFreer {
    void operator()(AVFrame* f) const noexcept { av_frame_free(&f); }
};
struct PacketFreer {
    void operator()(AVPacket* p) const noexcept { av_packet_free(&p); }
};
struct SwsFreer {
    void operator()(SwsContext* c) const noexcept { sws_freeContext(c); }
};
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextFreer>;
using FramePtr = std::unique_ptr<AVFrame, FrameFreer>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFreer>;
using SwsPtr = std::unique_ptr<SwsContext, SwsFreer>;

FramePtr makeFrame();
PacketPtr makePacket();

/// Where a clip address points: a local path (plain paths and file:// URLs) or a network URL.
struct ClipAddress {
    bool isNetwork = false;
    std::string location;  ///< the path for local clips, the URL for network ones
    std::string host;      ///< network clips only
};
/// Throws `MediaError` for a scheme other than file, http and https.
ClipAddress parseClipAddress(const std::string& url);

/// Whether an FFmpeg error is about the clip's content (not a container we read, no video,
/// undecodable data) rather than about reaching it.
bool isContentError(int code) noexcept;

/// The buffers of one decoder's pictures: each picture's planes in one buffer, and of those
/// let go, only a few kept for the pictures that follow. FFmpeg's own pool keeps every buffer
/// it has handed out until the decoder closes, so a player's window that once held a dozen
/// frames would go on holding their memory for as long as the clip stays open. Buffers may
/// outlive the decoder and are let go on any thread; all the state is under one lock, as the
/// decoder's threads hand pictures over by means of their own.
class PictureBuffers {
  public:
    /// Buffers let go of that are kept for reuse; more are freed. A decoder that holds its
    /// references and a frame or two in flight reuses as many at most between two pictures.
    static constexpr std::size_t kKeptFree = 2;
    /// New buffers for a decoder, which `close` gives up.
    static PictureBuffers* open();
    /// The decoder is gone: the buffers go once the last one lent has come back.
    void close();
    /// A buffer of `size` bytes; nothing when out of memory.
    AVBufferRef* take(std::size_t size);
    /// The decoder's allocator (its `get_buffer2`) drawing on the `PictureBuffers` that the
    /// decoder's `opaque` points to.
    static int allocate(AVCodecContext* decoder, AVFrame* frame, int flags);

  private:
    PictureBuffers() = default;
    ~PictureBuffers();
    PictureBuffers(const PictureBuffers&) = delete;
    PictureBuffers& operator=(const PictureBuffers&) = delete;
    static void giveBack(void* opaque, std::uint8_t* data);
    std::mutex mutex_;
    std::size_t size_ = 0;                                 // of the buffers kept
    std::vector<std::uint8_t*> free_;                      // kept for reuse
    std::unordered_map<std::uint8_t*, std::size_t> lent_;  // buffers out, with their sizes
    bool closed_ = false;
};
struct PictureBuffersCloser {
    void operator()(PictureBuffers* buffers) const noexcept { buffers->close(); }
};

/// An opened clip with its best video stream and decoder. A VP9 stream whose blocks carry an
/// alpha layer beside the colour (the keyed renders) decodes to frames with an A plane.
class OpenClip {
  public:
    /// Opens and probes the clip. Network clips are bounded by the options' timeout from this
    /// moment until the object is destroyed. Throws `MediaError`; a transport failure is
    /// wrapped so that the outer error's `underlying()` is the network failure.
    OpenClip(const std::string& url, const ClipReaderOptions& options);
    OpenClip(const std::string& url, std::chrono::milliseconds timeout);
    ~OpenClip();
    OpenClip(const OpenClip&) = delete;
    OpenClip& operator=(const OpenClip&) = delete;

    AVFormatContext* format() const noexcept { return format_.get(); }
    AVStream* stream() const noexcept { return format_->streams[streamIndex_]; }
    AVCodecContext* decoder() const noexcept { return decoder_.get(); }

    /// Seeks (backward, to a key frame) near `seconds`; on a failure to seek (false) the clip
    /// is read on from where it stands.
    bool seekNear(double seconds);
    /// The time of a decoded frame in seconds from the start of the clip.
    double timeOf(const AVFrame& frame) const;
    /// The next decoded video frame, or nothing at the end of the clip. Throws `MediaError`.
    FramePtr nextFrame();
    /// Frames earlier than `seconds` that no other frame is predicted from are not decoded at
    /// all, where the codec marks them so (H.264, HEVC): a reader passes over those frames
    /// after a seek, and the rest decode as they would (nothing: every frame is decoded).
    void skipUnreferencedBefore(std::optional<double> seconds);

    /// The clockwise turn (0, 90, 180 or 270) and mirroring the clip asks for on display.
    int displayRotation() const;
    bool displayFlipped() const;

  private:
    [[noreturn]] void fail(int code, const char* what);
    CodecContextPtr openDecoder(const AVCodec* codec);
    /// Hands one packet of the stream (nothing: the end) to the decoders and takes what they
    /// have decoded.
    void decode(const AVPacket* packet);
    void receive(AVCodecContext* decoder, std::deque<FramePtr>& into);
    /// The colour frame at the front of the queue with its alpha, once both are decoded.
    FramePtr takeDecoded();

    std::unique_ptr<AVFormatContext, FormatContextCloser> format_;
    int streamIndex_ = -1;
    // One for each decoder, which draws on it until it is freed: declared before them.
    std::vector<std::unique_ptr<PictureBuffers, PictureBuffersCloser>> pictureBuffers_;
    CodecContextPtr decoder_;
    // FFmpeg's own VP9 decoder reads the colour only; the alpha layer, a VP9 stream of its own
    // in each block's additional data, goes to a second one.
    bool splitsAlpha_ = false;
    int decoderThreads_ = 1;
    CodecContextPtr alphaDecoder_;
    std::deque<FramePtr> colour_;
    std::deque<FramePtr> alpha_;
    std::deque<std::int64_t> alphaSent_;  ///< times of the packets whose alpha was decoded
    PacketPtr packet_;
    PacketPtr alphaPacket_;
    FramePtr spareFrame_;
    bool network_ = false;
    std::string host_;
    std::string openingLog_;  ///< FFmpeg's error lines while a network clip was opened
    std::chrono::steady_clock::time_point deadline_;
    bool timedOut_ = false;
    bool inputEnded_ = false;
    std::optional<std::int64_t> unreferencedBefore_;  ///< in the stream's time base
    static int interrupt(void* opaque);
};

/// The pixel buffers of the frames a reader has handed out, so that one the reader's caller
/// has let go of is filled again rather than allocated and cleared anew: at 2560x1440 that is
/// 15 MB a frame.
class PixelBuffers {
  public:
    PixelBuffers();
    ~PixelBuffers();
    PixelBuffers(const PixelBuffers&) = delete;
    PixelBuffers& operator=(const PixelBuffers&) = delete;

    /// A buffer of `size` bytes that nobody else holds, its content undefined. When its last
    /// holder lets go of it, on whatever thread, it comes back here to be filled again.
    std::shared_ptr<std::vector<std::uint8_t>> take(std::size_t size);
    /// Working room of the conversion itself, kept from one frame to the next: the planes
    /// made for the converter, and what it makes.
    FramePtr& scratch() noexcept { return scratch_; }
    FramePtr& scaled() noexcept { return scaled_; }

  private:
    struct Returned;
    FramePtr scratch_;
    FramePtr scaled_;
    std::shared_ptr<Returned> returned_;
};

/// A decoded frame as RGBA, turned and mirrored the way it is displayed. `cache`, when given,
/// keeps the conversion context from one frame to the next; `buffers`, when given, supplies
/// the pixels. With an `upright` size other than the frame's own (and not empty), the
/// conversion scales to it as well.
platform::Image toUprightImage(const AVFrame& frame, int clockwiseRotation, bool flipped,
                               SwsContext** cache = nullptr, PixelBuffers* buffers = nullptr,
                               FrameSize upright = {});

/// The system's bundle of trusted certificate authorities, if one is found.
std::optional<std::filesystem::path> systemAuthorities();

/// The length of a movie file in nanoseconds, from its container (or, when the container does
/// not say, from its last video packet). Throws `MediaError`.
std::chrono::nanoseconds probeDuration(const std::filesystem::path& file);

}  // namespace korvala::media::detail
