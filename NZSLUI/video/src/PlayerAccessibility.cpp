/*
 * Chooses the localised label and hint that describe the sign video to assistive technology; a
 * paused video is described as paused whatever its speed, because that test comes first.
 */
#include "korvala/ui/video/PlayerAccessibility.hpp"

#include "korvala/ui/ModuleBundle.hpp"

namespace korvala::ui {

PlayerAccessibility PlayerAccessibility::of(bool wantsToPlay, bool isHalfSpeed) {
    if (!wantsToPlay)
        return {localised("Video of the sign, paused"), localised("Double tap to play")};
    if (isHalfSpeed)
        return {localised("Video of the sign, looping at half speed"),
                localised("Double tap for normal speed")};
    return {localised("Video of the sign, looping"), localised("Double tap for half speed")};
}

}  // namespace korvala::ui
