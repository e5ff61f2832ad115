#pragma once
// What a loop decoder's callers and its decode thread share, under one mutex: the item, the
// position, the kept frames and the rules of the window that says which frames are kept.
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "korvala/keying/LoopDecoder.hpp"

namespace korvala::keying::detail {

constexpr std::int64_t kToEnd = -1;  // a pass that keeps only the loop's last frames
constexpr double kTimeSlack = 1e-4;

inline std::int64_t modulo(std::int64_t value, std::int64_t count) {
    const std::int64_t r = value % count;
    return r < 0 ? r + count : r;
}

/// The composition time of frame `index` of a keyed loop item: its frames lie on the frame
/// grid from the first at or after the loop's start.
inline double loopFrameTime(const LoopItem& item, std::int64_t index) {
    const TimeRange range = item.loopRange.value_or(TimeRange{0, item.asset->duration});
    const int n = item.composition->framesPerSecond;
    const auto first = static_cast<std::int64_t>(std::ceil(range.start * n - 1e-6));
    return static_cast<double>(first + index) / n;
}

/// What a pass does: decode on from a frame (keying each where the loop keys), or key one frame
/// alone from its kept source frame.
enum class PassKind { run, lone };

struct PassStart {
    std::int64_t index = 0;
    PassKind kind = PassKind::run;
};

/// Runs a converter's planes on OpenCV's threads, as the keyer's own loops run: a picture made
/// ready to show while a held key steps back is on the path of every step.
media::FrameConverter::Parallel onKeyingThreads();

struct LoopDecoderState {
    using Frame = LoopDecoder::Frame;
    using FrameWindow = LoopDecoder::FrameWindow;

    LoopDecoder::Listener listener;
    LoopDecoder::Resolver resolver;
    std::mutex mutex;
    std::condition_variable changed;  // the decode thread waits on it
    std::condition_variable idle;     // `waitUntilIdle` waits on it
    bool stopping = false;
    std::uint64_t generation = 0;
    std::optional<LoopItem> item;
    std::uint64_t seekSerial = 0;
    std::uint64_t decoderSerial = 0;
    std::int64_t seekTo = 0;
    std::int64_t position = 0;
    std::map<std::int64_t, Frame> frames;
    std::optional<std::int64_t> count;
    double frameDuration = 1.0 / 25;
    /// The time of the loop's first frame in a decoded file, once a pass from the start saw it:
    /// from then on a pass that starts later seeks there instead of decoding from the start.
    std::optional<double> firstTime;
    /// The item's recording was finished or given up: no pass hands it frames any more.
    bool recordingOver = false;
    /// The item's stored render could not be read: its passes key the loop as before.
    bool storedUnreadable = false;
    /// The item's passes read its stored render rather than keying it.
    bool fromRender = false;
    /// The item's keyed passes keep the source frames they go through (no recording is open).
    bool keepsSources = false;
    /// A refill of the item's kept source frames runs on `refiller`.
    bool refilling = false;
    /// Where the last refill ended, so that it is not made again before the position moves
    /// (its frames may have found no room).
    std::optional<double> refilledTo;
    std::thread refiller;
    bool failed = false;
    bool busy = false;
    bool resting = false;
    /// The position a pass last filled the frames behind from.
    std::optional<std::int64_t> filledBehind;
    /// Of the pass under way: the first frame it keeps (those before its start that it decodes
    /// on the way from a key frame included) and the last it reached. A step to a frame it
    /// comes to shortly waits for it rather than starting the pass again.
    struct PassReach {
        std::uint64_t serial = 0;
        std::int64_t keepsFrom = 0, reached = -1;
    };
    std::optional<PassReach> passReach;
    std::optional<media::FrameSize> display;
    /// Makes the frames next to the position ready to show, on a thread of its own: beside the
    /// decode thread, which meanwhile keys the next frame a held key asks for.
    std::thread readying;
    media::FrameConverter preparer{onKeyingThreads()};  // the readying thread's
    bool preparing = false;
    /// A frame keyed alone for the one on show, handed to the readying thread: kept and told
    /// once it is ready to show, so that the player never converts it itself.
    struct Handed {
        std::uint64_t generation = 0;
        std::int64_t index = 0;
        Frame frame;
    };
    std::optional<Handed> handed;
    /// What the frames may hold together, and the window that gives at the item's frame size.
    std::size_t budget = LoopDecoder::frameWindowBytes;
    FrameWindow window = LoopDecoder::widestWindow;
    std::size_t frameBytes = 0;   // of the item's frames, once one was made
    media::FrameSize frameSize;   // the same
    std::size_t windowBytes = 0;  // what `window` was made to hold
    std::thread thread;

