#pragma once
// The real HTTP session, over libcurl. Each call uses its own transfer handle, so one client
// may be shared between threads.
#include <chrono>
#include <string>

#include "korvala/platform/HttpClient.hpp"

namespace korvala::platform {

/// The User-Agent sent when a request sets none: "Korvala/<version>".
std::string defaultUserAgent();

/// How a libcurl failure reads as an `HttpError::Kind`. `osErrno` is the system error of a
/// failed connection (libcurl's CURLINFO_OS_ERRNO): no route to the host or a network that is
/// down means the machine is offline, not that this one server refused.
HttpError::Kind httpErrorKindForCurlCode(int curlCode, long osErrno = 0);

class CurlHttpClient final : public HttpClient {
  public:
    explicit CurlHttpClient(std::string userAgent = defaultUserAgent());

    /// Only http and https are spoken, also after a redirect; a request follows at most
    /// `maxRedirects` of them, and only when it sets `followRedirects`.
    static constexpr long maxRedirects = 10;
    /// How long connecting may take when a request sets no overall timeout.
    static constexpr std::chrono::seconds connectTimeout{30};

    HttpResponse send(const HttpRequest& request) override;
    HttpResponse download(const HttpRequest& request,
                          const std::filesystem::path& destination) override;

    const std::string& userAgent() const noexcept { return userAgent_; }

  private:
    std::string userAgent_;
};

}  // namespace korvala::platform
