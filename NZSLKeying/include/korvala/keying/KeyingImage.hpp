#pragma once
// Pictures the keying engine works on: linear-light RGBA floats (CV_32FC4, alpha 0..1) and
// one-channel float mattes (CV_32FC1, 1 signer, 0 wall). Rows run top to bottom, so "up" in a
// picture is towards row 0. Conversions to and from the 8-bit sRGB `platform::Image`.
#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include <opencv2/core.hpp>

#include "korvala/platform/Image.hpp"

namespace korvala::keying {

/// A rectangle in pixel coordinates of a picture (x to the right, y down).
struct Region {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    friend bool operator==(const Region&, const Region&) = default;
};

/// Rounds to the nearest whole number, halves away from zero.
inline int roundHalfAway(double value) {
    return static_cast<int>(std::lround(value));
}

namespace detail {
/// One step of the gamma table: x^(1/2.2) at a float whose low 16 bits are zero (0 for negative
/// ones), and the rise to the next such float, side by side so one read fetches both.
struct GammaStep {
    float low;
    float rise;
};
extern const GammaStep* const gammaSteps;
}  // namespace detail

/// max(c, 0) raised to 1/2.2: a table over the upper 16 bits of the float, interpolated
/// linearly over the lower 16 (relative error about 1e-6).
inline float gammaEncode(float c) noexcept {
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(c);
    const detail::GammaStep step = detail::gammaSteps[bits >> 16];
    const float fraction = static_cast<float>(bits & 0xFFFFu) * (1.0f / 65536.0f);
    return step.low + step.rise * fraction;
}
/// 0 at or below `edge0`, 1 at or above `edge1`, 3x² − 2x³ between.
inline float smoothstep(float edge0, float edge1, float x) noexcept {
    if (x <= edge0)
        return 0.0f;
    if (x >= edge1)
        return 1.0f;
    const float t = (x - edge0) / (edge1 - edge0);
    return t * t * (3.0f - 2.0f * t);
}
inline float luma(const cv::Vec4f& c) noexcept {
    return 0.2126f * c[0] + 0.7152f * c[1] + 0.0722f * c[2];
}

/// Every element of a float picture or matte gamma-encoded (max(c, 0) to 1/2.2), in bulk.
cv::Mat gammaEncoded(const cv::Mat& image);
/// The same into `out`, whose buffer is reused when it already has the size and type.
void gammaEncoded(const cv::Mat& image, cv::Mat& out);
/// Per pixel luma of a linear RGBA picture, as one float channel.
cv::Mat lumaPlane(const cv::Mat& picture);
void lumaPlane(const cv::Mat& picture, cv::Mat& out);

/// 8-bit sRGB RGBA (straight alpha) to linear-light floats.
cv::Mat linearFromImage(const platform::Image& image);
/// The same into `out`, a buffer of the keying stages' pool: the one `out` had, when nothing
/// else holds it (a frame's worth of floats allocated afresh every frame costs more in page
/// faults than the conversion itself).
void linearFromImage(const platform::Image& image, cv::Mat& out);
/// One row of `linearFromImage`: `count` 8-bit sRGB RGBA pixels to linear-light floats.
void linearFromImageRow(const std::uint8_t* in, int count, float* out);
/// For each 8-bit sRGB value, `gammaEncode` of the linear value `linearFromImage` makes of it.
const float* encodedFromBytes();
/// For each 8-bit sRGB value, the linear value `linearFromImage` makes of it.
const float* linearFromBytes();
/// For each 8-bit alpha value, the alpha `linearFromImage` makes of it.
const float* alphaFromBytes();
/// For each 8-bit sRGB value, the byte `encodeLinearRow` makes of the linear value
/// `linearFromImage` makes of it, at full alpha.
const std::uint8_t* bytesThroughLinear();
/// Linear-light floats to 8-bit sRGB RGBA with straight alpha. `premultiplied` says whether the
/// colour channels of `picture` are already multiplied by its alpha.
platform::Image imageFromLinear(const cv::Mat& picture, bool premultiplied);
/// One row of `imageFromLinear`: `count` linear RGBA pixels to 8-bit sRGB with straight alpha.
void encodeLinearRow(const cv::Vec4f* pixels, int count, bool premultiplied, std::uint8_t* out);

/// Stretches a picture or matte onto another size (linear sampling); the same object when the
/// size already matches.
cv::Mat fit(const cv::Mat& image, cv::Size size);

/// Where `fit` takes each output sample from along one axis: the two source samples and their
/// weights, as the linear resampling of `fit` computes them (edges repeating).
struct LinearTaps {
    std::vector<int> first, second;
    std::vector<float> firstWeight, secondWeight;
    LinearTaps(int sourceLength, int targetLength);
    /// The same with `step` source samples to each output sample, as cv::resize samples when it
    /// is given a scale factor rather than a size.
    LinearTaps(int sourceLength, int targetLength, double step);
};

/// `fit` of a one-channel float matte, sampled one output pixel at a time (for fusing the
/// stretch into a pass that needs the stretched matte only once).
class StretchedMatte {
  public:
    StretchedMatte(const cv::Mat& matte, cv::Size target);
    /// Output row `row`: `out[c]` for every column of the target.
    void row(int row, float* out) const;

