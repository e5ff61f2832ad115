#include "TestHttpServer.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <stdexcept>

namespace korvala::testing {

namespace {

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// cpp-httplib keeps tables it builds on first use in function-local statics (the request
// methods it knows, the patterns of a Range header). The library is not built for
// ThreadSanitizer, so the guard of such a static is read where ThreadSanitizer cannot see it: a
// worker thread that reads a table another worker built shows as a race whenever the two have
// not met on a lock since. One request handled here, on the thread that makes the first server
// and before any of the library's threads exist, builds them before every worker.
class FirstRequest final : public httplib::Server {
  public:
    FirstRequest() {
        Canned stream;
        bool closed = false;
        process_request(stream, true, closed, {});
    }

  private:
    struct Canned final : httplib::Stream {
        std::string request = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nRange: bytes=0-1\r\n\r\n";
        std::size_t at = 0;
        bool is_readable() const override { return true; }
        bool is_writable() const override { return true; }
        ssize_t read(char* ptr, std::size_t size) override {
            const std::size_t n = std::min(size, request.size() - at);
            std::copy_n(request.data() + at, n, ptr);
            at += n;
            return static_cast<ssize_t>(n);
        }
        ssize_t write(const char*, std::size_t size) override { return static_cast<ssize_t>(size); }
        void get_remote_ip_and_port(std::string& ip, int& port) const override {
            ip = "127.0.0.1";
            port = 0;
        }
        void get_local_ip_and_port(std::string& ip, int& port) const override {
            ip = "127.0.0.1";
            port = 0;
        }
        socket_t socket() const override { return INVALID_SOCKET; }
    };
};

}  // namespace

std::string RecordedRequest::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (equalsIgnoringCase(key, name))
            return value;
    }
    return {};
}

TestHttpServer::TestHttpServer() : TestHttpServer(std::make_unique<httplib::Server>(), "http") {}

TestHttpServer::TestHttpServer(const std::filesystem::path& certificate,
                               const std::filesystem::path& privateKey)
    : TestHttpServer(std::make_unique<httplib::SSLServer>(certificate.c_str(), privateKey.c_str()),
                     "https") {
    if (!server_->is_valid())
        throw std::runtime_error("test HTTP server: the certificate cannot be used");
}

TestHttpServer::TestHttpServer(std::unique_ptr<httplib::Server> server, std::string scheme)
    : server_(std::move(server)), scheme_(std::move(scheme)) {
    [[maybe_unused]] static const FirstRequest first;
    auto handler = [this](const Request& request, Response& response) {
        dispatch(request, response);
    };
    server_->Get(".*", handler);
    server_->Post(".*", handler);
    server_->Put(".*", handler);
    server_->Patch(".*", handler);
    server_->Delete(".*", handler);
    server_->Options(".*", handler);
    // A test that makes a client time out must not hold the destructor for long.
    server_->set_keep_alive_timeout(1);
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0)
        throw std::runtime_error("test HTTP server: cannot bind a port on 127.0.0.1");
    // The socket already listens, so connections made before the loop starts simply queue.
    thread_ = std::thread([this] {
        server_->listen_after_bind();
        loopEnded_ = true;
    });
}

TestHttpServer::~TestHttpServer() {
    // stop() does nothing until the loop runs, and join() would then wait for ever: wait for the
    // loop however long a loaded machine takes to start the thread (or for a loop that already
    // gave up).
    while (!server_->is_running() && !loopEnded_)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    server_->stop();
    if (thread_.joinable())
        thread_.join();
}

std::string TestHttpServer::url(std::string_view path) const {
    return scheme_ + "://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

void TestHttpServer::route(std::string_view method, std::string_view path, Handler handler) {
    std::lock_guard lock(mutex_);
    routes_[{std::string(method), std::string(path)}] =
        std::make_shared<Handler>(std::move(handler));
}

void TestHttpServer::serve(std::string_view path, std::string body, std::string contentType,
                           int status) {
    get(path, [body = std::move(body), contentType = std::move(contentType), status](
                  const Request&, Response& res) {
        res.status = status;
        res.set_content(body, contentType.c_str());
    });
}

void TestHttpServer::redirect(std::string_view path, std::string location, int status) {
    get(path, [location = std::move(location), status](const Request&, Response& res) {
        res.status = status;
        res.set_header("Location", location);
    });
}

std::vector<RecordedRequest> TestHttpServer::requests() const {
    std::lock_guard lock(mutex_);
    return log_;
}

std::vector<RecordedRequest> TestHttpServer::requestsFor(std::string_view path) const {
    std::lock_guard lock(mutex_);
    std::vector<RecordedRequest> matching;
    for (const auto& r : log_) {
        if (r.path == path)
            matching.push_back(r);
    }
    return matching;
}

void TestHttpServer::clearLog() {
    std::lock_guard lock(mutex_);
    log_.clear();
}

void TestHttpServer::dispatch(const Request& request, Response& response) {
    RecordedRequest recorded{request.method, request.path, request.target, {}, request.body};
    for (const auto& [key, value] : request.headers)
        recorded.headers.emplace_back(key, value);
    std::shared_ptr<Handler> handler;
    {
        std::lock_guard lock(mutex_);
        log_.push_back(std::move(recorded));
        auto found = routes_.find({request.method, request.path});
        if (found != routes_.end())
            handler = found->second;
    }
    if (handler) {
        (*handler)(request, response);
    } else {
        response.status = 404;
        response.set_content("not found", "text/plain");
    }
}

}  // namespace korvala::testing
