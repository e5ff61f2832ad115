#pragma once
// Everything a player needs to show one keyed clip.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "korvala/keying/CrossfadeLoop.hpp"
#include "korvala/keying/PlateCapture.hpp"
#include "korvala/platform/Image.hpp"

namespace korvala::keying {

struct KeyedClipPreparation {
    std::string url;  ///< the clip's URL as asked for
    /// What to play: the crossfade loop's layout, or the clip itself when no loop was made, or
    /// the stored keyed render.
    std::shared_ptr<const Composition> asset;
    /// How to key `asset` while playing; absent for a stored render and when none was made.
    std::shared_ptr<const VideoComposition> composition;
    std::optional<TimeRange> loopRange;
    std::optional<platform::Image> poster;       ///< the frame at 0.25 s
    std::optional<platform::Image> keyedPoster;  ///< the poster with its wall keyed away
    /// The local clip, when the crossfade loop was made (what the store renders from).
    std::optional<std::filesystem::path> source;
    std::optional<KeyPlate> plate;
    bool isFinished = false;  ///< taken from a stored keyed render

    bool usable() const noexcept { return isFinished || (composition && poster); }
};

}  // namespace korvala::keying
