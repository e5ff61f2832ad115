#pragma once
// The kinds and families of the widget bundle, and the deep link of a sign.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvala::widget {

inline constexpr std::string_view kSignOfTheDayKind = "SignOfTheDay";
inline constexpr std::string_view kSignQuizKind = "SignQuiz";
inline constexpr std::string_view kSignOfTheDayControlKind = "SignOfTheDayControl";

/// The placeholder gloss of both widgets.
inline constexpr std::string_view kPlaceholderGloss = "kia ora";

enum class WidgetFamily { systemSmall, systemMedium };

std::string_view familyName(WidgetFamily family) noexcept;
/// "small"/"systemSmall" and "medium"/"systemMedium"; nothing for anything else.
std::optional<WidgetFamily> parseFamily(std::string_view text) noexcept;

/// The deep link that opens a sign in the application: "korvala://sign/<id>".
std::string signDeepLink(std::int64_t signID);

}  // namespace korvala::widget
