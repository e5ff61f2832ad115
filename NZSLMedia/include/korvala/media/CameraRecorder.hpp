#pragma once
// The recorder that films the learner with a camera: one capture session with one camera input
// and one movie output recording QuickTime files (H.264, no sound) to the paths it is given.
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include "korvala/media/CaptureBackend.hpp"
#include "korvala/media/RecordingPolicy.hpp"
#include "korvala/media/SignRecording.hpp"

namespace korvala::media {

class CameraRecorder final : public SignRecording {
  public:
    /// A recorder over the system's V4L2 cameras; touches no camera until asked.
    explicit CameraRecorder(RecordingPolicy policy);
    CameraRecorder(RecordingPolicy policy, std::shared_ptr<CaptureBackend> backend);
    ~CameraRecorder() override;
    CameraRecorder(const CameraRecorder&) = delete;
    CameraRecorder& operator=(const CameraRecorder&) = delete;

    const RecordingPolicy& policy() const noexcept { return policy_; }

    /// The format to record in: among the 4:3 formats no wider than the policy allows, the one
    /// of the largest area (the first listed on a tie); nothing when none qualifies.
    static std::optional<CaptureFormat> chooseFormat(const std::vector<CaptureFormat>& formats,
                                                     const RecordingPolicy& policy);

    SignRecordingAuthorisation authorisation() const override;
    std::shared_ptr<PreviewSession> previewSession() const override;
    SignRecordingAuthorisation requestAccess() override;
    /// Throws `notPermitted(state)` unless allowed, `noCamera` when the camera vanished, the
    /// configuration's error; never asks for permission itself.
    void prepare() override;
    /// Throws `failed("the camera is not open")` before a successful `prepare()` and
    /// `failed("already recording")` while a recording runs.
    void startRecording(const std::filesystem::path& file) override;
    void stopRecording() override;
    /// The clip's duration is read from the finished file. A recording that ends in failure
    /// has its file deleted and throws `failed(<why>)`; `tearDown()` throws
    /// `failed("the camera was closed")` into a waiting finish. Only one finish waits at a
    /// time: a second one fails the first rather than leaving it waiting.
    CaptureClip finish() override;
    bool wantsTurning() const override { return false; }
    void attachPreview(const std::shared_ptr<PreviewConnection>& connection) override;
    /// Fails a waiting finish, stops (and deletes) a running recording, stops the session.
    void tearDown() override;

    /// Whether a `finish()` is waiting for the recording's outcome (for tests and diagnostics).
    bool hasWaitingFinish() const;

    struct Core;  // state shared with outcome callbacks

  private:
    RecordingPolicy policy_;
    std::shared_ptr<Core> core_;
};

}  // namespace korvala::media
