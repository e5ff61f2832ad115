#pragma once
// A recorder without a camera: its permission state, failure and reported length are set by
// whoever builds it, and instead of filming it writes a short flat-colour movie into the file it
// was given. Thread-safe; `finish()` blocks its caller until the recording is stopped.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

#include "korvala/media/SignRecording.hpp"
#include "korvala/media/SignRecordingError.hpp"

namespace korvala::media {

class StubRecorder final : public SignRecording {
  public:
    StubRecorder(SignRecordingAuthorisation authorisation,
                 std::optional<SignRecordingError> failure, std::chrono::nanoseconds clipLength);

    SignRecordingAuthorisation authorisation() const override;
    void setAuthorisation(SignRecordingAuthorisation state);
    std::optional<SignRecordingError> failure() const;
    void setFailure(std::optional<SignRecordingError> failure);
    std::chrono::nanoseconds clipLength() const;
    void setClipLength(std::chrono::nanoseconds length);
    bool wantsTurning() const override;
    void setWantsTurning(bool wants);

    std::shared_ptr<PreviewSession> previewSession() const override { return nullptr; }
    SignRecordingAuthorisation requestAccess() override;
    void prepare() override;
    void startRecording(const std::filesystem::path& file) override;
    void stopRecording() override;
    CaptureClip finish() override;
    void attachPreview(const std::shared_ptr<PreviewConnection>&) override {}
    void tearDown() override;

    /// Whether a `finish()` is waiting for the recording to stop (for tests and diagnostics).
    bool hasWaitingFinish() const;

    /// Writes `seconds` of one flat colour (hex 4A6B78, opaque) to `file`: a QuickTime movie of
    /// H.264 video, 320 × 240, 12 frames a second, no sound. An existing file is replaced only
    /// once the new one is complete. Throws `std::invalid_argument` for a negative or too large
    /// number of seconds, the file-system error when the file cannot be created, and
    /// `SignRecordingError::failed("could not write a stub clip")` when writing fails.
    static void writeAFlatColour(const std::filesystem::path& file, std::int64_t seconds);

  private:
    struct Waiter {
        bool released = false;
        bool replaced = false;
    };
    void releaseWaiter();  // with the lock held

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    SignRecordingAuthorisation authorisation_;
    std::optional<SignRecordingError> failure_;
    std::chrono::nanoseconds clipLength_;
    std::optional<std::filesystem::path> writing_;
    bool isRecording_ = false;
    std::shared_ptr<Waiter> waiting_;
    bool wantsTurning_ = false;
};

}  // namespace korvala::media
