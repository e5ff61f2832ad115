#pragma once
// How the daily challenge screen lets the menu bar ask it for a retake of today's challenge.
// Readers only test whether one is present and call `ask`; it has no equality. Main thread only.
#include <functional>

namespace korvala::ui {

struct RetakeChallenge {
    std::function<void()> ask;
};

}  // namespace korvala::ui
