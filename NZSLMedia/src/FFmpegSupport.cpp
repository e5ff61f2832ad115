#include "FFmpegSupport.hpp"

#include "korvala/media/MediaLogging.hpp"

#include <netdb.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>

extern "C" {
#include <libavutil/display.h>
#include <libavutil/error.h>
#include <libavutil/imgutils.h>
}

#include "korvala/platform/HttpClient.hpp"
#include "korvala/platform/Url.hpp"

namespace korvala::media::detail {

namespace {

// Containers a clip comes in. Reading nothing else keeps playlists and other formats that open
// further files or URLs on their own (HLS, concat lists, image sequences) out of reach of a clip
// address.
constexpr const char* kSignClipFormats = "mov,mp4,m4a,3gp,3g2,mj2";
constexpr const char* kKeyedRenderFormats = "matroska,webm";

// FFmpeg tells why a TLS handshake failed only in its log. While a thread opens a secure clip,
// the error lines it logs are kept so that a refused certificate can be told from other
// failures; every line still goes to FFmpeg's own logging.
thread_local std::string* logCapture = nullptr;

void capturingLog(void* context, int level, const char* format, va_list arguments) {
    if (logCapture != nullptr && level <= AV_LOG_ERROR) {
        va_list copy;
        va_copy(copy, arguments);
        char line[512];
        std::vsnprintf(line, sizeof line, format, copy);
        va_end(copy);
        logCapture->append(line);
    }
    av_log_default_callback(context, level, format, arguments);
}

class LogCapture {
  public:
    LogCapture() {
        static std::once_flag installed;
        std::call_once(installed, [] { av_log_set_callback(&capturingLog); });
        logCapture = &text_;
    }
    ~LogCapture() { logCapture = nullptr; }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
    const std::string& text() const noexcept { return text_; }

