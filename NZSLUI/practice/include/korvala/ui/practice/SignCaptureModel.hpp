#pragma once
// Self-recording as a state machine: open the camera (asking for permission first when it was
// never asked), count down, record into a file the caller names, stop, and hand back the clip;
// every failure on the way becomes one sentence for the learner. The recorder's blocking calls
// run off the main thread; each session of the camera has its own number, so work that comes
// back after `end()` is undone (the camera closed again, its file deleted) instead of showing.
// Main thread only.
#include <QObject>
#include <QString>
#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "korvala/media/CaptureClip.hpp"
#include "korvala/media/RecordingPolicy.hpp"
#include "korvala/media/SignRecording.hpp"
#include "korvala/ui/threads/Executor.hpp"
#include "korvala/ui/threads/Worker.hpp"

namespace korvala::ui {

class SignCaptureModel : public QObject {
    Q_OBJECT
  public:
    struct Step {
        enum class Kind { idle, opening, ready, countingDown, recording, recorded, failed };
        Kind kind = Kind::idle;
        int remaining = 0;        ///< `countingDown`: the number shown
        media::CaptureClip clip;  ///< `recorded`
        QString message;          ///< `failed`: the sentence for the learner

        static Step idle() { return {}; }
        static Step opening() { return {Kind::opening, 0, {}, {}}; }
        static Step ready() { return {Kind::ready, 0, {}, {}}; }
        static Step countingDown(int n) { return {Kind::countingDown, n, {}, {}}; }
        static Step recording() { return {Kind::recording, 0, {}, {}}; }
        static Step recorded(media::CaptureClip clip) {
            return {Kind::recorded, 0, std::move(clip), {}};
        }
        static Step failed(QString message) { return {Kind::failed, 0, {}, std::move(message)}; }

        friend bool operator==(const Step&, const Step&) = default;
    };

    /// Runs a blocking job off the main thread.
    using JobRunner = std::function<void(std::function<void()>)>;
    /// Deletes a clip file; errors are the remover's own affair.
    using ClipRemover = std::function<void(const std::filesystem::path&)>;

    /// The jobs of `worker` (which must outlive the model and its jobs).
    static JobRunner runsOn(Worker& worker);

    /// Nothing is asked of the recorder here. `removeOrphan` deletes a file recorded after
    /// `end()`; `mainThread` runs the countdown and the results, and must outlive the model.
    SignCaptureModel(std::shared_ptr<media::SignRecording> recorder, media::RecordingPolicy policy,
                     std::chrono::milliseconds tick, Executor& mainThread, JobRunner jobs,
                     ClipRemover removeOrphan);
    ~SignCaptureModel() override;

    const Step& step() const noexcept { return step_; }
    std::optional<media::CaptureClip> clip() const;
    /// False only while idle or failed.
    bool isBusy() const noexcept;
    media::SignRecordingAuthorisation authorisation() const { return recorder_->authorisation(); }
    std::shared_ptr<media::PreviewSession> previewSession() const {
        return recorder_->previewSession();
    }
    bool wantsTurning() const { return recorder_->wantsTurning(); }
    /// A countdown-and-record task is held (until `cancelCountdown()` or `end()`).
    bool isCounting() const noexcept { return counting_; }
    const std::shared_ptr<media::SignRecording>& recorder() const noexcept { return recorder_; }
    const media::RecordingPolicy& policy() const noexcept { return policy_; }
    std::chrono::milliseconds tick() const noexcept { return tick_; }

    /// From idle or failed: permission (asked when never asked), then the camera; ends in
    /// ready or failed. Anywhere else, nothing.
    void begin();
    /// From ready, and only when no earlier recording task is still under way: counts down one
    /// tick per number, then records into `file`.
    void countDownAndRecord(std::filesystem::path file);
    /// Asks the recorder to stop; the clip arrives through the running task.
    void stop();
    /// Stops a countdown (back to ready); a recording already started carries on.
    void cancelCountdown();
    /// Hands a recorded clip's file to `deleting`, then back to ready when the camera is open
    /// and allowed, otherwise idle. While work is still running, nothing happens.
    void discardAndRetry(const ClipRemover& deleting);
    /// Closes the camera and returns to idle; work still under way is undone when it ends.
    void end();

    static QString message(media::SignRecordingAuthorisation authorisation);
    /// The sentence for an error a recorder threw (a detail text is never shown).
    static QString message(const std::exception_ptr& error);

  signals:
    void stepChanged();

  private:
    void setStep(Step step);
    void tickDown(int shown, std::filesystem::path file);
    void startRecording(std::filesystem::path file);
    void awaitClip(std::filesystem::path file);
    bool isCurrent(std::uint64_t session) const noexcept { return session == session_; }

    std::shared_ptr<media::SignRecording> recorder_;
    media::RecordingPolicy policy_;
    std::chrono::milliseconds tick_;
    Executor& mainThread_;
    JobRunner jobs_;
    ClipRemover removeOrphan_;
    Timer countdown_;
    Step step_;
    bool counting_ = false;
    bool taskRunning_ = false;  // from Record until the clip, a failure or a cancel
    bool cameraOpen_ = false;
    std::uint64_t session_ = 0;
    std::uint64_t claim_ = 0;
    // Tells late results whether the model still exists.
    std::shared_ptr<SignCaptureModel*> self_;
};

}  // namespace korvala::ui
