#pragma once
// The learner's own rating as the score.
#include <optional>

#include "korvala/practice/InterpretationScoring.hpp"

namespace korvala::practice {

class SelfAssessmentScorer final : public InterpretationScoring {
  public:
    /// `rating`: the stars the learner gave themself, none while they have not rated.
    explicit SelfAssessmentScorer(std::optional<int> rating = std::nullopt) : rating_(rating) {}

    std::optional<int> rating() const noexcept { return rating_; }

    /// The rating with no comment; the answer and the reference are not looked at. Throws
    /// `unusableResponse` ("no self-assessment was given") without a rating from 1 to 5.
    InterpretationScore score(const std::string& attempt,
                              const std::string& reference) const override;
    bool revealsReferenceFirst() const override { return true; }
    ScorerName name() const override { return ScorerName::selfAssessment; }

  private:
    std::optional<int> rating_;
};

}  // namespace korvala::practice
