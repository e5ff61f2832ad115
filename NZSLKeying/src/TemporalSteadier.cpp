#include "korvala/keying/TemporalSteadier.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include "WallSpan.hpp"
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

// How many rows beyond its own each stage of the motion mask reads: the 7×7 dilation and the
// Gaussian blur of sigma 2, whose float kernel is 17 taps long.
constexpr int kDilateReach = 3;
constexpr int kBlurReach = 8;

/// Per row, the columns from the first to the last where `now` or `before` is not wall.
std::vector<cv::Range> keptColumns(const cv::Mat& now, const cv::Mat& before) {
    std::vector<cv::Range> kept(static_cast<std::size_t>(now.rows));
    cv::parallel_for_(cv::Range(0, now.rows), [&](const cv::Range& rows) {
        for (int r = rows.start; r < rows.end; ++r) {
            kept[static_cast<std::size_t>(r)] =
                detail::keptSpan(now.ptr<float>(r), before.ptr<float>(r), now.cols);
        }
    });
    return kept;
}

/// The rows from the first to the last with any column kept.
cv::Range rowsWithAny(const std::vector<cv::Range>& kept) {
    int first = 0, last = static_cast<int>(kept.size());
    while (first < last && kept[static_cast<std::size_t>(first)].empty())
        ++first;
    while (last > first && kept[static_cast<std::size_t>(last - 1)].empty())
        --last;
    return cv::Range(first, last);
}

#if CV_SIMD128
using V = cv::v_float32x4;

/// gammaEncode in each lane: the same table and interpolation.
inline V gammaEncodeLanes(const V& c) {
    const auto* table = reinterpret_cast<const float*>(detail::gammaSteps);  // (low, rise) pairs
    const cv::v_uint32x4 bits = cv::v_reinterpret_as_u32(c);
    const cv::v_int32x4 step = cv::v_reinterpret_as_s32(bits >> 16);
    const cv::v_int32x4 at = step + step;
    const V fraction = cv::v_cvt_f32(cv::v_reinterpret_as_s32(bits & cv::v_setall_u32(0xFFFFu))) *
                       cv::v_setall_f32(1.0f / 65536.0f);
    return cv::v_lut(table, at) + cv::v_lut(table + 1, at) * fraction;
}

/// smoothstep in each lane: NaN stays NaN.
inline V smoothstepLanes(float edge0, float edge1, const V& x) {
    const V t = (x - cv::v_setall_f32(edge0)) / cv::v_setall_f32(edge1 - edge0);
    const V curve = t * t * (cv::v_setall_f32(3.0f) - cv::v_setall_f32(2.0f) * t);
    return cv::v_select(x <= cv::v_setall_f32(edge0), cv::v_setzero_f32(),
                        cv::v_select(x >= cv::v_setall_f32(edge1), cv::v_setall_f32(1.0f), curve));
}

/// A matte's luma as the steadier measures it: wall and signer as they are, the rest encoded.
inline V matteLumaLanes(const V& m) {
    const V exact = (m == cv::v_setzero_f32()) | (m == cv::v_setall_f32(1.0f));
    return cv::v_select(exact, m, gammaEncodeLanes(m));
}

/// The blend of one matte row, four pixels at a time, with the arithmetic of the loop in
/// `steady`; returns the columns done.
int steadyMatteRow(const float* now, const float* before, const float* beforeLuma,
                   const float* motion, float* out, float* outLuma, int width, float keep,
                   float rejectFrom, float rejectTo) {
    const V one = cv::v_setall_f32(1.0f), kept = cv::v_setall_f32(keep);
    int c = 0;
    for (; c + 4 <= width; c += 4) {
        const V a = cv::v_load(now + c), b = cv::v_load(before + c);
        const V moving = smoothstepLanes(0.04f, 0.10f, cv::v_load(motion + c));
        const V luma = matteLumaLanes(a);
        const V stale =
            smoothstepLanes(rejectFrom, rejectTo, cv::v_abs(luma - cv::v_load(beforeLuma + c)));
        const V weight = kept * (one - moving) * (one - stale);
        const V still =
            weight == cv::v_setzero_f32();  // the current pixel and its luma as they are
        const V blended = cv::v_select(still, a, a + (b - a) * weight);
        cv::v_store(out + c, blended);
        cv::v_store(outLuma + c, cv::v_select(still, luma, matteLumaLanes(blended)));
    }
    return c;
}
#endif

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
    cv::dilate(change, change, cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(7, 7)));
    cv::GaussianBlur(change, change, cv::Size(), 2.0, 2.0, cv::BORDER_REPLICATE);
    return fit(change, target);
}

cv::Mat TemporalSteadier::steadyPicture(const cv::Mat& picture, const cv::Mat& source,
                                        std::int32_t track, double time, double frameDuration,
                                        const platform::Image* sourceBytes) {
    const float keep = strength();
    return steady("picture " + std::to_string(track), picture, source, time, frameDuration, keep,
                  0.04f, 0.10f, sourceBytes);
}

