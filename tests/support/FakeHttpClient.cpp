/*
 * Both public ways of making a request, `send` and `download`, run through `respond`, which
 * records the request, waits out a hold, copies the script and the matching reply, and then builds
 * the response or throws. One mutex guards the settings, the hold flag and the recorded requests,
 * so a test can change them while other threads are sending. One condition variable serves two
 * kinds of waiter: the test waiting for requests to arrive, and requests waiting to be let go.
 */
#include "FakeHttpClient.hpp"

#include <fstream>
#include <iterator>
#include <utility>

namespace korvala::testing {

using platform::HttpError;
using platform::HttpRequest;
using platform::HttpResponse;

FakeReply FakeReply::answer(int status, std::string body) {
    FakeReply reply;
    reply.status = status;
    reply.body = std::move(body);
    return reply;
}

FakeReply FakeReply::fromFile(std::filesystem::path file, int status) {
    FakeReply reply;
    reply.status = status;
    reply.bodyFile = std::move(file);
    return reply;
}

FakeReply FakeReply::failing(HttpError::Kind kind) {
    FakeReply reply;
    reply.failure = kind;
    return reply;
}

FakeReply& FakeReply::withHeader(std::string name, std::string value) {
    headers.emplace_back(std::move(name), std::move(value));
    return *this;
}

void FakeHttpClient::reply(const std::string& url, FakeReply reply) {
    std::lock_guard lock(mutex_);
    replies_[url] = std::move(reply);
}

void FakeHttpClient::replyToOthers(FakeReply reply) {
    std::lock_guard lock(mutex_);
    others_ = std::move(reply);
}

void FakeHttpClient::answer(int status, std::string body) {
    replyToOthers(FakeReply::answer(status, std::move(body)));
}

void FakeHttpClient::fail(HttpError::Kind kind) {
    replyToOthers(FakeReply::failing(kind));
}

void FakeHttpClient::answerWith(Script script) {
    std::lock_guard lock(mutex_);
    script_ = std::move(script);
}

void FakeHttpClient::hold() {
    std::lock_guard lock(mutex_);
    held_ = true;
}

void FakeHttpClient::release() {
    {
        std::lock_guard lock(mutex_);
        held_ = false;
    }
    // Several held requests may be waiting, and `waitForRequests` shares this condition, so waking
    // just one waiter could pick the wrong one.
    changed_.notify_all();
}

void FakeHttpClient::waitForRequests(std::size_t count) const {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return requests_.size() >= count; });
}

std::vector<HttpRequest> FakeHttpClient::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::size_t FakeHttpClient::requestCount() const {
    std::lock_guard lock(mutex_);
    return requests_.size();
}

std::vector<HttpRequest> FakeHttpClient::requestsFor(const std::string& url) const {
    std::lock_guard lock(mutex_);
    std::vector<HttpRequest> out;
    for (const auto& request : requests_) {
        if (request.url == url)
            out.push_back(request);
    }
    return out;
}

HttpResponse FakeHttpClient::respond(const HttpRequest& request) {
    Script script;
    FakeReply reply;
    {
        std::unique_lock lock(mutex_);
        requests_.push_back(request);
        // Announced before the wait below, so a test can call `hold()`, wait until the request is
        // in, and act while it is still unanswered.
        changed_.notify_all();
        changed_.wait(lock, [&] { return !held_; });
        // Read after the hold ends, so a reply set while the request was held is the one it gets.
        // The copies let the script run and the file be read without the mutex, so a script may
        // itself call this client's methods.
        script = script_;
        const auto found = replies_.find(request.url);
        reply = found == replies_.end() ? others_ : found->second;
    }
    // A script takes over completely: the stored replies, their failures and the size check below
    // are passed over.
    if (script)
        return script(request);
    if (reply.failure)
        throw HttpError(*reply.failure, "Request to " + request.url + " failed (scripted)");
    HttpResponse response;
    response.status = reply.status;
    response.headers = std::move(reply.headers);
    response.finalUrl = request.url;
    if (reply.bodyFile) {
        std::ifstream in(*reply.bodyFile, std::ios::binary);
        if (!in)
            throw HttpError(HttpError::Kind::other, "no such fixture: " + reply.bodyFile->string());
        response.body.assign(std::istreambuf_iterator<char>(in), {});
    } else {
        response.body = std::move(reply.body);
    }
    // A body of exactly the limit passes: with `maxBytes` 10, ten bytes are returned and eleven
    // throw.
    if (request.maxBytes && response.body.size() > *request.maxBytes) {
        throw HttpError(HttpError::Kind::tooLarge,
                        "Request to " + request.url + " failed: the reply is too large");
    }
    return response;
}

HttpResponse FakeHttpClient::send(const HttpRequest& request) {
    return respond(request);
}

HttpResponse FakeHttpClient::download(const HttpRequest& request,
                                      const std::filesystem::path& destination) {
    // A scripted failure throws here, before the destination is opened, so a file already there
    // keeps its contents. The status is not looked at: the body of a 404 is written too.
    HttpResponse response = respond(request);
    std::ofstream out(destination, std::ios::binary | std::ios::trunc);
    out << response.body;
    out.close();
    // Checked after `close()`, which flushes the buffer, so a write that fails late is noticed as
    // well.
    if (!out)
        throw HttpError(HttpError::Kind::other, "cannot write " + destination.string());
    response.body.clear();
    return response;
}

}  // namespace korvala::testing
