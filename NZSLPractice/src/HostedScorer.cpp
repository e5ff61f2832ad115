/*
 * Marks an answer by posting it as JSON to a web scoring service, along with an install identifier
 * and a day. `score` trims the answer, checks the address, obtains the identifier and only then
 * builds and sends the request; `readScore` is handed over to turn the reply into a score. Because
 * of that order, an empty answer or a refused address fails before the identifier is looked up.
 */
#include "korvala/practice/HostedScorer.hpp"

#include <stdexcept>
#include <utility>

#include <nlohmann/json.hpp>

#include "ScoringReply.hpp"
#include "korvala/platform/Calendar.hpp"
#include "korvala/platform/Endpoints.hpp"
#include "korvala/platform/Json.hpp"
#include "korvala/platform/Text.hpp"
#include "korvala/practice/ScoringError.hpp"
#include "korvala/practice/ScoringSettings.hpp"

namespace korvala::practice {

HostedScorer::HostedScorer(std::string scoringURL, InstallIdentifier install,
                           std::shared_ptr<platform::HttpClient> session, DayFunction day)
    : scoringURL_(std::move(scoringURL)),
      install_(std::move(install)),
      session_(std::move(session)),
      day_(std::move(day)) {
    // The members are tested, not the parameters, which have been moved from by now. With both
    // checked here, `score` can use the session and the day function without testing them again.
    if (!session_)
        throw std::invalid_argument("HostedScorer needs an HTTP session");
    if (!day_)
        throw std::invalid_argument("HostedScorer needs a day function");
}

const std::string& HostedScorer::standardScoringURL() {
    static const std::string url = platform::dailyServiceOrigin() + std::string(scoringPath);
    return url;
}

std::string HostedScorer::scoringURL(std::string_view webHost) {
    return httpsOrigin(webHost) + std::string(scoringPath);
}

std::string HostedScorer::today() {
    return today(std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()));
}

// At 11:30 UTC on a January day it is 00:30 in Auckland (UTC+13), so the result is the next day's
// date.
std::string HostedScorer::today(std::chrono::sys_seconds now) {
    // The calendar date in New Zealand, turning at midnight there, with no later rollover hour:
    // a screen answering an earlier day's challenge passes that day as its own day function.
    static const platform::Calendar calendar("Pacific/Auckland", "en_US_POSIX");
    return calendar.format(now, "yyyy-MM-dd");
}

std::string HostedScorer::requestBody(std::string_view install, std::string_view day,
                                      std::string_view reference, std::string_view trimmedAttempt) {
    const nlohmann::json body{
        {"install", std::string(install)},
        {"day", std::string(day)},
        {"reference", std::string(reference)},
        {"attempt", std::string(trimmedAttempt)},
    };
    // Quotes and line breaks in the answer are escaped here; text that is not valid UTF-8 makes
    // `dump` throw.
    return body.dump();
}

std::optional<InterpretationScore> HostedScorer::readScore(std::string_view body) {
    return detail::scoreFromObject(platform::parseJson(body));
}

InterpretationScore HostedScorer::score(const std::string& attempt,
                                        const std::string& reference) const {
    const std::string trimmedAttempt = platform::text::trimWhitespaceAndNewlines(attempt);
    if (trimmedAttempt.empty())
        throw ScoringError::emptyAttempt();
    // Plain HTTP only reaches a local stand-in of the web service on this computer.
    if (!detail::isHttpsURL(scoringURL_) && !detail::isLoopbackHttpURL(scoringURL_)) {
        throw ScorerConfigurationError("The scoring address must be HTTPS: " + scoringURL_);
    }

    // This can mint and store an identifier on first use. None means the store could not be read
    // or a new identifier could not be saved, and then nothing is sent.
    const auto install = install_.identifier();
    if (!install)
        throw ScoringError::noInstallIdentifier();

    platform::HttpRequest request;
    request.headers = {{"content-type", "application/json"}};
    // The day function runs for each request, so a scorer kept past midnight sends the new day.
    // The reference goes out untrimmed.
    detail::makeScoringPost(request, scoringURL_,
                            requestBody(*install, day_(), reference, trimmedAttempt), timeout,
                            maxReplyBytes);
    return detail::scoreOfReply(*session_, request, &HostedScorer::readScore);
}

}  // namespace korvala::practice
