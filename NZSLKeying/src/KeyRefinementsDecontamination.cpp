#include "korvala/keying/KeyRefinements.hpp"

#include <algorithm>
#include <cstring>

#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/core/utility.hpp>

#include "korvala/keying/KeyingImage.hpp"

namespace korvala::keying {
namespace {

#if CV_SIMD128
/// std::clamp(v, 0, 1) in each lane: NaN stays NaN.
inline cv::v_float32x4 clampUnit(cv::v_float32x4 v) {
    const cv::v_float32x4 zero = cv::v_setzero_f32(), one = cv::v_setall_f32(1.0f);
    const cv::v_float32x4 below = v < zero, above = one < v;
    return cv::v_select(below, zero, cv::v_select(above, one, v));
}
/// Pixels [0, 4·n) of a decontaminated row, four at a time side by side: the clamps, shares
/// and quotient of the pixel loop in the same order. The picture's pixels are `picture`'s, or
/// the linear values of `bytes`; `wallAt(c, r, g, b)` loads the wall's four pixels from column
/// `c` on, and is asked only where a pixel takes the wall's share out. Returns the columns done.
template <typename WallAt>
int decontaminatedRow(const cv::Vec4f* picture, const std::uint8_t* bytes, const float* toLinear,
                      const WallAt& wallAt, const float* raw, const float* matte, int cols,
                      cv::Vec4f* out) {
    using V = cv::v_float32x4;
    const V zero = cv::v_setzero_f32(), one = cv::v_setall_f32(1.0f),
            some = cv::v_setall_f32(0.05f);
    int c = 0;
    for (; c + 4 <= cols; c += 4) {
        const V a = clampUnit(cv::v_load(matte + c));
        // Fully wall: transparent black. Most of a keyed frame is.
        const V kept = a > zero;
        if (!cv::v_check_any(kept)) {
            std::memset(out[c].val, 0, 4 * sizeof(cv::Vec4f));
            continue;
        }
        const V mixed = clampUnit(cv::v_load(raw + c));
        V r, g, b, unused;
        if (picture != nullptr) {
            cv::v_load_deinterleave(picture[c].val, r, g, b, unused);
        } else {
            const std::uint8_t* in = bytes + 4 * static_cast<std::ptrdiff_t>(c);
            r = V(toLinear[in[0]], toLinear[in[4]], toLinear[in[8]], toLinear[in[12]]);
            g = V(toLinear[in[1]], toLinear[in[5]], toLinear[in[9]], toLinear[in[13]]);
            b = V(toLinear[in[2]], toLinear[in[6]], toLinear[in[10]], toLinear[in[14]]);
        }
        // No wall to take out (clamped), little of the signer (as it is), or the wall's share
        // taken out.
        const V full = mixed >= one, mixes = mixed > some;
        if (!cv::v_check_any(mixes & ~full)) {
            // Inside the signer or at the edge's faint end: the wall is not read. The selects
            // below, with no lane taking the wall's share.
            auto colour = [&](const V& picked) {
                return cv::v_select(full, clampUnit(picked), picked);
            };
            cv::v_store_interleave(out[c].val, cv::v_select(kept, colour(r) * a, zero),
                                   cv::v_select(kept, colour(g) * a, zero),
                                   cv::v_select(kept, colour(b) * a, zero),
                                   cv::v_select(kept, a, zero));
            continue;
        }
        V wr, wg, wb;
        wallAt(c, wr, wg, wb);
        const V wallShare = one - mixed, scale = one / mixed;
        auto colour = [&](const V& picked, const V& walled) {
            return cv::v_select(
                full, clampUnit(picked),
                cv::v_select(mixes, clampUnit((picked - wallShare * walled) * scale), picked));
        };
        cv::v_store_interleave(out[c].val, cv::v_select(kept, colour(r, wr) * a, zero),
                               cv::v_select(kept, colour(g, wg) * a, zero),
                               cv::v_select(kept, colour(b, wb) * a, zero),
                               cv::v_select(kept, a, zero));
    }
    return c;
}
/// (colour · a, a) into `out`.
inline void storePremultiplied(cv::v_float32x4 colour, float a, float* out) {
    float lanes[4];
    cv::v_store(lanes, colour * cv::v_setall_f32(a));
    lanes[3] = a;
    std::memcpy(out, lanes, sizeof lanes);
}
#endif

}  // namespace

cv::Mat KeyRefinements::decontaminate(const cv::Mat& picture, const cv::Mat& wall,
                                      const cv::Mat& raw, const cv::Mat& matte) {
    cv::Mat out(picture.size(), CV_32FC4);
    decontaminate(picture, wall, raw, matte, out);
    return out;
}

KeyRefinements::Decontamination::Decontamination(const cv::Mat& picture, const cv::Mat& wall,
                                                 const cv::Mat& raw, const cv::Mat& matte)
    : picture_(picture),
      wall_(wall),
      raw_(fit(raw, picture.size())),
      matte_(fit(matte, picture.size())),
      cols_(picture.cols),
      wallFits_(wall.size() == picture.size()) {
    CV_Assert(wall.type() == CV_32FC4);
    // Only the signer's soft edge needs the wall: a wall of another size is stretched there,
    // pixel by pixel, as `fit` would stretch it, and never as a whole picture.
    if (!wallFits_) {
        wallColumns_.emplace(wall.cols, picture.cols);
        wallRows_.emplace(wall.rows, picture.rows);
    }
}

KeyRefinements::Decontamination::Decontamination(const platform::Image& pictureBytes,
                                                 const cv::Mat& wall, const cv::Mat& raw,
                                                 const cv::Mat& matte)
    : wall_(wall),
      raw_(fit(raw, cv::Size(pictureBytes.width, pictureBytes.height))),
      matte_(fit(matte, cv::Size(pictureBytes.width, pictureBytes.height))),
      bytes_(&pictureBytes),
      cols_(pictureBytes.width),
      wallFits_(wall.size() == cv::Size(pictureBytes.width, pictureBytes.height)) {
    CV_Assert(wall.type() == CV_32FC4);
    if (!wallFits_) {
        wallColumns_.emplace(wall.cols, pictureBytes.width);
        wallRows_.emplace(wall.rows, pictureBytes.height);
    }
}

void KeyRefinements::Decontamination::row(int r, cv::Vec4f* o) const {
    columns(r, o, 0, cols_);
}

void KeyRefinements::Decontamination::columns(int r, cv::Vec4f* o, int begin, int end) const {
    const auto* p = bytes_ == nullptr ? picture_.ptr<cv::Vec4f>(r) : nullptr;
    const std::uint8_t* in = bytes_ != nullptr ? bytes_->row(r) : nullptr;
    const float* const toLinear = linearFromBytes();
    const float* const toAlpha = alphaFromBytes();
    // The picture's pixel: from the bytes, the value `linearFromImage` would have stored.
    auto pixelAt = [&](int c) -> cv::Vec4f {
        if (p != nullptr)
            return p[c];
        const std::uint8_t* b = in + 4 * static_cast<std::ptrdiff_t>(c);
        return {toLinear[b[0]], toLinear[b[1]], toLinear[b[2]], toAlpha[b[3]]};
    };
    const float* kp = raw_.ptr<float>(r);
    const float* mp = matte_.ptr<float>(r);
    const auto* wallRow = wallFits_ ? wall_.ptr<cv::Vec4f>(r) : nullptr;
    const auto ri = static_cast<std::size_t>(r);
    const auto* w0 = wallFits_ ? nullptr : wall_.ptr<cv::Vec4f>(wallRows_->first[ri]);
    const auto* w1 = wallFits_ ? nullptr : wall_.ptr<cv::Vec4f>(wallRows_->second[ri]);
    const float b0 = wallFits_ ? 0.0f : wallRows_->firstWeight[ri];
    const float b1 = wallFits_ ? 0.0f : wallRows_->secondWeight[ri];
    auto wallAt = [&](int c) -> cv::Vec4f {
        if (wallFits_)
            return wallRow[c];
        const auto ci = static_cast<std::size_t>(c);
        const int x0 = wallColumns_->first[ci], x1 = wallColumns_->second[ci];
        const float a0 = wallColumns_->firstWeight[ci], a1 = wallColumns_->secondWeight[ci];
        cv::Vec4f v;
        for (int ch = 0; ch < 4; ++ch) {
            const float h0 = w0[x0][ch] * a0 + w0[x1][ch] * a1;
            const float h1 = w1[x0][ch] * a0 + w1[x1][ch] * a1;
            v[ch] = h0 * b0 + h1 * b1;
        }
        return v;
    };
    int c = begin;
#if CV_SIMD128
    {
        using V = cv::v_float32x4;
        const cv::Vec4f* picture = p == nullptr ? nullptr : p + c;
        const std::uint8_t* bytes =
            in == nullptr ? nullptr : in + 4 * static_cast<std::ptrdiff_t>(c);
        // Each pixel is worked out on its own, so where the vectors start makes no difference.
        if (wallFits_) {
            const cv::Vec4f* wall = wallRow + c;
            c += decontaminatedRow(
                picture, bytes, toLinear,
                [wall](int at, V& r, V& g, V& b) {
                    V unused;
                    cv::v_load_deinterleave(wall[at].val, r, g, b, unused);
                },
                kp + c, mp + c, end - c, o + c);
        } else {
            // The wall is stretched only at the pixels that take its share out, as the pixel
            // loop below stretches it: the keyer need not keep it stretched to the frame's size.
            const int from = c;
            c += decontaminatedRow(
                picture, bytes, toLinear,
                [&wallAt, from](int at, V& r, V& g, V& b) {
                    const cv::Vec4f w0 = wallAt(from + at), w1 = wallAt(from + at + 1),
                                    w2 = wallAt(from + at + 2), w3 = wallAt(from + at + 3);
                    r = V(w0[0], w1[0], w2[0], w3[0]);
                    g = V(w0[1], w1[1], w2[1], w3[1]);
                    b = V(w0[2], w1[2], w2[2], w3[2]);
                },
                kp + c, mp + c, end - c, o + c);
        }
    }
#endif
    for (; c < end; ++c) {
        const float a = std::clamp(mp[c], 0.0f, 1.0f);
        if (!(a > 0.0f)) {
            o[c] = cv::Vec4f(0, 0, 0, 0);  // fully wall: nothing of the colour is kept
            continue;
        }
        const float mixed = std::clamp(kp[c], 0.0f, 1.0f);
        const cv::Vec4f pc = pixelAt(c);
#if CV_SIMD128
        // The three colour channels side by side: the same clamps (NaN kept, as
        // std::clamp keeps it), products and quotient as below.
        if (mixed >= 1.0f || !(mixed > 0.05f)) {
            cv::v_float32x4 colour = cv::v_load(pc.val);
            if (mixed >= 1.0f)
                colour = clampUnit(colour);
            storePremultiplied(colour, a, o[c].val);
            continue;
        }
        {
            const cv::Vec4f wp = wallAt(c);
            const cv::v_float32x4 wallShare = cv::v_setall_f32(1.0f - mixed);
            const cv::v_float32x4 scale = cv::v_setall_f32(1.0f / mixed);
            const cv::v_float32x4 taken = cv::v_load(pc.val) - wallShare * cv::v_load(wp.val);
            storePremultiplied(clampUnit(taken * scale), a, o[c].val);
            continue;
        }
#endif
        cv::Vec4f colour = pc;
        if (mixed >= 1.0f) {
            // No share of the wall to take out: the picture's own colour, clamped.
            for (int ch = 0; ch < 3; ++ch)
                colour[ch] = std::clamp(colour[ch], 0.0f, 1.0f);
        } else if (mixed > 0.05f) {
            const cv::Vec4f wp = wallAt(c);
            const float wallShare = 1.0f - mixed, scale = 1.0f / mixed;
            for (int ch = 0; ch < 3; ++ch) {
                colour[ch] = std::clamp((pc[ch] - wallShare * wp[ch]) * scale, 0.0f, 1.0f);
            }
        }
        o[c] = cv::Vec4f(colour[0] * a, colour[1] * a, colour[2] * a, a);
    }
}

void KeyRefinements::decontaminate(const cv::Mat& picture, const cv::Mat& wall, const cv::Mat& raw,
                                   const cv::Mat& matte, cv::Mat& out) {
    CV_Assert(out.size() == picture.size() && out.type() == CV_32FC4);
    const Decontamination decontamination(picture, wall, raw, matte);
    cv::parallel_for_(cv::Range(0, picture.rows), [&](const cv::Range& rows) {
        for (int r = rows.start; r < rows.end; ++r)
            decontamination.row(r, out.ptr<cv::Vec4f>(r));
    });
}

void KeyRefinements::decontaminate(const cv::Mat& picture, const cv::Mat& wall, const cv::Mat& raw,
                                   const cv::Mat& matte, platform::Image& out) {
    encodeAll(Decontamination(picture, wall, raw, matte), picture.size(), out);
}

void KeyRefinements::decontaminate(const platform::Image& pictureBytes, const cv::Mat& wall,
                                   const cv::Mat& raw, const cv::Mat& matte, platform::Image& out) {
    encodeAll(Decontamination(pictureBytes, wall, raw, matte),
              cv::Size(pictureBytes.width, pictureBytes.height), out);
}

void KeyRefinements::encodeAll(const Decontamination& decontamination, cv::Size size,
                               platform::Image& out) {
    if (out.empty() || out.width != size.width || out.height != size.height ||
        out.stride != 4 * size.width) {
        out = platform::Image::make(size.width, size.height);
    }
    cv::parallel_for_(cv::Range(0, size.height), [&](const cv::Range& rows) {
        for (int r = rows.start; r < rows.end; ++r)
            decontamination.encodeRow(r, out);
    });
}

void KeyRefinements::Decontamination::encodeRow(int r, platform::Image& out) const {
    // Only the columns between the outermost ones the matte keeps are worked out: the wall
    // either side of the signer is transparent black, as the pixel loops would make it.
    const float* mp = matte_.ptr<float>(r);
    int begin = 0, end = cols_;
#if CV_SIMD128
    // Four columns at a time while none of them is kept, then one at a time.
    auto anyKept = [mp](int c) {
        return cv::v_check_any(cv::v_load(mp + c) > cv::v_setzero_f32());
    };
    while (begin + 4 <= end && !anyKept(begin))
        begin += 4;
    while (end - 4 >= begin && !anyKept(end - 4))
        end -= 4;
#endif
    while (begin < end && !(mp[begin] > 0.0f))
        ++begin;
    while (end > begin && !(mp[end - 1] > 0.0f))
        --end;
    std::uint8_t* bytes = out.row(r);
    std::memset(bytes, 0, 4 * static_cast<std::size_t>(begin));
    std::memset(bytes + 4 * static_cast<std::ptrdiff_t>(end), 0,
                4 * static_cast<std::size_t>(cols_ - end));
    if (begin == end)
        return;
    // The row goes to 8 bits while it is still in the cache: the float picture is never made.
    cv::Mat pixels = scratchBuffers().take(cv::Size(cols_, 1), CV_32FC4);
    auto* kept = pixels.ptr<cv::Vec4f>();
    if (bytes_ == nullptr) {
        columns(r, kept, begin, end);
        encodeLinearRow(kept + begin, end - begin, true,
                        bytes + 4 * static_cast<std::ptrdiff_t>(begin));
        return;
    }
    // Where the signer is whole (alpha 1, none of the wall in the raw matte) a pixel keeps its
    // own colour, which the decoded bytes give through a table: the bytes the float steps make.
    // Every pixel is worked out on its own, so the row may be taken in runs.
    const float* kp = raw_.ptr<float>(r);
    const std::uint8_t* in = bytes_->row(r);
    const std::uint8_t* const same = bytesThroughLinear();
    auto whole = [mp, kp](int c) { return mp[c] == 1.0f && kp[c] >= 1.0f; };
    for (int c = begin; c < end;) {
        int run = c;
        for (; run < end && whole(run); ++run) {
            const std::uint8_t* p = in + 4 * static_cast<std::ptrdiff_t>(run);
            std::uint8_t* o = bytes + 4 * static_cast<std::ptrdiff_t>(run);
            o[0] = same[p[0]];
            o[1] = same[p[1]];
            o[2] = same[p[2]];
            o[3] = 255;
        }
        c = run;
        while (run < end && !whole(run))
            ++run;
        if (run > c) {
            columns(r, kept, c, run);
            encodeLinearRow(kept + c, run - c, true, bytes + 4 * static_cast<std::ptrdiff_t>(c));
        }
        c = run;
    }
}

}  // namespace korvala::keying
