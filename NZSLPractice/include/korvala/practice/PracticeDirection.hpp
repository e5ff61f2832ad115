#pragma once
// The two ways of practising.
#include <array>
#include <optional>
#include <string_view>

namespace korvala::practice {

enum class PracticeDirection {
    nzslToEnglish,  ///< watch a signed sentence, write what it means in English
    englishToNZSL,  ///< read the English sentence, sign it to the camera
};

namespace practice_direction {
inline constexpr std::array<PracticeDirection, 2> allCases{PracticeDirection::nzslToEnglish,
                                                           PracticeDirection::englishToNZSL};
inline constexpr PracticeDirection defaultDirection = PracticeDirection::nzslToEnglish;
}  // namespace practice_direction

/// "nzslToEnglish" or "englishToNZSL"; also the direction's `id`.
std::string_view rawValue(PracticeDirection direction) noexcept;
/// Exact match of one of the two raw values; nothing for any other text.
std::optional<PracticeDirection> practiceDirectionFromRawValue(std::string_view raw) noexcept;
/// Only the written English answer can be marked by a scorer.
constexpr bool canBeMarkedByMachine(PracticeDirection d) noexcept {
    return d == PracticeDirection::nzslToEnglish;
}
/// Only signing to the camera makes recordings.
constexpr bool records(PracticeDirection d) noexcept {
    return d == PracticeDirection::englishToNZSL;
}

}  // namespace korvala::practice
