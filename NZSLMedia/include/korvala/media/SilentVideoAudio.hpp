#pragma once
// Audio behaviours for sign videos, which carry no sound.
#include <array>
#include <functional>
#include <optional>
#include <string_view>

namespace korvala::media {

enum class SilentVideoAudio { ambient, soloAmbient, playback };

inline constexpr std::array<SilentVideoAudio, 3> allSilentVideoAudios{
    SilentVideoAudio::ambient, SilentVideoAudio::soloAmbient, SilentVideoAudio::playback};

std::string_view rawValue(SilentVideoAudio value) noexcept;
/// Exactly "ambient", "soloAmbient" or "playback"; nothing for any other text.
std::optional<SilentVideoAudio> silentVideoAudio(std::string_view text) noexcept;

namespace silent_video_audio {
/// The behaviour chosen for sign videos.
inline constexpr SilentVideoAudio chosen = SilentVideoAudio::ambient;
/// Nothing to apply on this desktop: does nothing and never fails.
inline void activate() {}
}  // namespace silent_video_audio

/// True for `ambient` only.
constexpr bool allowsOtherAudioToContinue(SilentVideoAudio value) noexcept {
    return value == SilentVideoAudio::ambient;
}

}  // namespace korvala::media

template <>
struct std::hash<korvala::media::SilentVideoAudio> {
    std::size_t operator()(korvala::media::SilentVideoAudio v) const noexcept {
        return std::hash<std::string_view>{}(korvala::media::rawValue(v));
    }
};
