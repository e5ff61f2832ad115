#pragma once
// The one way the daily services ask the web service for a document.
#include <memory>
#include <optional>
#include <string>

#include "korvala/platform/HttpClient.hpp"

namespace korvala::daily::detail {

/// GET `url` with a 10-second timeout, no body, no extra headers and no redirects. The body of
/// a 200 answer, or nothing on any failure (transport, another status, no session).
std::optional<std::string> fetchDocument(const std::shared_ptr<platform::HttpClient>& session,
                                         const std::string& url);

}  // namespace korvala::daily::detail
