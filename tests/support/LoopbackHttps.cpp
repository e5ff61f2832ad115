/*
 * Builds a short-lived certificate with OpenSSL and puts it to use on both ends of a loopback
 * connection. The two servers load its PEM files and serve from a background thread on a port the
 * system picks, while `TrustingClient` passes a CA file along with the requests it forwards.
 * `LoopbackHttpsServer` sends requests for registered routes through one dispatcher that logs them
 * and looks up the current handler. `NonHttpTlsServer` works on plain sockets, since it has to
 * break the HTTP protocol after a proper TLS handshake. Both servers stop and join their thread on
 * destruction.
 */
#include "LoopbackHttps.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <strings.h>
#include <cstdio>
#include <stdexcept>

namespace korvala::testing {
namespace {

void addExtension(X509* certificate, int nid, const char* value) {
    // The certificate stands as both issuer and subject in the context, because it signs itself.
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    if (!extension)
        throw std::runtime_error("cannot make a certificate extension");
    // Position -1 appends. The certificate takes its own copy, so the extension is freed here.
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
}

void writePem(const std::filesystem::path& path, const std::function<int(FILE*)>& write) {
    FILE* file = std::fopen(path.c_str(), "w");
    if (!file)
        throw std::runtime_error("cannot write " + path.string());
    // The result is kept until the file is closed, so the handle is released when the write fails
    // too.
    const int ok = write(file);
    std::fclose(file);
    if (!ok)
        throw std::runtime_error("cannot write " + path.string());
}

bool equalsIgnoringCase(const std::string& a, const std::string& b) {
    // The sizes are compared first, because the bounded comparison alone would accept a prefix:
    // "Host" would match "Hostname".
    return a.size() == b.size() && ::strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

}  // namespace

LoopbackCertificate LoopbackCertificate::make(const std::filesystem::path& folder,
                                              const std::string& subjectAltName) {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    if (!key)
        throw std::runtime_error("cannot make a key");
    X509* certificate = X509_new();
    // The field counts from zero, so 2 means X.509 version 3, the version that allows the
    // extensions added below.
    X509_set_version(certificate, 2);
    unsigned char serial[8];
    RAND_bytes(serial, sizeof serial);
    BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(number, X509_get_serialNumber(certificate));
    BN_free(number);
    // Valid from a minute ago, so a small clock difference does not make it "not yet valid", until
    // an hour from now.
    X509_gmtime_adj(X509_getm_notBefore(certificate), -60);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 60 * 60);
    X509_set_pubkey(certificate, key);
    X509_NAME* name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    // Issuer and subject are the same name, and the key that signs is the certificate's own.
    // Together with CA:TRUE this lets the one PEM file act as server certificate and as trusted
    // authority.
    X509_set_issuer_name(certificate, name);
    addExtension(certificate, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(certificate, NID_key_usage, "critical,digitalSignature,keyCertSign");
    addExtension(certificate, NID_ext_key_usage, "serverAuth");
    addExtension(certificate, NID_subject_alt_name, subjectAltName.c_str());
    // Signing comes last because the signature covers the fields and extensions set above;
    // changing one afterwards would invalidate it.
    if (!X509_sign(certificate, key, EVP_sha256()))
        throw std::runtime_error("cannot sign");

    LoopbackCertificate result{folder / "loopback-cert.pem", folder / "loopback-key.pem"};
    writePem(result.certificate, [&](FILE* f) { return PEM_write_X509(f, certificate); });
    writePem(result.privateKey, [&](FILE* f) {
        return PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr);
    });
    X509_free(certificate);
    EVP_PKEY_free(key);
    return result;
}

std::string CapturedRequest::header(const std::string& name) const {
    // When a header is repeated, the first match in the container's order is returned;
    // `headerCount` shows whether there were more.
    for (const auto& [key, value] : headers)
        if (equalsIgnoringCase(key, name))
            return value;
    return {};
}

std::size_t CapturedRequest::headerCount(const std::string& name) const {
    std::size_t n = 0;
    for (const auto& entry : headers)
        n += equalsIgnoringCase(entry.first, name);
    return n;
}

LoopbackHttpsServer::LoopbackHttpsServer(const LoopbackCertificate& certificate)
    : server_(certificate.certificate.c_str(), certificate.privateKey.c_str()) {
    if (!server_.is_valid())
        throw std::runtime_error("the TLS server could not start");
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0)
        throw std::runtime_error("no free port on 127.0.0.1");
    // The socket already listens: early connections wait in its backlog.
    thread_ = std::thread([this] { server_.listen_after_bind(); });
}

