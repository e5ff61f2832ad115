#pragma once
// Doubling a frame before it is keyed: the per-loop upscaler, 2x Lanczos, the process-wide
// super-resolution scaler (unsupported on this platform) and the render statistics.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "korvala/keying/KeyingImage.hpp"
#include "korvala/keying/TemporalSteadier.hpp"
#include "korvala/keying/Upscale.hpp"

namespace korvala::keying {

/// A platform's super-resolution engine. None exists here, so `MLScaler::shared()` has none
/// and every machine-learning upscale falls back to Lanczos.
class SuperResolutionBackend {
  public:
    class Session {
      public:
        virtual ~Session() = default;
        /// Twice the size of `frame`, or nothing when processing failed or missed `deadline`.
        virtual std::optional<cv::Mat> process(const cv::Mat& frame,
                                               std::chrono::steady_clock::time_point deadline) = 0;
    };
    virtual ~SuperResolutionBackend() = default;
    /// A session for one frame size, or nothing when none can be started.
    virtual std::unique_ptr<Session> makeSession(int width, int height) = 0;
};

class MLScaler {
  public:
    /// Sessions kept at once; the least recently used one is ended to make room.
    static constexpr std::size_t maxSessions = 4;

    explicit MLScaler(std::shared_ptr<SuperResolutionBackend> backend);
    static bool isSupported();
    static MLScaler& shared();

    /// One upscale at a time in the process. A caller waits at most `patience` in all: for the
    /// scaler and for its result; past that it gets nothing (and falls back to Lanczos).
    std::optional<cv::Mat> upscale(const cv::Mat& image, std::chrono::milliseconds patience);
    std::vector<std::string> sessionKeys() const;

  private:
    SuperResolutionBackend::Session* session(int width, int height);

    std::shared_ptr<SuperResolutionBackend> backend_;
    // Who holds the scaler, as a flag under a plain mutex: a caller waits for it with a
    // deadline on `freed_`. (ThreadSanitizer does not see the lock a timed mutex's timed
    // try-lock takes, and then reports its unlock as one of an unlocked mutex.)
    std::mutex busyMutex_;
    std::condition_variable freed_;
    bool busy_ = false;
    mutable std::mutex keysMutex_;
    std::list<std::pair<std::string, std::unique_ptr<SuperResolutionBackend::Session>>> sessions_;
};

class FrameUpscaler {
  public:
    FrameUpscaler(Upscale mode, std::chrono::milliseconds mlPatience);
    /// With an explicit scaler (present for the machine-learning modes only).
    FrameUpscaler(Upscale mode, std::chrono::milliseconds mlPatience, MLScaler* scaler);

    Upscale mode() const noexcept { return mode_; }
    MLScaler* ml() const noexcept { return ml_; }
    std::chrono::milliseconds mlPatience() const noexcept { return patience_; }
    TemporalSteadier* steadier() const noexcept { return steadier_.get(); }
    /// Whether loops are drawn at twice the clip's size: only with a super-resolution scaler.
    /// Lanczos alone adds no detail the clip lacks, so without one the picture stays at the
    /// clip's own size and is scaled once, where it is shown.
    bool enlarges() const noexcept { return ml_ != nullptr; }

    /// Twice the width and height, Lanczos-resampled.
    static cv::Mat lanczos(const cv::Mat& image);
    /// The same into a buffer of this upscaler's that a frame no longer in use had.
    cv::Mat upscaled(const cv::Mat& image) const;
    /// `imageFromLinear(lanczos(image), premultiplied)`, pixel for pixel, the enlarged float
    /// picture made in a buffer of the keying stages' pool.
    static platform::Image lanczosImage(const cv::Mat& image, bool premultiplied);
    /// True in the system's power-saver profile; the machine-learning scaler and exports are
    /// then left alone.
    static bool deviceIsConstrained();
    /// Bytes of the enlarged frames and the steadier's buffers this upscaler keeps for its next
    /// frames.
    std::size_t heldBytes() const {
        return pool_->heldBytes() + (steadier_ ? steadier_->heldBytes() : 0);
    }
    /// Lets go of the enlarged frames kept for the next frames and of the steadier's
    /// remembered ones: for a loop that no longer plays.
    void releaseBuffers();

  private:
    Upscale mode_;
    std::chrono::milliseconds patience_;
    MLScaler* ml_ = nullptr;
    std::unique_ptr<TemporalSteadier> steadier_;
    std::unique_ptr<BufferPool> pool_;

    static void lanczosInto(const cv::Mat& image, cv::Mat& out);
};

/// The latest 30 frame render times, in milliseconds.
class RenderStats {
  public:
    void record(double milliseconds);
    std::vector<double> recent() const;
    /// Frames recorded so far.
    std::uint64_t frames() const;

  private:
    mutable std::mutex mutex_;
    std::deque<double> recent_;
    std::uint64_t frames_ = 0;
};

}  // namespace korvala::keying
