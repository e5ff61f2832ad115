#pragma once
// Mirroring of the live preview and of recorded files.
namespace korvala::media::CaptureMirroring {

/// The live preview is shown mirrored, as in a looking-glass.
inline constexpr bool preview = true;
/// Recorded files are never mirrored: they show the learner as others see them.
inline constexpr bool file = false;

}  // namespace korvala::media::CaptureMirroring
