#pragma once
// The recorder interface the practice and self-recording screens hold. A recorder is one
// shared object, held by reference. Every operation is a synchronous, thread-safe call; the
// ones that wait (`prepare`, `finish`) block the calling thread, so the interface calls them
// off its main thread.
//
// Calling order: read `authorisation()`; when `notAsked`, call `requestAccess()`; when
// `allowed`, `prepare()`; show `previewSession()` and pass its connection to `attachPreview`;
// `startRecording(file)`, then at once `finish()`, which returns when the recording ends (by
// `stopRecording()`, a limit, or a failure); `tearDown()` when the screen goes away.
#include <filesystem>
#include <memory>
#include <optional>

#include "korvala/media/CaptureClip.hpp"
#include "korvala/media/SignRecordingAuthorisation.hpp"
#include "korvala/platform/Image.hpp"

namespace korvala::media {

/// What a live preview shows: the newest camera frame, upright and unmirrored.
class PreviewSession {
  public:
    virtual ~PreviewSession() = default;
    /// The newest frame, or nothing before the first one arrives.
    virtual std::optional<platform::Image> latestFrame() const = 0;
};

/// The live preview's connection: how the preview view turns and mirrors the frames.
struct PreviewConnection {
    bool automaticallyAdjustsMirroring = true;
    bool isMirrored = false;
    double videoRotationAngle = 0;
};

class SignRecording {
  public:
    virtual ~SignRecording() = default;

    virtual SignRecordingAuthorisation authorisation() const = 0;
    /// The session a live preview should show, or nothing when there is none.
    virtual std::shared_ptr<PreviewSession> previewSession() const = 0;
    /// Asks for camera permission where that is still possible; never fails.
    virtual SignRecordingAuthorisation requestAccess() = 0;
    /// Gets ready to record. Throws `SignRecordingError` (or a platform error).
    virtual void prepare() = 0;
    /// Begins recording into `file`. Throws `SignRecordingError`.
    virtual void startRecording(const std::filesystem::path& file) = 0;
    /// Asks the current recording to end; the clip comes through `finish()`.
    virtual void stopRecording() = 0;
    /// Waits until the current recording has ended and returns its clip.
    virtual CaptureClip finish() = 0;
    virtual bool wantsTurning() const = 0;
    /// Takes the preview's connection (or nothing); the recorder keeps it weakly.
    virtual void attachPreview(const std::shared_ptr<PreviewConnection>& connection) = 0;
    /// Releases the camera and ends any wait.
    virtual void tearDown() = 0;
};

}  // namespace korvala::media