    /// Whether frame `index` is kept, or handed on to be made ready to show.
    bool has(std::int64_t index) const {
        return frames.contains(index) ||
               (handed && handed->generation == generation && handed->index == index);
    }
    /// The readying thread: makes frames ready to show until the decoder stops.
    void runReadying();
    /// Makes the handed frame ready to show, keeps it and tells the listener.
    void readyHanded(std::unique_lock<std::mutex>& lock);
    /// Sizes the window for the frame about to be kept.
    void fit(const media::VideoFrame& picture);
    /// Sizes the window again for what the frames may hold now (`framesBudget`), letting go of
    /// those it no longer keeps.
    void refit();
    /// What the kept frames may hold: the budget less the room for the source frames a keyed
    /// loop keeps and for the pictures made ready to show.
    std::size_t framesBudget() const;
    /// The room kept for the pictures made ready to show: the one on show and its two
    /// neighbours at the view's size.
    std::size_t shownRoom() const;
    /// Frames in the loop: once a pass found its end, else, for a keyed loop, as many as its
    /// range lays on the frame grid; nothing for a file not yet read to its end.
    std::optional<std::int64_t> loopFrames() const;
    /// Whether every frame of a keyed loop is kept: all of them, the source pictures a pass
    /// keeps before its start and the pictures made ready to show fit the budget together (a
    /// dictionary clip's 24 frames at 640x480 do, a loop of 720p at 30 fps does not). A pass
    /// after the first then replays the frames kept and keys none, every step finds its frame
    /// kept, and no source frames are kept for steps back.
    bool keepsWholeLoop() const;
    /// Whether frame `index` is the one on show or one of its two neighbours.
    bool nextToPosition(std::int64_t index) const;

