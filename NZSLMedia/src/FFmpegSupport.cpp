#include "FFmpegSupport.hpp"

#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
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

// Containers a sign clip comes in. Reading nothing else keeps playlists and other formats that
// open further files or URLs on their own out of reach of a clip address.
constexpr const char* kFormatWhitelist = "mov,mp4,m4a,3gp,3g2,mj2,matroska,webm";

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

int OpenClip::interrupt(void* opaque) {
    auto* self = static_cast<OpenClip*>(opaque);
    if (self->network_ && std::chrono::steady_clock::now() > self->deadline_) {
        self->timedOut_ = true;
        return 1;
    }
    return 0;
}

void OpenClip::fail(int code, const char* what) {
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

OpenClip::OpenClip(const std::string& url, std::chrono::milliseconds timeout) {
    ClipAddress address = parseClipAddress(url);
    network_ = address.isNetwork;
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

    format_ = avformat_alloc_context();
    if (!format_)
        throw MediaError(MediaError::Domain::media, AVERROR(ENOMEM), "out of memory");
    format_->interrupt_callback.callback = &OpenClip::interrupt;
    format_->interrupt_callback.opaque = this;

    AVDictionary* options = nullptr;
    av_dict_set(&options, "format_whitelist", kFormatWhitelist, 0);
    av_dict_set(&options, "protocol_whitelist", network_ ? "http,https,tls,tcp" : "file", 0);
    if (network_) {
        auto micros = std::chrono::duration_cast<std::chrono::microseconds>(timeout).count();
        av_dict_set_int(&options, "rw_timeout", micros, 0);
    }
    std::string location = network_ ? address.location : "file:" + address.location;
    int rc = avformat_open_input(&format_, location.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (rc < 0) {
        format_ = nullptr;  // freed by avformat_open_input on failure
        fail(rc, "open");
    }
    rc = avformat_find_stream_info(format_, nullptr);
    if (rc < 0)
        fail(rc, "probe");

    const AVCodec* codec = nullptr;
    rc = av_find_best_stream(format_, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (rc < 0)
        fail(rc, "video stream");
    streamIndex_ = rc;
    decoder_.reset(avcodec_alloc_context3(codec));
    if (!decoder_)
        fail(AVERROR(ENOMEM), "decoder");
    rc = avcodec_parameters_to_context(decoder_.get(), stream()->codecpar);
    if (rc < 0)
        fail(rc, "decoder");
    decoder_->thread_count = 1;
    rc = avcodec_open2(decoder_.get(), codec, nullptr);
    if (rc < 0)
        fail(rc, "decoder");
}

OpenClip::~OpenClip() {
    decoder_.reset();
    if (format_)
        avformat_close_input(&format_);
}

void OpenClip::seekNear(double seconds) {
    AVStream* s = stream();
    auto target = static_cast<std::int64_t>(seconds / av_q2d(s->time_base));
    if (s->start_time != AV_NOPTS_VALUE)
        target += s->start_time;
    if (av_seek_frame(format_, streamIndex_, target, AVSEEK_FLAG_BACKWARD) >= 0) {
        avcodec_flush_buffers(decoder_.get());
        inputEnded_ = false;
    }
}

FramePtr OpenClip::nextFrame() {
    FramePtr frame = makeFrame();
    PacketPtr packet = makePacket();
    for (;;) {
        int rc = avcodec_receive_frame(decoder_.get(), frame.get());
        if (rc == 0)
            return frame;
        if (rc == AVERROR_EOF)
            return nullptr;
        if (rc != AVERROR(EAGAIN))
            fail(rc, "decode");
        if (inputEnded_)
            return nullptr;
        rc = av_read_frame(format_, packet.get());
        if (rc == AVERROR_EOF) {
            inputEnded_ = true;
            rc = avcodec_send_packet(decoder_.get(), nullptr);
            if (rc < 0 && rc != AVERROR_EOF)
                fail(rc, "decode");
            continue;
        }
        if (rc < 0)
            fail(rc, "read");
        if (packet->stream_index == streamIndex_) {
            rc = avcodec_send_packet(decoder_.get(), packet.get());
            av_packet_unref(packet.get());
            if (rc < 0 && rc != AVERROR(EAGAIN))
                fail(rc, "decode");
        } else {
            av_packet_unref(packet.get());
        }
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

platform::Image toUprightImage(const AVFrame& frame, int clockwiseRotation, bool flipped) {
    int w = frame.width;
    int h = frame.height;
    if (w <= 0 || h <= 0) {
        throw MediaError(MediaError::Domain::media, AVERROR_INVALIDDATA, "empty video frame");
    }
    SwsPtr sws(sws_getContext(w, h, static_cast<AVPixelFormat>(frame.format), w, h, AV_PIX_FMT_RGBA,
                              SWS_BILINEAR, nullptr, nullptr, nullptr));
    if (!sws) {
        throw MediaError(MediaError::Domain::media, AVERROR(ENOSYS),
                         "unsupported video pixel format");
    }
    platform::Image plain = platform::Image::make(w, h);
    std::uint8_t* dst[4] = {plain.pixels->data(), nullptr, nullptr, nullptr};
    int dstStride[4] = {plain.stride, 0, 0, 0};
    check(sws_scale(sws.get(), frame.data, frame.linesize, 0, h, dst, dstStride), "convert");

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
