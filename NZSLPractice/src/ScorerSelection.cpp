/*
 * Picks the scorer to use in a fixed order: the on-device model when ready, then a configured
 * remote scorer, then a hosted one, and self-assessment when none of these is there. Whenever the
 * on-device model is passed over, its availability goes along with the result, so the caller can
 * tell why.
 */
#include "korvala/practice/ScorerSelection.hpp"

#include <cstdlib>
#include <utility>

namespace korvala::practice {

EnvironmentReader processEnvironment() {
    return [](std::string_view name) -> std::optional<std::string> {
        // getenv needs a null-terminated name, which a string_view does not promise. Its result is
        // copied below because later environment changes may overwrite it.
        const char* value = std::getenv(std::string(name).c_str());
        if (!value)
            return std::nullopt;
        return std::string(value);
    };
}

ScorerSelection ScorerSelection::choose(OnDeviceScorer::Availability availability,
                                        const std::optional<RemoteScorer>& remote,
                                        const std::optional<HostedScorer>& hosted,
                                        const SelfAssessmentScorer& selfAssessment,
                                        std::shared_ptr<LanguageModelProvider> provider) {
    if (isReady(availability)) {
        return {std::make_shared<const OnDeviceScorer>(std::move(provider)), std::nullopt};
    }
    if (remote && remote->isConfigured()) {
        return {std::make_shared<const RemoteScorer>(*remote), availability};
    }
    if (hosted)
        return {std::make_shared<const HostedScorer>(*hosted), availability};
    return {std::make_shared<const SelfAssessmentScorer>(selfAssessment), availability};
}

OnDeviceScorer::Availability ScorerSelection::onDeviceAvailability(
    const LanguageModelProvider& provider, const EnvironmentReader& environment) {
    // An empty reader is skipped, as calling it would throw. The value "self" reports the device
    // as not eligible without asking the provider.
    if (environment && environment("KORVALA_SCORER") == std::optional<std::string>("self")) {
        return OnDeviceScorer::Availability::deviceNotEligible;
    }
    return OnDeviceScorer::availability(provider);
}

}  // namespace korvala::practice
