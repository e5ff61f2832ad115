#pragma once
// Small synthetic footage for the keying tests: a signer of known shape (head, neck, torso
// leaving the bottom edge) before a studio wall, as pictures and as H.264 clips.
#include <cstdint>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "FakeHttpClient.hpp"
#include "korvala/keying/BackgroundKeyer.hpp"
#include "korvala/keying/FaceDetector.hpp"
#include "korvala/platform/Image.hpp"

namespace korvala::keying::testing {

struct StudioShot {
    cv::Mat picture;  ///< linear RGBA
    cv::Mat signer;   ///< CV_8UC1, 255 on the signer
    cv::Rect face;    ///< the face box
};

/// A studio wall (soft vertical shading) with a signer in the middle. `shift` moves the hands.
StudioShot studioShot(int width, int height, int shift = 0);

platform::Image toImage(const cv::Mat& linear);

/// Writes an H.264 clip of the studio shot with moving hands. `rotation` (0 or 90) stores a
/// display rotation: the coded frames are then sideways and the player turns them upright.
void writeStudioClip(const std::filesystem::path& file, int width, int height, int framesPerSecond,
                     double seconds, int rotation = 0);

/// Answers with the face box it was given, normalised to the picture.
class FixedFaceDetector final : public FaceDetector {
  public:
    explicit FixedFaceDetector(std::vector<FaceBox> faces) : faces_(std::move(faces)) {}
    std::vector<FaceBox> faces(const cv::Mat&) override {
        std::lock_guard lock(mutex_);
        ++calls_;
        return faces_;
    }
    int calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<FaceBox> faces_;
    int calls_ = 0;
};

/// Services with no face detection and no segmentation: plate capture uses the bootstrap.
std::shared_ptr<KeyingServices> plainServices(std::shared_ptr<FaceDetector> faces = nullptr);

/// A keyer for a clip with the plate captured from its first frame, as a sign page's is; null
/// when the clip has no frame or no plate can be captured from it.
std::shared_ptr<BackgroundKeyer> keyerForClip(const std::filesystem::path& clip,
                                              KeyParameters& parameters,
                                              const std::shared_ptr<KeyingServices>& services);

}  // namespace korvala::keying::testing
