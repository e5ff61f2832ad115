/*
 * Carries out HTTP requests through libcurl, with a fresh handle for each, and reports transport
 * failures as HttpError. send and download each put a Transfer on their own stack, aimed at a
 * string or a file, and pass it to perform, which sets up the handle and blocks in
 * curl_easy_perform. The callbacks run inside that call and share nothing but the Transfer; one
 * that stops the transfer leaves a flag in it. throwFor reads those flags to give a more exact
 * reason than libcurl's code. The wiping allocators must be in place before libcurl is first used,
 * so perform begins by installing them.
 */
#include "korvala/platform/CurlHttpClient.hpp"

#include <curl/curl.h>

#include <malloc.h>
#include <string.h>
#include <algorithm>
#include <cctype>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>

#include "korvala/platform/Files.hpp"
#include "korvala/platform/SecretMemory.hpp"

namespace korvala::platform {

namespace {

// The size test comes first because the three-iterator std::equal reads as many characters from b
// as a has. The casts matter too: tolower is undefined for a negative char.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// The result is a view into the caller's text, so it lives only as long as that text does. Text
// made up of blanks alone comes back empty.
std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() &&
           (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
        s.remove_suffix(1);
    }
    return s;
}

// libcurl's own memory is wiped when it is freed: its request buffer holds the header lines,
// the learner's key among them, and would otherwise linger in freed blocks.
void wipeBlock(void* block) noexcept {
    // explicit_bzero is used because a plain memset just before a free may be optimised away. The
    // usable size covers the whole block, slack included, as libcurl does not pass the length
    // here.
    if (block)
        explicit_bzero(block, malloc_usable_size(block));
}
void wipingFree(void* block) {
    wipeBlock(block);
    std::free(block);
}
// std::realloc could move the data and release the old block unwiped, so this always allocates,
// copies and wipes. As with realloc, a failed allocation returns null and leaves the old block
// valid and still owned by the caller.
void* wipingRealloc(void* block, std::size_t size) {
    if (!block)
        return std::malloc(size);
    if (size == 0) {
        wipingFree(block);
        return nullptr;
    }
    void* moved = std::malloc(size);
    if (!moved)
        return nullptr;
    // The smaller size bounds the copy both ways: shrinking 200 bytes to 50 copies 50, while
    // growing 100 to 200 copies only what the old block can hold.
    std::memcpy(moved, block, std::min(size, malloc_usable_size(block)));
    wipingFree(block);
    return moved;
}
char* plainStrdup(const char* text) {
    return ::strdup(text);
}

void initialiseCurlOnce() {
    static std::once_flag once;
    // libcurl takes its allocators from the first global initialisation, and memory must be freed
    // by the same set that allocated it. call_once also makes concurrent first requests wait until
    // that is done.
    std::call_once(once, [] {
        curl_global_init_mem(CURL_GLOBAL_DEFAULT, std::malloc, wipingFree, wipingRealloc,
                             plainStrdup, std::calloc);
    });
}

struct EasyDeleter {
    void operator()(CURL* handle) const noexcept { curl_easy_cleanup(handle); }
};
/// Header lines may hold a secret (an API key): each is wiped before it is freed.
struct ListDeleter {
    void operator()(curl_slist* list) const noexcept {
        // All the lines are wiped in a pass of their own, since the links are gone once the list
        // is freed. strlen covers the full text because perform refuses header values that contain
        // a NUL.
        for (curl_slist* item = list; item; item = item->next) {
            if (item->data)
                explicit_bzero(item->data, std::strlen(item->data));
        }
        curl_slist_free_all(list);
    }
};

/// Where a transfer's body goes and what it has cost so far.
struct Transfer {
    // Both targets are borrowed from the caller's stack and must outlive perform. send sets the
    // first, download the second.
    std::string* body = nullptr;    // in memory, for `send`
    std::ofstream* file = nullptr;  // or to a file, for `download`
    std::optional<std::size_t> maxBytes;
    // Counts only accepted bytes, so it never passes maxBytes and never shrinks; the stall watch
    // relies on that when it subtracts.
    std::size_t received = 0;
    // The flags record why a callback stopped the transfer. libcurl reports a reply over the cap
    // and a failed disk write with the same write error, so throwFor needs them to tell the two
    // apart.
    bool overCap = false;
    bool writeFailed = false;
    HttpHeaders headers;

