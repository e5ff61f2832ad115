/*
 * Sorts a failed clip load into one of two outcomes, offline or unplayable, and converts the
 * silent-video sound setting to and from text. SignMediaError::from looks at the error itself,
 * then at the one it directly wraps; if neither is a network failure, the result is unplayable
 * with the outer error's text. A failed host look-up is the one case that depends on the machine's
 * routes, which are read from the kernel's tables under /proc.
 */
#include "korvala/media/SignMediaError.hpp"

#include <cerrno>
#include <fstream>
#include <sstream>

extern "C" {
#include <libavutil/error.h>
}

#include "korvala/media/MediaError.hpp"
#include "korvala/media/SilentVideoAudio.hpp"
#include "korvala/platform/HttpClient.hpp"

namespace korvala::media {

namespace {

using Kind = platform::HttpError::Kind;

bool isOfflineTransport(const platform::HttpError& e, bool hasDefaultRoute) {
    switch (e.kind()) {
        case Kind::notConnectedToInternet:
        case Kind::cannotConnect:
        case Kind::timedOut:
        case Kind::connectionLost:  // the connection broke part-way
            return true;
        case Kind::cannotResolveHost:
            // A look-up fails for a misspelt host too; only with no route out is it offline.
            return !hasDefaultRoute;
        default:
            return false;
    }
}

// FFmpeg reports system errors as negated errno values, so the comparison goes through AVERROR:
// with ETIMEDOUT at 110, the code to match is -110.
bool isOfflineNetworkCode(int code) {
    for (int e : {ENETUNREACH, EHOSTUNREACH, ENETDOWN, ECONNREFUSED, ETIMEDOUT, ECONNRESET,
                  ECONNABORTED, EPIPE}) {
        if (code == AVERROR(e))
            return true;
    }
    return false;
}

/// Whether this one failure (not what it wraps) is an offline transport failure.
bool isOfflineItself(const std::exception& error, bool hasDefaultRoute) {
    if (auto* http = dynamic_cast<const platform::HttpError*>(&error)) {
        return isOfflineTransport(*http, hasDefaultRoute);
    }
    if (auto* media = dynamic_cast<const MediaError*>(&error)) {
        return media->domain() == MediaError::Domain::network &&
               isOfflineNetworkCode(media->code());
    }
    return false;
}

// Gives the wrapped failure, or null when there is none. MediaError is asked first because it
// carries its cause itself; other errors may hold one through std::throw_with_nested.
std::exception_ptr underlyingOf(const std::exception& error) {
    if (auto* media = dynamic_cast<const MediaError*>(&error))
        return media->underlying();
    if (auto* nested = dynamic_cast<const std::nested_exception*>(&error)) {
        return nested->nested_ptr();
    }
    return nullptr;
}

// A table that cannot be opened, such as the IPv6 one on a system without IPv6, yields no lines
// and so counts as having no default route.
bool routeTableHasDefault(const char* file, bool ipv6) {
    std::ifstream in(file);
    std::string line;
    // The IPv4 table starts with a row of column titles; the IPv6 table goes straight to its
    // routes.
    bool header = !ipv6;
    while (std::getline(in, line)) {
        if (header) {
            header = false;
            continue;
        }
        std::istringstream fields(line);
        if (ipv6) {
            // destination, prefix length, source, source prefix, next hop, metric, refs, use,
            // flags, device
            std::string destination, prefix, source, sourcePrefix, hop, metric, refs, use, flags,
                device;
            fields >> destination >> prefix >> source >> sourcePrefix >> hop >> metric >> refs >>
                use >> flags >> device;
            // The all-zero destination is a default route only together with prefix length 00. The
            // loopback device is left out because it leads nowhere beyond this machine.
            if (destination == std::string(32, '0') && prefix == "00" && device != "lo")
                return true;
        } else {
            std::string device, destination, gateway, flags;
            fields >> device >> destination >> gateway >> flags;
            // Addresses in this table are hexadecimal, so this is 0.0.0.0.
            if (destination == "00000000" && device != "lo")
                return true;
        }
    }
    return false;
}

}  // namespace

SignMediaError SignMediaError::unplayable(std::string text) {
    return SignMediaError(Case::unplayable, std::move(text));
}

SignMediaError SignMediaError::offline() {
    return SignMediaError(Case::offline, {});
}

// The pointer refers to text held in this object and is good as long as the error itself lives.
const char* SignMediaError::what() const noexcept {
    return case_ == Case::offline ? "offline" : text_.c_str();
}

bool SignMediaError::hasDefaultRoute() {
    // One default route in either table is enough; the IPv6 table is read only when the IPv4 one
    // has none.
    return routeTableHasDefault("/proc/net/route", false) ||
           routeTableHasDefault("/proc/net/ipv6_route", true);
}

SignMediaError SignMediaError::from(const std::exception& error, bool hasDefaultRoute) {
    if (isOfflineItself(error, hasDefaultRoute))
        return offline();
    // One level down only: what the underlying failure wraps in turn is not looked at.
    if (auto cause = underlyingOf(error)) {
        // An exception_ptr can be looked into only by throwing it again. A cause that is no
        // std::exception is swallowed here and the outer error decides.
        try {
            std::rethrow_exception(cause);
        } catch (const std::exception& inner) {
            if (isOfflineItself(inner, hasDefaultRoute))
                return offline();
        } catch (...) {
        }
    }
    return unplayable(error.what());
}

SignMediaError SignMediaError::from(const std::exception& error) {
    // Reads the route tables on each call, including for errors whose sorting does not depend on
    // them.
    return from(error, hasDefaultRoute());
}

// A null pointer, or something thrown that is no std::exception, has no text of its own and gets
// the general message.
SignMediaError SignMediaError::from(const std::exception_ptr& error) {
    if (!error)
        return unplayable("The clip could not be read.");
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return from(e);
    } catch (...) {
        return unplayable("The clip could not be read.");
    }
}

std::string_view rawValue(SilentVideoAudio value) noexcept {
    switch (value) {
        case SilentVideoAudio::ambient:
            return "ambient";
        case SilentVideoAudio::soloAmbient:
            return "soloAmbient";
        case SilentVideoAudio::playback:
            return "playback";
    }
    return "";
}

std::optional<SilentVideoAudio> silentVideoAudio(std::string_view text) noexcept {
    for (auto v : allSilentVideoAudios) {
        if (rawValue(v) == text)
            return v;
    }
    return std::nullopt;
}

}  // namespace korvala::media