  private:
    const cv::Mat& matte_;
    LinearTaps columns_, rows_;
    bool same_;
};

/// Fixes the size above which the allocator maps each block on its own (1 MiB), for the whole
/// process; call once, at start. Frames and the encoder's buffers are larger, so each goes back
/// to the system when it is freed. Left to itself, glibc raises that size to the largest block
/// freed so far, and later frames then land in a heap that keeps freed memory for the process.
/// Also lets the allocator keep two heaps at most: left to itself glibc gives a thread that
/// finds the heaps in use one of its own (up to eight a core), and each keeps what its threads
/// freed, so a worker that keyed one poster holds megabytes for the rest of the process.
void keepFrameBuffersMapped();

/// Hands what the allocator keeps of freed memory back to the system (malloc_trim). Calls are
/// taken one at a time: under the sanitizers, whose allocator stands in for glibc's, the first
/// call sets glibc's heap up lazily, and a second first call beside it reads a heap half made.
void returnFreedMemoryToSystem();

/// A few big buffers handed out again once their last user has let go of them: a frame's
/// pictures come from here instead of being allocated afresh. What `take` gives has stale
/// contents; the taker writes every element. The pool owns its buffers: a picture it handed out
/// gives its buffer back when the last copy of that picture goes.
class BufferPool {
  public:
    explicit BufferPool(std::size_t kept = 3);
    ~BufferPool();
    BufferPool(const BufferPool&) = delete;
    BufferPool& operator=(const BufferPool&) = delete;

    /// A buffer no picture uses, or a new one; past `kept` buffers in use, one of its own.
    cv::Mat take(cv::Size size, int type);
    /// Bytes of the buffers the pool keeps, those in use included.
    std::size_t heldBytes() const;
    /// Lets go of the buffers: one a frame still holds goes with that frame, and `take` makes
    /// new ones as they are needed.
    void release();

  private:
    class State;
    std::shared_ptr<State> state_;
};

/// The same for 8-bit frames (`platform::Image`, rows packed): a frame's bytes come back to the
/// pool when its last holder lets go of them. Allocating a frame afresh costs its zeroing and
/// a page fault for every page of it.
class ImagePool {
  public:
    explicit ImagePool(std::size_t kept = 3);
    ~ImagePool();
    ImagePool(const ImagePool&) = delete;
    ImagePool& operator=(const ImagePool&) = delete;

    /// A frame whose bytes nobody holds, or a new one; past `kept` in use, one of its own.
    /// Its bytes are stale: the taker writes every one.
    platform::Image take(int width, int height);
    /// Bytes of the frames the pool keeps, those in use included.
    std::size_t heldBytes() const;
    /// Lets go of the idle frames; one still held goes with its last holder.
    void release();

  private:
    class State;
    std::shared_ptr<State> state_;
};

/// `held` let go of and pointed at a buffer of `pool` with the size and type, to be written
/// over: the same buffer again when nothing else referred to it (the pool has it back as soon
/// as `held` lets go), otherwise another. Big per-frame buffers cost more in page faults than in
/// arithmetic when they are allocated afresh every frame.
cv::Mat& writableBuffer(BufferPool& pool, cv::Mat& held, cv::Size size, int type);

/// The keying stages' working rows and planes, shared by every worker thread: taken for the
/// length of one stage and handed back, and let go of with a loop's other buffers when it stops
/// playing (`scratchBuffers().release()`), rather than kept for the process by each thread.
BufferPool& scratchBuffers();

/// A picture of one colour.
cv::Mat solidPicture(cv::Size size, cv::Vec4f colour);

}  // namespace korvala::keying
