#pragma once
// The motion mask's dilation of a luma's change by the 7×7 disc, for values whose maximum is
// the same in any order.
#include <opencv2/core.hpp>

namespace korvala::keying::detail {

/// `out` over `area` as `cv::dilate(change, out, disc)` with the 7×7 elliptical element writes
/// it there, reading `change` up to three pixels beyond `area` (within the picture), for a
/// `change` that is all numbers not below +0 and never −0, as the change between two lumas
/// is. Their maximum is then the same in any order, so the disc (rows 1, 5, 7, 7, 7, 5 and 1
/// wide) is taken as three rectangles, 7 by 3, 5 by 5 and 1 by 7, each along its rows first.
void dilateChangeByDisc(const cv::Mat& change, cv::Mat& out, const cv::Rect& area);

}  // namespace korvala::keying::detail