    std::int64_t ahead(std::int64_t index) const;
    std::int64_t behind(std::int64_t index) const;
    /// The frames kept ahead of the position. While the first pass records the loop, no more
    /// than bridge a decode held up a tenth of a second: each one is a keyed frame held beside
    /// the encoder's buffers. Playing or resting alike, so that the frames the pass has keyed
    /// stay kept when the player starts (frames dropped behind the pass would send it back,
    /// giving the recording up). A move within `reachAhead` still decodes on rather than seeks.
    /// While the player rests on a keyed loop that keeps its source frames, one: steps back are
    /// what a resting learner takes most, and the room goes to the source frames behind.
    std::int64_t keptAhead() const;
    /// How far ahead a move is reached by decoding on: while the player plays, large frames no
    /// more than bridge a decode held up a tenth of a second (fewer of a file's, quick to decode
    /// again, than of a keyed loop's); all the window holds while it rests.
    std::int64_t reachAhead() const;
    /// The frames kept behind the position: while the player plays, as many as
    /// `behindWhilePlayingBytes` hold; all the window holds while it rests.
    std::int64_t keptBehind() const;
    bool inWindow(std::int64_t index) const;
    void prune();
    std::optional<std::int64_t> firstMissingAhead() const;
    /// While the player rests, the farthest frame behind the position that the window keeps
    /// but nobody decoded yet, once fewer than three quarters of those behind are kept (as soon
    /// as a player that played stops: a refill from a clip's key frame takes a third of a second,
    /// ten steps of a held key): a pass from there fills them in one go, and a clip with one key
    /// frame is decoded from its start once for every few steps back rather than for each. Not
    /// again for a position a pass already filled from, nor while the first pass records the
    /// loop, which a pass from elsewhere would give up.
    std::optional<std::int64_t> farthestMissingBehind() const;
    std::optional<std::int64_t> neighbour(std::int64_t d) const;
    /// How far behind the position the frames are filled while the player rests.
    std::int64_t behindReach() const;
    media::FrameSize shownSize(const Frame& frame) const;
    /// A kept frame next to the position not yet made ready to show at the view's size: the
    /// one on show, the one after it, and while resting the one before it.
    std::optional<std::int64_t> unprepared() const;
    /// Makes the frames next to the position ready to show, the lock given up while each is
    /// converted. On the readying thread.
    void prepare(std::unique_lock<std::mutex>& lock);
    /// Lets go of the pictures made ready for frames no longer next to the position.
    void forgetShown();
    /// While the player rests on a keyed loop that keeps its source frames (no recording
    /// open, no stored render read): frame `index` of it is keyed on its own from its kept
    /// source frame.
    bool keysAlone() const;
    /// The time in the source of the main track's frame that frame `index` of a keyed loop is
    /// keyed from.
    std::optional<double> sourceTime(std::int64_t index) const;
    bool keyableAlone(std::int64_t index) const;
    /// The frame to key alone next: the one on show when it is missing, else the nearest
    /// missing one behind it that the window keeps, as long as its source frame is kept.
    std::optional<std::int64_t> loneFrame() const;
    /// What the kept source frames of the item may hold now: while the player rests, what the
    /// frames kept (one ahead of the one on show, then) and the pictures made ready to show
    /// leave, so that refills of those further back keep ahead of a held key.
    std::size_t sourceBudget() const;
    /// What the source frames kept while the player plays may hold, and what a refill adds.
    std::size_t sourceChunkBytes() const;
    /// The span of source time a refill of the kept source frames decodes, while the player
    /// rests on a keyed loop: the frames up to the one on show when it is not among those kept,
    /// else, once two fewer than a budget's worth are kept behind it, those before the first
    /// kept (as many of the latest of them as find room are kept).
    std::optional<std::pair<double, double>> refillWanted() const;
    /// Starts the refill wanted, if any, on `refiller`; true when one was started.
    bool startRefill();
    /// The one on show is missing and a refill of its source frame runs or is wanted: it is
    /// keyed alone once that is kept, rather than by a pass from the key frame before it.
    bool awaitsRefill() const;
    /// Whether the frames behind the position are left to lone keying and refills.
    bool behindKeyedAlone() const;
    bool needsPass() const;
    /// Whether the pass under way comes to frame `index` shortly: after the frame it reached,
    /// no farther on than the frames kept behind a position reach.
    bool passWillReach(std::int64_t index) const;
    /// Work for the decode thread (the readying thread makes frames ready to show).
    bool needsWork() const { return needsPass() || refillWanted().has_value(); }
    /// Work for the readying thread.
    bool needsReadying() const { return handed.has_value() || unprepared().has_value(); }
    /// Where the next pass starts (a seek asked for, the first frame missing ahead, or the
    /// farthest missing behind; a frame keyed alone behind the one on show before one missing
    /// ahead of it), marking the request as taken.
    PassStart takePassStart();
};

/// Decodes the source frames of `asset` from `from` up to `to` seconds, on the thread it runs
/// on, and puts them before those the loop keeps; then tells `state` the refill is over.
/// Stops early when the state's item changes or it stops.
void refillSources(LoopDecoderState& state, std::shared_ptr<const Composition> asset,
                   std::uint64_t generation, double from, double to, double frameDuration);

}  // namespace korvala::keying::detail
