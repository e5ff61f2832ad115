#pragma once
// A clip as a two-track loop whose last frames (0.2 s or a little more, a whole number of
// frames) dissolve into its first, with the keying instructions that say how each output frame
// is made; and the reader that plays such a composition frame by frame (for export, benchmarks
// and tests).
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <opencv2/core.hpp>

#include "korvala/keying/BackgroundKeyer.hpp"
#include "korvala/keying/FrameUpscaler.hpp"
#include "korvala/keying/RecentSourceFrames.hpp"
#include "korvala/keying/VideoDecoder.hpp"

namespace korvala::keying {

struct TimeRange {
    double start = 0;
    double duration = 0;
    double end() const noexcept { return start + duration; }
    friend bool operator==(const TimeRange&, const TimeRange&) = default;
};

/// One span of a source clip placed on a composition track.
struct CompositionTrack {
    std::int32_t trackId = 0;
    double sourceStart = 0;
    double duration = 0;
    double at = 0;  ///< composition time where the span begins
};

/// What is played: a source clip laid out on tracks.
struct Composition {
    std::filesystem::path source;
    VideoInfo info;  ///< the source clip, upright
    std::vector<CompositionTrack> tracks;
    double duration = 0;
    /// The composition time its frames are shown from: a loop's start (its players and its
    /// export play the loop range only). No step back comes to a frame before it, so a pass
    /// that starts there keeps none of those for steps back.
    double shownFrom = 0;
    /// Shared by every reader of the composition (a loop decoder gives its own copy of the
    /// composition frames of its own).
    std::shared_ptr<RecentSourceFrames> recent = std::make_shared<RecentSourceFrames>();
};

struct KeyingInstruction {
    /// Every frame is rendered by the compositor: none is passed through, none post-processed,
    /// and frames change from one to the next.
    static constexpr bool enablePostProcessing = false;
    static constexpr bool containsTweening = true;
    static constexpr std::int32_t passthroughTrackID = 0;

    TimeRange timeRange;
    std::shared_ptr<BackgroundKeyer> keyer;
    std::int32_t outgoing = 0;
    std::optional<std::int32_t> incoming;
    double frameDuration = 0;  ///< seconds, 1 / a whole number of frames per second
    std::shared_ptr<FrameUpscaler> upscaler;
    std::shared_ptr<RenderStats> stats;

    /// The outgoing track, then the incoming one when there is one.
    std::vector<std::int32_t> requiredSourceTrackIDs() const;
};

/// Whether a composition is being played, and whether it rests (it is no longer the clip on
/// screen): a resting composition lets go of its keyers' and upscalers' buffers once no pass of
/// it runs. Each answer says whether the caller is to let them go now.
class PassActivity {
  public:
    void passStarted();
    /// True for the last pass of a resting composition to end.
    bool passEnded();
    /// True when the composition is set resting with no pass running. One that plays again
    /// while resting makes its buffers again and lets them go when its pass ends.
    bool setResting(bool resting);
    bool resting() const;

  private:
    mutable std::mutex mutex_;
    int passes_ = 0;
    bool resting_ = false;
};

/// How every output frame of a composition is made.
struct VideoComposition {
    VideoComposition() = default;
    VideoComposition(const VideoComposition&) = default;
    VideoComposition& operator=(const VideoComposition&) = default;
    /// Hands the memory its keyers and upscalers had back to the system.
    ~VideoComposition();

    std::vector<KeyingInstruction> instructions;
    int framesPerSecond = 25;
    cv::Size renderSize;
    /// Shared by every reader of the composition.
    std::shared_ptr<PassActivity> activity = std::make_shared<PassActivity>();

    double frameDuration() const noexcept { return 1.0 / framesPerSecond; }
    /// The instruction covering a composition time, or nothing.
    const KeyingInstruction* instructionAt(double time) const;
    /// Lets go of the buffers every instruction's keyer and upscaler keep for their next
    /// frames, and hands the memory back to the system; a frame that needs them makes them
    /// again, with the same results.
    void releaseBuffers() const;
    /// Rests the composition, or wakes it (see `PassActivity`).
    void setResting(bool resting) const;
};

struct CrossfadeLoop {
    /// The shortest the seam lasts; it is a whole number of frames long (`seamFrames`).
    static constexpr double crossfade = 0.2;

    std::shared_ptr<const Composition> asset;
    std::shared_ptr<const VideoComposition> videoComposition;
    TimeRange loopRange;

    /// Opens and probes the clip; nothing when it cannot be read or lasts 1.0 s or less.
    static std::optional<CrossfadeLoop> make(const std::filesystem::path& clip,
                                             std::shared_ptr<BackgroundKeyer> keyer,
                                             std::shared_ptr<FrameUpscaler> upscaler,
                                             std::shared_ptr<RenderStats> stats);
    /// The same from the clip's facts.
    static std::optional<CrossfadeLoop> make(const std::filesystem::path& clip,
                                             const VideoInfo& info,
                                             std::shared_ptr<BackgroundKeyer> keyer,
                                             std::shared_ptr<FrameUpscaler> upscaler,
                                             std::shared_ptr<RenderStats> stats);
};

/// The frame rate a loop runs at: the nominal rate rounded, or 25 when there is none.
int loopFramesPerSecond(double nominalFrameRate);
/// How many frames a loop's seam lasts at a frame rate: the fewest that last the crossfade.
int seamFrames(int framesPerSecond);

/// A composition that keys every frame of a clip as it is, without looping or upscaling.
/// Throws `VideoFileError` when the clip cannot be read.
std::pair<std::shared_ptr<const Composition>, std::shared_ptr<const VideoComposition>>
filteredComposition(const std::filesystem::path& clip, std::shared_ptr<BackgroundKeyer> keyer);

/// Plays a composition: decodes its source in order and renders each output frame through the
/// keying compositor.
struct CompositionRequest;

class CompositionReader {
  public:
    /// Called with each frame's composition time and the keyed frame (premultiplied linear
    /// RGBA at the render size); return false to stop.
    using FrameSink = std::function<bool(double time, const cv::Mat& frame)>;

    CompositionReader(std::shared_ptr<const Composition> composition,
                      std::shared_ptr<const VideoComposition> videoComposition);

    /// Renders every output frame whose time lies in `range`, in order. Returns the number of
    /// frames rendered. Throws `VideoFileError` when the source cannot be decoded, and
    /// `KeyingCompositorError` when a frame cannot be rendered.
    int render(const TimeRange& range, const FrameSink& sink);

    /// Called with each frame's composition time and the keyed frame as 8-bit sRGB RGBA with
    /// straight alpha; return false to stop.
    using ImageSink = std::function<bool(double time, platform::Image frame)>;
    /// The same frames as `render`, as `imageFromLinear` makes them from its frames.
    int renderImages(const TimeRange& range, const ImageSink& sink);

    /// Keys every frame on its own (`CompositionRequest::steadied` false): a frame keyed out of
    /// a pass's order, as a step back is, leaves the steadier as the pass left it.
    void keyEachOnItsOwn() noexcept { steadied_ = false; }

  private:
    /// Every request of `range`, in order, until `each` returns false.
    int requests(const TimeRange& range,
                 const std::function<bool(const CompositionRequest&)>& each);

    std::shared_ptr<const Composition> composition_;
    std::shared_ptr<const VideoComposition> videoComposition_;
    bool steadied_ = true;
};

}  // namespace korvala::keying
