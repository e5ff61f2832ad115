#include "korvala/practice/HostedScorer.hpp"

#include <stdexcept>
#include <utility>

#include <nlohmann/json.hpp>

#include "ScoringReply.hpp"
#include "Text.hpp"
#include "korvala/platform/Calendar.hpp"
#include "korvala/platform/Endpoints.hpp"
#include "korvala/platform/Json.hpp"
#include "korvala/practice/ScoringError.hpp"
#include "korvala/practice/ScoringSettings.hpp"

namespace korvala::practice {

HostedScorer::HostedScorer(std::string scoringURL, InstallIdentifier install,
                           std::shared_ptr<platform::HttpClient> session, DayFunction day)
    : scoringURL_(std::move(scoringURL)),
      install_(std::move(install)),
      session_(std::move(session)),
      day_(std::move(day)) {
    if (!session_)
        throw std::invalid_argument("HostedScorer needs an HTTP session");
    if (!day_)
        throw std::invalid_argument("HostedScorer needs a day function");
}

const std::string& HostedScorer::standardScoringURL() {
    static const std::string url = scoringURL(platform::webHost());
    return url;
}

std::string HostedScorer::scoringURL(std::string_view webHost) {
    return httpsOrigin(webHost) + std::string(scoringPath);
}

std::string HostedScorer::today() {
    return today(std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()));
}

std::string HostedScorer::today(std::chrono::sys_seconds now) {
    // The challenge rolls over at 06:00 New Zealand time, not at midnight: between midnight and
    // six the learner is still answering the previous day's challenge.
    return platform::nzDailyDayKey(now);
}

std::string HostedScorer::requestBody(std::string_view install, std::string_view day,
                                      std::string_view reference, std::string_view trimmedAttempt) {
    const nlohmann::json body{
        {"install", std::string(install)},
        {"day", std::string(day)},
        {"reference", std::string(reference)},
        {"attempt", std::string(trimmedAttempt)},
    };
    return body.dump();
}

std::optional<InterpretationScore> HostedScorer::readScore(std::string_view body) {
    return detail::scoreFromObject(platform::parseJson(body));
}

InterpretationScore HostedScorer::score(const std::string& attempt,
                                        const std::string& reference) const {
    const std::string trimmedAttempt = text::trimmed(attempt);
    if (trimmedAttempt.empty())
        throw ScoringError::emptyAttempt();
    if (!detail::isHttpsURL(scoringURL_)) {
        throw ScorerConfigurationError("The scoring address must be HTTPS: " + scoringURL_);
    }

    const auto install = install_.identifier();
    if (!install)
        throw ScoringError::noInstallIdentifier();

    platform::HttpRequest request;
    request.method = "POST";
    request.url = scoringURL_;
    request.headers = {{"content-type", "application/json"}};
    request.body = requestBody(*install, day_(), reference, trimmedAttempt);
    request.timeout = timeout;
    request.followRedirects = false;
    request.httpsOnly = true;
    request.maxBytes = maxReplyBytes;

    const std::string body = detail::sendForScore(*session_, request);
    if (auto result = readScore(body))
        return *result;
    throw ScoringError::unusableResponse(kNoUsableScoreMessage);
}

}  // namespace korvala::practice
