#pragma once
// The one way the daily services ask the web service for a document.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "korvala/platform/HttpClient.hpp"

namespace korvala::daily::detail {

/// The largest daily document read: a feed or challenge is a few kilobytes, so anything near
/// this is no daily document, and a server streaming without end is cut off here.
inline constexpr std::size_t maxDocumentBytes = std::size_t{1} << 20;

/// GET `url` with a 10-second timeout, no body and no extra headers, following redirects (at
/// most ten, http and https only). The body of a 200 answer, or nothing on any failure
/// (transport, a reply over `maxDocumentBytes`, another status, no session).
std::optional<std::string> fetchDocument(const std::shared_ptr<platform::HttpClient>& session,
                                         const std::string& url);

}  // namespace korvala::daily::detail
