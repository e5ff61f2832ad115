#pragma once
// The playback engine behind one looping video view. It loads a sign clip into its one engine
// and loops it, plain or keyed (the clip cache's preparation of the URL); decides from the view's
// wish to play and from the suspensions whether the engine runs; says when the picture is really
// on screen; falls back to the plain clip when a keyed loop fails; and once the live-keyed clip
// has been rendered to disk, swaps to the render at the next loop boundary. Main thread only.
#include <QObject>
#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "korvala/keying/KeyedClipPreparation.hpp"
#include "korvala/ui/threads/BackgroundTasks.hpp"
#include "korvala/ui/threads/OwnerGuard.hpp"
#include "korvala/ui/video/KeyedClipSource.hpp"
#include "korvala/ui/video/LoopingPlayback.hpp"
#include "korvala/ui/video/PlayerEngine.hpp"

namespace korvala::ui {

class LoopingPlayerBox : public QObject {
    Q_OBJECT
  public:
    /// Reasons that hold playback although the view wishes it.
    enum class Suspension { offScreen, background };

    /// `engine` must outlive the box. Without `clips` a keyed load shows the plain clip.
    LoopingPlayerBox(PlayerEngine& engine, KeyedClipSource* clips, Executor& mainThread,
                     Worker& worker, QObject* parent = nullptr);
    ~LoopingPlayerBox() override;

    /// Replaces whatever was loaded with the clip at `url`, keyed or plain.
    void load(const std::string& url, bool keyed, LoopingPlayback playback);
    /// Runs or holds the engine according to the wish to play and the suspensions.
    void updatePlayback();
    /// The speed to play at; a paused engine stays paused.
    void setRate(float rate);
    /// Stops and unloads. Keeps the suspensions, the wish to play and the rate.
    void tearDown();

    PlayerEngine& engine() const noexcept { return engine_; }
    float rate() const noexcept { return rate_; }
    bool hasStarted() const noexcept { return hasStarted_; }
    bool wantsToPlay() const noexcept { return wantsToPlay_; }
    /// Sets the wish; the caller then calls `updatePlayback()`.
    void setWantsToPlay(bool wants);
    const std::set<Suspension>& suspensions() const noexcept { return suspensions_; }
    void insertSuspension(Suspension reason) { suspensions_.insert(reason); }
    void removeSuspension(Suspension reason) { suspensions_.erase(reason); }
    /// Whether a keyed preparation is still awaited.
    bool isPreparing() const { return tasks_.isRunning(prepareKey); }
    /// Whether a swap to the rendered keyed video waits for the next loop boundary.
    bool isChangeOverArmed() const noexcept { return changeOver_.has_value(); }
    /// Whether the current loop shows the keyed clip.
    bool isKeyed() const noexcept { return failureWatch_ != 0; }

  signals:
    void hasStartedChanged(bool started);
    void wantsToPlayChanged(bool wants);

  private:
    static constexpr const char* prepareKey = "prepare";
    static constexpr const char* renderKey = "render";
    static constexpr const char* handBackKey = "hand back";
    /// From the change-over to the stored render until the live pass's memory is handed back.
    static constexpr std::chrono::milliseconds handBackDelay{1000};

    struct ChangeOver {
        PlayerEngine::ItemID looper = 0;
        keying::KeyedClipPreparation finished;
    };

    void installKeyed(const keying::KeyedClipPreparation& preparation, LoopingPlayback playback);
    void installPlain(const std::string& url, LoopingPlayback playback);
    void installTail();
    void renderFollowUp(const keying::KeyedClipPreparation& preparation);
    void exportFollowUp(const keying::KeyedClipPreparation& preparation);
    /// The recording of a live-keyed loop's first pass, with its end handled here.
    std::shared_ptr<keying::LoopRecording> recordingFor(
        const keying::KeyedClipPreparation& preparation);
    /// The recording `serial` of `preparation` ended: `done` is its stored render, or nothing.
    void recordingEnded(std::uint64_t serial, const keying::KeyedClipPreparation& preparation,
                        const std::optional<keying::KeyedClipPreparation>& done);
    void armChangeOver(const keying::KeyedClipPreparation& finished);
    void changeOver(PlayerEngine::ItemID observed, const std::string& url);
    void fallBack(PlayerEngine::ItemID failedLooper);
    void setHasStarted(bool started);
    void stopWatchingForStart();

    void onReady(PlayerEngine::ItemID item);
    void onFrameShown(PlayerEngine::ItemID item, double time);
    void onLoopCount(PlayerEngine::ItemID item);
    void onFailed(PlayerEngine::ItemID item);

    PlayerEngine& engine_;
    KeyedClipSource* clips_;
    Executor& mainThread_;
    /// What callbacks from other threads, and timers, reach the box through.
    OwnerGuard guard_;
    BackgroundTasks tasks_;

    PlayerEngine::ItemID looper_ = 0;
    float rate_ = 1.0F;
    bool hasStarted_ = false;
    bool startWatch_ = false;
    std::optional<double> firstTime_;
    bool wantsToPlay_ = true;
    std::set<Suspension> suspensions_;
    std::optional<std::string> plainURL_;
    LoopingPlayback playback_;
    PlayerEngine::ItemID failureWatch_ = 0;  ///< the keyed looper whose failure falls back
    std::optional<ChangeOver> changeOver_;
    /// The recording the current loop's first pass makes (none: the store renders).
    struct Recording {
        std::uint64_t serial = 0;
        std::string url;
    };
    std::optional<Recording> recording_;
    std::uint64_t recordingSerial_ = 0;
    PlayerEngine::ItemID readyWatch_ = 0;  ///< the item whose readiness shows its first frame
};

}  // namespace korvala::ui
