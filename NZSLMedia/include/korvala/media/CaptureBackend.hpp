#pragma once
// The camera device behind the camera recorder: discovery, permission, formats, one capture
// session with one camera input and one movie-file output. The real one is V4L2 through
// libavdevice (`V4l2CaptureBackend`); tests hand in a fake. Implementations are thread-safe:
// the recorder calls `configure`, `startRunning` and `stopRunning` from its capture queue and
// the rest from its callers' threads.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "korvala/media/SignRecording.hpp"

namespace korvala::media {

struct CaptureDevice {
    std::string identifier;  ///< for V4L2 the device path, "/dev/video0"
    std::string name;
    friend bool operator==(const CaptureDevice&, const CaptureDevice&) = default;
};

struct CaptureFormat {
    int width = 0;
    int height = 0;
    std::string pixelFormat;  ///< the device's own code ("YUYV", "MJPG", …)
    double frameRate = 0;     ///< frames a second; 0 when unknown
    friend bool operator==(const CaptureFormat&, const CaptureFormat&) = default;
};

/// The device's permission as the system reports it.
enum class CameraAccess { notDetermined, restricted, denied, authorised };

/// What the movie output is told: its limits, and whether files are mirrored.
struct MovieOutputSettings {
    std::chrono::seconds maximumDuration{0};
    std::int64_t maximumBytes = 0;
    bool mirrored = false;
    friend bool operator==(const MovieOutputSettings&, const MovieOutputSettings&) = default;
};

/// How a recording ended. `finished` is true when the file is complete (also when a duration or
/// size limit ended it); otherwise `errorDescription` says why not.
struct RecordingOutcome {
    std::filesystem::path file;
    bool finished = false;
    std::string errorDescription;
};

class CaptureBackend {
  public:
    using OutcomeHandler = std::function<void(const RecordingOutcome&)>;

    virtual ~CaptureBackend() = default;

    /// The cameras present, in discovery order.
    virtual std::vector<CaptureDevice> devices() = 0;
    virtual CameraAccess access(const CaptureDevice& device) = 0;
    /// Asks for permission where the system still can, and waits for the answer.
    virtual void requestAccess(const CaptureDevice& device) { (void)device; }
    /// The device's formats, in the order it lists them.
    virtual std::vector<CaptureFormat> formats(const CaptureDevice& device) = 0;

    /// Replaces the session's input and output with this device and a movie output. With a
    /// format, the device records in it; without, at 640 × 480. Throws
    /// `SignRecordingError::failed("the camera could not be added")` when the device or the
    /// output cannot join the session, or the system's error.
    virtual void configure(const CaptureDevice& device, const std::optional<CaptureFormat>& format,
                           const MovieOutputSettings& output) = 0;
    /// Starts (blocking until running) and stops the session.
    virtual void startRunning() = 0;
    virtual void stopRunning() = 0;
    /// What a live preview shows while the session runs.
    virtual std::shared_ptr<PreviewSession> session() = 0;

    virtual bool isRecording() = 0;
    /// Starts recording to `file` and returns at once; `onOutcome` is called once, on a thread
    /// of the backend's own, when the recording ends for whatever reason.
    virtual void startRecording(const std::filesystem::path& file, OutcomeHandler onOutcome) = 0;
    virtual void stopRecording() = 0;

    /// The angle that keeps the picture level; the movie output records at this angle.
    virtual double horizonLevelCaptureAngle() { return 0; }
    virtual void setOutputRotationAngle(double degrees) { (void)degrees; }
};

}  // namespace korvala::media
