#include "korvala/keying/FrameUpscaler.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>

#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/core/utility.hpp>

#include <opencv2/imgproc.hpp>

#include "WideRows.hpp"
#include "korvala/keying/KeyingImage.hpp"

namespace korvala::keying {

MLScaler::MLScaler(std::shared_ptr<SuperResolutionBackend> backend)
    : backend_(std::move(backend)) {}

bool MLScaler::isSupported() {
    static const bool supported = false;  // no super-resolution engine on this platform
    return supported;
}

MLScaler& MLScaler::shared() {
    static MLScaler instance(nullptr);
    return instance;
}

std::vector<std::string> MLScaler::sessionKeys() const {
    std::lock_guard lock(keysMutex_);
    std::vector<std::string> keys;
    for (const auto& [key, session] : sessions_)
        keys.push_back(key);
    return keys;
}

SuperResolutionBackend::Session* MLScaler::session(int width, int height) {
    const std::string key = std::to_string(width) + "x" + std::to_string(height);
    std::lock_guard lock(keysMutex_);
    for (auto it = sessions_.begin(); it != sessions_.end(); ++it) {
        if (it->first == key) {
            sessions_.splice(sessions_.begin(), sessions_, it);
            return sessions_.front().second.get();
        }
    }
    if (!backend_)
        return nullptr;
    auto made = backend_->makeSession(width, height);
    if (!made)
        return nullptr;
    sessions_.emplace_front(key, std::move(made));
    while (sessions_.size() > maxSessions)
        sessions_.pop_back();
    return sessions_.front().second.get();
}

std::optional<cv::Mat> MLScaler::upscale(const cv::Mat& image, std::chrono::milliseconds patience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    // A playback frame must not sit behind a long export upscale past its own patience.
    {
        std::unique_lock lock(busyMutex_);
        if (!freed_.wait_until(lock, deadline, [this] { return !busy_; }))
            return std::nullopt;
        busy_ = true;
    }
    struct Release {
        MLScaler& scaler;
        ~Release() {
            {
                std::lock_guard lock(scaler.busyMutex_);
                scaler.busy_ = false;
            }
            scaler.freed_.notify_one();
        }
    } release{*this};
    if (image.empty())
        return std::nullopt;
    auto* current = session(image.cols, image.rows);
    if (!current)
        return std::nullopt;
    auto result = current->process(image, deadline);
    if (!result || result->empty())
        return std::nullopt;
    return result;
}

FrameUpscaler::FrameUpscaler(Upscale mode, std::chrono::milliseconds mlPatience)
    : FrameUpscaler(mode, mlPatience,
                    (mode == Upscale::ml || mode == Upscale::hybrid || mode == Upscale::steady) &&
                            MLScaler::isSupported()
                        ? &MLScaler::shared()
                        : nullptr) {}

FrameUpscaler::FrameUpscaler(Upscale mode, std::chrono::milliseconds mlPatience, MLScaler* scaler)
    : mode_(mode), patience_(mlPatience), pool_(std::make_unique<BufferPool>()) {
    if (mode == Upscale::ml || mode == Upscale::hybrid || mode == Upscale::steady)
        ml_ = scaler;
    if (mode == Upscale::steady)
        steadier_ = std::make_unique<TemporalSteadier>();
}

namespace {

/// The Lanczos window of radius 4: sinc(x) · sinc(x / 4).
double lanczos4(double x) {
    if (x == 0)
        return 1.0;
    if (std::abs(x) >= 4)
        return 0.0;
    const double px = M_PI * x;
    return 4.0 * std::sin(px) * std::sin(px / 4) / (px * px);
}

/// The eight taps of an exact 2x upscale. Output sample o sits at source position
/// (o + 0.5) / 2 − 0.5: a quarter before (even o) or after (odd o) a source sample, so two
/// fixed sets of weights serve every sample.
struct Taps {
    float weight[2][8];
    Taps() {
        for (int phase = 0; phase < 2; ++phase) {
            const double fraction = phase == 0 ? 0.75 : 0.25;  // distance past the floor sample
            double sum = 0;
            for (int j = 0; j < 8; ++j)
                sum += lanczos4(fraction - (j - 3));
            for (int j = 0; j < 8; ++j) {
                weight[phase][j] = static_cast<float>(lanczos4(fraction - (j - 3)) / sum);
            }
        }
    }
};

const Taps& taps() {
    static const Taps instance;
    return instance;
}

/// First source sample of output o's taps: floor((o + 0.5) / 2 − 0.5) − 3.
inline int firstTap(int o) {
    return (o % 2 == 0 ? o / 2 - 1 : o / 2) - 3;
}

}  // namespace

cv::Mat FrameUpscaler::lanczos(const cv::Mat& image) {
    if (image.empty())
        return image;
    cv::Mat out(2 * image.rows, 2 * image.cols, image.type());
    lanczosInto(image, out);
    return out;
}

cv::Mat FrameUpscaler::upscaled(const cv::Mat& image) const {
    if (image.empty())
        return image;
    cv::Mat out = pool_->take(cv::Size(2 * image.cols, 2 * image.rows), image.type());
    lanczosInto(image, out);
    return out;
}

namespace {

/// One source row doubled in width: output column o from the eight taps of firstTap(o).
void lanczosRow(const float* in, float* out, int w, int channels, const Taps& t) {
    const int W = 2 * w;
    int o = 0;
#if CV_SIMD128
    if (channels == 4) {
        // Away from the edges, output pixels 2i and 2i + 1 read source pixels i − 4 … i + 3 and
        // i − 3 … i + 4: one load of the nine serves both. Four channels side by side, the same
        // products summed in the same order as the loop below, so the result is the same to
        // the bit.
        cv::v_float32x4 even[8], odd[8];
        for (int j = 0; j < 8; ++j) {
            even[j] = cv::v_setall_f32(t.weight[0][j]);
            odd[j] = cv::v_setall_f32(t.weight[1][j]);
        }
        auto plain = [&](int upTo) {
            for (; o < upTo; ++o) {
                const float* weight = t.weight[o % 2];
                const int first = firstTap(o);
                float acc[4] = {0, 0, 0, 0};
                for (int j = 0; j < 8; ++j) {
                    const int x = std::clamp(first + j, 0, w - 1);
                    for (int k = 0; k < 4; ++k)
                        acc[k] += weight[j] * in[x * 4 + k];
                }
                for (int k = 0; k < 4; ++k)
                    out[o * 4 + k] = acc[k];
            }
        };
        // Pairs whose nine taps i − 4 … i + 4 all lie inside the row.
        const int firstPair = 4, endPair = w - 4;
        plain(std::min(W, 2 * firstPair));
        for (int i = std::max(firstPair, o / 2); i < endPair; ++i) {
            const float* src = in + (i - 4) * 4;
            cv::v_float32x4 s[9];
            for (int j = 0; j < 9; ++j)
                s[j] = cv::v_load(src + 4 * j);
            cv::v_float32x4 a = cv::v_setzero_f32(), b = cv::v_setzero_f32();
            for (int j = 0; j < 8; ++j) {
                a = a + even[j] * s[j];
                b = b + odd[j] * s[j + 1];
            }
            cv::v_store(out + 8 * i, a);
            cv::v_store(out + 8 * i + 4, b);
            o = 2 * i + 2;
        }
        plain(W);
        return;
    }
#endif
    for (; o < W; ++o) {
        const float* weight = t.weight[o % 2];
        const int first = firstTap(o);
        float acc[4] = {0, 0, 0, 0};
        if (channels == 4 && first >= 0 && first + 7 < w) {
            const float* src = in + first * 4;
            for (int j = 0; j < 8; ++j) {
                acc[0] += weight[j] * src[4 * j];
                acc[1] += weight[j] * src[4 * j + 1];
                acc[2] += weight[j] * src[4 * j + 2];
                acc[3] += weight[j] * src[4 * j + 3];
            }
            float* px = out + o * 4;
            px[0] = acc[0];
            px[1] = acc[1];
            px[2] = acc[2];
            px[3] = acc[3];
            continue;
        }
        for (int j = 0; j < 8; ++j) {
            const int x = std::clamp(first + j, 0, w - 1);
            for (int k = 0; k < channels; ++k)
                acc[k] += weight[j] * in[x * channels + k];
        }
        for (int k = 0; k < channels; ++k)
            out[o * channels + k] = acc[k];
    }
}

/// Output row = Σ weight[j] · rows[j], eight rows of `length` floats, the products summed in
/// the same order on every processor (built twice, WideRows.hpp).
KORVALA_ROW_BODY weightedRowsBody(const float* __restrict s0, const float* __restrict s1,
                                  const float* __restrict s2, const float* __restrict s3,
                                  const float* __restrict s4, const float* __restrict s5,
                                  const float* __restrict s6, const float* __restrict s7,
                                  const float* weight, float* __restrict dst, int length) {
    const float w0 = weight[0], w1 = weight[1], w2 = weight[2], w3 = weight[3];
    const float w4 = weight[4], w5 = weight[5], w6 = weight[6], w7 = weight[7];
#pragma GCC ivdep
    for (int i = 0; i < length; ++i) {
        dst[i] = w0 * s0[i] + w1 * s1[i] + w2 * s2[i] + w3 * s3[i] + w4 * s4[i] + w5 * s5[i] +
                 w6 * s6[i] + w7 * s7[i];
    }
}
KORVALA_WIDE_ROWS(weightedRows,
                  (const float* __restrict s0, const float* __restrict s1,
                   const float* __restrict s2, const float* __restrict s3,
                   const float* __restrict s4, const float* __restrict s5,
                   const float* __restrict s6, const float* __restrict s7, const float* weight,
                   float* __restrict dst, int length),
                  (s0, s1, s2, s3, s4, s5, s6, s7, weight, dst, length))

/// The 2x Lanczos of `image`, row by row: output row o is written to `target(o, spare)` (W ·
/// channels floats; `spare` is a row of that length the thread may use), then `done(o, row)` is
/// called with it, on the thread that made it.
template <typename Target, typename Done>
void lanczosRows(const cv::Mat& image, Target target, Done done) {
    CV_Assert(image.depth() == CV_32F);
    const int channels = image.channels();
    const int w = image.cols, h = image.rows, W = 2 * w, H = 2 * h;
    const Taps& t = taps();
    // Separable: rows are doubled first, then columns, each with eight taps, edges repeating.
    // The output is made in bands of rows, each from the widened source rows its taps reach
    // (kept per thread), so no frame holds a whole widened copy of itself.
    constexpr int band = 96;
    const int bands = (H + band - 1) / band;
    const int rowLength = W * channels;
    cv::parallel_for_(
        cv::Range(0, bands),
        [&](const cv::Range& range) {
            cv::Mat wide = scratchBuffers().take(cv::Size(W, band / 2 + 9), image.type());
            cv::Mat spare = scratchBuffers().take(cv::Size(rowLength, 1), CV_32FC1);
            for (int b = range.start; b < range.end; ++b) {
                const int o0 = b * band, o1 = std::min(H, o0 + band);
                const int r0 = std::max(0, firstTap(o0));
                const int r1 = std::min(h - 1, firstTap(o1 - 1) + 7);
                for (int r = r0; r <= r1; ++r)
                    lanczosRow(image.ptr<float>(r), wide.ptr<float>(r - r0), w, channels, t);
                for (int o = o0; o < o1; ++o) {
                    const float* weight = t.weight[o % 2];
                    const int first = firstTap(o);
                    auto row = [&](int j) {
                        return wide.ptr<float>(std::clamp(first + j, 0, h - 1) - r0);
                    };
                    float* dst = target(o, spare.ptr<float>());
                    weightedRows(row(0), row(1), row(2), row(3), row(4), row(5), row(6), row(7),
                                 weight, dst, rowLength);
                    done(o, dst);
                }
            }
        },
        bands);
}

}  // namespace

void FrameUpscaler::lanczosInto(const cv::Mat& image, cv::Mat& out) {
    CV_Assert(out.rows == 2 * image.rows && out.cols == 2 * image.cols &&
              out.type() == image.type());
    lanczosRows(
        image, [&](int o, float*) { return out.ptr<float>(o); }, [](int, const float*) {});
}

platform::Image FrameUpscaler::lanczosImage(const cv::Mat& image, bool premultiplied) {
    CV_Assert(image.type() == CV_32FC4);
    if (image.empty())
        return {};
    auto result = platform::Image::make(2 * image.cols, 2 * image.rows);
    const int W = 2 * image.cols;
    lanczosRows(
        image, [](int, float* spare) { return spare; },
        [&](int o, const float* row) {
            encodeLinearRow(reinterpret_cast<const cv::Vec4f*>(row), W, premultiplied,
                            result.row(o));
        });
    return result;
}

void FrameUpscaler::releaseBuffers() {
    pool_->release();
    if (steadier_)
        steadier_->forgetStreams();
}

bool FrameUpscaler::deviceIsConstrained() {
    std::ifstream profile("/sys/firmware/acpi/platform_profile");
    std::string value;
    if (profile && std::getline(profile, value))
        return value == "low-power";
    return false;
}

void RenderStats::record(double milliseconds) {
    std::lock_guard lock(mutex_);
    recent_.push_back(milliseconds);
    while (recent_.size() > 30)
        recent_.pop_front();
}

std::vector<double> RenderStats::recent() const {
    std::lock_guard lock(mutex_);
    return {recent_.begin(), recent_.end()};
}

}  // namespace korvala::keying
