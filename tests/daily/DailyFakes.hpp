#pragma once
// Fakes for the daily services' tests: an HTTP client that answers from a script and counts
// requests, and a dictionary whose answers (and failures) are set per test.
#include <functional>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "korvala/daily/DailyDictionary.hpp"
#include "korvala/platform/HttpClient.hpp"

namespace korvala::testing {

class FakeHttpClient final : public platform::HttpClient {
  public:
    /// Answers every request with `status` and `body`.
    void answer(int status, std::string body) {
        reply_ = [status, body](const platform::HttpRequest&) {
            return platform::HttpResponse{status, {}, body, {}};
        };
    }
    /// Fails every request as the transport would.
    void fail(platform::HttpError::Kind kind) {
        reply_ = [kind](const platform::HttpRequest&) -> platform::HttpResponse {
            throw platform::HttpError(kind, "scripted transport failure");
        };
    }
    void failWith(std::function<platform::HttpResponse(const platform::HttpRequest&)> reply) {
        reply_ = std::move(reply);
    }

    platform::HttpResponse send(const platform::HttpRequest& request) override {
        requests.push_back(request);
        return reply_(request);
    }
    platform::HttpResponse download(const platform::HttpRequest& request,
                                    const std::filesystem::path&) override {
        requests.push_back(request);
        throw platform::HttpError(platform::HttpError::Kind::other,
                                  "downloads are not expected here");
    }

    std::vector<platform::HttpRequest> requests;

  private:
    std::function<platform::HttpResponse(const platform::HttpRequest&)> reply_ =
        [](const platform::HttpRequest&) {
            return platform::HttpResponse{404, {}, "", {}};
        };
};

class FakeDictionary final : public daily::DailyDictionary {
  public:
    std::set<std::int64_t> known;
    std::set<std::int64_t> safe;
    std::map<std::string, std::vector<std::int64_t>> hits;  // search term → ids in order
    std::map<std::int64_t, std::vector<data::SignExample>> examplesBySign;
    std::set<std::int64_t> failingContains;
    std::set<std::int64_t> failingSafety;
    bool failingSearch = false;
    bool failingExamples = false;

    std::vector<data::SearchQuery> searches;
    std::vector<std::int64_t> safetyQuestions;

    bool contains(std::int64_t id) override {
        if (failingContains.count(id))
            throw std::runtime_error("contains failed");
        return known.count(id) > 0;
    }
    bool isSafeForWork(std::int64_t id) override {
        safetyQuestions.push_back(id);
        if (failingSafety.count(id))
            throw std::runtime_error("safety failed");
        return known.count(id) > 0 && safe.count(id) > 0;
    }
    std::vector<data::SignSummary> search(const data::SearchQuery& query) override {
        searches.push_back(query);
        if (failingSearch)
            throw std::runtime_error("search failed");
        std::vector<data::SignSummary> out;
        auto it = hits.find(query.term);
        if (it == hits.end())
            return out;
        for (std::int64_t id : it->second) {
            data::SignSummary s;
            s.id = id;
            s.gloss = query.term;
            out.push_back(s);
        }
        return out;
    }
    std::vector<data::SignExample> examples(std::int64_t signID) override {
        if (failingExamples)
            throw std::runtime_error("examples failed");
        auto it = examplesBySign.find(signID);
        return it == examplesBySign.end() ? std::vector<data::SignExample>{} : it->second;
    }
};

}  // namespace korvala::testing