cv::Mat TemporalSteadier::steadyMatte(const cv::Mat& matte, const cv::Mat& source,
                                      std::int32_t track, double time, double frameDuration,
                                      const platform::Image* sourceBytes) {
    return steady("matte " + std::to_string(track), matte, source, time, frameDuration, 0.6f, 0.04f,
                  0.12f, sourceBytes);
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
    change_.release();
    dilated_.release();
    buffers_.release();
}

cv::Mat TemporalSteadier::steady(const std::string& key, const cv::Mat& image,
                                 const cv::Mat& source, double time, double frameDuration,
                                 float keep, float rejectFrom, float rejectTo,
                                 const platform::Image* sourceBytes) {
    if (image.empty())
        return image;
    CV_Assert(image.depth() == CV_32F && (image.channels() == 1 || image.channels() == 4));
    std::lock_guard lock(mutex_);
    Stream& stream = streams_[key];
    const bool preceding =
        !stream.picture.empty() && !stream.pictureLuma.empty() && frameDuration > 0 &&
        std::abs((time - stream.time) - frameDuration) < 0.5 * frameDuration &&
        stream.picture.size() == image.size() && stream.picture.type() == image.type() &&
        stream.pictureLuma.size() == image.size();
    // Bytes given without the linear frame are the source on their own.
    const bool bytesOnly = source.empty() && sourceBytes != nullptr && !sourceBytes->empty();
    const cv::Size sourceSize =
        bytesOnly ? cv::Size(sourceBytes->width, sourceBytes->height) : source.size();
    const bool sourceUsable = bytesOnly || (source.type() == CV_32FC4 && !source.empty());

    // The source's luma is needed beside the remembered one, so it gets a buffer of its own: the
    // one the luma before last had, once nothing holds that any more. The copy of the source is
    // written over the remembered one when nothing else holds that.
    cv::Mat sourceLuma = std::move(stream.spareLuma);
    const bool bytesFit = sourceUsable && sourceBytes != nullptr &&
                          sourceBytes->width == sourceSize.width &&
                          sourceBytes->height == sourceSize.height;
    if (sourceUsable) {
        writableBuffer(buffers_, sourceLuma, sourceSize, CV_32FC1);
        // The bytes stand for the frame at a quarter of the floats' size.
        cv::Mat& copy =
            writableBuffer(buffers_, stream.source, sourceSize, bytesFit ? CV_8UC4 : source.type());
        const float* const encoded = encodedFromBytes();
        cv::parallel_for_(cv::Range(0, sourceSize.height), [&](const cv::Range& rows) {
            for (int r = rows.start; r < rows.end; ++r) {
                if (bytesFit) {
                    const std::uint8_t* in = sourceBytes->row(r);
                    std::memcpy(copy.ptr(r), in, 4 * static_cast<std::size_t>(sourceSize.width));
                    float* l = sourceLuma.ptr<float>(r);
                    for (int c = 0; c < sourceSize.width; ++c) {
                        l[c] = 0.2126f * encoded[in[4 * c]] + 0.7152f * encoded[in[4 * c + 1]] +
                               0.0722f * encoded[in[4 * c + 2]];
                    }
                    continue;
                }
                const auto* in = source.ptr<cv::Vec4f>(r);
                auto* o = copy.ptr<cv::Vec4f>(r);
                float* l = sourceLuma.ptr<float>(r);
                for (int c = 0; c < source.cols; ++c) {
                    const cv::Vec4f px = in[c];
                    o[c] = px;
                    l[c] = 0.2126f * gammaEncode(px[0]) + 0.7152f * gammaEncode(px[1]) +
                           0.0722f * gammaEncode(px[2]);
                }
            }
        });
    } else {
        sourceLuma.release();
        stream.source = source.clone();
    }

    const bool compared = preceding && sourceUsable && !stream.sourceLuma.empty() &&
                          stream.sourceLuma.size() == sourceLuma.size();
    // A matte's wall, +0 in this frame and the one before, blends to +0 wherever the motion
    // mask is a number, as it always is between lumas read from bytes: there only the columns
    // between the outermost of each row that are not wall are worked out, and the motion mask
    // only for the rows that have any.
    const bool wallSkipped = compared && image.channels() == 1 && bytesFit && stream.bytesLuma &&
                             image.size() == sourceSize;
    std::vector<cv::Range> kept;
    cv::Range keptRows(0, sourceSize.height);
    if (wallSkipped) {
        kept = keptColumns(image, stream.picture);
        keptRows = rowsWithAny(kept);
    }

    // The motion mask at source size, before it is stretched, in buffers kept from frame to
    // frame (the steadier's lock is held throughout).
    cv::Mat change;
    if (compared) {
        change = writableBuffer(buffers_, change_, sourceLuma.size(), CV_32FC1);
        cv::Mat& dilated = writableBuffer(buffers_, dilated_, sourceLuma.size(), CV_32FC1);
        // The rows the blur writes, the rows the dilation writes for it and the rows of change
        // the dilation reads; every filter reads the rows beyond its own from the whole mask.
        const int rows = sourceLuma.rows;
        auto grown = [rows](const cv::Range& r, int by) {
            return r.empty() ? r : cv::Range(std::max(0, r.start - by), std::min(rows, r.end + by));
        };
        const cv::Range blurred = keptRows, dilatedRows = grown(blurred, kBlurReach),
                        changed = grown(dilatedRows, kDilateReach);
        if (!blurred.empty()) {
            cv::absdiff(sourceLuma.rowRange(changed), stream.sourceLuma.rowRange(changed),
                        change.rowRange(changed));
            cv::Mat dilatedPart = dilated.rowRange(dilatedRows);
            cv::dilate(change.rowRange(dilatedRows), dilatedPart,
                       cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(7, 7)));
        }
        // In horizontal stripes on the render threads; each stripe reads the rows around it
        // from the whole mask, so the result equals one blur of the whole.
        cv::parallel_for_(
            blurred,
            [&](const cv::Range& stripe) {
                cv::Mat part = change.rowRange(stripe.start, stripe.end);
                cv::GaussianBlur(dilated.rowRange(stripe.start, stripe.end), part, cv::Size(), 2.0,
                                 2.0, cv::BORDER_REPLICATE);
            },
            std::max(1.0, blurred.size() / 64.0));
    }
    const bool allMoving = change.empty();
    const std::optional<StretchedMatte> motion =
        allMoving ? std::nullopt
                  : std::optional<StretchedMatte>(std::in_place, change, image.size());

    const int channels = image.channels();
    // The remembered picture and luma are read from their own buffers while the results go into
    // others: those of the frame before, once the caller has let go of it.
    const cv::Mat previous = std::move(stream.picture);
    const cv::Mat previousLuma = std::move(stream.pictureLuma);
    stream.picture = buffers_.take(image.size(), image.type());
    stream.pictureLuma = buffers_.take(image.size(), CV_32FC1);
    const cv::Mat& out = stream.picture;
    const cv::Mat& outLuma = stream.pictureLuma;
    auto lumaOf = [channels](const float* px) {
        if (channels == 1) {
            // Most of a matte is exactly wall or signer, whose encodings are exact.
            if (px[0] == 0.0f || px[0] == 1.0f)
                return px[0];
            return gammaEncode(px[0]);
        }
        return gammaEncode(0.2126f * px[0] + 0.7152f * px[1] + 0.0722f * px[2]);
    };
    cv::parallel_for_(cv::Range(0, image.rows), [&](const cv::Range& rows) {
        std::vector<float> m(static_cast<std::size_t>(image.cols), 1.0f);
        for (int r = rows.start; r < rows.end; ++r) {
            const float* cur = image.ptr<float>(r);
            float* o = const_cast<float*>(out.ptr<float>(r));
            float* ol = const_cast<float*>(outLuma.ptr<float>(r));
            if (!preceding) {
                std::memcpy(o, cur,
                            sizeof(float) * static_cast<std::size_t>(image.cols * channels));
                for (int c = 0; c < image.cols; ++c)
                    ol[c] = lumaOf(o + c * channels);
                continue;
            }
            int c = 0, end = image.cols;
            if (wallSkipped) {
                const auto ri = static_cast<std::size_t>(r);
                c = kept[ri].start;
                end = kept[ri].end;
                std::fill(o, o + c, 0.0f);
                std::fill(ol, ol + c, 0.0f);
                std::fill(o + end, o + image.cols, 0.0f);
                std::fill(ol + end, ol + image.cols, 0.0f);
                if (c == end)
                    continue;
            }
            if (motion)
                motion->row(r, m.data());
            const float* before = previous.ptr<float>(r);
            const float* beforeLuma = previousLuma.ptr<float>(r);
#if CV_SIMD128
            if (channels == 1) {
                c += steadyMatteRow(cur + c, before + c, beforeLuma + c, m.data() + c, o + c,
                                    ol + c, end - c, keep, rejectFrom, rejectTo);
            }
#endif
            for (; c < end; ++c) {
                const float* a = cur + c * channels;
                const float* b = before + c * channels;
                float* blended = o + c * channels;
                const float moving = smoothstep(0.04f, 0.10f, m[static_cast<std::size_t>(c)]);
                const float now = lumaOf(a);
                const float stale = smoothstep(rejectFrom, rejectTo, std::abs(now - beforeLuma[c]));
                const float weight = keep * (1.0f - moving) * (1.0f - stale);
                if (weight == 0.0f) {  // the current pixel as it is, and its luma as measured
                    for (int k = 0; k < channels; ++k)
                        blended[k] = a[k];
                    ol[c] = now;
                    continue;
                }
                for (int k = 0; k < channels; ++k)
                    blended[k] = a[k] + (b[k] - a[k]) * weight;
                ol[c] = lumaOf(blended);
            }
        }
    });
    stream.time = time;
    stream.bytesLuma = bytesFit;
    stream.spareLuma = std::move(stream.sourceLuma);
    stream.sourceLuma = sourceLuma;
    return out;
}

}  // namespace korvala::keying
