#include "korvala/keying/FaceDetector.hpp"

#include <atomic>

#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include "korvala/keying/KeyingImage.hpp"

namespace korvala::keying {
namespace {

std::atomic<bool>& visionFlag() {
    static std::atomic<bool> flag{false};
    return flag;
}

}  // namespace

bool visionUnavailable() noexcept {
    return visionFlag().load();
}
void markVisionUnavailable() noexcept {
    visionFlag().store(true);
}

struct CascadeFaceDetector::Impl {
    std::mutex mutex;
    cv::CascadeClassifier cascade;
    bool loaded = false;
};

std::filesystem::path CascadeFaceDetector::defaultCascade() {
    return "/usr/share/opencv4/haarcascades/haarcascade_frontalface_default.xml";
}

CascadeFaceDetector::CascadeFaceDetector(std::filesystem::path cascade)
    : impl_(std::make_unique<Impl>()) {
    try {
        impl_->loaded = impl_->cascade.load(cascade.string());
    } catch (const cv::Exception&) {
        impl_->loaded = false;
    }
}

CascadeFaceDetector::~CascadeFaceDetector() = default;

std::vector<FaceBox> CascadeFaceDetector::faces(const cv::Mat& picture) {
    if (!impl_->loaded)
        throw VisionError("the face cascade could not be loaded");
    if (picture.empty())
        return {};
    // The cascade works on small 8-bit grey pictures; faces of a sign video are large (at least
    // a tenth of the frame's width).
    const double scale = std::min(1.0, 320.0 / picture.cols);
    cv::Mat small;
    cv::resize(picture, small, cv::Size(), scale, scale, cv::INTER_LINEAR);
    cv::Mat grey(small.size(), CV_8UC1);
    for (int r = 0; r < small.rows; ++r) {
        const auto* px = small.ptr<cv::Vec4f>(r);
        auto* o = grey.ptr<std::uint8_t>(r);
        for (int c = 0; c < small.cols; ++c) {
            o[c] = static_cast<std::uint8_t>(
                std::clamp(gammaEncode(luma(px[c])) * 255.0f, 0.0f, 255.0f));
        }
    }
    cv::equalizeHist(grey, grey);
    std::vector<cv::Rect> found;
    {
        std::lock_guard lock(impl_->mutex);
        const int smallest = std::max(20, grey.cols / 10);
        impl_->cascade.detectMultiScale(grey, found, 1.15, 4, 0, cv::Size(smallest, smallest));
    }
    std::vector<FaceBox> boxes;
    for (const auto& r : found) {
        boxes.push_back({static_cast<double>(r.x) / grey.cols, static_cast<double>(r.y) / grey.rows,
                         static_cast<double>(r.width) / grey.cols,
                         static_cast<double>(r.height) / grey.rows});
    }
    return boxes;
}

std::shared_ptr<KeyingServices> KeyingServices::shared() {
    static const auto services = std::make_shared<KeyingServices>(KeyingServices{
        std::make_shared<CascadeFaceDetector>(), std::make_shared<UnavailableSegmenter>()});
    return services;
}

}  // namespace korvala::keying
