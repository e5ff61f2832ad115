#pragma once
// The one scorer a practice page or the daily challenge marks its answers with, chosen once
// by availability: the on-device model, then the learner's own key, then the hosted scorer,
// then the learner's own rating.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "korvala/practice/HostedScorer.hpp"
#include "korvala/practice/InterpretationScoring.hpp"
#include "korvala/practice/OnDeviceScorer.hpp"
#include "korvala/practice/RemoteScorer.hpp"
#include "korvala/practice/SelfAssessmentScorer.hpp"

namespace korvala::practice {

/// Reads one environment variable; none when it is not set.
using EnvironmentReader = std::function<std::optional<std::string>(std::string_view name)>;

/// The process environment.
EnvironmentReader processEnvironment();

struct ScorerSelection {
    /// The scorer that marks the answers (immutable, so sharing it is as good as a copy).
    std::shared_ptr<const InterpretationScoring> scorer;
    /// None when the on-device scorer was chosen; otherwise what kept it out (never `ready`).
    std::optional<OnDeviceScorer::Availability> onDeviceUnavailable;

    ScorerName name() const { return scorer->name(); }

    /// First matching rule wins: `ready` gives a new on-device scorer over `provider` (nothing
    /// else is looked at); then the remote scorer when given and its key store holds a key (one
    /// keyring read); then the hosted scorer when given (its identifier is not looked at); then
    /// the self-assessment scorer.
    static ScorerSelection choose(
        OnDeviceScorer::Availability availability, const std::optional<RemoteScorer>& remote,
        const std::optional<HostedScorer>& hosted, const SelfAssessmentScorer& selfAssessment,
        std::shared_ptr<LanguageModelProvider> provider = LanguageModelProvider::systemDefault());

    /// The provider's availability, except that `KORVALA_SCORER` holding exactly "self" makes
    /// the on-device model count as not eligible.
    static OnDeviceScorer::Availability onDeviceAvailability(
        const LanguageModelProvider& provider = *LanguageModelProvider::systemDefault(),
        const EnvironmentReader& environment = processEnvironment());
};

}  // namespace korvala::practice
