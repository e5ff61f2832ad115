#pragma once
// Refinements of the keyer's matte and composite, and the process-wide switches that turn them on.
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include <opencv2/core.hpp>

#include "korvala/keying/KeyingImage.hpp"
#include "korvala/platform/Image.hpp"

namespace korvala::keying {

struct KeyRefinements {
    struct Switches {
        bool decontaminate = true;
        bool chromaGuided = false;
        bool guidedFilter = true;
        bool steadyMatte = true;

        friend bool operator==(const Switches&, const Switches&) = default;
        /// "d", "c", "g", "s" for the switches that are on, in that order.
        std::string description() const;
    };

    /// A copy of the switches in force.
    static Switches switches();
    /// Replaces the switches in force.
    static void replaceSwitches(const Switches& value);

    /// Radius of the chroma pre-filter for a picture `width` pixels wide.
    static int prefilterRadius(int width);
    /// The picture with its chroma averaged over neighbours of like brightness.
    static cv::Mat prefilter(const cv::Mat& picture);
    /// Box blur with edges repeating; the window is 2·round(radius)+1 wide.
    static cv::Mat boxBlur(const cv::Mat& image, double radius);
    /// The guided filter of `matte` with the gamma-encoded luma of `guide`, window radius
    /// max(smoothing, 2), epsilon 0.0004.
    static cv::Mat guidedFilter(const cv::Mat& guide, const cv::Mat& matte, double smoothing);
    /// The same from the guide's gamma-encoded luma (one float channel, the matte's size),
    /// into `out`.
    static void guidedFilterOfLuma(const cv::Mat& guideLuma, const cv::Mat& matte, double smoothing,
                                   cv::Mat& out);
    /// The signer's colour with the wall's share taken out, premultiplied by `matte`.
    static cv::Mat decontaminate(const cv::Mat& picture, const cv::Mat& wall, const cv::Mat& raw,
                                 const cv::Mat& matte);
    /// The same into `out` (CV_32FC4, the picture's size).
    static void decontaminate(const cv::Mat& picture, const cv::Mat& wall, const cv::Mat& raw,
                              const cv::Mat& matte, cv::Mat& out);
    /// The same encoded into 8-bit sRGB with straight alpha, as `imageFromLinear` of the
    /// premultiplied result would give it. `out` is written over when it already has the
    /// picture's size with packed rows, and made anew otherwise.
    static void decontaminate(const cv::Mat& picture, const cv::Mat& wall, const cv::Mat& raw,
                              const cv::Mat& matte, platform::Image& out);

    /// The same for the picture `linearFromImage(pictureBytes)`, into `out` of its size.
    static void decontaminate(const platform::Image& pictureBytes, const cv::Mat& wall,
                              const cv::Mat& raw, const cv::Mat& matte, platform::Image& out);

    /// `decontaminate` one row at a time, for a pass that makes the matte's rows in turn. The
    /// pictures are held by reference to their pixels: a row of `matte` (of the picture's size)
    /// may be written after construction, as long as it is written before it is asked for.
    class Decontamination {
      public:
        Decontamination(const cv::Mat& picture, const cv::Mat& wall, const cv::Mat& raw,
                        const cv::Mat& matte);
        /// The same for the picture `linearFromImage(pictureBytes)`, whose pixels are made
        /// only where the matte keeps something. `pictureBytes` outlives this.
        Decontamination(const platform::Image& pictureBytes, const cv::Mat& wall,
                        const cv::Mat& raw, const cv::Mat& matte);
        /// Row `r` of `decontaminate`, into `out` (one pixel a column).
        void row(int r, cv::Vec4f* out) const;
        /// Row `r` of the 8-bit form, into row `r` of `out`.
        void encodeRow(int r, platform::Image& out) const;

      private:
        /// Columns [begin, end) of `row`, into the same columns of `out`.
        void columns(int r, cv::Vec4f* out, int begin, int end) const;

        cv::Mat picture_, wall_, raw_, matte_;
        const platform::Image* bytes_ = nullptr;
        int cols_ = 0;
        bool wallFits_;
        std::optional<LinearTaps> wallColumns_, wallRows_;
    };
    /// `guidedFilterOfLuma` that calls `rowDone(y)` on the thread that made each refined row
    /// `y`, as soon as it is in `out`.
    static void guidedFilterOfLuma(const cv::Mat& guideLuma, const cv::Mat& matte, double smoothing,
                                   cv::Mat& out, const std::function<void(int)>& rowDone);
    /// The same, calling `beforeRows(reach)` once before the first row is made, on the calling
    /// thread: outside `reach` every refined value is +0.
    static void guidedFilterOfLuma(const cv::Mat& guideLuma, const cv::Mat& matte, double smoothing,
                                   cv::Mat& out, const std::function<void(int)>& rowDone,
                                   const std::function<void(const cv::Rect&)>& beforeRows);
    /// Makes the guide's values of row `y` over columns [begin, end) in `guideLuma`, each in
    /// [+0, 2].
    using GuideRow = std::function<void(int y, int begin, int end)>;
    /// The same with a guide that is still to be made: `makeGuide` is called, on the filter's
    /// threads, only for the parts of rows the filter reads (about the signer), before any of
    /// them is read; the rest of `guideLuma` is never read.
    static void guidedFilterOfLuma(const cv::Mat& guideLuma, const cv::Mat& matte, double smoothing,
                                   cv::Mat& out, const std::function<void(int)>& rowDone,
                                   const std::function<void(const cv::Rect&)>& beforeRows,
                                   const GuideRow& makeGuide);

  private:
    /// Every row of `decontamination` (of pictures of `size`) in 8 bits into `out`, made anew
    /// unless it already has that size with packed rows.
    static void encodeAll(const Decontamination& decontamination, cv::Size size,
                          platform::Image& out);
};

}  // namespace korvala::keying
