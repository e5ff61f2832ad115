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
    change_.release();
    dilated_.release();
    buffers_.release();
}

/// One frame of a stream being steadied: what the blend of each row reads and where it writes,
/// made before the first row is blended. The steadier's lock is held while it lives.
class TemporalSteadier::Pass {
  public:
    /// Everything before the blend of an `image` of `size` and `type`; `image`, when given, is
    /// the whole picture, whose rows that are all wall are then left out of the motion mask.
    Pass(TemporalSteadier& steadier, const std::string& key, cv::Size size, int type,
         const cv::Mat* image, const cv::Mat& source, double time, double frameDuration, float keep,
         float rejectFrom, float rejectTo, const platform::Image* sourceBytes);
    Pass(const Pass&) = delete;
    Pass& operator=(const Pass&) = delete;

    /// Row `r` of the picture, `cur`, blended into row `r` of `out`.
    void row(int r, const float* cur) const;
    /// Hands the frame to the stream; every row was blended.
    void finish();

    const cv::Mat& out() const { return stream_.picture; }

  private:
    Stream& stream_;
    const double time_;
    const float keep_, rejectFrom_, rejectTo_;
    const int channels_;
    bool preceding_ = false;
    bool bytesFit_ = false;
    bool wallSkipped_ = false;
    cv::Mat sourceLuma_;
    /// Per row, the columns not wall in the picture or the one before, when they were found
    /// before the blend (the whole picture given).
    std::vector<cv::Range> kept_;
    cv::Mat change_;
    std::optional<StretchedMatte> motion_;
    cv::Mat previous_, previousLuma_;
};