LoopbackHttpsServer::~LoopbackHttpsServer() {
    // `stop()` makes `listen_after_bind` return, so the join can finish. The join has to come
    // before the members go, since the thread uses the server, the log and the handlers.
    server_.stop();
    if (thread_.joinable())
        thread_.join();
}

void LoopbackHttpsServer::post(const std::string& path, Handler handler) {
    route("POST", path, std::move(handler));
}

void LoopbackHttpsServer::get(const std::string& path, Handler handler) {
    route("GET", path, std::move(handler));
}

void LoopbackHttpsServer::route(const std::string& method, const std::string& path,
                                Handler handler) {
    const std::string key = method + " " + path;
    std::lock_guard lock(mutex_);
    const bool known = handlers_.contains(key);
    // Held by shared pointer so that a request still running the old handler keeps it alive while
    // a test replaces it.
    handlers_[key] = std::make_shared<Handler>(std::move(handler));
    if (known)
        return;  // the route already dispatches to the current handler
    // The closure keeps the key, not the handler, and looks the handler up for each request, which
    // is what makes replacement work. The request is logged before its handler runs, so
    // `requests()` may list one that is not answered yet. The handler runs outside the lock, so it
    // may call `requests()` or register routes itself without deadlock.
    auto dispatch = [this, key](const httplib::Request& request, httplib::Response& response) {
        std::shared_ptr<Handler> current;
        {
            std::lock_guard lock(mutex_);
            log_.push_back({request.method, request.path, request.headers, request.body});
            current = handlers_[key];
        }
        (*current)(request, response);
    };
    if (method == "GET") {
        server_.Get(path, dispatch);
    } else {
        server_.Post(path, dispatch);
    }
}

std::vector<CapturedRequest> LoopbackHttpsServer::requests() const {
    std::lock_guard lock(mutex_);
    return log_;
}

NonHttpTlsServer::NonHttpTlsServer(const LoopbackCertificate& certificate) {
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    if (!context ||
        SSL_CTX_use_certificate_file(context, certificate.certificate.c_str(), SSL_FILETYPE_PEM) !=
            1 ||
        SSL_CTX_use_PrivateKey_file(context, certificate.privateKey.c_str(), SSL_FILETYPE_PEM) !=
            1) {
        throw std::runtime_error("the raw TLS server could not load its certificate");
    }
    context_ = context;
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 asks the kernel for a free port; `getsockname` below reads back which one it chose.
    address.sin_port = 0;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 4) != 0) {
        throw std::runtime_error("the raw TLS server could not listen");
    }
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
}

NonHttpTlsServer::~NonHttpTlsServer() {
    // The thread is joined before the listener is closed and the context freed, because `serve`
    // uses both.
    stopping_ = true;
    if (thread_.joinable())
        thread_.join();
    ::close(listener_);
    SSL_CTX_free(static_cast<SSL_CTX*>(context_));
}

void NonHttpTlsServer::serve() {
    while (!stopping_) {
        pollfd poller{listener_, POLLIN, 0};
        // A blocking `accept` would not notice `stopping_`. With this timeout an idle loop looks
        // at the flag about every 50 ms.
        if (::poll(&poller, 1, 50) <= 0)
            continue;
        const int connection = ::accept(listener_, nullptr, nullptr);
        if (connection < 0)
            continue;
        // Counted before the handshake, so a client that rejects the certificate still counts as a
        // connection.
        ++connections_;
        SSL* ssl = SSL_new(static_cast<SSL_CTX*>(context_));
        SSL_set_fd(ssl, connection);
        if (SSL_accept(ssl) == 1) {
            char buffer[4096];
            SSL_read(ssl, buffer, sizeof buffer);  // the request head; its content does not matter
            static const char reply[] = "this is not an HTTP reply\r\n\r\n";
            // One less than the array size leaves out the terminating null byte.
            SSL_write(ssl, reply, sizeof reply - 1);
            SSL_shutdown(ssl);
        }
        SSL_free(ssl);
        ::close(connection);
    }
}

platform::HttpResponse TrustingClient::send(const platform::HttpRequest& request) {
    {
        // The lock covers just the recording, so a slow exchange does not block other senders or
        // `requests()`. What is recorded is the caller's request, before `caFile` is replaced in
        // the copy.
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
    }
    platform::HttpRequest trusting = request;
    trusting.caFile = caFile_;
    return inner_->send(trusting);
}

platform::HttpResponse TrustingClient::download(const platform::HttpRequest& request,
                                                const std::filesystem::path& destination) {
    platform::HttpRequest trusting = request;
    trusting.caFile = caFile_;
    return inner_->download(trusting, destination);
}

// Returns a copy of what was handed to `send`, in order of arrival, so the result stays valid
// while further requests come in.
std::vector<platform::HttpRequest> TrustingClient::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

}  // namespace korvala::testing
