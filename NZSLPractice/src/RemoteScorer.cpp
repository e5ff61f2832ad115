/*
 * Scores an attempt by posting it with the reference sentence to a language model's messages
 * endpoint. The score method checks the attempt, then the host, then the key, builds the request
 * and hands it to the shared sending code, which passes the reply body to readScore. That takes
 * the score object out of the model's text and gives nothing for a reply it cannot use, which the
 * shared code turns into an error.
 */
#include "korvala/practice/RemoteScorer.hpp"

#include <stdexcept>
#include <utility>

#include <nlohmann/json.hpp>

#include "ScoringReply.hpp"
#include "korvala/platform/Json.hpp"
#include "korvala/platform/SecretMemory.hpp"
#include "korvala/platform/Text.hpp"
#include "korvala/practice/ScoringError.hpp"
#include "korvala/practice/ScoringPrompt.hpp"

namespace korvala::practice {

RemoteScorer::RemoteScorer(APIKeyStore keys, std::string model,
                           std::shared_ptr<platform::HttpClient> session, std::string apiHost)
    : keys_(std::move(keys)),
      model_(std::move(model)),
      session_(std::move(session)),
      apiHost_(std::move(apiHost)) {
    if (!session_)
        throw std::invalid_argument("RemoteScorer needs an HTTP session");
}

const std::string& RemoteScorer::systemPrompt() {
    // Built on the first call and shared by reference afterwards. The reply shape asked for here
    // is what readScore and scoreFromObject look for, so they must change together.
    static const std::string prompt = scoringRubric() +
                                      "\n\nReply with JSON only, no prose and no code fence:\n"
                                      "{\"score\": 4, \"comment\": \"one short sentence\"}";
    return prompt;
}

std::string RemoteScorer::requestBody(std::string_view model, std::string_view reference,
                                      std::string_view trimmedAttempt) {
    const nlohmann::json body{
        {"model", std::string(model)},
        {"max_tokens", maxTokens},
        {"system", systemPrompt()},
        {"messages",
         nlohmann::json::array(
             {{{"role", "user"}, {"content", scoringPrompt(reference, trimmedAttempt)}}})},
    };
    // dump throws on text that is not valid UTF-8, so a malformed attempt or reference ends here,
    // before anything is sent.
    return body.dump();
}

std::optional<InterpretationScore> RemoteScorer::readScore(std::string_view body) {
    const auto reply = platform::parseJson(body);
    if (!reply.is_object())
        return std::nullopt;
    const auto content = reply.find("content");
    if (content == reply.end() || !content->is_array())
        return std::nullopt;
    std::optional<std::string> answer;
    for (const auto& element : *content) {
        // One element that is not an object spoils the whole reply, even after an answer was
        // found. Objects without a text string are passed over, and the first text wins.
        if (!element.is_object())
            return std::nullopt;
        const auto text = element.find("text");
        if (!answer && text != element.end() && text->is_string())
            answer = text->get<std::string>();
    }
    if (!answer)
        return std::nullopt;
    // Cutting from the first opening brace to the last closing one drops prose or a code fence
    // around the object: Sure: {"score": 4} Bye leaves {"score": 4}.
    const auto open = answer->find('{');
    const auto close = answer->rfind('}');
    if (open == std::string::npos || close == std::string::npos || close <= open) {
        return std::nullopt;
    }
    const auto object =
        platform::parseJson(std::string_view(*answer).substr(open, close - open + 1));
    return detail::scoreFromObject(object);
}

InterpretationScore RemoteScorer::score(const std::string& attempt,
                                        const std::string& reference) const {
    const std::string trimmedAttempt = platform::text::trimWhitespaceAndNewlines(attempt);
    if (trimmedAttempt.empty())
        throw ScoringError::emptyAttempt();

    // The key may only go to the configured host over HTTPS: check the address before the
    // key is even read.
    const std::string url = httpsOrigin(apiHost_) + std::string(messagesPath);

    auto key = keys_.key();
    if (!key)
        throw ScoringError::noAPIKey();

    platform::HttpRequest request;
    // The key goes straight into its header (moved, not copied), and every buffer that held it
    // is wiped once the request has gone, whatever the outcome.
    struct WipeKey {
        std::optional<std::string>& key;
        platform::HttpRequest& request;
        // The guard is declared after key and request and so destroyed before them, which keeps
        // its references valid, also when building the body or sending throws. The optional stays
        // engaged after the move, so the moved-from string is wiped as well.
        ~WipeKey() {
            if (key)
                platform::wipeSecret(*key);
            platform::wipeSecrets(request.headers);
        }
    } wipe{key, request};
    // Room for all three headers up front keeps the vector from reallocating, which could leave a
    // stray copy of the key in freed memory.
    request.headers.reserve(3);
    request.headers.emplace_back("x-api-key", std::move(*key));
    request.headers.emplace_back("anthropic-version", std::string(anthropicVersion));
    request.headers.emplace_back("content-type", "application/json");
    detail::makeScoringPost(request, url, requestBody(model_, reference, trimmedAttempt), timeout,
                            maxReplyBytes);  // never redirected: the key goes nowhere else
    request.carriesSecret = true;
    return detail::scoreOfReply(*session_, request, &RemoteScorer::readScore);
}

}  // namespace korvala::practice
