/*
 * Defines what the scorers share: the checked score, the scorer names, the errors, the rubric and
 * prompt text, and the scorer that uses a rating given by the learner. InterpretationScore::make
 * rejects numbers out of range and tidies the comment, so a model's answer and a self-given rating
 * meet the same rules. Errors come from named functions that fill in what their case needs, and
 * the description is fixed at construction.
 */
#include <string>
#include <utility>

#include "korvala/platform/Text.hpp"
#include "korvala/practice/InterpretationScore.hpp"
#include "korvala/practice/ScorerName.hpp"
#include "korvala/practice/ScoringError.hpp"
#include "korvala/practice/ScoringPrompt.hpp"
#include "korvala/practice/SelfAssessmentScorer.hpp"

namespace korvala::practice {
namespace {

bool isCommentWrapper(char c) noexcept {
    return c == '{' || c == '}' || c == '"';
}

// Strips white space, line breaks, braces and straight double quotes from both ends, in any
// mix, until neither end changes.
std::string cleanComment(std::string_view comment) {
    std::string current = platform::text::trimWhitespaceAndNewlines(comment);
    // For " {Good.} " the first pass takes off the quotes and then the spaces, the second the
    // braces, and the third finds no change. A pass that changes the text shortens it, so the loop
    // ends, at the latest with an empty string.
    while (true) {
        std::size_t begin = 0;
        std::size_t end = current.size();
        while (begin < end && isCommentWrapper(current[begin]))
            ++begin;
        while (end > begin && isCommentWrapper(current[end - 1]))
            --end;
        std::string next = platform::text::trimWhitespaceAndNewlines(
            std::string_view(current).substr(begin, end - begin));
        if (next == current)
            return current;
        current = std::move(next);
    }
}

std::string describe(ScoringError::Case errorCase, const std::string& detail, int status) {
    // Only unusableResponse uses detail and only network uses status. A reply that was not HTTP
    // arrives as network with status -1 and is worded the same way.
    switch (errorCase) {
        case ScoringError::Case::unusableResponse:
            return "The scorer's answer could not be read: " + detail;
        case ScoringError::Case::network:
            return "The scoring service returned " + std::to_string(status) + ".";
        case ScoringError::Case::emptyAttempt:
            return "There is nothing to score yet.";
        case ScoringError::Case::noAPIKey:
            return "No API key is set for remote scoring.";
        case ScoringError::Case::noInstallIdentifier:
            return "This install could not be identified to the scoring service.";
    }
    return {};
}

}  // namespace

std::optional<InterpretationScore> InterpretationScore::make(
    std::int64_t score, std::optional<std::string_view> comment) {
    // The check is made on the 64-bit value: after a cast to int, 4294967299 could pass as 3. A
    // number out of range is refused, not moved to the nearest star.
    if (!Range::contains(score))
        return std::nullopt;
    InterpretationScore result;
    result.score = static_cast<int>(score);
    if (comment) {
        std::string cleaned = cleanComment(*comment);
        // A comment of nothing but wrappers and white space leaves the score without one.
        if (!cleaned.empty())
            result.comment = std::move(cleaned);
    }
    return result;
}

std::string_view rawValue(ScorerName name) noexcept {
    switch (name) {
        case ScorerName::onDevice:
            return "onDevice";
        case ScorerName::remote:
            return "remote";
        case ScorerName::hosted:
            return "hosted";
        case ScorerName::selfAssessment:
            return "selfAssessment";
    }
    return {};
}

std::optional<ScorerName> scorerNameFromRawValue(std::string_view raw) noexcept {
    // This list is kept by hand: a new scorer name missing from it would have a raw value that
    // cannot be read back.
    for (const ScorerName name : {ScorerName::onDevice, ScorerName::remote, ScorerName::hosted,
                                  ScorerName::selfAssessment}) {
        if (rawValue(name) == raw)
            return name;
    }
    return std::nullopt;
}

// The description is built from the members, since the detail parameter has been moved from by
// then. Members are initialised in declaration order, so the class must declare description_ after
// the other three.
ScoringError::ScoringError(Case errorCase, std::string detail, int status)
    : case_(errorCase),
      detail_(std::move(detail)),
      status_(status),
      description_(describe(case_, detail_, status_)) {}

ScoringError ScoringError::unusableResponse(std::string message) {
    return ScoringError(Case::unusableResponse, std::move(message), 0);
}
ScoringError ScoringError::network(int status) {
    return ScoringError(Case::network, {}, status);
}
ScoringError ScoringError::emptyAttempt() {
    return ScoringError(Case::emptyAttempt, {}, 0);
}
ScoringError ScoringError::noAPIKey() {
    return ScoringError(Case::noAPIKey, {}, 0);
}
ScoringError ScoringError::noInstallIdentifier() {
    return ScoringError(Case::noInstallIdentifier, {}, 0);
}

const std::string& scoringRubric() {
    // The text sets the meaning of each star but leaves out the reply format, which RemoteScorer
    // adds for itself. The 1 to 5 scale has to match the range InterpretationScore::make accepts,
    // or answers that follow the rubric would be refused.
    static const std::string rubric =
        "You are helping someone learn New Zealand Sign Language. They watched a sentence being "
        "signed and typed what they understood it to mean. You have their attempt and the "
        "dictionary's own English translation.\n"
        "\n"
        "Rate from 1 to 5 stars for how close their understanding is to the reference meaning:\n"
        "\n"
        "5 \u2014 they got the meaning, whatever words they used.\n"
        "4 \u2014 they got the meaning but missed a detail that does not change it.\n"
        "3 \u2014 they got the gist, and missed something that does change it.\n"
        "2 \u2014 they caught a word or two, but not what the sentence was saying.\n"
        "1 \u2014 they understood something else entirely.\n"
        "\n"
        "Lean generous. When an attempt sits between two scores, give the higher one, and give at "
        "least a 3 to anyone who caught what the sentence was about. The exception is 5: keep it "
        "for an attempt that would stand as a good translation of the sentence, in whatever "
        "words.\n"
        "\n"
        "Judge meaning, not wording. Different words for the same idea score full marks. Matching "
        "the reference word for word is not what is being measured, and neither is spelling, "
        "grammar or punctuation \u2014 say nothing about their English.\n"
        "\n"
        "Read past typing slips. A word a letter or so away from a word in the reference, where "
        "the reference's word is plainly what they meant \u2014 \"car\" for \"cat\", \"form\" "
        "for \"from\" \u2014 counts as that word, even though the slip happens to spell "
        "something real.\n"
        "\n"
        "Add one short sentence saying what they got or missed. Address them as \"you\", keep it "
        "under twenty words, and be plain rather than encouraging \u2014 a learner can tell the "
        "difference.";
    return rubric;
}

std::string scoringPrompt(std::string_view reference, std::string_view trimmedAttempt) {
    // Both texts go in as they are; trimming the attempt is left to the caller, as
    // RemoteScorer::score does.
    std::string prompt = "Reference translation: ";
    prompt.append(reference);
    prompt.append("\nTheir attempt: ");
    prompt.append(trimmedAttempt);
    return prompt;
}

// Both texts are ignored. A missing rating and one out of range, such as 0, end in the same error.
InterpretationScore SelfAssessmentScorer::score(const std::string&, const std::string&) const {
    if (rating_) {
        if (auto result = InterpretationScore::make(*rating_, std::nullopt))
            return *result;
    }
    throw ScoringError::unusableResponse("no self-assessment was given");
}

}  // namespace korvala::practice
