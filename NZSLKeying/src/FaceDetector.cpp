#include "korvala/keying/FaceDetector.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <future>
#include <limits>

#include <opencv2/core/utility.hpp>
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
    std::filesystem::path file;
    std::once_flag once;
    bool loaded = false;  // written once, under `once`
    std::mutex mutex;     // one search at a time
    cv::CascadeClassifier cascade;
    std::mutex preparing;
    std::future<void> loading;  // a load begun ahead of the first search

    /// Parses the cascade the first time it is asked; a caller that comes while another
    /// thread parses it waits for that parse.
    bool load() {
        std::call_once(once, [this] {
            try {
                // OpenCV logs a file it cannot open; one that is not there is simply not loaded.
                std::error_code error;
                loaded =
                    std::filesystem::is_regular_file(file, error) && cascade.load(file.string());
            } catch (const cv::Exception&) {
                loaded = false;
            }
        });
        return loaded;
    }
};

std::filesystem::path CascadeFaceDetector::defaultCascade() {
    return "/usr/share/opencv4/haarcascades/haarcascade_frontalface_default.xml";
}

CascadeFaceDetector::CascadeFaceDetector(std::filesystem::path cascade)
    : impl_(std::make_unique<Impl>()) {
    // Parsed when first needed, not here: the process makes its detector at start-up, and the
    // first page plays a stored render that needs no face search.
    impl_->file = std::move(cascade);
}

CascadeFaceDetector::~CascadeFaceDetector() {
    // A load begun by `prepare` reads the cascade: it ends before the cascade goes.
    std::lock_guard lock(impl_->preparing);
    if (impl_->loading.valid())
        impl_->loading.wait();
}

void CascadeFaceDetector::prepare() {
    std::lock_guard lock(impl_->preparing);
    if (impl_->loading.valid())
        return;
    // The parse reads a file and runs no parallel loop of OpenCV's, so it may run beside the
    // plate's capture and the first frames' decoding without taking their cores.
    impl_->loading = std::async(std::launch::async, [impl = impl_.get()] { impl->load(); });
}

namespace {

/// The cascade's picture is this many pixels wide, or the frame's width when that is less; faces
/// of a sign video are large (at least a tenth of the frame's width).
constexpr double kSearchWidth = 320.0;

double searchScale(int width) {
    return std::min(1.0, kSearchWidth / width);
}

std::uint8_t greyOf(float r, float g, float b) {
    return static_cast<std::uint8_t>(
        std::clamp(gammaEncode(0.2126f * r + 0.7152f * g + 0.0722f * b) * 255.0f, 0.0f, 255.0f));
}

}  // namespace

std::vector<FaceBox> FaceDetector::facesInBytes(const platform::Image& frame) {
    return faces(linearFromImage(frame));
}

std::vector<FaceBox> CascadeFaceDetector::faces(const cv::Mat& picture) {
    return facesInGrey(searchPicture(picture));
}

std::vector<FaceBox> CascadeFaceDetector::facesInBytes(const platform::Image& frame) {
    return facesInGrey(searchPicture(frame));
}

cv::Mat CascadeFaceDetector::searchPicture(const cv::Mat& picture) {
    if (picture.empty())
        return {};
    const double scale = searchScale(picture.cols);
    cv::Mat small;
    cv::resize(picture, small, cv::Size(), scale, scale, cv::INTER_LINEAR);
    cv::Mat grey(small.size(), CV_8UC1);
    for (int r = 0; r < small.rows; ++r) {
        const auto* px = small.ptr<cv::Vec4f>(r);
        auto* o = grey.ptr<std::uint8_t>(r);
        for (int c = 0; c < small.cols; ++c)
            o[c] = greyOf(px[c][0], px[c][1], px[c][2]);
    }
    return grey;
}

cv::Mat CascadeFaceDetector::searchPicture(const platform::Image& frame) {
    if (frame.empty())
        return {};
    const double scale = searchScale(frame.width);
    // cv::resize halves a picture by averaging rather than by linear sampling; the bytes are
    // sampled here as it samples at every other scale.
    const double step = 1.0 / scale;
    if (std::abs(step - 2.0) < std::numeric_limits<double>::epsilon())
        return searchPicture(linearFromImage(frame));
    // Sampled from the bytes as cv::resize samples the linear frame, from the two rows and
    // columns around each sample in the same float arithmetic and order: the same picture at the
    // cost of the small picture alone rather than of the whole frame's floats.
    const cv::Size size(cvRound(frame.width * scale), cvRound(frame.height * scale));
    const LinearTaps columns(frame.width, size.width, step);
    const LinearTaps rows(frame.height, size.height, step);
    const float* const linear = linearFromBytes();
    cv::Mat grey(size, CV_8UC1);
    // Serial, it held up a searched frame by about a millisecond at every size.
    cv::parallel_for_(cv::Range(0, size.height), [&](const cv::Range& band) {
        for (int r = band.start; r < band.end; ++r) {
            const auto y = static_cast<std::size_t>(r);
            const std::uint8_t* top = frame.row(rows.first[y]);
            const std::uint8_t* bottom = frame.row(rows.second[y]);
            const float b0 = rows.firstWeight[y], b1 = rows.secondWeight[y];
            auto* o = grey.ptr<std::uint8_t>(r);
            for (int c = 0; c < size.width; ++c) {
                const auto x = static_cast<std::size_t>(c);
                const int x0 = 4 * columns.first[x], x1 = 4 * columns.second[x];
                const float a0 = columns.firstWeight[x], a1 = columns.secondWeight[x];
                float channel[3];
                for (int k = 0; k < 3; ++k) {
                    const float h0 = linear[top[x0 + k]] * a0 + linear[top[x1 + k]] * a1;
                    const float h1 = linear[bottom[x0 + k]] * a0 + linear[bottom[x1 + k]] * a1;
                    channel[k] = h0 * b0 + h1 * b1;
                }
                o[c] = greyOf(channel[0], channel[1], channel[2]);
            }
        }
    });
    return grey;
}

std::vector<FaceBox> CascadeFaceDetector::facesInGrey(cv::Mat grey) {
    if (!impl_->load())
        throw VisionError("the face cascade could not be loaded");
    if (grey.empty())
        return {};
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
