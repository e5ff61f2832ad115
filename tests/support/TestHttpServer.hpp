#pragma once
// A small HTTP server on 127.0.0.1 for tests. It listens on a free port from construction to
// destruction, answers each request with the handler registered for its method and path (404
// when none), and keeps a log of every request it received.
//
//     korvala::testing::TestHttpServer server;
//     server.get("/releases", [](const auto&, auto& res) {
//         res.set_content("[]", "application/json");
//     });
//     client.send({.url = server.url("/releases")});
//     EXPECT_EQ(server.requests().size(), 1u);
//
// Handlers run on the server's threads; they may be added or replaced at any time.
#include <httplib.h>

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace korvala::testing {

/// One request as the server received it.
struct RecordedRequest {
    std::string method;
    std::string path;    ///< without the query
    std::string target;  ///< path and query as sent
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    /// The first header of that name, compared without regard to case; empty when absent.
    std::string header(std::string_view name) const;
};

class TestHttpServer {
  public:
    using Request = httplib::Request;
    using Response = httplib::Response;
    using Handler = std::function<void(const Request&, Response&)>;

    TestHttpServer();
    /// An HTTPS server presenting `certificate` (PEM, with its `privateKey`).
    TestHttpServer(const std::filesystem::path& certificate,
                   const std::filesystem::path& privateKey);
    ~TestHttpServer();
    TestHttpServer(const TestHttpServer&) = delete;
    TestHttpServer& operator=(const TestHttpServer&) = delete;

    int port() const noexcept { return port_; }
    /// "http://127.0.0.1:<port>" (https for a TLS server) followed by `path` (which should start
    /// with '/').
    std::string url(std::string_view path = "/") const;

    /// Registers (or replaces) the handler for `method` and the exact `path`.
    void route(std::string_view method, std::string_view path, Handler handler);
    void get(std::string_view path, Handler handler) { route("GET", path, std::move(handler)); }
    void post(std::string_view path, Handler handler) { route("POST", path, std::move(handler)); }
    void put(std::string_view path, Handler handler) { route("PUT", path, std::move(handler)); }
    void del(std::string_view path, Handler handler) { route("DELETE", path, std::move(handler)); }

    /// Shorthand: GET `path` answers `status` with `body`.
    void serve(std::string_view path, std::string body,
               std::string contentType = "application/octet-stream", int status = 200);
    /// Shorthand: GET `path` answers `status` (301, 302, 307…) with a Location of `location`.
    void redirect(std::string_view path, std::string location, int status = 302);

    /// Every request received so far, oldest first.
    std::vector<RecordedRequest> requests() const;
    /// The requests received for `path` (any method).
    std::vector<RecordedRequest> requestsFor(std::string_view path) const;
    void clearLog();

  private:
    explicit TestHttpServer(std::unique_ptr<httplib::Server> server, std::string scheme);
    void dispatch(const Request& request, Response& response);

    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    std::atomic<bool> loopEnded_{false};  ///< the accept loop has returned
    int port_ = 0;
    std::string scheme_;
    mutable std::mutex mutex_;
    std::map<std::pair<std::string, std::string>, std::shared_ptr<Handler>> routes_;
    std::vector<RecordedRequest> log_;
};

}  // namespace korvala::testing
