#pragma once
// Marks answers with the Messages API, using the learner's own key from the keyring.
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "korvala/platform/HttpClient.hpp"
#include "korvala/practice/APIKeyStore.hpp"
#include "korvala/practice/InterpretationScoring.hpp"
#include "korvala/practice/ScoringSettings.hpp"

namespace korvala::practice {

class RemoteScorer final : public InterpretationScoring {
  public:
    static constexpr std::string_view messagesPath = "/v1/messages";
    static constexpr std::string_view anthropicVersion = "2023-06-01";
    static constexpr int maxTokens = 200;
    static constexpr std::chrono::seconds timeout{60};
    /// The largest reply read; a larger one fails as too large without more of it being read.
    static constexpr std::size_t maxReplyBytes = std::size_t{1} << 20;

    RemoteScorer(APIKeyStore keys, std::string model, std::shared_ptr<platform::HttpClient> session,
                 std::string apiHost = std::string(ScoringSettings::defaultAPIHost));

    const APIKeyStore& keys() const noexcept { return keys_; }
    const std::string& model() const noexcept { return model_; }
    const std::shared_ptr<platform::HttpClient>& session() const noexcept { return session_; }
    const std::string& apiHost() const noexcept { return apiHost_; }

    /// The key store holds a key (read anew at every call).
    bool isConfigured() const { return keys_.hasKey(); }

    /// The key goes only over HTTPS to the configured host, and a redirect is never followed.
    /// Throws `emptyAttempt`, `ScorerConfigurationError` (before the key is read), `noAPIKey`,
    /// `network` and `unusableResponse`; transport errors pass through unchanged.
    InterpretationScore score(const std::string& attempt,
                              const std::string& reference) const override;
    ScorerName name() const override { return ScorerName::remote; }

    /// The rubric, then the instruction to answer with one JSON object.
    static const std::string& systemPrompt();
    /// The request body for one answer (the attempt already trimmed).
    static std::string requestBody(std::string_view model, std::string_view reference,
                                   std::string_view trimmedAttempt);
    /// The score in a 200 reply's body: the first text of "content", cut from its first "{" to
    /// its last "}". None when anything on the way is missing or malformed.
    static std::optional<InterpretationScore> readScore(std::string_view body);

  private:
    APIKeyStore keys_;
    std::string model_;
    std::shared_ptr<platform::HttpClient> session_;
    std::string apiHost_;
};

}  // namespace korvala::practice
