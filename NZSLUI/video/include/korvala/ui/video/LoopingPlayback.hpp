#pragma once
// Whether a clip plays at once and whether it loops, handed with every load of a looping player.
namespace korvala::ui {

struct LoopingPlayback {
    bool autoplays = true;
    bool loops = true;
    friend bool operator==(const LoopingPlayback&, const LoopingPlayback&) = default;

    /// Every clip loops; it plays at once when the learner's video-autoplay wish says so. Less
    /// motion does not hold a sign still: the clip is what the learner came to see, and the
    /// interface leaves out its own animations instead.
    static LoopingPlayback configuration(bool reduceMotion, bool videoAutoplay) {
        (void)reduceMotion;
        return {videoAutoplay, true};
    }
};

}  // namespace korvala::ui
