#include "TemporalSteadierPass.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <opencv2/core/hal/intrin.hpp>

#include "WallSpan.hpp"
#include "korvala/keying/KeyingImage.hpp"

namespace korvala::keying {
namespace {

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
    const V below = x <= cv::v_setall_f32(edge0), above = x >= cv::v_setall_f32(edge1);
    if (cv::v_check_all(below | above))  // no lane on the curve: no quotient
        return cv::v_select(below, cv::v_setzero_f32(), cv::v_setall_f32(1.0f));
    const V t = (x - cv::v_setall_f32(edge0)) / cv::v_setall_f32(edge1 - edge0);
    const V curve = t * t * (cv::v_setall_f32(3.0f) - cv::v_setall_f32(2.0f) * t);
    return cv::v_select(below, cv::v_setzero_f32(),
                        cv::v_select(above, cv::v_setall_f32(1.0f), curve));
}

/// A matte's luma as the steadier measures it: wall and signer as they are, the rest encoded.
inline V matteLumaLanes(const V& m) {
    const V exact = (m == cv::v_setzero_f32()) | (m == cv::v_setall_f32(1.0f));
    if (cv::v_check_all(exact))  // most of a matte: no table to look up
        return m;
    return cv::v_select(exact, m, gammaEncodeLanes(m));
}

/// The blend of one matte row, four pixels at a time, with the arithmetic of the loop in
/// `steady`; returns the columns done.
int steadyMatteRow(const float* now, const float* before, const float* motion, float* out,
                   int width, float keep, float rejectFrom, float rejectTo) {
    const V one = cv::v_setall_f32(1.0f), kept = cv::v_setall_f32(keep);
    int c = 0;
    for (; c + 4 <= width; c += 4) {
        const V a = cv::v_load(now + c), b = cv::v_load(before + c);
        const V moving = smoothstepLanes(0.04f, 0.10f, cv::v_load(motion + c));
        const V luma = matteLumaLanes(a);
        const V stale = smoothstepLanes(rejectFrom, rejectTo, cv::v_abs(luma - matteLumaLanes(b)));
        const V weight = kept * (one - moving) * (one - stale);
        const V still = weight == cv::v_setzero_f32();  // the current pixel as it is
        cv::v_store(out + c, cv::v_select(still, a, a + (b - a) * weight));
    }
    return c;
}
#endif

}  // namespace

cv::Range TemporalSteadier::Pass::clearOutsideSpan(int r, const float* cur, const float* before,
                                                   float* o) const {
    const int cols = stream_.picture.cols;
    // The span is looked for only where either picture may be other than +0.
    cv::Range span;
    if (!kept_.empty()) {
        span = kept_[static_cast<std::size_t>(r)];
    } else if (r >= notWall_.y && r < notWall_.y + notWall_.height) {
        const int from = notWall_.x;
        if (previousSpans_.empty()) {
            span = detail::keptSpan(cur + from, before + from, notWall_.width);
        } else {
            // The picture before is not wall only within its span, which lies within the
            // area searched: only this row, still in the cache, is searched.
            span = detail::keptSpan(cur + from, cur + from, notWall_.width);
            const cv::Range& then = previousSpans_[static_cast<std::size_t>(r)];
            if (!then.empty()) {
                span = span.empty() ? cv::Range(then.start - from, then.end - from)
                                    : cv::Range(std::min(span.start, then.start - from),
                                                std::max(span.end, then.end - from));
            }
        }
        span = span.empty() ? cv::Range() : cv::Range(span.start + from, span.end + from);
    }
    // The output's buffer is one given back to the pool: whatever lies outside the span is
    // cleared.
    std::fill(o, o + span.start, 0.0f);
    std::fill(o + span.end, o + cols, 0.0f);
    return span;
}

void TemporalSteadier::Pass::row(int r, const float* cur) const {
    const int channels = channels_;
    const cv::Mat& out = stream_.picture;
    const int cols = out.cols;
    float* o = const_cast<float*>(out.ptr<float>(r));
    // A picture's luma is kept beside it; a matte's is worked out again from the matte.
    const bool lumaKept = lumaKept_;
    float* ol = lumaKept ? const_cast<float*>(stream_.pictureLuma.ptr<float>(r)) : nullptr;
    auto lumaOf = [channels](const float* px) {
        if (channels == 1) {
            // Most of a matte is exactly wall or signer, whose encodings are exact.
            if (px[0] == 0.0f || px[0] == 1.0f)
                return px[0];
            return gammaEncode(px[0]);
        }
        return gammaEncode(0.2126f * px[0] + 0.7152f * px[1] + 0.0722f * px[2]);
    };
    if (!preceding_) {
        std::memcpy(o, cur, sizeof(float) * static_cast<std::size_t>(cols * channels));
        for (int c = 0; c < cols && lumaKept; ++c)
            ol[c] = lumaOf(o + c * channels);
        return;
    }
    const float* before = previous_.ptr<float>(r);
    const float* beforeLuma = lumaKept ? previousLuma_.ptr<float>(r) : nullptr;
    int c = 0, end = cols;
    if (wallSkipped_) {
        const cv::Range span = clearOutsideSpan(r, cur, before, o);
        c = span.start;
        end = span.end;
        if (c == end)
            return;
    }
    const int spanStart = c;
    // The motion mask's row as it is when it needs no stretching; everything counts as moving
    // where there is no motion mask.
    cv::Mat motion;
    const float* m = nullptr;
    if (motion_ && change_.size() == out.size()) {
        m = !still_.empty() && still_[static_cast<std::size_t>(r)] != 0 ? stillRow_.data()
                                                                        : change_.ptr<float>(r);
    } else {
        motion = scratchBuffers().take(cv::Size(cols, 1), CV_32FC1);
        float* stretched = motion.ptr<float>();
        if (motion_)
            motion_->row(r, stretched);
        else
            std::fill(stretched, stretched + cols, 1.0f);
        m = stretched;
    }
#if CV_SIMD128
    if (channels == 1) {
        c += steadyMatteRow(cur + c, before + c, m + c, o + c, end - c, keep_, rejectFrom_,
                            rejectTo_);
    }
#endif
    for (; c < end; ++c) {
        const float* a = cur + c * channels;
        const float* b = before + c * channels;
        float* blended = o + c * channels;
        const float moving = smoothstep(0.04f, 0.10f, m[c]);
        const float now = lumaOf(a);
        const float then = lumaKept ? beforeLuma[c] : lumaOf(b);
        const float stale = smoothstep(rejectFrom_, rejectTo_, std::abs(now - then));
        const float weight = keep_ * (1.0f - moving) * (1.0f - stale);
        if (weight == 0.0f) {  // the current pixel as it is, and its luma as measured
            for (int k = 0; k < channels; ++k)
                blended[k] = a[k];
            if (lumaKept)
                ol[c] = now;
            continue;
        }
        for (int k = 0; k < channels; ++k)
            blended[k] = a[k] + (b[k] - a[k]) * weight;
        if (lumaKept)
            ol[c] = lumaOf(blended);
    }
    if (wallSkipped_) {
        // Where the blend wrote other than +0, searched while the row is in the cache.
        const cv::Range out = detail::keptSpan(o + spanStart, o + spanStart, end - spanStart);
        written_[static_cast<std::size_t>(r)] =
            out.empty() ? cv::Range() : cv::Range(out.start + spanStart, out.end + spanStart);
    }
}

}  // namespace korvala::keying
