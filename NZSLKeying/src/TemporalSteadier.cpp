/*
 * Blends each frame's picture or matte with the steadied result of the frame before, by a weight
 * that falls to nothing where the source moved or the luma changed. Results are remembered per
 * kind and track in streams_, under mutex_. Making a Pass prepares the motion mask and buffers,
 * its rows may then run in any order, and finish records what the next frame is compared with.
 * steady does this for a whole image, while MatteRows takes the rows from its caller.
 */
#include "korvala/keying/TemporalSteadier.hpp"

#include <cmath>
#include <string>

#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include "TemporalSteadierPass.hpp"
#include "korvala/keying/KeyingImage.hpp"

namespace korvala::keying {
namespace {

std::mutex& strengthMutex() {
    static std::mutex mutex;
    return mutex;
}

/// Luma with the power taken per channel before weighting (frame change).
cv::Mat channelGammaLuma(const cv::Mat& picture) {
    return lumaPlane(gammaEncoded(picture));
}

/// The stream a track's matte is remembered in, however it is steadied.
std::string matteStream(std::int32_t track) {
    return "matte " + std::to_string(track);
}

}  // namespace

float TemporalSteadier::strength() {
    static const float value = 0.75f;
    std::lock_guard lock(strengthMutex());
    return value;
}

cv::Mat TemporalSteadier::motionMask(const cv::Mat& previous, const cv::Mat& current,
                                     cv::Size target) {
    if (previous.size() != current.size() || previous.type() != CV_32FC4 ||
        current.type() != CV_32FC4) {
        return cv::Mat(target, CV_32FC1, cv::Scalar(1));  // everything counts as moving
    }
    return motionMaskOfLumas(channelGammaLuma(previous), channelGammaLuma(current), target);
}

cv::Mat TemporalSteadier::motionMaskOfLumas(const cv::Mat& previous, const cv::Mat& current,
                                            cv::Size target) {
    if (previous.empty() || previous.size() != current.size()) {
        return cv::Mat(target, CV_32FC1, cv::Scalar(1));
    }
    cv::Mat change;
    cv::absdiff(current, previous, change);
    // Spread before the blur, or small changes would be lost: blurred alone, a lone pixel changed
    // by 0.2 would fall to about 0.008, under the 0.04 where the blend starts to see motion.
    cv::dilate(change, change, cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(7, 7)));
    cv::GaussianBlur(change, change, cv::Size(), 2.0, 2.0, cv::BORDER_REPLICATE);
    return fit(change, target);
}

cv::Mat TemporalSteadier::steadyPicture(const cv::Mat& picture, const cv::Mat& source,
                                        std::int32_t track, double time, double frameDuration,
                                        const platform::Image* sourceBytes) {
    // A still pixel takes up to 0.75 from the frame before, fading out as their lumas differ by
    // 0.04 to 0.10. At 0.07, halfway, the weight is 0.75 * 0.5 = 0.375.
    const float keep = strength();
    return steady("picture " + std::to_string(track), picture, source, time, frameDuration, keep,
                  0.04f, 0.10f, sourceBytes);
}

cv::Mat TemporalSteadier::steadyMatte(const cv::Mat& matte, const cv::Mat& source,
                                      std::int32_t track, double time, double frameDuration,
                                      const platform::Image* sourceBytes) {
    return steady(matteStream(track), matte, source, time, frameDuration, kMatteKeep,
                  kMatteRejectFrom, kMatteRejectTo, sourceBytes);
}

std::optional<TemporalSteadier::Stream> TemporalSteadier::stream(const std::string& key) const {
    std::lock_guard lock(mutex_);
    const auto found = streams_.find(key);
    if (found == streams_.end())
        return std::nullopt;
    return found->second;
}

void TemporalSteadier::forgetStreams() {
    std::lock_guard lock(mutex_);
    streams_.clear();
    buffers_.release();
}

cv::Mat TemporalSteadier::steady(const std::string& key, const cv::Mat& image,
                                 const cv::Mat& source, double time, double frameDuration,
                                 float keep, float rejectFrom, float rejectTo,
                                 const platform::Image* sourceBytes) {
    if (image.empty())
        return image;
    CV_Assert(image.depth() == CV_32F && (image.channels() == 1 || image.channels() == 4));
    // Held for the whole pass, which works on the stream's own entry and on buffers shared between
    // streams.
    std::lock_guard lock(mutex_);
    // Blending needs a remembered frame about one duration earlier: with 0.04 and one at 1.00,
    // times between 1.02 and 1.06 blend, and others are copied as they are.
    Pass pass(*this, key, image.size(), image.type(), &image, nullptr, source, time, frameDuration,
              keep, rejectFrom, rejectTo, sourceBytes);
    cv::parallel_for_(cv::Range(0, image.rows), [&](const cv::Range& rows) {
        for (int r = rows.start; r < rows.end; ++r)
            pass.row(r, image.ptr<float>(r));
    });
    // Comes after the last row, because it hands the spans the rows wrote to the next frame.
    pass.finish();
    return pass.out();
}

// The lock has to come before the Pass, which changes streams_ as it is made, and it lasts as long
// as this object, so other threads' calls wait. Rows must be +0 outside a given reach, as pixels
// there may be cleared.
TemporalSteadier::MatteRows::MatteRows(TemporalSteadier& steadier, cv::Size size,
                                       std::int32_t track, double time, double frameDuration,
                                       const platform::Image& sourceBytes,
                                       const std::optional<cv::Rect>& reach)
    : lock_(steadier.mutex_),
      pass_(std::make_unique<Pass>(steadier, matteStream(track), size, CV_32FC1, nullptr,
                                   reach ? &*reach : nullptr, cv::Mat(), time, frameDuration,
                                   kMatteKeep, kMatteRejectFrom, kMatteRejectTo, &sourceBytes)) {}

// Every row must have gone through steady by now: the output buffer is a reused one, and a missed
// row would pass old contents on to the next frame.
TemporalSteadier::MatteRows::~MatteRows() {
    pass_->finish();
}

void TemporalSteadier::MatteRows::steady(int y, const float* matte) const {
    pass_->row(y, matte);
}

const cv::Mat& TemporalSteadier::MatteRows::steadied() const {
    return pass_->out();
}

std::unique_ptr<TemporalSteadier::MatteRows> TemporalSteadier::steadyMatteRows(
    cv::Size size, std::int32_t track, double time, double frameDuration,
    const platform::Image& sourceBytes, const std::optional<cv::Rect>& reach) {
    if (size.empty())
        return nullptr;
    return std::unique_ptr<MatteRows>(
        new MatteRows(*this, size, track, time, frameDuration, sourceBytes, reach));
}

}  // namespace korvala::keying
