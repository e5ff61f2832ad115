#pragma once
// What a loop decoder's callers and its decode thread share, under one mutex: the item, the
// position, the kept frames and the rules of the window that says which frames are kept.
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
    media::FrameConverter preparer;  // the decode thread's
    /// What the frames may hold together, and the window that gives at the item's frame size.
    std::size_t budget = LoopDecoder::frameWindowBytes;
    FrameWindow window = LoopDecoder::widestWindow;
    std::size_t frameBytes = 0;  // of the item's frames, once one was made
    std::thread thread;

    /// Sizes the window for the frame about to be kept.
    void fit(const media::VideoFrame& picture);

    std::int64_t ahead(std::int64_t index) const;
    std::int64_t behind(std::int64_t index) const;
    /// The frames kept ahead of the position. While the first pass records the loop, no more
    /// than bridge a decode held up a tenth of a second: each one is a keyed frame held beside
    /// the encoder's buffers. Playing or resting alike, so that the frames the pass has keyed
    /// stay kept when the player starts (frames dropped behind the pass would send it back,
    /// giving the recording up). A move within `reachAhead` still decodes on rather than seeks.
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
    /// but nobody decoded yet, once fewer than half of those behind are kept: a pass from there
    /// fills them in one go, and a clip with one key frame is decoded from its start once for
    /// every few steps back rather than for each. Not again for a position a pass already
    /// filled from, nor while the first pass records the loop, which a pass from elsewhere
    /// would give up.
    std::optional<std::int64_t> farthestMissingBehind() const;
    std::optional<std::int64_t> neighbour(std::int64_t d) const;
    media::FrameSize shownSize(const Frame& frame) const;
    /// A kept frame next to the position not yet made ready to show at the view's size: the
    /// one on show, the one after it, and while resting the one before it.
    std::optional<std::int64_t> unprepared() const;
    /// Makes the frames next to the position ready to show, the lock given up while each is
    /// converted.
    void prepare(std::unique_lock<std::mutex>& lock);
    /// Lets go of the pictures made ready for frames no longer next to the position.
    void forgetShown();
    bool needsPass() const;
    /// Whether the pass under way comes to frame `index` shortly: after the frame it reached,
    /// no farther on than the frames kept behind a position reach.
    bool passWillReach(std::int64_t index) const;
    bool needsWork() const { return needsPass() || unprepared().has_value(); }
    /// Where the next pass starts (a seek asked for, the first frame missing ahead, or the
    /// farthest missing behind), marking the request as taken.
    std::int64_t takePassStart();
};

}  // namespace korvala::keying::detail
