#pragma once
// What the two network scorers share: host checks, sending, and reading a score member.
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "korvala/platform/HttpClient.hpp"
#include "korvala/practice/InterpretationScore.hpp"

namespace korvala::practice::detail {

/// Sends the request and returns the body of a 200 reply. A reply that is not HTTP throws
/// `network(-1)`, any other status `network(status)` without reading the body; other
/// transport failures pass through.
std::string sendForScore(platform::HttpClient& session, const platform::HttpRequest& request);

/// Makes `request` a scoring POST of `body` to `url`: never redirected, HTTPS only (the
/// transport lets a loopback stand-in through), the reply bounded to `maxBytes`. Headers are
/// the caller's.
void makeScoringPost(platform::HttpRequest& request, std::string url, std::string body,
                     std::chrono::milliseconds timeout, std::size_t maxBytes);

/// Sends `request` and reads the score of its reply with `read`; a reply without a usable
/// score throws `unusableResponse`.
InterpretationScore scoreOfReply(platform::HttpClient& session,
                                 const platform::HttpRequest& request,
                                 std::optional<InterpretationScore> (*read)(std::string_view));

/// The score of a JSON object: "score" a whole number within 64 bits (3 and 3.0 alike),
/// "comment" a string when present; then the usual 1 to 5 check and comment cleaning.
std::optional<InterpretationScore> scoreFromObject(const nlohmann::json& object);

/// True when `url` starts with "https://" in any letter case.
bool isHttpsURL(const std::string& url);

/// True when `url` is plain HTTP to this computer's loopback host ("127.0.0.1", "localhost").
bool isLoopbackHttpURL(const std::string& url);

}  // namespace korvala::practice::detail
