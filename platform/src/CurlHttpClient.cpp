#include "korvala/platform/CurlHttpClient.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>

#include "korvala/platform/Files.hpp"

namespace korvala::platform {

namespace {

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() &&
           (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
        s.remove_suffix(1);
    }
    return s;
}

void initialiseCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter {
    void operator()(CURL* handle) const noexcept { curl_easy_cleanup(handle); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }
};

/// Where a transfer's body goes and what it has cost so far.
struct Transfer {
    std::string* body = nullptr;    // in memory, for `send`
    std::ofstream* file = nullptr;  // or to a file, for `download`
    std::optional<std::size_t> maxBytes;
    std::size_t received = 0;
    bool overCap = false;
    bool writeFailed = false;
    HttpHeaders headers;
};

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* context) {
    auto& transfer = *static_cast<Transfer*>(context);
    const std::size_t length = size * count;
    if (transfer.maxBytes && transfer.received + length > *transfer.maxBytes) {
        transfer.overCap = true;
        return 0;  // makes libcurl stop with a write error
    }
    transfer.received += length;
    if (transfer.body) {
        transfer.body->append(data, length);
    } else if (transfer.file) {
        transfer.file->write(data, static_cast<std::streamsize>(length));
        if (!*transfer.file) {
            transfer.writeFailed = true;
            return 0;
        }
    }
    return length;
}

std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* context) {
    auto& transfer = *static_cast<Transfer*>(context);
    const std::size_t length = size * count;
    std::string_view line(data, length);
    if (line.rfind("HTTP/", 0) == 0) {
        // A new response begins (after a redirect or an interim 100): keep only the last one's
        // headers.
        transfer.headers.clear();
    } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
        transfer.headers.emplace_back(std::string(trimmed(line.substr(0, colon))),
                                      std::string(trimmed(line.substr(colon + 1))));
    }
    return length;
}

[[noreturn]] void throwFor(CURLcode code, CURL* handle, const Transfer& transfer,
                           const char* errorBuffer, const std::string& url) {
    long osErrno = 0;
    curl_easy_getinfo(handle, CURLINFO_OS_ERRNO, &osErrno);
    HttpError::Kind kind = httpErrorKindForCurlCode(code, osErrno);
    if (transfer.overCap)
        kind = HttpError::Kind::tooLarge;
    std::string detail =
        errorBuffer[0] ? std::string(errorBuffer) : std::string(curl_easy_strerror(code));
    if (transfer.overCap)
        detail = "the reply is larger than the allowed size";
    if (transfer.writeFailed) {
        kind = HttpError::Kind::other;
        detail = "the reply could not be written to disk";
    }
    throw HttpError(kind, "Request to " + url + " failed: " + detail, static_cast<int>(code));
}

HttpResponse perform(const std::string& userAgent, const HttpRequest& request, Transfer& transfer) {
    initialiseCurlOnce();
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    if (!easy)
        throw HttpError(HttpError::Kind::other, "libcurl could not start a transfer");
    CURL* handle = easy.get();
    char errorBuffer[CURL_ERROR_SIZE] = {};

    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, request.followRedirects ? 1L : 0L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, CurlHttpClient::maxRedirects);
    // A request may name the one certificate authority its server is checked against.
    const std::string caFile = request.caFile ? request.caFile->string() : std::string();
    if (request.caFile)
        curl_easy_setopt(handle, CURLOPT_CAINFO, caFile.c_str());
    const long timeoutMs = static_cast<long>(std::max<std::int64_t>(1, request.timeout.count()));
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, timeoutMs);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, timeoutMs);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer);
    if (request.maxBytes) {
        // Refuses at once a reply whose declared length is too large; the body callback
        // enforces the cap on replies that declare none.
        curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE,
                         static_cast<curl_off_t>(*request.maxBytes));
    }

    bool hasUserAgent = false;
    std::unique_ptr<curl_slist, ListDeleter> headers;
    for (const auto& [name, value] : request.headers) {
        if (equalsIgnoringCase(name, "User-Agent"))
            hasUserAgent = true;
        // A line break or NUL inside a header would end it early and let the rest of the text
        // stand as further headers of its own (a typed key is the usual source).
        if ((name + value).find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
            throw HttpError(HttpError::Kind::other,
                            "the request header " + name + " holds a line break");
        std::string line = value.empty() ? name + ";" : name + ": " + value;
        curl_slist* appended = curl_slist_append(headers.get(), line.c_str());
        if (!appended)
            throw HttpError(HttpError::Kind::other, "libcurl could not hold the request headers");
        headers.release();
        headers.reset(appended);
    }
    if (!hasUserAgent)
        curl_easy_setopt(handle, CURLOPT_USERAGENT, userAgent.c_str());
    if (headers)
        curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());

    if (request.method == "GET") {
        curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
    } else if (request.method == "HEAD") {
        curl_easy_setopt(handle, CURLOPT_NOBODY, 1L);
    } else {
        if (request.method != "POST")
            curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, request.method.c_str());
        if (request.method == "POST" || !request.body.empty()) {
            curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE,
                             static_cast<curl_off_t>(request.body.size()));
            curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request.body.data());
        }
    }

    CURLcode code = curl_easy_perform(handle);
    if (code != CURLE_OK)
        throwFor(code, handle, transfer, errorBuffer, request.url);

    HttpResponse response;
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    response.status = static_cast<int>(status);
    char* effective = nullptr;
    curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &effective);
    response.finalUrl = effective ? effective : request.url;
    response.headers = std::move(transfer.headers);
    return response;
}

}  // namespace

