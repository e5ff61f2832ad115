/*
 * Marks an answer with a language model reached through a provider, and supplies the default
 * provider, which reports the device as not eligible and refuses to open sessions. `score` opens a
 * session with the rubric, sends the prompt with a schema, and checks the reply in two steps:
 * `Assessment` tests its shape, then `InterpretationScore::make` decides whether the score is
 * acceptable. Errors thrown by the provider or the session reach the caller unwrapped.
 */
#include "korvala/practice/OnDeviceScorer.hpp"

#include <stdexcept>
#include <utility>

#include "korvala/platform/Text.hpp"
#include "korvala/practice/ScoringError.hpp"
#include "korvala/practice/ScoringPrompt.hpp"

namespace korvala::practice {

// One provider is created at the first call and shared by all later callers.
std::shared_ptr<LanguageModelProvider> LanguageModelProvider::systemDefault() {
    static const auto provider = std::make_shared<UnavailableLanguageModelProvider>();
    return provider;
}

LanguageModelAvailability UnavailableLanguageModelProvider::availability() const {
    // There is no on-device model framework on this system at all: nothing the learner can
    // switch on or wait for would change that.
    return LanguageModelAvailability::unavailable(
        LanguageModelAvailability::UnavailableReason::deviceNotEligible);
}

// `score` does not ask for the availability first, so scoring over this provider ends in this
// error.
std::unique_ptr<LanguageModelSession> UnavailableLanguageModelProvider::makeSession(
    const std::string&) {
    throw LanguageModelError("No on-device language model is available on this system.");
}

// The range of 1 to 5 stands only in the description text; the declared type is just an integer. A
// reply of 7 therefore passes `fromGeneratedContent` and has to be caught in `score`.
const GenerationSchema& Assessment::generationSchema() {
    static const GenerationSchema schema{
        std::nullopt,
        {
            {"score", "integer",
             "How close their understanding is to the reference meaning, 1 to 5 stars."},
            {"comment", "string",
             "One short sentence, under twenty words, saying what they got or missed."},
        }};
    return schema;
}

Assessment Assessment::fromGeneratedContent(const nlohmann::json& content) {
    if (!content.is_object())
        throw LanguageModelError("The generated content is not an object.");
    const auto score = content.find("score");
    // A JSON 4 passes, but 4.0 (a floating-point number) and "4" (a string) are refused, not
    // converted.
    if (score == content.end() || !score->is_number_integer()) {
        throw LanguageModelError("The generated content has no integer \"score\".");
    }
    const auto comment = content.find("comment");
    if (comment == content.end() || !comment->is_string()) {
        throw LanguageModelError("The generated content has no string \"comment\".");
    }
    // Without this test, 9223372036854775808 would turn negative in the conversion to a signed
    // 64-bit value. The unsigned check must come first, because reading -1 as unsigned would give
    // a huge number and refuse it here with the wrong message.
    if (score->is_number_unsigned() && score->get<std::uint64_t>() > INT64_MAX) {
        throw LanguageModelError("The generated \"score\" is out of range.");
    }
    return Assessment{score->get<std::int64_t>(), comment->get<std::string>()};
}

// Uses the same two field names that `fromGeneratedContent` reads, so the names must change
// together.
nlohmann::json Assessment::generatedContent() const {
    return nlohmann::json{{"score", score}, {"comment", comment}};
}

OnDeviceScorer::OnDeviceScorer() : OnDeviceScorer(LanguageModelProvider::systemDefault()) {}

OnDeviceScorer::OnDeviceScorer(std::shared_ptr<LanguageModelProvider> provider)
    : provider_(std::move(provider)) {
    if (!provider_)
        throw std::invalid_argument("OnDeviceScorer needs a language model provider");
}

OnDeviceScorer::Availability OnDeviceScorer::availability() {
    return availability(*LanguageModelProvider::systemDefault());
}

OnDeviceScorer::Availability OnDeviceScorer::availability(const LanguageModelProvider& provider) {
    const auto report = provider.availability();
    if (report.isAvailable)
        return Availability::ready;
    using Reason = LanguageModelAvailability::UnavailableReason;
    // The reason is consulted only when the model is not available. `other` leaves the switch and
    // becomes the general `unavailable`.
    switch (report.reason) {
        case Reason::deviceNotEligible:
            return Availability::deviceNotEligible;
        case Reason::appleIntelligenceNotEnabled:
            return Availability::appleIntelligenceNotEnabled;
        case Reason::modelNotReady:
            return Availability::modelNotReady;
        case Reason::other:
            break;
    }
    return Availability::unavailable;
}

InterpretationScore OnDeviceScorer::score(const std::string& attempt,
                                          const std::string& reference) const {
    const std::string trimmedAttempt = platform::text::trimWhitespaceAndNewlines(attempt);
    // Blank answers stop here, before a session is opened.
    if (trimmedAttempt.empty())
        throw ScoringError::emptyAttempt();

    // The session lives only for this call, so each answer is marked in a session requested for it
    // alone.
    const auto session = provider_->makeSession(scoringRubric());
    if (!session)
        throw LanguageModelError("The language model opened no session.");
    const auto content =
        session->respond(scoringPrompt(reference, trimmedAttempt), Assessment::generationSchema(),
                         /*includeSchemaInPrompt=*/true);
    const auto assessment = Assessment::fromGeneratedContent(content);

    // A refused score is reported with its number: 0 gives "score 0 is outside 1–5".
    if (auto result = InterpretationScore::make(assessment.score, assessment.comment)) {
        return *result;
    }
    throw ScoringError::unusableResponse("score " + std::to_string(assessment.score) +
                                         " is outside 1\u20135");
}

}  // namespace korvala::practice
