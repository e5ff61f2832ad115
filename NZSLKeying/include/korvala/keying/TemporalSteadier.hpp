#pragma once
// Reduces frame-to-frame flicker where the video does not move: each track's last output is
// remembered and the next frame is blended towards it wherever neither the source moved nor
// the brightness changed much.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "korvala/keying/KeyingImage.hpp"
#include "korvala/platform/Image.hpp"

namespace korvala::keying {

class TemporalSteadier {
    /// One frame of a stream on its way through the steadier.
    class Pass;

  public:
    struct Stream {
        double time = 0;  ///< seconds
        cv::Mat picture;  ///< the remembered output, exactly as returned
        /// The source's luma as the motion mask measures it, in 16-bit steps of 1/65535
        /// (`lumaSteps`), within
        cv::Mat sourceLuma;
        cv::Rect lumaArea;  ///< this area
        /// The bytes `sourceLuma` was read from, when `lumaArea` is not the whole frame.
        platform::Image heldBytes;
        cv::Mat pictureLuma;     ///< a picture's luma as the staleness test measures it
        bool bytesLuma = false;  ///< whether `sourceLuma` was read from 8-bit bytes
        cv::Rect pictureReach;   ///< where `picture` may be other than +0
        /// Per row of `picture`, the columns from the first to the last other than +0, when it
        /// was steadied with the wall skipped; empty otherwise.
        std::vector<cv::Range> pictureSpans;
    };

    /// The steps a source luma is kept in: a luma of 1 is this many.
    static constexpr float lumaSteps = 65535.0f;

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
    /// The same for a matte (one float channel), with weight 0.6. The steadier may hold the
    /// pixels of `sourceBytes` until the track's next frame, as `steadyMatteRows` does.
    cv::Mat steadyMatte(const cv::Mat& matte, const cv::Mat& source, std::int32_t track,
                        double time, double frameDuration,
                        const platform::Image* sourceBytes = nullptr);

    /// One frame's matte steadied a row at a time as its rows are made, so that the matte is
    /// never read back whole: `steady` of every row gives `steadied()` as `steadyMatte` of the
    /// whole matte with the source `sourceBytes` alone would give it. The steadier's other
    /// callers wait until it goes, and the frame is remembered for the next when it goes.
    class MatteRows {
      public:
        ~MatteRows();
        MatteRows(const MatteRows&) = delete;
        MatteRows& operator=(const MatteRows&) = delete;
        /// Row `y` of the matte (as many floats as it is wide) steadied into row `y` of
        /// `steadied()`: from any thread, once for every row.
        void steady(int y, const float* matte) const;
        const cv::Mat& steadied() const;

      private:
        friend class TemporalSteadier;
        MatteRows(TemporalSteadier& steadier, cv::Size size, std::int32_t track, double time,
                  double frameDuration, const platform::Image& sourceBytes,
                  const std::optional<cv::Rect>& reach);
        std::unique_lock<std::mutex> lock_;
        std::unique_ptr<Pass> pass_;
    };
    /// Steadies the matte of `size` of track `track` row by row (see `MatteRows`); nothing for
    /// an empty size. `sourceBytes` outlives what comes back, and the steadier holds its pixels
    /// until the track's next frame, which may read them: they must not change meanwhile.
    /// `reach`, when given, is where the matte's rows may be other than +0: the motion mask is
    /// then made only around there and the wall the frame before kept, not over the whole frame.
    std::unique_ptr<MatteRows> steadyMatteRows(cv::Size size, std::int32_t track, double time,
                                               double frameDuration,
                                               const platform::Image& sourceBytes,
                                               const std::optional<cv::Rect>& reach = {});

    std::optional<Stream> stream(const std::string& key) const;
    /// Bytes of the buffers the steadier keeps: the streams' and the idle ones of its pool.
    std::size_t heldBytes() const { return buffers_.heldBytes(); }
    /// Forgets every track's remembered frames (and the working buffers): the next frame of
    /// each track is taken as it is, as after a jump in time.
    void forgetStreams();

    /// Per-pixel luma change of two source frames, dilated, blurred and stretched onto `target`.
    static cv::Mat motionMask(const cv::Mat& previous, const cv::Mat& current, cv::Size target);
    /// The same from the two frames' lumas (each channel gamma-encoded, then weighted).
    static cv::Mat motionMaskOfLumas(const cv::Mat& previous, const cv::Mat& current,
                                     cv::Size target);

  private:
    static constexpr float kMatteKeep = 0.6f, kMatteRejectFrom = 0.04f, kMatteRejectTo = 0.12f;

    cv::Mat steady(const std::string& key, const cv::Mat& image, const cv::Mat& source, double time,
                   double frameDuration, float keep, float rejectFrom, float rejectTo,
                   const platform::Image* sourceBytes);

    mutable std::mutex mutex_;
    std::map<std::string, Stream> streams_;
    /// Every buffer the streams and the motion mask hold. The motion mask's are taken for one
    /// frame and given back, and a stream's output goes into a buffer given back (its output
    /// before last, once the caller has let go of that): streams whose frames do not overlap
    /// in time, such as the two tracks of a loop's seam, share what is not remembered.
    BufferPool buffers_{24};
};

}  // namespace korvala::keying