    // The stall watch: bytes received by the start of the current window, and when it began.
    std::optional<StallLimit> stallLimit;
    std::chrono::steady_clock::time_point windowStart = std::chrono::steady_clock::now();
    std::size_t windowStartBytes = 0;
    bool stalled = false;
};

int onProgress(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto& transfer = *static_cast<Transfer*>(context);
    // Returning 0 lets the transfer go on.
    if (!transfer.stallLimit)
        return 0;
    const auto now = std::chrono::steady_clock::now();
    const auto elapsed = now - transfer.windowStart;
    const auto window = transfer.stallLimit->window;
    if (elapsed < window)
        return 0;
    // Average speed over the window just ended; libcurl calls this at least once a second,
    // also while no data arrives.
    const double seconds = std::chrono::duration<double>(elapsed).count();
    const double bytes = static_cast<double>(transfer.received - transfer.windowStartBytes);
    // The time really elapsed is used, not the nominal window: at 1000 bytes a second and a 30 s
    // window checked after 30.5 s, fewer than 30500 new bytes count as a stall.
    if (bytes < static_cast<double>(transfer.stallLimit->bytesPerSecond) * seconds) {
        transfer.stalled = true;
        return 1;  // makes libcurl stop with CURLE_ABORTED_BY_CALLBACK
    }
    // Windows follow one another without overlap, so a stall may show only in the next one. With
    // 1000 bytes a second over 30 s, 900000 bytes at the start followed by silence pass the first
    // window and fail at about 60 s.
    transfer.windowStart = now;
    transfer.windowStartBytes = transfer.received;
    return 0;
}

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* context) {
    auto& transfer = *static_cast<Transfer*>(context);
    const std::size_t length = size * count;
    // The test comes before anything is stored, so a chunk is taken whole or not at all. With a
    // cap of 10 and 8 bytes received, 2 more are accepted, while 4 more would make 12 and stop the
    // transfer.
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
    // rfind with position 0 tests only the start of the line, so this is a prefix check.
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

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           equalsIgnoringCase(text.substr(0, prefix.size()), prefix);
}

// Must run while the handle is still open, as it asks it for details. The kind starts from
// libcurl's code and is then refined; the later checks overwrite the earlier ones, so the
// Transfer's flags outrank the code.
[[noreturn]] void throwFor(CURLcode code, CURL* handle, const Transfer& transfer,
                           const char* errorBuffer, const HttpRequest& request) {
    const std::string& url = request.url;
    long osErrno = 0;
    curl_easy_getinfo(handle, CURLINFO_OS_ERRNO, &osErrno);
    HttpError::Kind kind = httpErrorKindForCurlCode(code, osErrno);
    std::string detail =
        errorBuffer[0] ? std::string(errorBuffer) : std::string(curl_easy_strerror(code));
    if (code == CURLE_UNSUPPORTED_PROTOCOL) {
        long redirects = 0;
        curl_easy_getinfo(handle, CURLINFO_REDIRECT_COUNT, &redirects);
        const bool ownSchemeAllowed =
            startsWithIgnoringCase(url, "https://") ||
            (!request.httpsOnly && startsWithIgnoringCase(url, "http://"));
        if (std::string_view(detail).find("HTTP/0.9") != std::string_view::npos) {
            // A bare body without a status line: no HTTP reply at all.
            kind = HttpError::Kind::badServerResponse;
        } else if (ownSchemeAllowed &&
                   (redirects > 0 || (request.followRedirects && !request.carriesSecret))) {
            // The request's own scheme is allowed, so the refused one came from a redirect.
            kind = HttpError::Kind::refusedRedirect;
            detail = request.httpsOnly ? "it was redirected away from https"
                                       : "it was redirected away from http and https";
        }
    }
    if (transfer.overCap) {
        kind = HttpError::Kind::tooLarge;
        detail = "the reply is larger than the allowed size";
    }
    // A stall reaches here as an aborted callback, which by itself would map to cancelled.
    if (transfer.stalled) {
        kind = HttpError::Kind::timedOut;
        detail = "the transfer stalled (under " +
                 std::to_string(transfer.stallLimit->bytesPerSecond) + " bytes a second for " +
                 std::to_string(
                     std::chrono::duration_cast<std::chrono::seconds>(transfer.stallLimit->window)
                         .count()) +
                 " s)";
    }
    if (transfer.writeFailed) {
        kind = HttpError::Kind::other;
        detail = "the reply could not be written to disk";
    }
    throw HttpError(kind, "Request to " + url + " failed: " + detail, static_cast<int>(code));
}

