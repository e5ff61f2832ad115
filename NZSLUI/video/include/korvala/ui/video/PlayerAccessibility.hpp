#pragma once
// How a looping video presents itself to assistive technology: one button whose name says
// whether the sign loops, and at what speed, and whose hint says what a press does.
#include <QString>

namespace korvala::ui {

struct PlayerAccessibility {
    QString label;
    QString hint;
    friend bool operator==(const PlayerAccessibility&, const PlayerAccessibility&) = default;

    /// The localised texts for the player's state.
    static PlayerAccessibility of(bool wantsToPlay, bool isHalfSpeed);
};

}  // namespace korvala::ui
