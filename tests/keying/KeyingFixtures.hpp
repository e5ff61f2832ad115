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

#include "korvala/keying/FaceDetector.hpp"
#include "korvala/platform/HttpClient.hpp"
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

/// A fake HTTP session: answers by URL from files or a status, and records what was asked.
class FakeHttp final : public platform::HttpClient {
  public:
    struct Reply {
        int status = 200;
        std::optional<std::filesystem::path> file;
    };
    void reply(const std::string& url, Reply reply) {
        std::lock_guard lock(mutex_);
        replies_[url] = std::move(reply);
    }
    /// Downloads wait until `release()` while held.
    void hold() {
        std::lock_guard lock(mutex_);
        gate_ = std::promise<void>();
        open_ = gate_->get_future().share();
    }
    void release() {
        std::lock_guard lock(mutex_);
        if (gate_)
            gate_->set_value();
        gate_.reset();
    }
    std::vector<platform::HttpRequest> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    platform::HttpResponse send(const platform::HttpRequest& request) override;
    platform::HttpResponse download(const platform::HttpRequest& request,
                                    const std::filesystem::path& destination) override;

  private:
    mutable std::mutex mutex_;
    std::map<std::string, Reply> replies_;
    std::vector<platform::HttpRequest> requests_;
    std::optional<std::promise<void>> gate_;
    std::shared_future<void> open_;
};

/// Services with no face detection and no segmentation: plate capture uses the bootstrap.
std::shared_ptr<KeyingServices> plainServices(std::shared_ptr<FaceDetector> faces = nullptr);

}  // namespace korvala::keying::testing
