#pragma once
// The decoded source frames a keyed composition keeps for steps back, shared by its readers.
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "korvala/keying/VideoDecoder.hpp"
#include "korvala/media/VideoFrame.hpp"

namespace korvala::keying {

/// Decoded source frames, kept from a pass that began part-way into its source: the frames
/// just before where it began, and the time of the frame that followed them. A step back
/// starts its pass at one of them, and needs neither a seek nor any decoding to show it. A pass
/// that runs on to the end of its range lets them go. While a player gives them a budget
/// (`setBudget`), the frames its passes go through are kept instead, as decoded, and those a
/// refill decodes, as many as the budget holds: those farthest from the latest kept go first.
class RecentSourceFrames {
  public:
    /// How many frames before a pass's start are kept.
    static constexpr std::size_t kept = 3;
    struct Run {
        std::vector<DecodedFrame> frames;  ///< in decoding order, each the one after the last
        double following = 0;              ///< the time of the frame after the last of them
    };
    void keep(Run run);
    /// The kept frames in a row from the one on show at `time` on, with the time that follows
    /// them; nothing when no kept frame is on show then.
    std::optional<Run> from(double time, double slack) const;
    /// Whether a kept frame is on show at `time`.
    bool holds(double time, double slack) const;
    /// Of the kept frames in a row with the one on show at `time`, the time of the first and
    /// the one that follows the last; nothing when no kept frame is on show then.
    std::optional<std::pair<double, double>> runAround(double time, double slack) const;

    /// What the frames passes go through may hold, kept as decoded; 0 lets every kept frame go
    /// (those kept before a pass's start too) and keeps only those before the next pass's
    /// start. A smaller budget lets those farthest from the latest kept go at once.
    void setBudget(std::size_t bytes);
    std::size_t budget() const;
    /// The time the frames kept are chosen around, the player's: past the budget, those
    /// farthest from it go first, those after it counting as twice as far, since a step back
    /// needs those before it. Until it is set (and once the budget is 0), the latest kept.
    void keepAround(double time);
    /// Keeps a frame a pass decoded, as decoded (its picture is let go), lasting until the next
    /// kept or `frameDuration`.
    void append(DecodedFrame frame, double frameDuration);
    /// The same for a run of frames decoded in a row; past the budget, those farthest from
    /// `focus` seconds go first. `reserved` bytes of room taken for them (`reserve`) are given
    /// back as they are kept.
    void append(Run run, double frameDuration, double focus, std::size_t reserved = 0);
    /// Takes room for a frame of `bytes` that a refill decodes before it is kept, so that what
    /// is kept and what is on its way stay within the budget together: the room the budget
    /// leaves, or what letting go of the kept frames after the player's frame frees (a resting
    /// player steps back, and the frames behind its own are those it needs). False when there
    /// is none. Room taken counts in `bytes` until it is given back.
    bool reserve(std::size_t bytes);
    void release(std::size_t bytes);
    /// What the last frame kept takes (0 before one is).
    std::size_t frameBytes() const;
    /// What the kept frames take together: their decoded forms, and the pictures of those kept
    /// before a pass's start without one.
    std::size_t bytes() const;
    /// A kept frame's picture: its own, or the one its decoded form makes, as its reader's
    /// `next` would have made it.
    platform::Image picture(const DecodedFrame& frame);

  private:
    struct Kept {
        DecodedFrame frame;
        double following = 0;
    };
    std::size_t index(double time, double slack) const;  // of the frame on show, or size()
    std::size_t last(std::size_t first) const;           // of the run in a row from `first`
    void insert(DecodedFrame frame, double frameDuration);
    void trim(double focus);

    mutable std::mutex mutex_;
    std::vector<Kept> frames_;  // by time
    std::size_t budget_ = 0;
    std::optional<double> around_;
    std::size_t bytes_ = 0;     // what the kept frames' decoded forms hold
    std::size_t reserved_ = 0;  // room taken for frames on their way
    std::size_t frameBytes_ = 0;
    std::mutex converting_;
    std::unique_ptr<media::UprightConverter> converter_;  // under `converting_`
};

}  // namespace korvala::keying
