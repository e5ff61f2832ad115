#include "korvala/keying/FrameUpscaler.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>

#include <opencv2/core/utility.hpp>

#include <opencv2/imgproc.hpp>

#include "korvala/keying/KeyingImage.hpp"

namespace korvala::keying {

MLScaler::MLScaler(std::shared_ptr<SuperResolutionBackend> backend)
    : backend_(std::move(backend)) {}

bool MLScaler::isSupported() {
    static const bool supported = false;  // no super-resolution engine on this platform
    return supported;
}

MLScaler& MLScaler::shared() {
    static MLScaler instance(nullptr);
    return instance;
}

std::vector<std::string> MLScaler::sessionKeys() const {
    std::lock_guard lock(keysMutex_);
    std::vector<std::string> keys;
    for (const auto& [key, session] : sessions_)
        keys.push_back(key);
    return keys;
}

SuperResolutionBackend::Session* MLScaler::session(int width, int height) {
    const std::string key = std::to_string(width) + "x" + std::to_string(height);
    std::lock_guard lock(keysMutex_);
    for (auto it = sessions_.begin(); it != sessions_.end(); ++it) {
        if (it->first == key) {
            sessions_.splice(sessions_.begin(), sessions_, it);
            return sessions_.front().second.get();
        }
    }
    if (!backend_)
        return nullptr;
    auto made = backend_->makeSession(width, height);
    if (!made)
        return nullptr;
    sessions_.emplace_front(key, std::move(made));
    while (sessions_.size() > maxSessions)
        sessions_.pop_back();
    return sessions_.front().second.get();
}

std::optional<cv::Mat> MLScaler::upscale(const cv::Mat& image, std::chrono::milliseconds patience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    // A playback frame must not sit behind a long export upscale past its own patience.
    {
        std::unique_lock lock(busyMutex_);
        if (!freed_.wait_until(lock, deadline, [this] { return !busy_; }))
            return std::nullopt;
        busy_ = true;
    }
    struct Release {
        MLScaler& scaler;
        ~Release() {
            {
                std::lock_guard lock(scaler.busyMutex_);
                scaler.busy_ = false;
            }
            scaler.freed_.notify_one();
        }
    } release{*this};
    if (image.empty())
        return std::nullopt;
    auto* current = session(image.cols, image.rows);
    if (!current)
        return std::nullopt;
    auto result = current->process(image, deadline);
    if (!result || result->empty())
        return std::nullopt;
    return result;
}

FrameUpscaler::FrameUpscaler(Upscale mode, std::chrono::milliseconds mlPatience)
    : FrameUpscaler(mode, mlPatience,
                    (mode == Upscale::ml || mode == Upscale::hybrid || mode == Upscale::steady) &&
                            MLScaler::isSupported()
                        ? &MLScaler::shared()
                        : nullptr) {}

FrameUpscaler::FrameUpscaler(Upscale mode, std::chrono::milliseconds mlPatience, MLScaler* scaler)
    : mode_(mode), patience_(mlPatience), pool_(std::make_unique<BufferPool>()) {
    if (mode == Upscale::ml || mode == Upscale::hybrid || mode == Upscale::steady)
        ml_ = scaler;
    if (mode == Upscale::steady)
        steadier_ = std::make_unique<TemporalSteadier>();
}

cv::Mat FrameUpscaler::lanczos(const cv::Mat& image) {
    if (image.empty())
        return image;
    cv::Mat out(2 * image.rows, 2 * image.cols, image.type());
    lanczosInto(image, out);
    return out;
}

cv::Mat FrameUpscaler::upscaled(const cv::Mat& image) const {
    if (image.empty())
        return image;
    cv::Mat out = pool_->take(cv::Size(2 * image.cols, 2 * image.rows), image.type());
    lanczosInto(image, out);
    return out;
}

void FrameUpscaler::lanczosInto(const cv::Mat& image, cv::Mat& out) {
    CV_Assert(out.rows == 2 * image.rows && out.cols == 2 * image.cols &&
              out.type() == image.type() && image.depth() == CV_32F);
    // OpenCV's eight-tap Lanczos, written into the buffer given (its size and type already fit).
    cv::resize(image, out, out.size(), 0, 0, cv::INTER_LANCZOS4);
}

platform::Image FrameUpscaler::lanczosImage(const cv::Mat& image, bool premultiplied) {
    CV_Assert(image.type() == CV_32FC4);
    if (image.empty())
        return {};
    cv::Mat enlarged = scratchBuffers().take(cv::Size(2 * image.cols, 2 * image.rows), CV_32FC4);
    lanczosInto(image, enlarged);
    auto result = platform::Image::make(enlarged.cols, enlarged.rows);
    cv::parallel_for_(cv::Range(0, enlarged.rows), [&](const cv::Range& rows) {
        for (int o = rows.start; o < rows.end; ++o) {
            encodeLinearRow(enlarged.ptr<cv::Vec4f>(o), enlarged.cols, premultiplied,
                            result.row(o));
        }
    });
    return result;
}

void FrameUpscaler::releaseBuffers() {
    pool_->release();
    if (steadier_)
        steadier_->forgetStreams();
}

bool FrameUpscaler::deviceIsConstrained() {
    std::ifstream profile("/sys/firmware/acpi/platform_profile");
    std::string value;
    if (profile && std::getline(profile, value))
        return value == "low-power";
    return false;
}

void RenderStats::record(double milliseconds) {
    std::lock_guard lock(mutex_);
    ++frames_;
    recent_.push_back(milliseconds);
    while (recent_.size() > 30)
        recent_.pop_front();
}

std::uint64_t RenderStats::frames() const {
    std::lock_guard lock(mutex_);
    return frames_;
}

std::vector<double> RenderStats::recent() const {
    std::lock_guard lock(mutex_);
    return {recent_.begin(), recent_.end()};
}

}  // namespace korvala::keying
