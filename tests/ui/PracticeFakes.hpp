#pragma once
// Stand-ins shared by the practice model's and the practice screens' tests: a scorer that
// answers with a scripted score or failure and remembers what it was asked.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "korvala/practice/InterpretationScoring.hpp"
#include "korvala/practice/ScoringError.hpp"

namespace korvala::testing {

class ScriptedScorer final : public practice::InterpretationScoring {
  public:
    mutable std::vector<std::pair<std::string, std::string>> asked;
    std::optional<practice::ScoringError> failure;
    int stars = 4;

    practice::InterpretationScore score(const std::string& attempt,
                                        const std::string& reference) const override {
        asked.emplace_back(attempt, reference);
        if (failure)
            throw *failure;
        return *practice::InterpretationScore::make(stars, "close");
    }
    practice::ScorerName name() const override { return practice::ScorerName::remote; }
};

}  // namespace korvala::testing
