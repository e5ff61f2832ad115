#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "korvala/keying/TemporalSteadier.hpp"

namespace korvala::keying {

/// One frame of a stream being steadied: what the blend of each row reads and where it writes,
/// made before the first row is blended. The steadier's lock is held while it lives.
class TemporalSteadier::Pass {
  public:
    /// Everything before the blend of an `image` of `size` and `type`; `image`, when given, is
    /// the whole picture, whose rows that are all wall are then left out of the motion mask.
    /// `reach`, when given without the picture, is where its rows may be other than +0.
    Pass(TemporalSteadier& steadier, const std::string& key, cv::Size size, int type,
         const cv::Mat* image, const cv::Rect* reach, const cv::Mat& source, double time,
         double frameDuration, float keep, float rejectFrom, float rejectTo,
         const platform::Image* sourceBytes);
    Pass(const Pass&) = delete;
    Pass& operator=(const Pass&) = delete;

    /// Row `r` of the picture, `cur`, blended into row `r` of `out`.
    void row(int r, const float* cur) const;
    /// Hands the frame to the stream; every row was blended.
    void finish();

    const cv::Mat& out() const { return stream_.picture; }

  private:
    /// The frame the motion mask is measured on, and the areas of it, at source size, that the
    /// blur writes, the dilation writes for it and whose change the dilation reads.
    struct Source {
        Source(const cv::Mat& frame, const platform::Image* frameBytes)
            : picture(frame), bytes(frameBytes) {}

        const cv::Mat& picture;        ///< the linear frame; may be empty
        const platform::Image* bytes;  ///< its bytes; may be null
        cv::Size size;
        bool usable = false;
        /// Whether the frame before is at hand to compare with: the mask is then measured.
        bool compared = false;
        /// Whether every change is a number, never −0 (two lumas read from bytes).
        bool numbers = false;
        cv::Rect blurred, dilated, changed;
        /// Per source row, whether its luma changed anywhere (when `numbers`).
        std::vector<std::uint8_t> changedRows;
    };

    /// Where the wall is left out of the blend, and so where the motion mask is measured.
    cv::Rect skipWall(cv::Size size, const cv::Mat* image, const cv::Rect* reach,
                      const Source& source);
    /// The source's luma, and its change from the frame before's.
    void measureLuma(BufferPool& buffers, Source& source);
    /// The motion mask from the change: dilated, then blurred.
    void makeMotionMask(TemporalSteadier& steadier, const Source& source, cv::Size size);
    /// Both filters only near rows that changed (between lumas read from bytes).
    void filterChangedRows(cv::Mat& dilated, const Source& source, cv::Size size);
    /// With the wall skipped: the columns of row `r` to blend, the rest of the row cleared.
    cv::Range clearOutsideSpan(int r, const float* cur, const float* before, float* o) const;
    /// The buffers the blend writes, and those it reads of the frame before.
    void takeOutputs(BufferPool& buffers, cv::Size size, int type);
    /// Forgets the other streams whose frames lie too far from this one in time to be followed
    /// or accompanied by the next: a loop's seam track once its seam has passed, a stream after
    /// a jump. Their buffers go back to the pool for this stream's.
    static void forgetStale(std::map<std::string, Stream>& streams, const std::string& key,
                            double time, double frameDuration);

    Stream& stream_;
    const double time_;
    const float keep_, rejectFrom_, rejectTo_;
    const int channels_;
    /// Whether the output's luma is kept beside it: a picture's is, a matte's (its own value,
    /// or its encoding) is cheaper to work out again than to read.
    const bool lumaKept_;
    bool preceding_ = false;
    bool bytesFit_ = false;
    bool wallSkipped_ = false;
    cv::Mat sourceLuma_;
    /// Where `sourceLuma_` is worked out, and the bytes it was read from when not everywhere.
    cv::Rect lumaArea_;
    platform::Image heldBytes_;
    /// Per row, the columns not wall in the picture or the one before, when they were found
    /// before the blend (the whole picture given).
    std::vector<cv::Range> kept_;
    /// Per row, the columns from the first to the last written other than +0, when the wall is
    /// skipped: each row's by the thread that blends it.
    mutable std::vector<cv::Range> written_;
    /// The same of the picture before, when it was steadied with the wall skipped: its rows
    /// need not be searched again.
    std::vector<cv::Range> previousSpans_;
    /// Where the picture handed on may be other than +0, when that is known before the blend.
    std::optional<cv::Rect> outReach_;
    /// Where this picture or the one before may be other than +0, when the wall is skipped.
    cv::Rect notWall_;
    /// The motion mask, taken from the pool for this frame.
    cv::Mat change_;
    /// Per source row, whether the blurred motion mask was left unwritten there because it is +0
    /// throughout: the blend then reads `stillRow_` instead.
    std::vector<std::uint8_t> still_;
    std::vector<float> stillRow_;
    std::optional<StretchedMatte> motion_;
    cv::Mat previous_, previousLuma_;
};

}  // namespace korvala::keying
