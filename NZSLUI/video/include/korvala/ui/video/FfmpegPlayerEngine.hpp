#pragma once
// The player engine over FFmpeg. A decode thread keeps the frames just ahead of the one on show
// (and a few behind it, and the loop's first frames) decoded, as many as a fixed number of bytes
// holds at their size, rendering each through the item's keying compositor when it has one,
// and making each at the size the view shows it (never larger than the clip's own, aspect
// kept); the main thread shows them at their due times on the
// executor's clock. A frame that is not decoded by its due time is shown late, never skipped,
// so a step or a slow rate never loses or repeats a frame. Main thread only, apart from the
// decode thread inside.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "korvala/ui/threads/Executor.hpp"
#include "korvala/ui/video/KeyedClipSource.hpp"
#include "korvala/ui/video/PlayerEngine.hpp"

namespace korvala::ui {

class FfmpegPlayerEngine final : public PlayerEngine {
    Q_OBJECT
  public:
    /// Finds the local file of a clip URL (the clip cache's download for a remote one), or
    /// nothing. Runs on the decode thread.
    using Resolver = std::function<std::optional<std::filesystem::path>(const std::string& url)>;

    /// What the decoded frames of one engine may hold together, the one on show included (after
    /// a jump out of the window it stays on show, beside the window, until the frame wanted
    /// is decoded). Frames made at a view's size (a sign page's 480x270 is 0.5 MB) always get
    /// the whole window, six frames ahead, three behind and the loop's first two, in a few
    /// megabytes; so do clips shown whole up to 1080p. A keyed loop shown at its full
    /// 2560x1440 (14.7 MB a frame) gets three frames ahead, which bridge a decode held up a
    /// tenth of a second by a busy machine, and two behind, so that only every third step back
    /// has to seek.
    static constexpr std::size_t frameWindowBytes = 96ull * 1024 * 1024;

    /// The frames an engine keeps besides the one on show.
    struct FrameWindow {
        std::int64_t ahead = 0;    ///< decoded ahead of the one on show
        std::int64_t behind = 0;   ///< kept behind it for steps back
        std::int64_t opening = 0;  ///< the loop's first frames, so that it starts again at once
        std::int64_t frames() const noexcept { return 1 + ahead + behind + opening; }
        bool operator==(const FrameWindow&) const = default;
    };
    /// The most of each that is ever kept, whatever the budget.
    static constexpr FrameWindow widestWindow{6, 3, 2};
    /// The window that `budget` bytes hold for frames of `frameBytes` bytes: first up to three
    /// ahead, then two behind and one of the opening, then the rest of the widest window. At
    /// least one frame ahead is kept even when that breaks the budget.
    static FrameWindow frameWindow(std::size_t frameBytes, std::size_t budget = frameWindowBytes);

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
    std::optional<std::int64_t> frameCount() const;
    double frameDuration() const noexcept { return frameDuration_; }
    Statistics statistics() const noexcept { return stats_; }
    /// The window in force for the item's frame size (the widest before its first frame).
    FrameWindow window() const;
    /// The bytes of the distinct frames the engine holds now, the one on show included.
    std::size_t heldFrameBytes() const;

    /// Blocks until the decode thread has nothing more to do for now (its window is full, the
    /// item failed, or nothing is installed), or `timeout` passes. The frames it made reach the
    /// main thread through the executor. For tests and benchmarks.
    bool waitForDecoder(std::chrono::milliseconds timeout);

  private:
    struct Frame {
        double time = 0;
        platform::Image image;
    };
    struct Shared;

    void decodeLoop();
    void arrived(std::uint64_t generation);
    void failedOnDecoder(std::uint64_t generation);
    bool showIfDecoded(std::int64_t index);
    void want(std::int64_t index);
    void scheduleNext();
    void tick();
    std::int64_t wrapped(std::int64_t index, bool& wrappedForward) const;

    Executor& mainThread_;
    Resolver resolver_;
    std::shared_ptr<Shared> shared_;
    std::thread thread_;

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
    platform::Image frame_;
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