TemporalSteadier::Pass::Pass(TemporalSteadier& steadier, const std::string& key, cv::Size size,
                             int type, const cv::Mat* image, const cv::Mat& source, double time,
                             double frameDuration, float keep, float rejectFrom, float rejectTo,
                             const platform::Image* sourceBytes)
    : stream_(steadier.streams_[key]),
      time_(time),
      keep_(keep),
      rejectFrom_(rejectFrom),
      rejectTo_(rejectTo),
      channels_(CV_MAT_CN(type)) {
    Stream& stream = stream_;
    BufferPool& buffers = steadier.buffers_;
    preceding_ = !stream.picture.empty() && !stream.pictureLuma.empty() && frameDuration > 0 &&
                 std::abs((time - stream.time) - frameDuration) < 0.5 * frameDuration &&
                 stream.picture.size() == size && stream.picture.type() == type &&
                 stream.pictureLuma.size() == size;
    // Bytes given without the linear frame are the source on their own.
    const bool bytesOnly = source.empty() && sourceBytes != nullptr && !sourceBytes->empty();
    const cv::Size sourceSize =
        bytesOnly ? cv::Size(sourceBytes->width, sourceBytes->height) : source.size();
    const bool sourceUsable = bytesOnly || (source.type() == CV_32FC4 && !source.empty());

    // The source's luma is needed beside the remembered one, so it gets a buffer of its own: the
    // one the luma before last had, once nothing holds that any more.
    cv::Mat& sourceLuma = sourceLuma_;
    sourceLuma = std::move(stream.spareLuma);
    bytesFit_ = sourceUsable && sourceBytes != nullptr && sourceBytes->width == sourceSize.width &&
                sourceBytes->height == sourceSize.height;
    const bool bytesFit = bytesFit_;
    if (sourceUsable) {
        writableBuffer(buffers, sourceLuma, sourceSize, CV_32FC1);
        const float* const encoded = encodedFromBytes();
        cv::parallel_for_(cv::Range(0, sourceSize.height), [&](const cv::Range& rows) {
            for (int r = rows.start; r < rows.end; ++r) {
                float* l = sourceLuma.ptr<float>(r);
                if (bytesFit) {
                    // The bytes stand for the frame, through a table.
                    const std::uint8_t* in = sourceBytes->row(r);
                    for (int c = 0; c < sourceSize.width; ++c) {
                        l[c] = 0.2126f * encoded[in[4 * c]] + 0.7152f * encoded[in[4 * c + 1]] +
                               0.0722f * encoded[in[4 * c + 2]];
                    }
                    continue;
                }
                const auto* in = source.ptr<cv::Vec4f>(r);
                for (int c = 0; c < source.cols; ++c) {
                    const cv::Vec4f px = in[c];
                    l[c] = 0.2126f * gammaEncode(px[0]) + 0.7152f * gammaEncode(px[1]) +
                           0.0722f * gammaEncode(px[2]);
                }
            }
        });
    } else {
        sourceLuma.release();
    }

    const bool compared = preceding_ && sourceUsable && !stream.sourceLuma.empty() &&
                          stream.sourceLuma.size() == sourceLuma.size();
    // A matte's wall, +0 in this frame and the one before, blends to +0 wherever the motion
    // mask is a number, as it always is between lumas read from bytes: there only the columns
    // between the outermost of each row that are not wall are worked out, and, when the whole
    // picture is at hand, the motion mask only for the rows that have any.
    wallSkipped_ = compared && channels_ == 1 && bytesFit && stream.bytesLuma && size == sourceSize;
    cv::Range keptRows(0, sourceSize.height);
    if (wallSkipped_ && image != nullptr) {
        kept_ = keptColumns(*image, stream.picture);
        keptRows = rowsWithAny(kept_);
    }

    // The motion mask at source size, before it is stretched, in buffers kept from frame to
    // frame (the steadier's lock is held throughout).
    if (compared) {
        change_ = writableBuffer(buffers, steadier.change_, sourceLuma.size(), CV_32FC1);
        const cv::Mat& change = change_;
        cv::Mat& dilated = writableBuffer(buffers, steadier.dilated_, sourceLuma.size(), CV_32FC1);
        // The rows the blur writes, the rows the dilation writes for it and the rows of change
        // the dilation reads; every filter reads the rows beyond its own from the whole mask,
        // so a row of the mask is the same whichever rows are worked out around it.
        const int rows = sourceLuma.rows;
        auto grown = [rows](const cv::Range& r, int by) {
            return r.empty() ? r : cv::Range(std::max(0, r.start - by), std::min(rows, r.end + by));
        };
        const cv::Range blurred = keptRows, dilatedRows = grown(blurred, kBlurReach),
                        changed = grown(dilatedRows, kDilateReach);
        if (!blurred.empty()) {
            cv::Mat changedPart = change.rowRange(changed);
            cv::absdiff(sourceLuma.rowRange(changed), stream.sourceLuma.rowRange(changed),
                        changedPart);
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
        motion_.emplace(change_, size);
    }

    // The remembered picture and luma are read from their own buffers while the results go into
    // others: those of the frame before, once the caller has let go of it.
    previous_ = std::move(stream.picture);
    previousLuma_ = std::move(stream.pictureLuma);
    stream.picture = buffers.take(size, type);
    stream.pictureLuma = buffers.take(size, CV_32FC1);
}

void TemporalSteadier::Pass::row(int r, const float* cur) const {
    const int channels = channels_;
    const cv::Mat& out = stream_.picture;
    const int cols = out.cols;
    float* o = const_cast<float*>(out.ptr<float>(r));
    float* ol = const_cast<float*>(stream_.pictureLuma.ptr<float>(r));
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
        for (int c = 0; c < cols; ++c)
            ol[c] = lumaOf(o + c * channels);
        return;
    }
    const float* before = previous_.ptr<float>(r);
    const float* beforeLuma = previousLuma_.ptr<float>(r);
    int c = 0, end = cols;
    if (wallSkipped_) {
        const cv::Range span = kept_.empty() ? detail::keptSpan(cur, before, cols)
                                             : kept_[static_cast<std::size_t>(r)];
        c = span.start;
        end = span.end;
        std::fill(o, o + c, 0.0f);
        std::fill(ol, ol + c, 0.0f);
        std::fill(o + end, o + cols, 0.0f);
        std::fill(ol + end, ol + cols, 0.0f);
        if (c == end)
            return;
    }
    // The motion mask's row as it is when it needs no stretching; everything counts as moving
    // where there is no motion mask.
    cv::Mat motion;
    const float* m = nullptr;
    if (motion_ && change_.size() == out.size()) {
        m = change_.ptr<float>(r);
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
        c += steadyMatteRow(cur + c, before + c, beforeLuma + c, m + c, o + c, ol + c, end - c,
                            keep_, rejectFrom_, rejectTo_);
    }
#endif
    for (; c < end; ++c) {
        const float* a = cur + c * channels;
        const float* b = before + c * channels;
        float* blended = o + c * channels;
        const float moving = smoothstep(0.04f, 0.10f, m[c]);
        const float now = lumaOf(a);
        const float stale = smoothstep(rejectFrom_, rejectTo_, std::abs(now - beforeLuma[c]));
        const float weight = keep_ * (1.0f - moving) * (1.0f - stale);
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

void TemporalSteadier::Pass::finish() {
    stream_.time = time_;
    stream_.bytesLuma = bytesFit_;
    stream_.spareLuma = std::move(stream_.sourceLuma);
    stream_.sourceLuma = sourceLuma_;
}

cv::Mat TemporalSteadier::steady(const std::string& key, const cv::Mat& image,
                                 const cv::Mat& source, double time, double frameDuration,
                                 float keep, float rejectFrom, float rejectTo,
                                 const platform::Image* sourceBytes) {
    if (image.empty())
        return image;
    CV_Assert(image.depth() == CV_32F && (image.channels() == 1 || image.channels() == 4));
    std::lock_guard lock(mutex_);
    Pass pass(*this, key, image.size(), image.type(), &image, source, time, frameDuration, keep,
              rejectFrom, rejectTo, sourceBytes);
    cv::parallel_for_(cv::Range(0, image.rows), [&](const cv::Range& rows) {
        for (int r = rows.start; r < rows.end; ++r)
            pass.row(r, image.ptr<float>(r));
    });
    pass.finish();
    return pass.out();
}

TemporalSteadier::MatteRows::MatteRows(TemporalSteadier& steadier, cv::Size size,
                                       std::int32_t track, double time, double frameDuration,
                                       const platform::Image& sourceBytes)
    : lock_(steadier.mutex_),
      pass_(std::make_unique<Pass>(steadier, matteStream(track), size, CV_32FC1, nullptr, cv::Mat(),
                                   time, frameDuration, kMatteKeep, kMatteRejectFrom,
                                   kMatteRejectTo, &sourceBytes)) {}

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
    const platform::Image& sourceBytes) {
    if (size.empty())
        return nullptr;
    return std::unique_ptr<MatteRows>(
        new MatteRows(*this, size, track, time, frameDuration, sourceBytes));
}

}  // namespace korvala::keying
