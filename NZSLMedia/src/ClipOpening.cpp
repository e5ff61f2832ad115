// Opening a clip: the safe containers and protocols, the network's deadline and the causes
// of its failures, and the display matrix the clip is shown by.
#include <netdb.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>

extern "C" {
#include <libavutil/display.h>
}

#include "FFmpegSupport.hpp"
#include "korvala/platform/HttpClient.hpp"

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
    // A keyed render's two streams are read a frame at a time by a player that keeps its own
    // frames: with frame threads each decoder would hold another picture in flight for every
    // thread besides its references. Each is decoded on the reader's thread alone.
    if (splitsAlpha_)
        decoder->thread_count = 1;
#if defined(__SANITIZE_THREAD__)
    // Under ThreadSanitizer each decoder works on its reader's thread alone. FFmpeg is not built
    // for the sanitizer: frames handed between its own threads, ordered by its uninstrumented
    // reference counts, would show as races, and hiding them would hide the buffers our own
    // threads hand back through it as well.
    decoder->thread_count = 1;
#endif
    pictureBuffers_.emplace_back(PictureBuffers::open());
    decoder->opaque = pictureBuffers_.back().get();
    decoder->get_buffer2 = PictureBuffers::allocate;
#if FF_API_THREAD_SAFE_CALLBACKS
    // FFmpeg before 6 asks a frame-threaded decoder's own allocator to say it may be called
    // from any of the decoder's threads, as this one may: its state is under one lock.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    decoder->thread_safe_callbacks = 1;
#pragma GCC diagnostic pop
#endif
    rc = avcodec_open2(decoder.get(), codec, nullptr);
    if (rc < 0)
        fail(rc, "decoder");
    return decoder;
}

OpenClip::~OpenClip() = default;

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

}  // namespace korvala::media::detail
