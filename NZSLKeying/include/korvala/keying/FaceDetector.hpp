#pragma once
// Finding faces and people in a frame. The keyer asks for face boxes to track the signer's head,
// and for a foreground or person mask to find the signer when it captures a plate.
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <vector>

#include <opencv2/core.hpp>

#include "korvala/platform/Image.hpp"

namespace korvala::keying {

/// A face box normalised to the picture (0..1 on both axes, y down).
struct FaceBox {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
};

/// Thrown by a detector or segmenter that cannot run at all.
class VisionError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class FaceDetector {
  public:
    virtual ~FaceDetector() = default;
    /// The faces in a linear-light RGBA picture, in the detector's own order. Throws
    /// `VisionError` when the detector cannot run.
    virtual std::vector<FaceBox> faces(const cv::Mat& picture) = 0;
    /// The same for an 8-bit sRGB frame, whose picture is `linearFromImage` of it. This one makes
    /// that picture and asks `faces`; a detector that can read the bytes skips the linear frame.
    virtual std::vector<FaceBox> facesInBytes(const platform::Image& frame);
    /// Begins what the first search needs (loading a model) without waiting for it, so that it
    /// is ready by the time a frame is searched. This one needs nothing.
    virtual void prepare() {}
};

/// OpenCV's frontal-face cascade, parsed once, when first needed (a search, or `prepare`).
/// Safe to call from several threads.
class CascadeFaceDetector final : public FaceDetector {
  public:
    static std::filesystem::path defaultCascade();
    explicit CascadeFaceDetector(std::filesystem::path cascade = defaultCascade());
    ~CascadeFaceDetector() override;
    /// Parses the cascade on a thread of its own, once.
    void prepare() override;
    std::vector<FaceBox> faces(const cv::Mat& picture) override;
    /// The same boxes as `faces` of the frame's linear picture, found from the bytes.
    std::vector<FaceBox> facesInBytes(const platform::Image& frame) override;

    /// The small 8-bit grey picture the cascade searches (before its histogram is equalised),
    /// of a linear-light RGBA picture.
    static cv::Mat searchPicture(const cv::Mat& picture);
    /// The same picture, to the bit, of an 8-bit sRGB frame.
    static cv::Mat searchPicture(const platform::Image& frame);

  private:
    std::vector<FaceBox> facesInGrey(cv::Mat grey);
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

class Segmenter {
  public:
    enum class Quality { balanced, accurate };
    virtual ~Segmenter() = default;
    /// A mask of every foreground instance, fitted to the picture, or nothing when none was
    /// observed. Throws `VisionError` when the request cannot run.
    virtual std::optional<cv::Mat> foregroundMask(const cv::Mat& picture) = 0;
    /// A person mask fitted to the picture, or nothing.
    virtual std::optional<cv::Mat> personMask(const cv::Mat& picture, Quality quality) = 0;
};

/// This platform has no person or foreground segmentation: it observes nothing, so plate capture
/// falls back on the bootstrap estimate.
class UnavailableSegmenter final : public Segmenter {
  public:
    std::optional<cv::Mat> foregroundMask(const cv::Mat&) override { return std::nullopt; }
    std::optional<cv::Mat> personMask(const cv::Mat&, Quality) override { return std::nullopt; }
};

/// What the keyer uses to look at frames.
struct KeyingServices {
    std::shared_ptr<FaceDetector> faces;
    std::shared_ptr<Segmenter> segmenter;

    /// The process's own: the frontal-face cascade and the unavailable segmenter.
    static std::shared_ptr<KeyingServices> shared();
};

/// Set, and never cleared, when a foreground or face request could not run; from then on
/// subject masks come from the bootstrap estimate and head detection finds nothing.
bool visionUnavailable() noexcept;
void markVisionUnavailable() noexcept;

}  // namespace korvala::keying
