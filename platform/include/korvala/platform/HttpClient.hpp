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

/// A transfer whose body arrives slower than `bytesPerSecond` on average over `window` is
/// stalled and fails with `HttpError::Kind::timedOut`. A working connection, however slow
/// overall, keeps going; one that trickles or goes quiet does not hang.
struct StallLimit {
    std::size_t bytesPerSecond = 1024;
    std::chrono::milliseconds window{std::chrono::seconds(60)};
    friend bool operator==(const StallLimit&, const StallLimit&) = default;
};

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    HttpHeaders headers;
    std::string body;
    /// The limit on the whole transfer, connecting included. Zero means none: only connecting
    /// is bounded then (`CurlHttpClient::connectTimeout`), and a `stallLimit` should be set.
    std::chrono::milliseconds timeout{std::chrono::seconds(30)};
    std::optional<StallLimit> stallLimit;
    /// Redirects are followed (at most `CurlHttpClient::maxRedirects`, to http or https only)
    /// where a caller asks: public documents and assets. A request that carries a secret never
    /// follows one.
    bool followRedirects = false;
    /// The request carries a secret (in a header): it never follows a redirect, even when
    /// `followRedirects` is set, and keeps to HTTP/1.1, whose headers no compression table
    /// holds on to. The caller wipes its own copies once the request has been sent.
    bool carriesSecret = false;
    /// Speaks only https, for the request and for every redirect it follows: a redirect to
    /// another scheme fails with `HttpError::Kind::refusedRedirect`.
    bool httpsOnly = false;
    /// A reply body larger than this fails with `HttpError::Kind::tooLarge`, without more of
    /// it being read.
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
        connectionLost,     ///< the connection broke while the request or the reply was under way
        badServerResponse,  ///< the server answered with bytes that are no HTTP reply
        tooLarge,
        tooManyRedirects,
        refusedRedirect,  ///< a redirect led to a scheme the request does not allow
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
