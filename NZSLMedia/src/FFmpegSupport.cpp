// Error texts, FFmpeg object owners and what a clip address names.
#include "FFmpegSupport.hpp"

#include <cerrno>
#include <cstdlib>
#include <optional>

extern "C" {
#include <libavutil/error.h>
}

#include "korvala/media/MediaLogging.hpp"
#include "korvala/platform/Url.hpp"

namespace korvala::media::detail {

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

}  // namespace korvala::media
