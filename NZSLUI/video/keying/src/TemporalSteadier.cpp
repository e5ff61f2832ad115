/*
 * Reduces flicker by mixing each frame with the previous output of the same stream. The mix fades
 * out where the source moved or where the old output no longer resembles the new frame. Pictures
 * and mattes go through one shared routine with different limits, and each result is stored as the
 * history for the next call, so frames must arrive in playing order to be steadied.
 */
#include "korvala/keying/TemporalSteadier.hpp"

#include <cmath>

#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include "korvala/keying/KeyingImage.hpp"

namespace korvala::keying {
namespace {

std::mutex& strengthMutex() {
    static std::mutex mutex;
    return mutex;
}

/// Luma with the power taken per channel before weighting (frame change).
cv::Mat channelGammaLuma(const cv::Mat& picture) { return lumaPlane(gammaEncoded(picture)); }

/// Luma with the power taken after weighting (the blend's staleness test).
cv::Mat lumaThenGamma(const cv::Mat& image) {
    // A matte has one channel and already serves as its own luma.
    return gammaEncoded(image.channels() == 1 ? image : lumaPlane(image));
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

// Without a comparable previous luma the mask is all ones, which switches blending off for that
// frame.
cv::Mat TemporalSteadier::motionMaskOfLumas(const cv::Mat& previous, const cv::Mat& current,
                                            cv::Size target) {
    if (previous.empty() || previous.size() != current.size()) {
        return cv::Mat(target, CV_32FC1, cv::Scalar(1));
    }
    cv::Mat change;
    cv::absdiff(current, previous, change);
    // Dilation spreads each change about 3 pixels outwards and the blur softens its border, so the
    // edges of a moving hand are not mixed with old pixels.
    cv::dilate(change, change,
               cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(7, 7)));
    cv::GaussianBlur(change, change, cv::Size(), 2.0, 2.0, cv::BORDER_REPLICATE);
    return fit(change, target);
}

cv::Mat TemporalSteadier::steadyPicture(const cv::Mat& picture, const cv::Mat& source,
                                        std::int32_t track, double time, double frameDuration) {
    const float keep = strength();
    // The prefix keeps a track's picture and matte histories apart, though both share the track
    // number.
    return steady("picture " + std::to_string(track), picture, source, time, frameDuration, keep,
                  0.04f, 0.10f);
}

cv::Mat TemporalSteadier::steadyMatte(const cv::Mat& matte, const cv::Mat& source,
                                      std::int32_t track, double time, double frameDuration) {
    return steady("matte " + std::to_string(track), matte, source, time, frameDuration, 0.6f,
                  0.04f, 0.12f);
}

// The copy shares its pixels with the stored stream, yet stays intact later, because `steady`
// replaces the stored matrices instead of writing into them.
std::optional<TemporalSteadier::Stream> TemporalSteadier::stream(const std::string& key) const {
    std::lock_guard lock(mutex_);
    const auto found = streams_.find(key);
    if (found == streams_.end()) return std::nullopt;
    return found->second;
}

cv::Mat TemporalSteadier::steady(const std::string& key, const cv::Mat& image,
                                 const cv::Mat& source, double time, double frameDuration,
                                 float keep, float rejectFrom, float rejectTo) {
    if (image.empty()) return image;
    // Held from lookup to store, so the history cannot change during a blend; calls for different
    // streams also wait for each other.
    std::lock_guard lock(mutex_);
    cv::Mat result = image;
    const auto found = streams_.find(key);
    // Only the directly following frame may be blended. With a duration of 0.04 s and a stored
    // time of 1.00 s, times between 1.02 and 1.06 s qualify; a repeat, a skipped frame, a seek or
    // a new size or type restarts the stream from the unblended image.
    const bool preceding =
        found != streams_.end() && frameDuration > 0 &&
        std::abs((time - found->second.time) - frameDuration) < 0.5 * frameDuration &&
        found->second.picture.size() == image.size() &&
        found->second.picture.type() == image.type();
    const bool sourceUsable = source.type() == CV_32FC4 && !source.empty();
    // An unusable source leaves this empty, so this frame and the next both count as fully moving.
    const cv::Mat sourceLuma = sourceUsable ? channelGammaLuma(source) : cv::Mat();
    if (preceding) {
        const cv::Mat motion =
            sourceUsable ? motionMaskOfLumas(found->second.sourceLuma, sourceLuma, image.size())
                         : cv::Mat(image.size(), CV_32FC1, cv::Scalar(1));
        const cv::Mat& previous = found->second.picture;
        const int channels = image.channels();
        cv::Mat difference;
        // Compares with the previous output, not the previous input, so a slow drift that stays
        // below the motion limit still ends the blending once the output lags too far.
        cv::absdiff(lumaThenGamma(image), found->second.pictureLuma, difference);
        cv::Mat blended(image.size(), image.type());
        // Each row is written by one task and the inputs are only read, so the loop needs no
        // further locking.
        cv::parallel_for_(cv::Range(0, image.rows), [&](const cv::Range& rows) {
            for (int r = rows.start; r < rows.end; ++r) {
                const float* cur = image.ptr<float>(r);
                const float* prev = previous.ptr<float>(r);
                const float* m = motion.ptr<float>(r);
                const float* d = difference.ptr<float>(r);
                float* o = blended.ptr<float>(r);
                for (int c = 0; c < image.cols; ++c) {
                    const float* a = cur + c * channels;
                    const float* b = prev + c * channels;
                    const float moving = smoothstep(0.04f, 0.10f, m[c]);
                    const float stale = smoothstep(rejectFrom, rejectTo, d[c]);
                    // Either test alone can bring the weight to 0. With both at 0 and `keep` 0.75,
                    // a new value of 0.50 and an old one of 0.48 give 0.485.
                    const float weight = keep * (1.0f - moving) * (1.0f - stale);
                    for (int k = 0; k < channels; ++k) {
                        o[c * channels + k] = a[k] + (b[k] - a[k]) * weight;
                    }
                }
            }
        });
        result = blended;
    }
    Stream next;
    next.time = time;
    next.source = source.clone();
    // The clone is needed because an unblended result still shares the caller's pixels. The
    // returned matrix in turn shares its pixels with the stored history, so callers must not write
    // into it.
    next.picture = result.clone();
    next.sourceLuma = sourceLuma;
    next.pictureLuma = lumaThenGamma(next.picture);
    streams_[key] = next;
    return next.picture;
}

}  // namespace korvala::keying
