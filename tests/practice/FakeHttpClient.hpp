#pragma once
// An HTTP session that records every request and answers with what the test set.
#include <functional>
#include <mutex>
#include <vector>

#include "korvala/platform/HttpClient.hpp"

namespace korvala::practice::testing {

class FakeHttpClient final : public platform::HttpClient {
  public:
    using Answer = std::function<platform::HttpResponse(const platform::HttpRequest&)>;

    void answer(int status, std::string body) {
        std::lock_guard lock(mutex_);
        answer_ = [status, body](const platform::HttpRequest&) {
            platform::HttpResponse response;
            response.status = status;
            response.body = body;
            return response;
        };
    }
    void answerWith(Answer answer) {
        std::lock_guard lock(mutex_);
        answer_ = std::move(answer);
    }

    platform::HttpResponse send(const platform::HttpRequest& request) override {
        Answer answer;
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(request);
            answer = answer_;
        }
        if (!answer)
            throw platform::HttpError(platform::HttpError::Kind::other, "no answer set");
        return answer(request);
    }
    platform::HttpResponse download(const platform::HttpRequest& request,
                                    const std::filesystem::path&) override {
        return send(request);
    }

    std::vector<platform::HttpRequest> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }

  private:
    mutable std::mutex mutex_;
    Answer answer_;
    std::vector<platform::HttpRequest> requests_;
};

}  // namespace korvala::practice::testing
