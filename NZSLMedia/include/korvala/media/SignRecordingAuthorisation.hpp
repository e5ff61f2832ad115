#pragma once
// The camera permission states a recorder reports.
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace korvala::media {

enum class SignRecordingAuthorisation { notAsked, allowed, denied, restricted, noCamera };

/// Every state, in declaration order.
inline constexpr std::array<SignRecordingAuthorisation, 5> allSignRecordingAuthorisations{
    SignRecordingAuthorisation::notAsked, SignRecordingAuthorisation::allowed,
    SignRecordingAuthorisation::denied, SignRecordingAuthorisation::restricted,
    SignRecordingAuthorisation::noCamera};

/// The raw text of a state: its case name.
std::string_view rawValue(SignRecordingAuthorisation state) noexcept;
/// The state whose name equals the text exactly; nothing for any other text.
std::optional<SignRecordingAuthorisation> signRecordingAuthorisation(
    std::string_view text) noexcept;

/// Asking for permission can still change the answer.
bool isWorthAsking(SignRecordingAuthorisation state) noexcept;
/// Recording may start.
bool canRecord(SignRecordingAuthorisation state) noexcept;
/// Only the system settings can change the answer: the learner refused.
bool settingsWouldHelp(SignRecordingAuthorisation state) noexcept;

}  // namespace korvala::media

template <>
struct std::hash<korvala::media::SignRecordingAuthorisation> {
    std::size_t operator()(korvala::media::SignRecordingAuthorisation state) const noexcept {
        return std::hash<std::string_view>{}(korvala::media::rawValue(state));
    }
};
