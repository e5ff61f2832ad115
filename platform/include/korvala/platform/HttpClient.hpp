#pragma once
// The HTTP session every module shares. The interface is small so that tests can hand in a
// fake; `CurlHttpClient` is the real one, over libcurl.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace korvala::platform {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    HttpHeaders headers;
    std::string body;
    std::chrono::milliseconds timeout{std::chrono::seconds(30)};
    /// Redirects are followed only where a caller asks (downloads of public assets); a request
    /// that carries a secret never follows one.
    bool followRedirects = false;
    /// A reply body larger than this fails with `HttpError::Kind::tooLarge`.
    std::optional<std::size_t> maxBytes;
    /// When set, the server's certificate is checked against the authorities in this PEM file
    /// only, in place of the system's store (a loopback HTTPS server with a certificate made for
    /// one test run). Verification itself is never switched off.
    std::optional<std::filesystem::path> caFile;
};

struct HttpResponse {
    int status = 0;
    HttpHeaders headers;
    std::string body;      ///< empty for `download`, whose body went to the file
    std::string finalUrl;  ///< the URL answered, after any redirects followed

    /// The first header of that name, compared without regard to case.
    std::optional<std::string> header(std::string_view name) const;
};

/// A transport failure: the request got no HTTP reply (a reply with any status is not an error).
class HttpError : public std::runtime_error {
  public:
    enum class Kind {
        badUrl,
        cannotResolveHost,
        cannotConnect,
        notConnectedToInternet,  ///< no route to the host, or the network is down
        timedOut,
        tooLarge,
        tooManyRedirects,
        secureConnectionFailed,
        cancelled,
        other,
    };
    HttpError(Kind kind, const std::string& message, int transportCode = 0)
        : std::runtime_error(message), kind_(kind), transportCode_(transportCode) {}
    Kind kind() const noexcept { return kind_; }
    /// The transport library's own code (libcurl's CURLcode), 0 when none.
    int transportCode() const noexcept { return transportCode_; }

  private:
    Kind kind_;
    int transportCode_;
};

class HttpClient {
  public:
    virtual ~HttpClient() = default;
    /// Sends a request and returns the reply, whatever its status. Throws `HttpError`.
    virtual HttpResponse send(const HttpRequest& request) = 0;
    /// Like `send`, but streams the body into `destination` (created or truncated). On any
    /// failure the partial file is removed before the error is thrown.
    virtual HttpResponse download(const HttpRequest& request,
                                  const std::filesystem::path& destination) = 0;
};

}  // namespace korvala::platform
