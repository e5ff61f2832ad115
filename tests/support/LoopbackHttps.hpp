#pragma once
// HTTPS on 127.0.0.1 for tests: a certificate made for one run, a recording server that
// presents it, a raw TLS server that answers with bytes that are no HTTP reply, and a client
// wrapper that records each request and trusts only that certificate.
#include <httplib.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "korvala/platform/HttpClient.hpp"

namespace korvala::testing {

/// A self-signed certificate for the IP address 127.0.0.1 (or for what `subjectAltName` names,
/// such as "DNS:media.example") and its key, as PEM files in `folder`.
struct LoopbackCertificate {
    std::filesystem::path certificate;
    std::filesystem::path privateKey;
    static LoopbackCertificate make(const std::filesystem::path& folder,
                                    const std::string& subjectAltName = "IP:127.0.0.1");
};

struct CapturedRequest {
    std::string method;
    std::string path;
    httplib::Headers headers;
    std::string body;
    std::string header(const std::string& name) const;  ///< case-insensitive; empty if absent
    std::size_t headerCount(const std::string& name) const;
};

class LoopbackHttpsServer {
  public:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    explicit LoopbackHttpsServer(const LoopbackCertificate& certificate);
    ~LoopbackHttpsServer();

    int port() const noexcept { return port_; }
    /// "127.0.0.1:<port>", a host setting.
    std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
    std::string url(const std::string& path) const { return "https://" + host() + path; }

    /// Registers or replaces the handler of POST or GET `path`.
    void post(const std::string& path, Handler handler);
    void get(const std::string& path, Handler handler);
    std::vector<CapturedRequest> requests() const;

  private:
    void route(const std::string& method, const std::string& path, Handler handler);
    httplib::SSLServer server_;
    std::thread thread_;
    int port_ = 0;
    mutable std::mutex mutex_;
    std::vector<CapturedRequest> log_;
    std::map<std::string, std::shared_ptr<Handler>> handlers_;
};

/// Accepts TLS connections and answers each with text that is not an HTTP reply.
class NonHttpTlsServer {
  public:
    explicit NonHttpTlsServer(const LoopbackCertificate& certificate);
    ~NonHttpTlsServer();
    std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
    int connections() const noexcept { return connections_; }

  private:
    void serve();
    int listener_ = -1;
    int port_ = 0;
    void* context_ = nullptr;  // SSL_CTX
    std::atomic<bool> stopping_{false};
    std::atomic<int> connections_{0};
    std::thread thread_;
};

/// Records each request a scorer hands over, then sends it through the platform client with
/// the run's certificate as the only trusted authority.
class TrustingClient final : public platform::HttpClient {
  public:
    TrustingClient(std::shared_ptr<platform::HttpClient> inner, std::filesystem::path caFile)
        : inner_(std::move(inner)), caFile_(std::move(caFile)) {}

    platform::HttpResponse send(const platform::HttpRequest& request) override;
    platform::HttpResponse download(const platform::HttpRequest& request,
                                    const std::filesystem::path& destination) override;
    std::vector<platform::HttpRequest> requests() const;

  private:
    std::shared_ptr<platform::HttpClient> inner_;
    std::filesystem::path caFile_;
    mutable std::mutex mutex_;
    std::vector<platform::HttpRequest> requests_;
};

}  // namespace korvala::testing
