#pragma once
// Marks a written answer with the on-device language model; nothing leaves the machine.
#include <cstdint>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "korvala/practice/InterpretationScoring.hpp"
#include "korvala/practice/LanguageModelProvider.hpp"

namespace korvala::practice {

/// The structured reply the model generates: a score and a comment.
struct Assessment {
    std::int64_t score = 0;
    std::string comment;

    /// No description of its own; "score" (integer) then "comment" (string), each described.
    static const GenerationSchema& generationSchema();
    /// Reads generated content; a missing or mistyped member is a `LanguageModelError`.
    static Assessment fromGeneratedContent(const nlohmann::json& content);
    nlohmann::json generatedContent() const;

    friend bool operator==(const Assessment&, const Assessment&) = default;
};

class OnDeviceScorer final : public InterpretationScoring {
  public:
    enum class Availability {
        ready,
        deviceNotEligible,
        appleIntelligenceNotEnabled,
        modelNotReady,
        unavailable
    };

    /// Over this system's provider.
    OnDeviceScorer();
    explicit OnDeviceScorer(std::shared_ptr<LanguageModelProvider> provider);

    /// The system provider's availability, read anew at each call.
    static Availability availability();
    static Availability availability(const LanguageModelProvider& provider);

    /// A new session per answer, with the scoring rubric as its instructions. Throws
    /// `emptyAttempt` (before any session is opened), `unusableResponse` ("score <n> is outside
    /// 1–5") and the model's own errors unchanged.
    InterpretationScore score(const std::string& attempt,
                              const std::string& reference) const override;
    ScorerName name() const override { return ScorerName::onDevice; }

    const std::shared_ptr<LanguageModelProvider>& provider() const noexcept { return provider_; }

  private:
    std::shared_ptr<LanguageModelProvider> provider_;
};

constexpr bool isReady(OnDeviceScorer::Availability availability) noexcept {
    return availability == OnDeviceScorer::Availability::ready;
}

}  // namespace korvala::practice