std::optional<std::string> HttpResponse::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (equalsIgnoringCase(key, name))
            return value;
    }
    return std::nullopt;
}

std::string defaultUserAgent() {
    return "Korvala/0.1.0";
}

HttpError::Kind httpErrorKindForCurlCode(int curlCode, long osErrno) {
    switch (static_cast<CURLcode>(curlCode)) {
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_URL_MALFORMAT:
            return HttpError::Kind::badUrl;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return HttpError::Kind::cannotResolveHost;
        case CURLE_COULDNT_CONNECT:
            if (osErrno == ENETUNREACH || osErrno == EHOSTUNREACH || osErrno == ENETDOWN) {
                return HttpError::Kind::notConnectedToInternet;
            }
            return HttpError::Kind::cannotConnect;
        case CURLE_OPERATION_TIMEDOUT:
            return HttpError::Kind::timedOut;
        case CURLE_FILESIZE_EXCEEDED:
            return HttpError::Kind::tooLarge;
        case CURLE_TOO_MANY_REDIRECTS:
            return HttpError::Kind::tooManyRedirects;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
        case CURLE_SSL_ENGINE_INITFAILED:
        case CURLE_SSL_SHUTDOWN_FAILED:
        case CURLE_USE_SSL_FAILED:
            return HttpError::Kind::secureConnectionFailed;
        case CURLE_ABORTED_BY_CALLBACK:
            return HttpError::Kind::cancelled;
        default:
            return HttpError::Kind::other;
    }
}

CurlHttpClient::CurlHttpClient(std::string userAgent) : userAgent_(std::move(userAgent)) {}

HttpResponse CurlHttpClient::send(const HttpRequest& request) {
    std::string body;
    Transfer transfer;
    transfer.body = &body;
    transfer.maxBytes = request.maxBytes;
    HttpResponse response = perform(userAgent_, request, transfer);
    response.body = std::move(body);
    return response;
}

HttpResponse CurlHttpClient::download(const HttpRequest& request,
                                      const std::filesystem::path& destination) {
    std::ofstream file(destination, std::ios::binary | std::ios::trunc);
    if (!file) {
        throw std::filesystem::filesystem_error("cannot create the download file", destination,
                                                std::make_error_code(std::errc::io_error));
    }
    Transfer transfer;
    transfer.file = &file;
    transfer.maxBytes = request.maxBytes;
    try {
        HttpResponse response = perform(userAgent_, request, transfer);
        file.close();
        if (!file) {
            throw HttpError(
                HttpError::Kind::other,
                "Request to " + request.url + " failed: the reply could not be written to disk");
        }
        return response;
    } catch (...) {
        file.close();
        files::removeQuietly(destination);
        throw;
    }
}

}  // namespace korvala::platform
