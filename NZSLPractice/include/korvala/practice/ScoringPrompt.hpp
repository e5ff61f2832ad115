#pragma once
// The texts both language-model scorers send: the rubric and the prompt for one answer.
#include <string>
#include <string_view>

namespace korvala::practice {

/// The marking instructions, 17 lines joined by line feeds.
const std::string& scoringRubric();

/// "Reference translation: <reference>" and "Their attempt: <attempt>" on two lines. The
/// reference goes in as handed in; the attempt is expected already trimmed.
std::string scoringPrompt(std::string_view reference, std::string_view trimmedAttempt);

}  // namespace korvala::practice
