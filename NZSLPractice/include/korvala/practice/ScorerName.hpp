#pragma once
// Which scorer marked an answer; the raw value is what a practice result records.
#include <optional>
#include <string_view>

namespace korvala::practice {

enum class ScorerName { onDevice, remote, hosted, selfAssessment };

/// "onDevice", "remote", "hosted" or "selfAssessment".
std::string_view rawValue(ScorerName name) noexcept;
/// Exactly one of the four raw values (letter case included); nothing for any other text.
std::optional<ScorerName> scorerNameFromRawValue(std::string_view raw) noexcept;

}  // namespace korvala::practice
