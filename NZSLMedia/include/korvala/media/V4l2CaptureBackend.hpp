#pragma once
// The system's cameras: V4L2 devices (/dev/video*), read through libavdevice and recorded to
// QuickTime files with H.264 video and no sound.
#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "korvala/media/CaptureBackend.hpp"

namespace korvala::media {

class V4l2CaptureBackend final : public CaptureBackend {
  public:
    /// `deviceFolder` is searched for "video<N>" devices.
    explicit V4l2CaptureBackend(std::filesystem::path deviceFolder = "/dev");
    ~V4l2CaptureBackend() override;

    std::vector<CaptureDevice> devices() override;
    /// Authorised when the device opens; denied when opening it is refused for permission.
    CameraAccess access(const CaptureDevice& device) override;
    std::vector<CaptureFormat> formats(const CaptureDevice& device) override;
    void configure(const CaptureDevice& device, const std::optional<CaptureFormat>& format,
                   const MovieOutputSettings& output) override;
    void startRunning() override;
    void stopRunning() override;
    std::shared_ptr<PreviewSession> session() override;
    bool isRecording() override;
    void startRecording(const std::filesystem::path& file, OutcomeHandler onOutcome) override;
    void stopRecording() override;

    struct Shared;

  private:
    std::filesystem::path deviceFolder_;
    std::shared_ptr<Shared> shared_;
};

}  // namespace korvala::media
