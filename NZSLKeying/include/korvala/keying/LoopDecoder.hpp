#pragma once
// Keeps the frames of one looping clip decoded around a position that its player moves: those
// just ahead of the one on show (and the one just behind it, and the loop's first frames), as
// many as a fixed number of bytes holds at their size. A plain clip and a stored keyed render are
// read from their file, going to the key frame before a position out of reach rather than decoding
// from the start; a keyed loop is rendered through its keying compositor, and its first pass
// from the loop's first frame hands the keyed frames to a recording. While the player rests
// (paused), more frames behind the one on show are kept and decoded, so that a step back finds
// its frame kept (a keyed loop keys them from its kept source frames, the nearest first, each on
// its own); every pass through a keyed loop keys from its first frame, so that it shows the
// frames of the first pass, byte for byte; a
// step to a frame that a pass under way still decodes waits for that pass rather than starting
// another. All the work happens on a thread the decoder owns; its destructor
// stops and joins it. Every public call may come from any thread.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "korvala/keying/CrossfadeLoop.hpp"
#include "korvala/keying/KeyedVideoStore.hpp"
#include "korvala/media/VideoFrame.hpp"

namespace korvala::keying {

/// What a loop decoder plays.
struct LoopItem {
    /// The clip's address. A plain item (no `asset`) plays it, through the resolver's local file.
    std::string url;
    /// A laid-out clip to play instead of `url`: a keyed loop or a stored keyed render.
    std::shared_ptr<const Composition> asset;
    /// How every frame of `asset` is rendered; absent: frames as decoded.
    std::shared_ptr<const VideoComposition> composition;
    /// The part of the clip that loops; absent: all of it.
    std::optional<TimeRange> loopRange;
    /// Takes the keyed frames of the first pass through the loop, from its first frame to its
    /// last; a pass that leaves that order (a step back, a seek) gives the recording up.
    std::shared_ptr<LoopRecording> recording;
};

class LoopDecoder {
  public:
    /// Finds the local file of a clip address, or nothing. Runs on the decoder's thread.
    using Resolver = std::function<std::optional<std::filesystem::path>(const std::string& url)>;

    /// The bound on what one decoder keeps, playing or resting, whatever it plays: its kept
    /// frames (as decoded or keyed), the pictures made ready to show and the source frames a
    /// keyed loop keeps for steps back, all that `heldFrameBytes` counts. Only where it cannot
    /// hold the frame on show and one ahead beside the rest are those two kept beyond it (a
    /// keyed 4K loop; a budget of a few frames). A keyed loop whose frames all fit beside the
    /// three source pictures a pass keeps before its start and the pictures made ready to show
    /// is kept whole: a dictionary clip (640x480, 12 fps, 2 s: 24 keyed frames of 1.2 MB, 28.1
    /// MiB) fits with room for a view of 1.4 million device pixels, and its passes after the
    /// first key nothing. Any other keyed loop sizes its window as if half of it went to its
    /// source frames (`sourceFramesBytes`), which take what its frames and the pictures leave,
    /// and every decoder keeps room in it for the three pictures made ready to show; the
    /// frames' window takes the rest. Frames are kept at the clip's own size
    /// (a 720p frame is 1.4 MB, 2.8 MB with an alpha layer, which is decoded as a picture of its
    /// own, 3.7 MB keyed), so a sign clip up to 720p gets the whole window, its stored keyed
    /// render 16 frames and its keyed loop (720p at 30 fps is too long to keep whole) five.
    static constexpr std::size_t frameWindowBytes = 48ull * 1024 * 1024;

