#pragma once
// The player engine over FFmpeg: the Qt side of a loop decoder. The decoder keeps the frames
// around the one on show decoded, as decoded, on a thread of its own; the engine shows them at
// their due times on the executor's clock, converting each, once, to the size the view paints
// it at. A frame that is not decoded by its due time is shown late, never skipped, so a step
// or a slow rate never loses or repeats a frame. Main thread only.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <optional>

#include "korvala/keying/LoopDecoder.hpp"
#include "korvala/media/VideoFrame.hpp"
#include "korvala/ui/threads/Executor.hpp"
#include "korvala/ui/threads/OwnerGuard.hpp"
#include "korvala/ui/video/KeyedClipSource.hpp"
#include "korvala/ui/video/PlayerEngine.hpp"

namespace korvala::ui {

class FfmpegPlayerEngine final : public PlayerEngine {
    Q_OBJECT
  public:
    /// Finds the local file of a clip URL (the clip cache's download for a remote one), or
    /// nothing. Runs on the decode thread.
    using Resolver = keying::LoopDecoder::Resolver;
    using FrameWindow = keying::LoopDecoder::FrameWindow;
    static constexpr std::size_t frameWindowBytes = keying::LoopDecoder::frameWindowBytes;
    static constexpr FrameWindow widestWindow = keying::LoopDecoder::widestWindow;
    static FrameWindow frameWindow(std::size_t frameBytes, std::size_t budget = frameWindowBytes) {
        return keying::LoopDecoder::frameWindow(frameBytes, budget);
    }

    struct Statistics {
        std::int64_t framesShown = 0;
        std::int64_t lateFrames = 0;  ///< shown more than half a frame after their due time
    };

    /// `mainThread` times the frames and must outlive the engine. Without a resolver only local
    /// paths and file URLs play.
    explicit FfmpegPlayerEngine(Executor& mainThread, Resolver resolver = {},
                                std::size_t frameBudget = frameWindowBytes,
                                QObject* parent = nullptr);
    ~FfmpegPlayerEngine() override;

    /// Stops and joins the decode thread of every engine there is, for a process that ends
    /// by `exit` with its windows still up; the engines are not used after.
    /// On the main thread only, as engines are made and destroyed there.
    static void stopEveryDecoder();

    ItemID install(PlayerItem item) override;
    void removeAll() override;
    ItemID currentItem() const override { return item_; }
    bool isReady() const override { return item_ != 0 && shownIndex_ >= 0; }
    void play() override;
    void pause() override;
    bool isPaused() const override { return paused_; }
    void setRate(float rate) override;
    float rate() const override { return rate_; }
    void step(std::int64_t frames) override;
    void setDisplaySize(media::FrameSize size) override;
    const platform::Image& currentFrame() const override { return frame_; }
    double currentTime() const override { return time_; }

    /// The position of the frame on show within the loop, or -1.
    std::int64_t currentIndex() const noexcept { return shownIndex_; }
    int loopCount() const noexcept { return loops_; }
    /// Frames in the loop, once known.
    std::optional<std::int64_t> frameCount() const { return decoder_->frameCount(); }
    double frameDuration() const noexcept { return frameDuration_; }
    Statistics statistics() const noexcept { return stats_; }
    /// The window in force for the item's frame size (the widest before its first frame).
    FrameWindow window() const { return decoder_->window(); }
    /// The bytes of the decoded frames kept now (a keyed loop's source frames kept for steps
    /// back included); the converted one on show comes besides.
    std::size_t heldFrameBytes() const { return decoder_->heldFrameBytes(); }
    /// What one decoded frame of the item takes, once one was made.
    std::size_t decodedFrameBytes() const { return decoder_->frameBytes(); }

    /// Blocks until the decode thread has nothing more to do for now (its window is full, the
    /// item failed, or nothing is installed), or `timeout` passes. The frames it made reach the
    /// main thread through the executor. For tests and benchmarks.
    bool waitForDecoder(std::chrono::milliseconds timeout);

  private:
    void arrived(std::uint64_t generation);
    void failedOnDecoder(std::uint64_t generation, const std::string& cause);
    bool showIfDecoded(std::int64_t index);
    bool show(std::int64_t index, keying::LoopDecoder::Frame frame);
    /// Makes `decoded_` ready to paint at the view's size; false when it cannot be.
    bool convertShown();
    void want(std::int64_t index);
    void scheduleNext();
    void tick();

    Executor& mainThread_;
    /// Runs the decoder's reports on the main thread while the engine still is.
    OwnerGuard guard_;
    std::unique_ptr<keying::LoopDecoder> decoder_;
    /// Converts the frames the decoder did not make ready in time (the first, those after a
    /// resize). It keeps a full-size copy of the last frame and its scaled planes, so it goes
    /// once the decoder's frames are shown as it made them, and is made again when needed.
    std::unique_ptr<media::FrameConverter> converter_;

    // Main thread only.
    ItemID item_ = 0;
    ItemID nextItem_ = 1;
    std::uint64_t generation_ = 0;
    bool paused_ = true;
    float rate_ = 1.0F;
    double frameDuration_ = 1.0 / 25;
    std::int64_t shownIndex_ = -1;
    /// The frame to show as soon as it is decoded (negative: counted from the loop's end).
    std::int64_t wantedIndex_ = std::numeric_limits<std::int64_t>::min();
    bool wantedIsLoopStart_ = false;
    std::optional<Executor::Clock::time_point> wantedDue_;
    media::VideoFrame decoded_;    ///< the frame on show, as decoded
    platform::Image frame_;        ///< the same, ready to paint
    bool shownIsCurrent_ = false;  ///< `frame_` was made from `decoded_`
    std::optional<media::FrameSize> display_;
    double time_ = 0;
    int loops_ = 0;
    Executor::TimerID timer_ = 0;
    Executor::Clock::time_point lastDue_{};
    Statistics stats_;
};

/// The engine a looping view plays through: remote clips come from the clip source's local file
/// (the clip cache's download); without a source only local clips play.
std::unique_ptr<PlayerEngine> makePlayerEngine(Executor& mainThread, KeyedClipSource* clips);

}  // namespace korvala::ui
