/*
 * Enlarges video frames, either through a backend session kept per frame size or by Lanczos
 * resampling to twice the size. The scaler path is optional at every stage: a busy lock, an empty
 * image, a missing session or an empty result all yield nothing instead of a picture. Beside this,
 * a short history of render times and a check of the machine's power profile are kept here.
 */
#include "korvala/keying/FrameUpscaler.hpp"

#include <fstream>

#include <opencv2/imgproc.hpp>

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

// Sizes come most recently used first. Taking only `keysMutex_` lets this answer while `upscale`
// is busy processing under `lock_`.
std::vector<std::string> MLScaler::sessionKeys() const {
    std::lock_guard lock(keysMutex_);
    std::vector<std::string> keys;
    for (const auto& [key, session] : sessions_) keys.push_back(key);
    return keys;
}

SuperResolutionBackend::Session* MLScaler::session(int width, int height) {
    const std::string key = std::to_string(width) + "x" + std::to_string(height);
    std::lock_guard lock(keysMutex_);
    for (auto it = sessions_.begin(); it != sessions_.end(); ++it) {
        if (it->first == key) {
            // Splicing relinks the node without moving the session, so pointers to it stay valid
            // while it becomes the last to be evicted.
            sessions_.splice(sessions_.begin(), sessions_, it);
            return sessions_.front().second.get();
        }
    }
    if (!backend_) return nullptr;
    auto made = backend_->makeSession(width, height);
    if (!made) return nullptr;
    sessions_.emplace_front(key, std::move(made));
    while (sessions_.size() > maxSessions) sessions_.pop_back();
    return sessions_.front().second.get();
}

std::optional<cv::Mat> MLScaler::upscale(const cv::Mat& image,
                                         std::chrono::milliseconds patience) {
    // One deadline covers both waiting and processing: with 40 ms of patience and 30 ms spent on
    // the lock, `process` gets the remaining 10 ms.
    const auto deadline = std::chrono::steady_clock::now() + patience;
    // A playback frame must not sit behind a long export upscale past its own patience.
    std::unique_lock lock(lock_, std::defer_lock);
    if (!lock.try_lock_until(deadline)) return std::nullopt;
    if (image.empty()) return std::nullopt;
    auto* current = session(image.cols, image.rows);
    if (!current) return std::nullopt;
    auto result = current->process(image, deadline);
    if (!result || result->empty()) return std::nullopt;
    return result;
}

FrameUpscaler::FrameUpscaler(Upscale mode, std::chrono::milliseconds mlPatience)
    : FrameUpscaler(mode, mlPatience,
                    (mode == Upscale::ml || mode == Upscale::hybrid || mode == Upscale::steady) &&
                            MLScaler::isSupported()
                        ? &MLScaler::shared()
                        : nullptr) {}

FrameUpscaler::FrameUpscaler(Upscale mode, std::chrono::milliseconds mlPatience, MLScaler* scaler)
    : mode_(mode), patience_(mlPatience) {
    // The other modes ignore a scaler passed in.
    if (mode == Upscale::ml || mode == Upscale::hybrid || mode == Upscale::steady) ml_ = scaler;
    if (mode == Upscale::steady) steadier_ = std::make_unique<TemporalSteadier>();
}

cv::Mat FrameUpscaler::lanczos(const cv::Mat& image) {
    // `cv::resize` throws on an empty source, so an empty image goes back as it came.
    if (image.empty()) return image;
    cv::Mat out;
    cv::resize(image, out, cv::Size(image.cols * 2, image.rows * 2), 0, 0, cv::INTER_LANCZOS4);
    return out;
}

bool FrameUpscaler::deviceIsConstrained() {
    // Where this file is missing or unreadable, the device counts as unconstrained.
    std::ifstream profile("/sys/firmware/acpi/platform_profile");
    std::string value;
    if (profile && std::getline(profile, value)) return value == "low-power";
    return false;
}

void RenderStats::record(double milliseconds) {
    std::lock_guard lock(mutex_);
    recent_.push_back(milliseconds);
    while (recent_.size() > 30) recent_.pop_front();
}

std::vector<double> RenderStats::recent() const {
    std::lock_guard lock(mutex_);
    return {recent_.begin(), recent_.end()};
}

}  // namespace korvala::keying