    /// The frames kept besides the one on show.
    struct FrameWindow {
        std::int64_t ahead = 0;    ///< decoded ahead of the one on show
        std::int64_t behind = 0;   ///< kept behind it for steps back
        std::int64_t opening = 0;  ///< the loop's first frames, so that it starts again at once
        std::int64_t frames() const noexcept { return 1 + ahead + behind + opening; }
        bool operator==(const FrameWindow&) const = default;
    };
    /// The most of each that is ever kept, whatever the budget. Steps back are what a learner
    /// does most while paused, and a clip with one key frame costs a decode from its start for
    /// each refill of the frames behind (a fifth of a second at 720p): two dozen of them, a
    /// refill under way while they are used, keep ahead of a held key.
    static constexpr FrameWindow widestWindow{6, 24, 2};
    /// While the player plays, the frames kept behind the one on show (as decoded, or keyed
    /// where the loop keys) are as many as these bytes hold, up to the window's: a learner who
    /// pauses and steps back at once, or holds the key, finds a dozen steps of a 720p clip kept
    /// while the decoder fills in those behind them.
    static constexpr std::size_t behindWhilePlayingBytes = 24ull * 1024 * 1024;
    /// While the player plays, the frames ahead of a keyed loop (each keyed as it comes) are as
    /// many as these bytes hold, but at least three (a decode held up a tenth of a second) and
    /// at most the window's: a keyed loop at 720p keeps the window's, one at 1440p three.
    static constexpr std::size_t aheadWhilePlayingBytes = 24ull * 1024 * 1024;
    /// The same for frames read from a file (a sign clip, a stored keyed render), which take a
    /// few milliseconds each to decode: a sign clip at 720p keeps five, a stored keyed render at
    /// 720p (its alpha layer decoded beside the colour) or a clip at 1080p three. More would
    /// only be decoded early; a step forward pauses the player, which then fills the window.
    static constexpr std::size_t aheadFromFileWhilePlayingBytes = 8ull * 1024 * 1024;
    /// A keyed loop whose first pass no longer records keeps the source frames its passes go
    /// through as decoded, those around the frame on show (mostly behind it), beside its keyed
    /// frames: as many as the budget holds once the frames kept and the pictures made ready to
    /// show have theirs (19 at 720p while playing; its window is sized as if these bytes and as
    /// many again went to them). While the player rests, each missing frame behind the position
    /// whose source frame is kept is keyed on its own from it, the one on show first and then
    /// the nearest behind, so that a learner who pauses and steps back, or holds the key, sees
    /// each frame without waiting for a decode from the clip's key frame. Resting, one frame is
    /// kept ahead rather than the window's, and the source frames take that room too (24 at
    /// 720p); while a held key uses them, a refill decodes those further back without keying
    /// them (frames no other frame is predicted from are passed over undecoded), keeping the
    /// latest that find room once it gets to them, and keying goes on from the nearest. A
    /// decoder given a budget of its own keeps them in proportion.
    static constexpr std::size_t sourceFramesBytes = frameWindowBytes / 4;
    static constexpr std::int64_t fewestAheadWhilePlaying = 3;
    /// The window that `budget` bytes hold for frames of `frameBytes` bytes (the frames alone,
    /// nothing else the decoder keeps): first up to three
    /// ahead, then two behind and one of the opening, then the rest of the widest window. At
    /// least one frame ahead is kept even when that breaks the budget.
    static FrameWindow frameWindow(std::size_t frameBytes, std::size_t budget = frameWindowBytes);

    struct Frame {
        double time = 0;
        media::VideoFrame picture;
        /// The picture made ready to show at the view's size, for the frames next to the
        /// position; empty for the others, or before it was made.
        platform::Image shown;
        media::FrameSize shownFor;  ///< the size `shown` was asked at
    };

    /// Told on the decoder's thread, with the generation of the item they are about: frames
    /// came into the window (or the loop's length became known), or the item cannot be played,
    /// with why.
    struct Listener {
        std::function<void(std::uint64_t generation)> arrived;
        std::function<void(std::uint64_t generation, const std::string& cause)> failed;
    };

    /// The file a local path or file URL names; nothing for any other address.
    static std::optional<std::filesystem::path> localFile(const std::string& url);

    /// Without a resolver only local paths and file URLs play.
    explicit LoopDecoder(Listener listener, Resolver resolver = {},
                         std::size_t budget = frameWindowBytes);
    ~LoopDecoder();
    LoopDecoder(const LoopDecoder&) = delete;
    LoopDecoder& operator=(const LoopDecoder&) = delete;

    /// Replaces whatever was installed with `item`, positioned on its first frame; returns the
    /// item's generation.
    std::uint64_t install(LoopItem item);
    /// Lets go of the item and its frames; returns the new generation.
    std::uint64_t clear();

    /// Moves the position to frame `index` of the loop, seeking when it is neither kept nor
    /// within the reach ahead. Returns the frame when it is kept.
    std::optional<Frame> moveTo(std::int64_t index);
    /// Decodes through to the loop's end, so that its length becomes known and its last frames
    /// are kept; the position is then the loop's first frame.
    void findEnd();
    /// Whether the player rests: while it does, the frames behind the position are decoded too.
    void setResting(bool resting);
    /// The frame `index` when it is kept.
    std::optional<Frame> frame(std::int64_t index) const;
    /// The room, in device pixels, the frames are shown in (nothing: unknown). While the
    /// decoder has nothing else to do, it makes the frames next to the position ready to show
    /// at that size (the one after it while playing, either side while resting), so that
    /// showing one neither converts on the player's thread nor waits.
    void setDisplaySize(std::optional<media::FrameSize> size);

    /// Frames in the loop, once known.
    std::optional<std::int64_t> frameCount() const;
    /// Seconds a frame lasts, once the item's rate is known (a 25th of a second before).
    double frameDuration() const;
    /// What one of the item's frames takes, once one was made (0 before).
    std::size_t frameBytes() const;
    /// The window in force for the item's frame size (the widest before its first frame);
    /// while the player plays, fewer of its frames may be kept (`behindWhilePlayingBytes`,
    /// `aheadWhilePlayingBytes`, `aheadFromFileWhilePlayingBytes`).
    FrameWindow window() const;
    /// The bytes of the frames kept now, those made ready to show and the source frames a
    /// keyed loop keeps for steps back included: within the decoder's budget
    /// (`frameWindowBytes` unless it was given another).
    std::size_t heldFrameBytes() const;

    /// Blocks until the decoder has nothing more to do for now (its window is full, the item
    /// failed, or nothing is installed), or `timeout` passes.
    bool waitUntilIdle(std::chrono::milliseconds timeout);

  private:
    struct Shared;
    void run();

    std::unique_ptr<Shared> shared_;
};

}  // namespace korvala::keying
