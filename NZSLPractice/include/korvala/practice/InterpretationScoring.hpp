#pragma once
// The interface every scorer fulfils. Scorers are immutable values that may be copied freely
// and used from any thread; each scoring is one synchronous, thread-safe call.
#include <string>

#include "korvala/practice/InterpretationScore.hpp"
#include "korvala/practice/ScorerName.hpp"

namespace korvala::practice {

class InterpretationScoring {
  public:
    virtual ~InterpretationScoring() = default;

    /// Marks `attempt` (the answer as typed) against `reference` (the dictionary's translation).
    /// Throws `ScoringError`, or the platform's own errors.
    virtual InterpretationScore score(const std::string& attempt,
                                      const std::string& reference) const = 0;
    /// True when the learner sees the reference before the answer is marked.
    virtual bool revealsReferenceFirst() const { return false; }
    virtual ScorerName name() const = 0;
};

}  // namespace korvala::practice
