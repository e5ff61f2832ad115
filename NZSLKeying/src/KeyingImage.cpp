/*
 * Converts pictures between 8-bit sRGB and linear-light float, and holds the smaller tools that go
 * with that: a gamma curve, luma, bilinear stretching, pooled buffers and heap settings. Bytes
 * become floats by lookup in tables built once, on first use; floats go back through a finer
 * table, premultiplied colour being divided by its alpha first. The whole-picture conversions
 * share rows out among threads and leave the arithmetic to row functions, which can also be called
 * directly, as the compositor's dissolve does. Table pointers handed out refer to function
 * statics, so callers neither free them nor keep copies.
 */
#include "korvala/keying/KeyingImage.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <mutex>
#include <vector>

#include <malloc.h>

#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

namespace korvala::keying {
namespace {

// Colour bytes follow the sRGB curve, but alpha is a plain fraction, hence two tables from bytes.
// The way back needs 4097 entries, not 4096, because linear 1.0 maps to index 4096 itself.
struct Tables {
    std::array<float, 256> toLinear{};
    std::array<float, 256> alpha{};  // i / 255
    std::array<std::uint8_t, 4097> toSrgb{};

    Tables() {
        for (int i = 0; i < 256; ++i) {
            const double c = i / 255.0;
            toLinear[i] =
                static_cast<float>(c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
            alpha[i] = static_cast<float>(i) / 255.0f;
        }
        for (int i = 0; i <= 4096; ++i) {
            // Near black, where the curve is steepest, one step of 1/4096 moves the result by
            // 12.92 * 255 / 4096 = 0.80 of a byte, so no byte value is skipped.
            const double l = i / 4096.0;
            const double s = l <= 0.0031308 ? l * 12.92 : 1.055 * std::pow(l, 1 / 2.4) - 0.055;
            toSrgb[i] = static_cast<std::uint8_t>(std::clamp(std::lround(s * 255.0), 0L, 255L));
        }
    }
};

// Built under the language's thread-safe static initialisation, so the other lookup tables can
// call this while they are being built themselves.
const Tables& tables() {
    static const Tables instance;
    return instance;
}

}  // namespace

namespace detail {
namespace {
// Samples x^(1/2.2) at each float whose low 16 bits are zero, so the index is the top half of the
// float's bits: 1.0f is 0x3F800000 and sits at 0x3F80. The extra entry at 65536 gives the last
// index a right-hand neighbour.
std::vector<float> makeGammaTable() {
    std::vector<float> table(65537, 0.0f);
    for (std::uint32_t i = 0; i < 65536; ++i) {
        const float x = std::bit_cast<float>(i << 16);
        // Negative numbers (sign bit set) and NaNs give 0; infinity stays infinite.
        table[i] = (i < 0x8000u && std::isfinite(x)) ? std::pow(x, 1.0f / 2.2f)
                   : (i == 0x7F80u)                  ? std::numeric_limits<float>::infinity()
                                                     : 0.0f;
    }
    table[65536] = 0.0f;
    // The float just below +infinity interpolates towards the largest finite value.
    table[0x7F80u] = std::pow(std::numeric_limits<float>::max(), 1.0f / 2.2f);
    return table;
}
// Each step keeps its value beside the difference to the next, so interpolating takes one table
// read instead of two. The static owns the storage that `gammaSteps` points into.
const std::vector<GammaStep>& gammaStepStorage() {
    static const std::vector<GammaStep> steps = [] {
        const std::vector<float> table = makeGammaTable();
        std::vector<GammaStep> made(65536);
        for (std::size_t i = 0; i < made.size(); ++i)
            made[i] = GammaStep{table[i], table[i + 1] - table[i]};
        return made;
    }();
    return steps;
}
}  // namespace
// Filled in during static initialisation and null before that, so initialisers in other source
// files must not count on it.
const GammaStep* const gammaSteps = gammaStepStorage().data();
}  // namespace detail

cv::Mat gammaEncoded(const cv::Mat& image) {
    cv::Mat out;
    gammaEncoded(image, out);
    return out;
}

// `out` keeps its memory when size and type already match. Stripes are about 16 rows each: 1080
// rows ask for 67.5 of them.
void gammaEncoded(const cv::Mat& image, cv::Mat& out) {
    CV_Assert(image.depth() == CV_32F);
    out.create(image.size(), image.type());
    cv::parallel_for_(
        cv::Range(0, image.rows),
        [&](const cv::Range& rows) {
            // Counts floats, not pixels: every channel goes through the curve, alpha included if
            // there is one.
            const int count = image.cols * image.channels();
            for (int r = rows.start; r < rows.end; ++r) {
                const float* in = image.ptr<float>(r);
                float* o = out.ptr<float>(r);
                for (int i = 0; i < count; ++i)
                    o[i] = gammaEncode(in[i]);
            }
        },
        std::max(1.0, image.rows / 16.0));
}

cv::Mat lumaPlane(const cv::Mat& picture) {
    cv::Mat out;
    lumaPlane(picture, out);
    return out;
}

// Reads four floats per pixel without checking, so `picture` must be CV_32FC4. It must also be a
// different cv::Mat object from `out`, since create() would replace the pixels before they are
// read. The weights sum to 1, so a grey keeps its value.
void lumaPlane(const cv::Mat& picture, cv::Mat& out) {
    out.create(picture.size(), CV_32FC1);
    cv::parallel_for_(cv::Range(0, picture.rows), [&](const cv::Range& rows) {
        for (int r = rows.start; r < rows.end; ++r) {
            const float* px = picture.ptr<float>(r);
            float* o = out.ptr<float>(r);
            for (int c = 0; c < picture.cols; ++c) {
                o[c] = 0.2126f * px[4 * c] + 0.7152f * px[4 * c + 1] + 0.0722f * px[4 * c + 2];
            }
        }
    });
}

// Holds the gamma curve applied to each byte's linear value, so one lookup equals decoding the
// byte and then encoding it.
const float* encodedFromBytes() {
    static const std::array<float, 256> table = [] {
        std::array<float, 256> made{};
        for (std::size_t i = 0; i < made.size(); ++i)
            made[i] = gammaEncode(tables().toLinear[i]);
        return made;
    }();
    return table.data();
}

const float* linearFromBytes() {
    return tables().toLinear.data();
}

const float* alphaFromBytes() {
    return tables().alpha.data();
}

// Tells what a byte becomes after going to linear and back, by running the real encoder on an
// opaque grey pixel. Byte 3, for example, is about 0.00091 linear, lands on step 4 of 4096 and
// returns as 3.
const std::uint8_t* bytesThroughLinear() {
    static const std::array<std::uint8_t, 256> table = [] {
        std::array<std::uint8_t, 256> made{};
        for (std::size_t i = 0; i < made.size(); ++i) {
            const float linear = tables().toLinear[i];
            const cv::Vec4f pixel(linear, linear, linear, 1.0f);
            std::uint8_t out[4];
            encodeLinearRow(&pixel, 1, true, out);
            made[i] = out[0];
        }
        return made;
    }();
    return table.data();
}

// Colour is not multiplied by alpha here; straight input stays straight.
void linearFromImageRow(const std::uint8_t* in, int count, float* out) {
    const float* const lut = tables().toLinear.data();
    const float* const alpha = tables().alpha.data();
    for (int x = 0; x < 4 * count; x += 4) {
        out[x] = lut[in[x]];
        out[x + 1] = lut[in[x + 1]];
        out[x + 2] = lut[in[x + 2]];
        out[x + 3] = alpha[in[x + 3]];
    }
}

namespace {

// `out` must already be CV_32FC4 at the image's size; nothing is allocated here.
void fillLinear(const platform::Image& image, cv::Mat& out) {
    cv::parallel_for_(cv::Range(0, image.height), [&](const cv::Range& rows) {
        for (int y = rows.start; y < rows.end; ++y)
            linearFromImageRow(image.row(y), image.width, out.ptr<float>(y));
    });
}

}  // namespace

cv::Mat linearFromImage(const platform::Image& image) {
    cv::Mat out;
    if (!image.empty()) {
        // A picture of its own, which may be kept for long: not one of the pool's frames.
        out.create(image.height, image.width, CV_32FC4);
        fillLinear(image, out);
    }
    return out;
}

// `held` gives up its old buffer for one from the shared pool, and an empty image leaves it empty.
void linearFromImage(const platform::Image& image, cv::Mat& held) {
    if (image.empty()) {
        held.release();
        return;
    }
    fillLinear(image, writableBuffer(scratchBuffers(), held, cv::Size(image.width, image.height),
                                     CV_32FC4));
}

// Writes straight alpha whichever form comes in. Premultiplied 0.25 at alpha 0.5 is divided back
// to 0.5, reads step 2048 and gives byte 188, with alpha 127.5 rounded to 128. Without
// `premultiplied`, colour under zero alpha is kept.
void encodeLinearRow(const cv::Vec4f* px, int count, bool premultiplied, std::uint8_t* out) {
    const std::uint8_t* const toSrgb = tables().toSrgb.data();
    // Linear light clamped to 0..1 through the sRGB table; NaN gives 0.
    auto encode = [toSrgb](float linear) {
        const float clamped = linear > 0.0f ? (linear < 1.0f ? linear : 1.0f) : 0.0f;
        return toSrgb[static_cast<int>(clamped * 4096.0f + 0.5f)];
    };
    // Shared by both loops: of 10 pixels the vector loop takes 8 and the plain loop the last 2, or
    // all 10 where the vector code is not compiled in.
    int x = 0;
#if CV_SIMD128 && CV_SIMD128_64F
    // Four pixels at a time, channel by channel: the same operations in the same order as the
    // loop below, so every byte comes out the same; only the table reads stay one by one.
    using V = cv::v_float32x4;
    const V zero = cv::v_setzero_f32(), one = cv::v_setall_f32(1.0f),
            steps = cv::v_setall_f32(4096.0f), half = cv::v_setall_f32(0.5f),
            full = cv::v_setall_f32(255.0f);
    const cv::v_float64x2 halfD = cv::v_setall_f64(0.5);
    for (; x + 4 <= count; x += 4) {
        const float* in = px[x].val;
        V r, g, b, a;
        cv::v_transpose4x4(cv::v_load(in), cv::v_load(in + 4), cv::v_load(in + 8),
                           cv::v_load(in + 12), r, g, b, a);
        // max with 0 first turns NaN into 0, as the comparisons below do.
        a = cv::v_min(cv::v_max(a, zero), one);
        if (premultiplied && !cv::v_check_any(a > zero)) {
            // Four pixels of wall, as most of a keyed frame is: transparent black.
            std::memset(out + 4 * x, 0, 16);
            continue;
        }
        if (premultiplied) {
            const V scale = one / a;  // 1/1 is 1: the straight case as it is
            r = r * scale;
            g = g * scale;
            b = b * scale;
        }
        auto index = [&](V c) {
            return cv::v_trunc(cv::v_min(cv::v_max(c, zero), one) * steps + half);
        };
        std::int32_t ri[4], gi[4], bi[4], ai[4];
        cv::v_store(ri, index(r));
        cv::v_store(gi, index(g));
        cv::v_store(bi, index(b));
        // Alpha rounded in double, as std::lround would round it.
        const V alpha = a * full;
        // Each half yields two integers, joined here into four. The double matters just below a
        // half: 0.49999997f + 0.5f rounds to 1 in float, but stays below 1 in double and truncates
        // to 0.
        cv::v_store(ai, cv::v_combine_low(cv::v_trunc(cv::v_cvt_f64(alpha) + halfD),
                                          cv::v_trunc(cv::v_cvt_f64_high(alpha) + halfD)));
        float av[4];
        cv::v_store(av, a);
        for (int k = 0; k < 4; ++k) {
            std::uint8_t* o = out + 4 * (x + k);
            // A group with one visible pixel still carries its zero-alpha neighbours this far, and
            // their 1/a was infinite. They are written as transparent black without using their
            // indices.
            if (premultiplied && !(av[k] > 0.0f)) {
                o[0] = o[1] = o[2] = o[3] = 0;
                continue;
            }
            o[0] = toSrgb[ri[k]];
            o[1] = toSrgb[gi[k]];
            o[2] = toSrgb[bi[k]];
            o[3] = static_cast<std::uint8_t>(ai[k]);
        }
    }
#endif
    for (; x < count; ++x) {
        const float a = std::clamp(px[x][3], 0.0f, 1.0f);
        std::uint8_t* o = out + 4 * x;
        if (premultiplied && !(a > 0.0f)) {
            // Nothing of the colour is left: transparent black.
            o[0] = o[1] = o[2] = o[3] = 0;
            continue;
        }
        const float scale = premultiplied && a != 1.0f ? 1.0f / a : 1.0f;
        o[0] = encode(px[x][0] * scale);
        o[1] = encode(px[x][1] * scale);
        o[2] = encode(px[x][2] * scale);
        // std::lround of a * 255 without a library call: the sum in double is exact
        // wherever it could reach a whole number, and NaN gives 0 as lround's does here.
        const float alpha = a * 255.0f;
        o[3] = alpha > 0.0f
                   ? static_cast<std::uint8_t>(static_cast<int>(static_cast<double>(alpha) + 0.5))
                   : 0;
    }
}

// A default-constructed cv::Mat fails the type check, so the compositor tests for an empty picture
// before calling.
platform::Image imageFromLinear(const cv::Mat& picture, bool premultiplied) {
    CV_Assert(picture.type() == CV_32FC4);
    auto image = platform::Image::make(picture.cols, picture.rows);
    cv::parallel_for_(cv::Range(0, picture.rows), [&](const cv::Range& rows) {
        for (int y = rows.start; y < rows.end; ++y)
            encodeLinearRow(picture.ptr<cv::Vec4f>(y), picture.cols, premultiplied, image.row(y));
    });
    return image;
}

// When nothing needs resizing the result shares its pixels with `image`, so writing to one changes
// the other.
cv::Mat fit(const cv::Mat& image, cv::Size size) {
    if (image.empty() || image.size() == size)
        return image;
    cv::Mat out;
    cv::resize(image, out, size, 0, 0, cv::INTER_LINEAR);
    return out;
}

LinearTaps::LinearTaps(int sourceLength, int targetLength)
    : LinearTaps(sourceLength, targetLength,
                 1.0 / (static_cast<double>(targetLength) / sourceLength)) {}

// `step` is source pixels per target pixel. Stretching 2 to 4 has step 0.5: positions -0.25, 0.25,
// 0.75 and 1.25 become source 0 alone, 0 and 1 at 0.75/0.25, then at 0.25/0.75, and source 1
// alone. The other arrays take their length from `first`, which must therefore be declared ahead
// of them.
LinearTaps::LinearTaps(int sourceLength, int targetLength, double step)
    : first(static_cast<std::size_t>(std::max(0, targetLength))),
      second(first.size()),
      firstWeight(first.size()),
      secondWeight(first.size()) {
    // The sample positions and edge rules of cv::resize with INTER_LINEAR.
    for (int o = 0; o < targetLength; ++o) {
        float f = static_cast<float>((o + 0.5) * step - 0.5);
        int s = cvFloor(f);
        f -= static_cast<float>(s);
        if (s < 0)
            f = 0, s = 0;
        if (s >= sourceLength - 1)
            f = 0, s = sourceLength - 1;
        const auto i = static_cast<std::size_t>(o);
        first[i] = s;
        // On the last source pixel both taps name the same index, so the read stays inside the
        // row.
        second[i] = std::min(s + 1, sourceLength - 1);
        firstWeight[i] = 1.0f - f;
        secondWeight[i] = f;
    }
}

StretchedMatte::StretchedMatte(const cv::Mat& matte, cv::Size target)
    : matte_(matte),
      columns_(matte.cols, target.width),
      rows_(matte.rows, target.height),
      same_(matte.size() == target) {
    CV_Assert(matte.type() == CV_32FC1);
}

// Blends along the two source rows first, then between them, computing one target row without
// building the stretched matte. `out` needs room for the target's width.
void StretchedMatte::row(int row, float* out) const {
    const int width = static_cast<int>(columns_.first.size());
    if (same_) {
        std::memcpy(out, matte_.ptr<float>(row), sizeof(float) * static_cast<std::size_t>(width));
        return;
    }
    const auto r = static_cast<std::size_t>(row);
    const float* s0 = matte_.ptr<float>(rows_.first[r]);
    const float* s1 = matte_.ptr<float>(rows_.second[r]);
    const float b0 = rows_.firstWeight[r], b1 = rows_.secondWeight[r];
    for (int c = 0; c < width; ++c) {
        const auto i = static_cast<std::size_t>(c);
        const int x0 = columns_.first[i], x1 = columns_.second[i];
        const float a0 = columns_.firstWeight[i], a1 = columns_.secondWeight[i];
        const float h0 = s0[x0] * a0 + s0[x1] * a1;
        const float h1 = s1[x0] * a0 + s1[x1] * a1;
        out[c] = h0 * b0 + h1 * b1;
    }
}

// The old reference is dropped before the pool is asked, so `held` must not be the sole owner of
// pixels the caller still has to read. Treat the new contents as undefined until written.
cv::Mat& writableBuffer(BufferPool& pool, cv::Mat& held, cv::Size size, int type) {
    held.release();
    held = pool.take(size, type);
    return held;
}

namespace {

// glibc sets its heap up on the first of these calls when nothing has allocated through it yet.
std::mutex& allocatorSettingsMutex() {
    static std::mutex mutex;
    return mutex;
}

}  // namespace

// Blocks of 1 MiB and up get their own mapping, which goes back to the system when freed; a
// 1920x1080 float frame is about 32 MiB. Fixing the threshold also stops glibc from raising it by
// itself. Existing blocks stay where they are.
void keepFrameBuffersMapped() {
    constexpr int kMappedFrom = 1 << 20;
    constexpr int kHeaps = 2;
    std::lock_guard lock(allocatorSettingsMutex());
    mallopt(M_MMAP_THRESHOLD, kMappedFrom);
    mallopt(M_ARENA_MAX, kHeaps);
}

void returnFreedMemoryToSystem() {
    std::lock_guard lock(allocatorSettingsMutex());
    malloc_trim(0);
}

// The four values are stored as given, with no sRGB decoding or premultiplying.
cv::Mat solidPicture(cv::Size size, cv::Vec4f colour) {
    return cv::Mat(size, CV_32FC4, cv::Scalar(colour[0], colour[1], colour[2], colour[3]));
}

}  // namespace korvala::keying
