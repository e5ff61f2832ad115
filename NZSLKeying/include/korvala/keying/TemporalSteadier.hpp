#pragma once
// Reduces frame-to-frame flicker where the video does not move: each track's last output is
// remembered and the next frame is blended towards it wherever neither the source moved nor
// the brightness changed much.
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include <opencv2/core.hpp>

#include "korvala/keying/KeyingImage.hpp"
#include "korvala/platform/Image.hpp"

namespace korvala::keying {

class TemporalSteadier {
  public:
    struct Stream {
        double time = 0;  ///< seconds
        /// A copy of the source frame the remembered output was made from: its 8-bit RGBA bytes
        /// (CV_8UC4) when they were given, else the linear frame.
        cv::Mat source;
        cv::Mat picture;         ///< the remembered output, exactly as returned
        cv::Mat sourceLuma;      ///< the source's luma as the motion mask measures it
        cv::Mat pictureLuma;     ///< the output's luma as the staleness test measures it
        cv::Mat spareLuma;       ///< the source luma before last: a buffer for the next one
        bool bytesLuma = false;  ///< whether `sourceLuma` was read from 8-bit bytes
    };

    TemporalSteadier() = default;
    TemporalSteadier(const TemporalSteadier&) = delete;
    TemporalSteadier& operator=(const TemporalSteadier&) = delete;

    /// The process-wide blend weight of pictures (0.75).
    static float strength();

    /// Steadies an upscaled picture (linear RGBA) of track `track` made from `source` (linear
    /// RGBA at source resolution), shown at `time` for `frameDuration` seconds. `sourceBytes`,
    /// when given, is the 8-bit frame `source` was made from by `linearFromImage`: the source's
    /// luma is then read through a table (the same values), and `source` may be left empty.
    cv::Mat steadyPicture(const cv::Mat& picture, const cv::Mat& source, std::int32_t track,
                          double time, double frameDuration,
                          const platform::Image* sourceBytes = nullptr);
    /// The same for a matte (one float channel), with weight 0.6.
    cv::Mat steadyMatte(const cv::Mat& matte, const cv::Mat& source, std::int32_t track,
                        double time, double frameDuration,
                        const platform::Image* sourceBytes = nullptr);

    std::optional<Stream> stream(const std::string& key) const;
    /// Forgets every track's remembered frames (and the working buffers): the next frame of
    /// each track is taken as it is, as after a jump in time.
    void forgetStreams();

    /// Per-pixel luma change of two source frames, dilated, blurred and stretched onto `target`.
    static cv::Mat motionMask(const cv::Mat& previous, const cv::Mat& current, cv::Size target);
    /// The same from the two frames' lumas (each channel gamma-encoded, then weighted).
    static cv::Mat motionMaskOfLumas(const cv::Mat& previous, const cv::Mat& current,
                                     cv::Size target);

  private:
    cv::Mat steady(const std::string& key, const cv::Mat& image, const cv::Mat& source, double time,
                   double frameDuration, float keep, float rejectFrom, float rejectTo,
                   const platform::Image* sourceBytes);

    mutable std::mutex mutex_;
    std::map<std::string, Stream> streams_;
    cv::Mat change_, dilated_;  ///< the motion mask's working buffers, used under `mutex_`
    /// Every buffer the streams and the motion mask hold: a stream's output goes into the one
    /// its output before last had, once the caller has let go of that.
    BufferPool buffers_{24};
};

}  // namespace korvala::keying
