#pragma once
// A scriptable HTTP session for tests that need no real server: it answers each request by its
// URL with a status and a body (given, or read from a file), or fails it as the transport
// would, records every request, and can hold requests until the test lets them go.
//
//     auto http = std::make_shared<korvala::testing::FakeHttpClient>();
//     http->reply("https://host/feed.json", FakeReply::answer(200, feed));
//     http->reply("https://host/clip.mp4", FakeReply::fromFile(fixture));
//     http->reply("https://host/down", FakeReply::failing(HttpError::Kind::cannotConnect));
//     http->answer(500, "");  // every other URL
//
// A URL without a reply of its own gets the default reply (404 with an empty body unless set).
// Replies honour the request's `maxBytes` as the real client does. Thread-safe.
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "korvala/platform/HttpClient.hpp"

namespace korvala::testing {

struct FakeReply {
    int status = 200;
    std::string body;
    /// When set, the body is this file's contents (read when the request is answered).
    std::optional<std::filesystem::path> bodyFile;
    /// When set, the request fails with an `HttpError` of this kind and gets no reply.
    std::optional<platform::HttpError::Kind> failure;
    platform::HttpHeaders headers;

    static FakeReply answer(int status, std::string body = {});
    static FakeReply fromFile(std::filesystem::path file, int status = 200);
    static FakeReply failing(platform::HttpError::Kind kind);
    FakeReply& withHeader(std::string name, std::string value);
};

class FakeHttpClient final : public platform::HttpClient {
  public:
    using Script = std::function<platform::HttpResponse(const platform::HttpRequest&)>;

    /// Sets (or replaces) the reply to requests for exactly `url`.
    void reply(const std::string& url, FakeReply reply);
    /// Sets the reply to every URL without a reply of its own.
    void replyToOthers(FakeReply reply);
    /// Shorthands for the reply to every URL without one of its own.
    void answer(int status, std::string body);
    void fail(platform::HttpError::Kind kind);
    /// Answers every request by calling `script` (which may throw), in place of the replies.
    void answerWith(Script script);

    /// While held, requests wait (recorded, unanswered) until `release()`.
    void hold();
    void release();
    /// Waits until `count` requests have arrived (held ones included).
    void waitForRequests(std::size_t count) const;

    std::vector<platform::HttpRequest> requests() const;
    std::size_t requestCount() const;
    std::vector<platform::HttpRequest> requestsFor(const std::string& url) const;

    platform::HttpResponse send(const platform::HttpRequest& request) override;
    platform::HttpResponse download(const platform::HttpRequest& request,
                                    const std::filesystem::path& destination) override;

  private:
    platform::HttpResponse respond(const platform::HttpRequest& request);

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::map<std::string, FakeReply> replies_;
    FakeReply others_ = FakeReply::answer(404);
    Script script_;
    bool held_ = false;
    std::vector<platform::HttpRequest> requests_;
};

}  // namespace korvala::testing
