/*
 * Fetches one document and turns every outcome but a 200 into nothing, so callers have a single
 * kind of failure to handle.
 */
#include "DailyFetch.hpp"

#include <chrono>

namespace korvala::daily::detail {

std::optional<std::string> fetchDocument(const std::shared_ptr<platform::HttpClient>& session,
                                         const std::string& url) {
    if (!session)
        return std::nullopt;
    platform::HttpRequest request;
    request.method = "GET";
    request.url = url;
    request.timeout = std::chrono::seconds(10);
    request.followRedirects = true;  // a public document; the client allows http(s) only
    request.maxBytes = maxDocumentBytes;
    // Exceptions from the client end here as well. An empty body with status 200 is still
    // returned, which leaves judging the content to the caller.
    try {
        platform::HttpResponse response = session->send(request);
        if (response.status != 200)
            return std::nullopt;
        return std::move(response.body);
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace korvala::daily::detail
