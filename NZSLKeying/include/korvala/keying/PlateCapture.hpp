#pragma once
// Plate capture: find the signer in one frame, build a smooth picture of the wall behind them
// (the plate) and measure per-clip thresholds from the clip's own pixels. Also the two per-pixel
// steps of the plate matte: the distance from the plate turned into a matte, and closing small
// holes inside the head region.
#include <memory>
#include <optional>
#include <utility>

#include <opencv2/core.hpp>

#include "korvala/keying/FaceDetector.hpp"
#include "korvala/keying/KeySettings.hpp"
#include "korvala/keying/KeyingImage.hpp"

namespace korvala::keying {

/// The empty-wall picture of a clip (linear RGBA) and its calibration. The picture is kept as
/// the coarse grid of wall colours it is made from (a few kilobytes, where the frame's size in
/// floats is 14 MB at 720p): the plate of a frame is that grid fitted onto the frame (`fit`),
/// and every stage that reads it stretches it so. Copying a plate shares the picture.
struct KeyPlate {
    std::shared_ptr<const cv::Mat> image;
    KeyCalibration calibration;
};

/// The gamma-encoded difference of two linear colours, split into luma and two chroma parts.
struct ColourDifference {
    float y = 0;
    float cb = 0;
    float cr = 0;
    float distance(float lumaWeight) const noexcept;
};
ColourDifference chromaDifference(const cv::Vec4f& a, const cv::Vec4f& b) noexcept;

/// Sizes the capture works with, for a frame of `width` × `height`.
int plateGridRows(int width, int height);
int plateCellMinimum(int width, int height);
int calibrationStep(int width, int height);
int bootstrapMargin(int width);
/// Radius of hole filling for a matte `width` pixels wide.
int holeRadius(int width);

/// Where the signer is: a foreground mask, else a person mask, else the bootstrap estimate
/// (always the bootstrap when KORVALA_KEYING_BOOTSTRAP is exactly "1"). Nothing when every source
/// fails.
std::optional<std::pair<cv::Mat, KeyCalibration::Source>> subjectMask(const cv::Mat& frame,
                                                                      KeyingServices& services);
/// The signer estimated from the wall seen in the outer parts of both sides; nothing for frames
/// narrower than 33 or lower than 17 pixels.
std::optional<cv::Mat> bootstrapMask(const cv::Mat& frame);
/// The plate from wall pixels away from the (dilated) mask, at the frame's size: `plateGrid`
/// fitted onto it; nothing when no grid cell had enough wall.
std::optional<cv::Mat> buildPlate(const cv::Mat& pixels, const cv::Mat& dilated);
/// The grid of wall colours the plate is stretched from; nothing as for `buildPlate`.
std::optional<cv::Mat> plateGrid(const cv::Mat& pixels, const cv::Mat& dilated);
KeyCalibration calibrate(const cv::Mat& pixels, const cv::Mat& plate, const cv::Mat& dilated,
                         const cv::Mat& eroded, KeyCalibration::Source source);
/// The whole capture; the calibration's `milliseconds` is 0.
std::optional<KeyPlate> capturePlate(const cv::Mat& frame, KeyingServices& services);

/// Per pixel: smoothstep(threshold, threshold + softness, plate distance). `plate` must have the
/// frame's size.
cv::Mat plateMatteKernel(const cv::Mat& frame, const cv::Mat& plate, float lumaWeight,
                         float threshold, float softness);
/// The same on gamma-encoded pictures (`gammaEncoded` of frame and plate).
cv::Mat plateMatteEncoded(const cv::Mat& frame, const cv::Mat& plate, float lumaWeight,
                          float threshold, float softness);
/// The same for a linear frame against a gamma-encoded plate.
cv::Mat plateMatteAgainstEncoded(const cv::Mat& frame, const cv::Mat& plate, float lumaWeight,
                                 float threshold, float softness);
/// Inside `region`, a pixel rises to the signer level found within `radius` pixels in all four
/// directions; outside it nothing changes.
cv::Mat fillSmallHolesKernel(const cv::Mat& matte, float radius, const Region& region);

}  // namespace korvala::keying