HttpResponse perform(const std::string& userAgent, const HttpRequest& request, Transfer& transfer) {
    initialiseCurlOnce();
    // Owned from the start, so each throw below also closes the handle.
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    if (!easy)
        throw HttpError(HttpError::Kind::other, "libcurl could not start a transfer");
    CURL* handle = easy.get();
    // Starts out empty, which throwFor takes to mean that libcurl left no message of its own.
    char errorBuffer[CURL_ERROR_SIZE] = {};

    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str());
    // Keeps libcurl from using signals for its timeouts, which is not safe in a program with
    // several threads.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    const char* schemes = request.httpsOnly ? "https" : "http,https";
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, schemes);
    // Redirects have a scheme list of their own; without it an https-only request could be led on
    // to plain http.
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, schemes);
    // A request that carries a secret never follows a redirect, whatever it asks, and speaks
    // HTTP/1.1: HTTP/2's header compression would keep a copy of the secret in its table.
    const bool follows = request.followRedirects && !request.carriesSecret;
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, follows ? 1L : 0L);
    if (request.carriesSecret)
        curl_easy_setopt(handle, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, CurlHttpClient::maxRedirects);
    // A request may name the one certificate authority its server is checked against.
    const std::string caFile = request.caFile ? request.caFile->string() : std::string();
    if (request.caFile)
        curl_easy_setopt(handle, CURLOPT_CAINFO, caFile.c_str());
    // A positive timeout bounds the whole transfer, connecting included. Otherwise only connecting
    // is bounded, so a long download may run on, watched by the stall limit if one is set.
    if (request.timeout.count() > 0) {
        const long timeoutMs = static_cast<long>(request.timeout.count());
        curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, timeoutMs);
        curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, timeoutMs);
    } else {
        curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, 0L);
        curl_easy_setopt(
            handle, CURLOPT_CONNECTTIMEOUT_MS,
            static_cast<long>(std::chrono::milliseconds(CurlHttpClient::connectTimeout).count()));
    }
    if (request.stallLimit) {
        transfer.stallLimit = request.stallLimit;
        // Restarted here so that time spent before the transfer does not count towards the first
        // window.
        transfer.windowStart = std::chrono::steady_clock::now();
        curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, onProgress);
        curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &transfer);
        // libcurl does not call the progress function unless this is switched off.
        curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    }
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
        constexpr std::string_view breaks("\r\n\0", 3);
        // The length of 3 is given explicitly, as the view would otherwise end at the NUL. The
        // error names the header but leaves out its value, which may be a key.
        if (name.find_first_of(breaks) != std::string::npos ||
            value.find_first_of(breaks) != std::string::npos) {
            throw HttpError(HttpError::Kind::other,
                            "the request header " + name + " holds a line break");
        }
        // Built in one buffer, so no copy of a secret value is left behind in a freed one.
        std::string line;
        line.reserve(name.size() + 2 + value.size());
        // libcurl reads "Name:" with nothing after it as an order to drop that header; "Name;" is
        // its form for sending one with an empty value.
        line.append(name).append(value.empty() ? ";" : ": ").append(value);
        curl_slist* appended = curl_slist_append(headers.get(), line.c_str());
        // Wiped before the result is checked, so the copy is gone on the failing path too.
        wipeSecret(line);
        if (!appended)
            throw HttpError(HttpError::Kind::other, "libcurl could not hold the request headers");
        // curl_slist_append returns the head, which is the same pointer once the list has an
        // entry. Without the release, reset would free the very list it is about to hold. On
        // failure the old list is still owned here and gets freed.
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
        // Other methods are sent under their own name: a PUT with a body goes out as a POST
        // renamed, a DELETE without one as a GET renamed. The comparison is case-sensitive.
        if (request.method != "POST")
            curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, request.method.c_str());
        if (request.method == "POST" || !request.body.empty()) {
            // The explicit size lets a body contain NUL bytes and gives an empty POST a length of
            // 0. libcurl does not copy the body, so the request must stay unchanged until the
            // transfer ends.
            curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE,
                             static_cast<curl_off_t>(request.body.size()));
            curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request.body.data());
        }
    }

    CURLcode code = curl_easy_perform(handle);
    if (code != CURLE_OK)
        throwFor(code, handle, transfer, errorBuffer, request);

    // Reached for any completed reply, whatever its status: a 404 is returned, not thrown, so
    // callers must check the status.
    HttpResponse response;
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    response.status = static_cast<int>(status);
    char* effective = nullptr;
    curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &effective);
    // The address belongs to the handle, so it is copied before the handle closes.
    response.finalUrl = effective ? effective : request.url;
    response.headers = std::move(transfer.headers);
    return response;
}

}  // namespace

// Gives the first match only: of two Set-Cookie headers, the second can be reached only through
// the list itself.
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
            // These errors mean that no route leads out, unlike a refused connection
            // (ECONNREFUSED), which shows that a host answered. The system error is consulted for
            // this code alone.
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
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
            return HttpError::Kind::connectionLost;
        case CURLE_WEIRD_SERVER_REPLY:
            return HttpError::Kind::badServerResponse;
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
        // Write errors land here as well; throwFor turns those caused by the size cap into
        // tooLarge.
        default:
            return HttpError::Kind::other;
    }
}

CurlHttpClient::CurlHttpClient(std::string userAgent) : userAgent_(std::move(userAgent)) {}

// The body is collected in a local string and handed over only on success; if perform throws, the
// partial body is discarded.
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
    // Opening empties a file that already stands there, before the request is even sent.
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
        // Closing flushes what is still buffered, so a full disk may show only now; the stream
        // must be checked after this, not before.
        file.close();
        if (!file) {
            throw HttpError(
                HttpError::Kind::other,
                "Request to " + request.url + " failed: the reply could not be written to disk");
        }
        return response;
    } catch (...) {
        // Closed first, then removed, so no failure leaves a partial download behind. The original
        // exception goes on to the caller.
        file.close();
        files::removeQuietly(destination);
        throw;
    }
}

}  // namespace korvala::platform