  private:
    std::string text_;
};

// FFmpeg's TLS layers say "certificate" in every message about a peer they refuse.
bool mentionsCertificate(const std::string& log) {
    std::string lower = log;
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower.find("certificate") != std::string::npos;
}

bool isNetworkFailure(int code) noexcept {
    for (int e : {ENETUNREACH, EHOSTUNREACH, ENETDOWN, ECONNREFUSED, ETIMEDOUT, ECONNRESET,
                  ECONNABORTED, EPIPE}) {
        if (code == AVERROR(e))
            return true;
    }
    return false;
}

}  // namespace

std::string averrorText(int code) {
    char buffer[AV_ERROR_MAX_STRING_SIZE] = {};
    if (av_strerror(code, buffer, sizeof buffer) < 0) {
        return "unknown media error " + std::to_string(code);
    }
    return buffer;
}

int check(int code, const char* what) {
    if (code < 0) {
        throw MediaError(MediaError::Domain::media, code,
                         std::string(what) + ": " + averrorText(code));
    }
    return code;
}

FramePtr makeFrame() {
    FramePtr frame(av_frame_alloc());
    if (!frame)
        throw MediaError(MediaError::Domain::media, AVERROR(ENOMEM), "out of memory");
    return frame;
}

PacketPtr makePacket() {
    PacketPtr packet(av_packet_alloc());
    if (!packet)
        throw MediaError(MediaError::Domain::media, AVERROR(ENOMEM), "out of memory");
    return packet;
}

ClipAddress parseClipAddress(const std::string& url) {
    ClipAddress address;
    if (!url.empty() && url.front() == '/') {
        address.location = url;
        return address;
    }
    const auto parts = platform::url::split(url);
    const std::string scheme = parts ? platform::url::lowerAscii(parts->scheme) : std::string();
    if (scheme == "file") {
        const bool local = !parts->host || *parts->host == "localhost";
        std::optional<std::string> path;
        if (local && !parts->path.empty() && parts->path.front() == '/')
            path = platform::url::percentDecodeBytes(parts->path);
        if (!path) {
            throw MediaError(MediaError::Domain::media, AVERROR(EINVAL),
                             "Not a file address: " + url);
        }
        address.location = *path;
        return address;
    }
    if (scheme == "http" || scheme == "https") {
        address.isNetwork = true;
        address.location = url;
        address.host = parts->host ? platform::url::hostName(*parts->host) : std::string();
        if (address.host.empty()) {
            throw MediaError(MediaError::Domain::media, AVERROR(EINVAL), "No host in " + url);
        }
        return address;
    }
    throw MediaError(MediaError::Domain::media, AVERROR(EPROTONOSUPPORT),
                     "Unsupported address: " + url);
}

bool isContentError(int code) noexcept {
    return code == AVERROR_INVALIDDATA || code == AVERROR_EOF || code == AVERROR(EINVAL) ||
           code == AVERROR_DEMUXER_NOT_FOUND || code == AVERROR_DECODER_NOT_FOUND ||
           code == AVERROR_STREAM_NOT_FOUND || code == AVERROR_PATCHWELCOME ||
           code == AVERROR(ENOSYS) || code == AVERROR_BUG;
}

std::optional<std::filesystem::path> systemAuthorities() {
    if (const char* named = std::getenv("SSL_CERT_FILE"); named != nullptr && *named != '\0') {
        return std::filesystem::path(named);
    }
    for (const char* candidate :
         {"/etc/ssl/certs/ca-certificates.crt", "/etc/pki/tls/certs/ca-bundle.crt",
          "/etc/ssl/ca-bundle.pem", "/etc/pki/tls/cacert.pem", "/etc/ssl/cert.pem"}) {
        std::error_code error;
        if (std::filesystem::is_regular_file(candidate, error))
            return std::filesystem::path(candidate);
    }
    return std::nullopt;
}

int OpenClip::interrupt(void* opaque) {
    auto* self = static_cast<OpenClip*>(opaque);
    if (self->network_ && std::chrono::steady_clock::now() > self->deadline_) {
        self->timedOut_ = true;
        return 1;
    }
    return 0;
}

void OpenClip::fail(int code, const char* what) {
    if (network_ && mentionsCertificate(openingLog_)) {
        // A server whose certificate is refused is not one to play from: the clip is
        // unplayable, not the network offline.
        std::string detail = openingLog_;
        while (!detail.empty() && std::isspace(static_cast<unsigned char>(detail.back())))
            detail.pop_back();
        auto cause = std::make_exception_ptr(
            platform::HttpError(platform::HttpError::Kind::secureConnectionFailed, detail, code));
        throw MediaError(MediaError::Domain::media, code,
                         "The certificate of the server " + host_ + " could not be verified.",
                         cause);
    }
    if (network_ && (timedOut_ || code == AVERROR_EXIT)) {
        int timeout = AVERROR(ETIMEDOUT);
        auto cause = std::make_exception_ptr(
            MediaError(MediaError::Domain::network, timeout, averrorText(timeout)));
        throw MediaError(MediaError::Domain::media, code, averrorText(timeout), cause);
    }
    if (network_ && isNetworkFailure(code)) {
        auto cause = std::make_exception_ptr(
            MediaError(MediaError::Domain::network, code, averrorText(code)));
        throw MediaError(MediaError::Domain::media, code, averrorText(code), cause);
    }
    (void)what;
    throw MediaError(MediaError::Domain::media, code, averrorText(code));
}

OpenClip::OpenClip(const std::string& url, std::chrono::milliseconds timeout)
    : OpenClip(url, ClipReaderOptions::within(timeout)) {}

OpenClip::OpenClip(const std::string& url, const ClipReaderOptions& clipOptions) {
    const auto timeout = clipOptions.timeout;
    ClipAddress address = parseClipAddress(url);
    network_ = address.isNetwork;
    host_ = address.host;
    deadline_ = std::chrono::steady_clock::now() + timeout;

    if (network_) {
        // FFmpeg reports a failed name look-up as a plain I/O error; resolving first lets the
        // failure be told apart from others.
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        int rc = ::getaddrinfo(address.host.c_str(), nullptr, &hints, &found);
        if (rc != 0) {
            std::string text = "A server with the specified hostname could not be found.";
            auto cause = std::make_exception_ptr(platform::HttpError(
                platform::HttpError::Kind::cannotResolveHost,
                "Could not resolve host: " + address.host + " (" + gai_strerror(rc) + ")"));
            throw MediaError(MediaError::Domain::media, AVERROR(EIO), text, cause);
        }
        ::freeaddrinfo(found);
    }

    if (!network_) {
        // Opening a FIFO blocks until something writes to it, and a device or socket is no
        // clip either; a missing file is left for FFmpeg to report as it does.
        struct stat status {};
        if (::stat(address.location.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
            throw MediaError(MediaError::Domain::media, AVERROR(EINVAL),
                             "Not a regular file: " + address.location);
        }
    }

    AVFormatContext* format = avformat_alloc_context();
    if (!format)
        throw MediaError(MediaError::Domain::media, AVERROR(ENOMEM), "out of memory");
    format->interrupt_callback.callback = &OpenClip::interrupt;
    format->interrupt_callback.opaque = this;

    AVDictionary* options = nullptr;
    av_dict_set(&options, "format_whitelist",
                clipOptions.containers == ClipContainers::keyedRenders ? kKeyedRenderFormats
                                                                       : kSignClipFormats,
                0);
    av_dict_set(&options, "protocol_whitelist", network_ ? "http,https,tls,tcp" : "file", 0);
    if (network_) {
        auto micros = std::chrono::duration_cast<std::chrono::microseconds>(timeout).count();
        av_dict_set_int(&options, "rw_timeout", micros, 0);
        // FFmpeg's TLS takes any certificate unless told to check it. The options are handed to
        // every connection the clip makes, redirects and range requests included.
        av_dict_set(&options, "tls_verify", "1", 0);
        auto authorities =
            clipOptions.trustedAuthorities ? clipOptions.trustedAuthorities : systemAuthorities();
        if (authorities)
            av_dict_set(&options, "ca_file", authorities->c_str(), 0);
    }
    std::string location = network_ ? address.location : "file:" + address.location;
    int rc = 0;
    bool opened = false;
    {
        std::optional<LogCapture> log;
        if (network_)
            log.emplace();
        rc = avformat_open_input(&format, location.c_str(), nullptr, &options);
        opened = rc >= 0;  // a failed open frees the context
        if (opened) {
            format_.reset(format);
            rc = avformat_find_stream_info(format, nullptr);
        }
        if (log)
            openingLog_ = log->text();
    }
    av_dict_free(&options);
    if (!opened)
        fail(rc, "open");
    if (rc < 0)
        fail(rc, "probe");
    openingLog_.clear();

    const AVCodec* codec = nullptr;
    rc = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (rc < 0)
        fail(rc, "video stream");
    streamIndex_ = rc;
    // FFmpeg's own VP9 decoder reads the colour in about half libvpx's time but leaves the
    // alpha layer out; the layer then goes to a second one of its own. libvpx, which reads
    // both, stands in where FFmpeg was built without its decoder.
    if (stream()->codecpar->codec_id == AV_CODEC_ID_VP9) {
        if (const AVCodec* own = avcodec_find_decoder_by_name("vp9")) {
            codec = own;
            splitsAlpha_ = true;
        } else if (const AVCodec* vpx = avcodec_find_decoder_by_name("libvpx-vp9")) {
            codec = vpx;
        }
    }
    decoderThreads_ = std::max(0, clipOptions.decoderThreads);
    decoder_ = openDecoder(codec);
    packet_ = makePacket();
}

CodecContextPtr OpenClip::openDecoder(const AVCodec* codec) {
    CodecContextPtr decoder(avcodec_alloc_context3(codec));
    if (!decoder)
        fail(AVERROR(ENOMEM), "decoder");
    int rc = avcodec_parameters_to_context(decoder.get(), stream()->codecpar);
    if (rc < 0)
        fail(rc, "decoder");
    // However flat, the alpha layer costs about as much to decode as the colour (every block
    // is still predicted and filtered): its decoder gets as many threads.
    decoder->thread_count = decoderThreads_;
    rc = avcodec_open2(decoder.get(), codec, nullptr);
    if (rc < 0)
        fail(rc, "decoder");
    return decoder;
}

OpenClip::~OpenClip() = default;

bool OpenClip::seekNear(double seconds) {
    AVStream* s = stream();
    auto target = static_cast<std::int64_t>(seconds / av_q2d(s->time_base));
    if (s->start_time != AV_NOPTS_VALUE)
        target += s->start_time;
    if (av_seek_frame(format_.get(), streamIndex_, target, AVSEEK_FLAG_BACKWARD) >= 0) {
        avcodec_flush_buffers(decoder_.get());
        if (alphaDecoder_)
            avcodec_flush_buffers(alphaDecoder_.get());
        colour_.clear();
        alpha_.clear();
        alphaSent_.clear();
        inputEnded_ = false;
        return true;
    }
    return false;
}

double OpenClip::timeOf(const AVFrame& frame) const {
    const AVStream* s = stream();
    std::int64_t pts = frame.best_effort_timestamp != AV_NOPTS_VALUE ? frame.best_effort_timestamp
                       : frame.pts != AV_NOPTS_VALUE                 ? frame.pts
                                                                     : 0;
    if (s->start_time != AV_NOPTS_VALUE)
        pts -= s->start_time;
    return static_cast<double>(pts) * av_q2d(s->time_base);
}

namespace {

/// The alpha layer's VP9 data in a block's additional data, whose first eight bytes give its
/// kind (1: alpha) big-endian.
std::optional<std::pair<const std::uint8_t*, std::size_t>> alphaLayer(const AVPacket& packet) {
    std::size_t size = 0;
    const std::uint8_t* data =
        av_packet_get_side_data(&packet, AV_PKT_DATA_MATROSKA_BLOCKADDITIONAL, &size);
    if (data == nullptr || size <= 8)
        return std::nullopt;
    std::uint64_t kind = 0;
    for (int i = 0; i < 8; ++i)
        kind = kind << 8 | data[i];
    if (kind != 1)
        return std::nullopt;
    return std::pair{data + 8, size - 8};
}

AVPixelFormat withAlpha(int format) {
    switch (format) {
        case AV_PIX_FMT_YUV420P:
            return AV_PIX_FMT_YUVA420P;
        case AV_PIX_FMT_YUV422P:
            return AV_PIX_FMT_YUVA422P;
        case AV_PIX_FMT_YUV444P:
            return AV_PIX_FMT_YUVA444P;
        default:
            return AV_PIX_FMT_NONE;
    }
}

/// Makes `alpha`'s luma the A plane of `colour`, sharing its buffer rather than copying it.
/// False when the two do not fit together.
bool attachAlpha(AVFrame& colour, const AVFrame& alpha) {
    const AVPixelFormat format = withAlpha(colour.format);
    if (format == AV_PIX_FMT_NONE || alpha.width != colour.width || alpha.height != colour.height ||
        alpha.data[0] == nullptr)
        return false;
    AVBufferRef* holder = nullptr;
    for (AVBufferRef* buffer : alpha.buf) {
        if (buffer != nullptr && alpha.data[0] >= buffer->data &&
            alpha.data[0] < buffer->data + buffer->size) {
            holder = buffer;
            break;
        }
    }
    AVBufferRef** slot = std::find(std::begin(colour.buf), std::end(colour.buf), nullptr);
    if (holder == nullptr || slot == std::end(colour.buf))
        return false;
    *slot = av_buffer_ref(holder);
    if (*slot == nullptr)
        throw MediaError(MediaError::Domain::media, AVERROR(ENOMEM), "out of memory");
    colour.format = format;
    colour.data[3] = alpha.data[0];
    colour.linesize[3] = alpha.linesize[0];
    return true;
}

}  // namespace

void OpenClip::receive(AVCodecContext* decoder, std::deque<FramePtr>& into) {
    for (;;) {
        // Most attempts find nothing: the frame they were given waits for the next one.
        if (!spareFrame_)
            spareFrame_ = makeFrame();
        const int rc = avcodec_receive_frame(decoder, spareFrame_.get());
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
            return;
        if (rc < 0)
            fail(rc, "decode");
        into.push_back(std::move(spareFrame_));
    }
}

void OpenClip::decode(const AVPacket* packet) {
    if (packet != nullptr && splitsAlpha_) {
        if (auto layer = alphaLayer(*packet)) {
            if (!alphaDecoder_) {
                alphaDecoder_ = openDecoder(decoder_->codec);
                alphaPacket_ = makePacket();
            }
            AVPacket& alpha = *alphaPacket_;
            if (av_new_packet(&alpha, static_cast<int>(layer->second)) < 0)
                fail(AVERROR(ENOMEM), "decode");
            std::memcpy(alpha.data, layer->first, layer->second);
            alpha.pts = packet->pts;
            alpha.dts = packet->dts;
            alpha.duration = packet->duration;
            alpha.flags = packet->flags;
            const int rc = avcodec_send_packet(alphaDecoder_.get(), &alpha);
            av_packet_unref(&alpha);
            if (rc < 0 && rc != AVERROR(EAGAIN))
                fail(rc, "decode");
            alphaSent_.push_back(packet->pts);
        }
    }
    int rc = avcodec_send_packet(decoder_.get(), packet);
    if (rc < 0 && rc != AVERROR(EAGAIN) && rc != AVERROR_EOF)
        fail(rc, "decode");
    if (packet == nullptr && alphaDecoder_) {
        rc = avcodec_send_packet(alphaDecoder_.get(), nullptr);
        if (rc < 0 && rc != AVERROR_EOF)
            fail(rc, "decode");
    }
    receive(decoder_.get(), colour_);
    if (alphaDecoder_)
        receive(alphaDecoder_.get(), alpha_);
}

FramePtr OpenClip::takeDecoded() {
    if (colour_.empty())
        return nullptr;
    AVFrame& colour = *colour_.front();
    // Decoded frames come out in the order their packets went in; a packet that carried an
    // alpha layer has its alpha frame at the same time.
    const std::int64_t time = colour.pts;
    while (!alphaSent_.empty() && alphaSent_.front() < time)
        alphaSent_.pop_front();
    const bool hasAlpha = !alphaSent_.empty() && alphaSent_.front() == time;
    if (hasAlpha) {
        while (!alpha_.empty() && alpha_.front()->pts < time)
            alpha_.pop_front();
        if (alpha_.empty() && !inputEnded_)
            return nullptr;  // the alpha decoder is still a frame behind
        if (!alpha_.empty() && alpha_.front()->pts == time) {
            attachAlpha(colour, *alpha_.front());
            alpha_.pop_front();
        }
        alphaSent_.pop_front();
    }
    FramePtr frame = std::move(colour_.front());
    colour_.pop_front();
    return frame;
}

FramePtr OpenClip::nextFrame() {
    AVPacket* packet = packet_.get();
    for (;;) {
        if (FramePtr frame = takeDecoded())
            return frame;
        if (inputEnded_)
            return nullptr;
        const int rc = av_read_frame(format_.get(), packet);
        if (rc == AVERROR_EOF) {
            inputEnded_ = true;
            decode(nullptr);
            continue;
        }
        if (rc < 0)
            fail(rc, "read");
        if (packet->stream_index == streamIndex_)
            decode(packet);
        av_packet_unref(packet);
    }
}

namespace {

const std::int32_t* displayMatrix(const AVStream* stream) {
    std::size_t size = 0;
    const std::uint8_t* data = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
    if (!data || size < 9 * sizeof(std::int32_t))
        return nullptr;
    return reinterpret_cast<const std::int32_t*>(data);
}

}  // namespace

bool OpenClip::displayFlipped() const {
    const std::int32_t* m = displayMatrix(stream());
    if (!m)
        return false;
    return static_cast<double>(m[0]) * m[4] - static_cast<double>(m[1]) * m[3] < 0;
}

int OpenClip::displayRotation() const {
    const std::int32_t* m = displayMatrix(stream());
    if (!m)
        return 0;
    std::int32_t unflipped[9];
    std::memcpy(unflipped, m, sizeof unflipped);
    if (displayFlipped()) {
        unflipped[0] = -unflipped[0];
        unflipped[3] = -unflipped[3];
    }
    double counterClockwise = av_display_rotation_get(unflipped);
    if (std::isnan(counterClockwise))
        return 0;
    long quarter = std::lround(-counterClockwise / 90.0);
    int degrees = static_cast<int>(((quarter % 4) + 4) % 4) * 90;
    return degrees;
}

std::shared_ptr<std::vector<std::uint8_t>> PixelBuffers::take(std::size_t size) {
    // A player keeps a window of a dozen frames or so; buffers it still holds cost nothing
    // here, and of those it has let go of, one is kept for the next frame and the rest freed.
    constexpr std::size_t kTracked = 24;
    std::shared_ptr<std::vector<std::uint8_t>> found;
    for (auto it = buffers_.begin(); it != buffers_.end();) {
        const bool free = it->use_count() == 1 && (*it)->size() == size;
        if (free && !found) {
            found = *it;
            ++it;
        } else if (it->use_count() == 1) {
            it = buffers_.erase(it);
        } else {
            ++it;
        }
    }
    if (found) {
        // The last holder's release happened before the count read as one; this orders its
        // reads of the pixels before the writes to come.
        std::atomic_thread_fence(std::memory_order_acquire);
        return found;
    }
    found = std::make_shared<std::vector<std::uint8_t>>(size);
    if (buffers_.size() >= kTracked)
        buffers_.erase(buffers_.begin());
    buffers_.push_back(found);
    return found;
}

namespace {

// swscale's vector code writes whole blocks of pixels: on a row whose width is no multiple of
// its block it stores a few bytes past the row's end, which past the last row is past the
// buffer. The slack after the last row takes them; rows keep their plain stride.
constexpr std::size_t kConverterSlack = 4 * 64;

/// A frame's planes as the converter reads them.
struct SourcePlanes {
    const std::uint8_t* data[4] = {};
    int linesize[4] = {};
};

/// Rounds `sum` / `divisor` to the nearest whole number, either side of zero.
inline int roundedQuotient(std::int64_t sum, std::int64_t divisor) {
    return static_cast<int>(sum >= 0 ? (sum + divisor / 2) / divisor
                                     : -((-sum + divisor / 2) / divisor));
}

/// The planes of a yuva420p frame with its colour multiplied by its alpha (chroma by the mean
/// alpha of the pixels it covers) and each plane reduced by `1 << shift` each way, averaging
/// whole blocks, written into `room`. Scaled as it is beside its alpha, the colour would draw
/// the transparent black around a keyed signer into the edge pixels, a dark rim; scaled
/// premultiplied and divided out after, an edge keeps its own colour. The reduction by whole
/// blocks, in the same pass, leaves the converter a factor under two to filter: its filter
/// widens with the factor, and at a fifth of a 2560x1440 frame it costs more than decoding.
/// The frame's width and height are multiples of `2 << shift`.
SourcePlanes premultipliedPlanes(const AVFrame& frame, int shift, std::vector<std::uint8_t>& room) {
    const int f = 1 << shift;
    const int w = frame.width >> shift;
    const int h = frame.height >> shift;
    const int cw = w / 2;
    const int ch = h / 2;
    const std::size_t lumaBytes = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    const std::size_t chromaBytes = static_cast<std::size_t>(cw) * static_cast<std::size_t>(ch);
    const bool reduces = shift > 0;
    room.resize(lumaBytes * (reduces ? 2 : 1) + 2 * chromaBytes);
    std::uint8_t* luma = room.data();
    std::uint8_t* chroma[2] = {luma + lumaBytes, luma + lumaBytes + chromaBytes};
    std::uint8_t* alphaOut = reduces ? luma + lumaBytes + 2 * chromaBytes : nullptr;
    const std::uint32_t black = frame.color_range == AVCOL_RANGE_JPEG ? 0 : 16;
    const auto area = static_cast<std::uint32_t>(f * f);
    const std::uint32_t lumaDivisor = 255 * area;
    auto row = [&](int plane, int y) {
        return frame.data[plane] + static_cast<std::ptrdiff_t>(y) * frame.linesize[plane];
    };
    const std::uint8_t* alphaRows[16];
    const std::uint8_t* lumaRows[16];
    for (int y = 0; y < h; ++y) {
        for (int dy = 0; dy < f; ++dy) {
            alphaRows[dy] = row(3, y * f + dy);
            lumaRows[dy] = row(0, y * f + dy);
        }
        std::uint8_t* out = luma + static_cast<std::size_t>(y) * static_cast<std::size_t>(w);
        std::uint8_t* alphaRow =
            reduces ? alphaOut + static_cast<std::size_t>(y) * static_cast<std::size_t>(w)
                    : nullptr;
        for (int x = 0; x < w; ++x) {
            const int x0 = x * f;
            // Most of a keyed frame is wall: a block with no alpha at all is black at once.
            std::uint32_t any = 0;
            for (int dy = 0; dy < f; ++dy)
                for (int dx = 0; dx < f; ++dx)
                    any |= alphaRows[dy][x0 + dx];
            if (any == 0) {
                out[x] = static_cast<std::uint8_t>(black);
                if (reduces)
                    alphaRow[x] = 0;
                continue;
            }
            std::uint32_t sumY = 0, sumA = 0;
            for (int dy = 0; dy < f; ++dy)
                for (int dx = 0; dx < f; ++dx) {
                    const std::uint32_t alpha = alphaRows[dy][x0 + dx];
                    sumY += (std::max<std::uint32_t>(lumaRows[dy][x0 + dx], black) - black) * alpha;
                    sumA += alpha;
                }
            out[x] = static_cast<std::uint8_t>(black + (sumY + lumaDivisor / 2) / lumaDivisor);
            if (reduces)
                alphaRow[x] = static_cast<std::uint8_t>((sumA + area / 2) / area);
        }
    }
    const std::uint8_t* chromaRows[2][16];
    const std::uint8_t* pairRows[32];
    const auto chromaDivisor = static_cast<std::int32_t>(lumaDivisor);
    for (int cy = 0; cy < ch; ++cy) {
        for (int dy = 0; dy < f; ++dy) {
            chromaRows[0][dy] = row(1, cy * f + dy);
            chromaRows[1][dy] = row(2, cy * f + dy);
        }
        for (int dy = 0; dy < 2 * f; ++dy)
            pairRows[dy] = row(3, 2 * cy * f + dy);
        std::uint8_t* outU =
            chroma[0] + static_cast<std::size_t>(cy) * static_cast<std::size_t>(cw);
        std::uint8_t* outV =
            chroma[1] + static_cast<std::size_t>(cy) * static_cast<std::size_t>(cw);
        for (int cx = 0; cx < cw; ++cx) {
            const int x0 = cx * f;
            std::uint32_t any = 0;
            for (int dy = 0; dy < 2 * f; ++dy)
                for (int dx = 0; dx < 2 * f; ++dx)
                    any |= pairRows[dy][2 * x0 + dx];
            if (any == 0) {
                outU[cx] = outV[cx] = 128;
                continue;
            }
            std::int32_t sumU = 0, sumV = 0;
            for (int dy = 0; dy < f; ++dy) {
                const std::uint8_t* a0 = pairRows[2 * dy];
                const std::uint8_t* a1 = pairRows[2 * dy + 1];
                for (int dx = 0; dx < f; ++dx) {
                    const int c = x0 + dx;
                    const auto mean = static_cast<std::int32_t>(
                        (a0[2 * c] + a0[2 * c + 1] + a1[2 * c] + a1[2 * c + 1] + 2) / 4);
                    sumU += (chromaRows[0][dy][c] - 128) * mean;
                    sumV += (chromaRows[1][dy][c] - 128) * mean;
                }
            }
            outU[cx] = static_cast<std::uint8_t>(
                std::clamp(128 + roundedQuotient(sumU, chromaDivisor), 0, 255));
            outV[cx] = static_cast<std::uint8_t>(
                std::clamp(128 + roundedQuotient(sumV, chromaDivisor), 0, 255));
        }
    }
    SourcePlanes planes;
    planes.data[0] = luma;
    planes.data[1] = chroma[0];
    planes.data[2] = chroma[1];
    planes.data[3] = reduces ? alphaOut : frame.data[3];
    planes.linesize[0] = w;
    planes.linesize[1] = cw;
    planes.linesize[2] = cw;
    planes.linesize[3] = reduces ? w : frame.linesize[3];
    return planes;
}

/// Divides premultiplied RGBA back to straight alpha; wholly transparent pixels become
/// transparent black.
void unpremultiply(platform::Image& image) {
    for (int y = 0; y < image.height; ++y) {
        std::uint8_t* p = image.row(y);
        for (int x = 0; x < image.width; ++x, p += 4) {
            const std::uint32_t a = p[3];
            if (a == 255)
                continue;
            for (int c = 0; c < 3; ++c)
                p[c] = a == 0 ? 0
                              : static_cast<std::uint8_t>(
                                    std::min<std::uint32_t>(255, (p[c] * 255u + a / 2) / a));
        }
    }
}

}  // namespace

platform::Image toUprightImage(const AVFrame& frame, int clockwiseRotation, bool flipped,
                               SwsContext** cache, PixelBuffers* buffers, FrameSize upright) {
    const int srcW = frame.width;
    const int srcH = frame.height;
    if (srcW <= 0 || srcH <= 0) {
        throw MediaError(MediaError::Domain::media, AVERROR_INVALIDDATA, "empty video frame");
    }
    const bool sideways = clockwiseRotation == 90 || clockwiseRotation == 270;
    // The converter works on coded frames: an upright size is turned back for it.
    int w = srcW;
    int h = srcH;
    if (upright.width > 0 && upright.height > 0) {
        w = sideways ? upright.height : upright.width;
        h = sideways ? upright.width : upright.height;
    }
    const bool scales = w != srcW || h != srcH;
    const auto format = static_cast<AVPixelFormat>(frame.format);
    const bool premultiplies = scales && format == AV_PIX_FMT_YUVA420P;
    // Halvings done by whole blocks before the converter, as far as they stay above the target
    // and the frame divides evenly.
    int shift = 0;
    while (premultiplies && shift < 3 && (srcW >> (shift + 1)) >= w && (srcH >> (shift + 1)) >= h &&
           srcW % (4 << shift) == 0 && srcH % (4 << shift) == 0)
        ++shift;
    if (premultiplies && (srcW % 2 != 0 || srcH % 2 != 0))
        shift = -1;  // no premultiplied pass over odd frames: scaled straight
    const int fromW = shift > 0 ? srcW >> shift : srcW;
    const int fromH = shift > 0 ? srcH >> shift : srcH;
    // Bicubic keeps a reduced picture as sharp as the view's own smooth scaling of the full one
    // (bilinear swscale blurs when it reduces); a conversion at the same size keeps bilinear.
    const int filter = scales ? SWS_BICUBIC : SWS_BILINEAR;
    SwsPtr own;
    SwsContext* sws = nullptr;
    if (cache != nullptr) {
        *cache = sws_getCachedContext(*cache, fromW, fromH, format, w, h, AV_PIX_FMT_RGBA, filter,
                                      nullptr, nullptr, nullptr);
        sws = *cache;
    } else {
        own.reset(sws_getContext(fromW, fromH, format, w, h, AV_PIX_FMT_RGBA, filter, nullptr,
                                 nullptr, nullptr));
        sws = own.get();
    }
    if (!sws) {
        throw MediaError(MediaError::Domain::media, AVERROR(ENOSYS),
                         "unsupported video pixel format");
    }
    platform::Image plain;
    plain.width = w;
    plain.height = h;
    plain.stride = 4 * w;
    const std::size_t size =
        static_cast<std::size_t>(plain.stride) * static_cast<std::size_t>(h) + kConverterSlack;
    plain.pixels = buffers != nullptr && clockwiseRotation == 0
                       ? buffers->take(size)
                       : std::make_shared<std::vector<std::uint8_t>>(size, 0);
    std::uint8_t* dst[4] = {plain.pixels->data(), nullptr, nullptr, nullptr};
    int dstStride[4] = {plain.stride, 0, 0, 0};
    if (premultiplies && shift >= 0) {
        std::vector<std::uint8_t> ownRoom;
        const SourcePlanes planes =
            premultipliedPlanes(frame, shift, buffers != nullptr ? buffers->scratch() : ownRoom);
        check(sws_scale(sws, planes.data, planes.linesize, 0, fromH, dst, dstStride), "convert");
        unpremultiply(plain);
    } else {
        check(sws_scale(sws, frame.data, frame.linesize, 0, srcH, dst, dstStride), "convert");
    }

    if (flipped) {
        for (int y = 0; y < h; ++y) {
            auto* row = reinterpret_cast<std::uint32_t*>(plain.row(y));
            std::reverse(row, row + w);
        }
    }
    if (clockwiseRotation == 0)
        return plain;

    bool quarter = clockwiseRotation == 90 || clockwiseRotation == 270;
    platform::Image out = platform::Image::make(quarter ? h : w, quarter ? w : h);
    for (int y = 0; y < h; ++y) {
        const auto* src = reinterpret_cast<const std::uint32_t*>(plain.row(y));
        for (int x = 0; x < w; ++x) {
            int nx = x, ny = y;
            switch (clockwiseRotation) {
                case 90:
                    nx = h - 1 - y;
                    ny = x;
                    break;
                case 180:
                    nx = w - 1 - x;
                    ny = h - 1 - y;
                    break;
                case 270:
                    nx = y;
                    ny = w - 1 - x;
                    break;
                default:
                    break;
            }
            reinterpret_cast<std::uint32_t*>(out.row(ny))[nx] = src[x];
        }
    }
    return out;
}

std::chrono::nanoseconds probeDuration(const std::filesystem::path& file) {
    OpenClip clip(file.string(), std::chrono::seconds(10));
    AVFormatContext* format = clip.format();
    if (format->duration != AV_NOPTS_VALUE && format->duration > 0) {
        return std::chrono::microseconds(format->duration);
    }
    AVStream* s = clip.stream();
    if (s->duration != AV_NOPTS_VALUE && s->duration > 0) {
        return std::chrono::nanoseconds(
            av_rescale_q(s->duration, s->time_base, {1, 1'000'000'000}));
    }
    return std::chrono::nanoseconds(0);
}

}  // namespace korvala::media::detail

namespace korvala::media {

void logOnlyWarnings() {
    av_log_set_level(AV_LOG_WARNING);
}

platform::Image fittedImage(const platform::Image& image, FrameSize box) {
    const FrameSize size = fittedSize(image.width, image.height, box);
    if (image.empty() || (size.width == image.width && size.height == image.height))
        return image;
    // Premultiplied first, for the same reason as a reader's fitted frames with alpha, and
    // halved by whole blocks in the same pass as far as that stays above the target.
    int shift = 0;
    while (shift < 3 && (image.width >> (shift + 1)) >= size.width &&
           (image.height >> (shift + 1)) >= size.height)
        ++shift;
    const int f = 1 << shift;
    const int w = image.width >> shift;
    const int h = image.height >> shift;
    const auto area = static_cast<std::uint32_t>(f * f);
    platform::Image premultiplied = platform::Image::make(w, h);
    premultiplied.pixels->resize(premultiplied.pixels->size() + detail::kConverterSlack);
    for (int y = 0; y < h; ++y) {
        std::uint8_t* out = premultiplied.row(y);
        for (int x = 0; x < w; ++x, out += 4) {
            std::uint32_t sum[4] = {0, 0, 0, 0};
            for (int dy = 0; dy < f; ++dy) {
                const std::uint8_t* in = image.row(y * f + dy) + 4 * x * f;
                for (int dx = 0; dx < f; ++dx, in += 4) {
                    const std::uint32_t a = in[3];
                    if (a == 0)
                        continue;  // the wall: transparent black
                    sum[0] += in[0] * a;
                    sum[1] += in[1] * a;
                    sum[2] += in[2] * a;
                    sum[3] += a;
                }
            }
            const std::uint32_t colourDivisor = 255 * area;
            for (int c = 0; c < 3; ++c)
                out[c] = static_cast<std::uint8_t>((sum[c] + colourDivisor / 2) / colourDivisor);
            out[3] = static_cast<std::uint8_t>((sum[3] + area / 2) / area);
        }
    }
    if (w == size.width && h == size.height) {
        detail::unpremultiply(premultiplied);
        premultiplied.pixels->resize(premultiplied.pixels->size() - detail::kConverterSlack);
        return premultiplied;
    }
    detail::SwsPtr sws(sws_getContext(w, h, AV_PIX_FMT_RGBA, size.width, size.height,
                                      AV_PIX_FMT_RGBA, SWS_BICUBIC, nullptr, nullptr, nullptr));
    if (!sws)
        throw MediaError(MediaError::Domain::media, AVERROR(ENOSYS), "cannot scale the picture");
    platform::Image fitted;
    fitted.width = size.width;
    fitted.height = size.height;
    fitted.stride = 4 * size.width;
    fitted.pixels = std::make_shared<std::vector<std::uint8_t>>(
        static_cast<std::size_t>(fitted.stride) * static_cast<std::size_t>(size.height) +
        detail::kConverterSlack);
    const std::uint8_t* src[4] = {premultiplied.pixels->data(), nullptr, nullptr, nullptr};
    const int srcStride[4] = {premultiplied.stride, 0, 0, 0};
    std::uint8_t* dst[4] = {fitted.pixels->data(), nullptr, nullptr, nullptr};
    const int dstStride[4] = {fitted.stride, 0, 0, 0};
    detail::check(sws_scale(sws.get(), src, srcStride, 0, h, dst, dstStride), "scale");
    detail::unpremultiply(fitted);
    return fitted;
}

}  // namespace korvala::media
