#include "TemporalSteadierPass.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include "ChangeDilation.hpp"
#include "WallSpan.hpp"
#include "WideRows.hpp"
#include "korvala/keying/KeyingImage.hpp"

namespace korvala::keying {
namespace {

/// The luma's weighted terms of each byte value: 0.2126, 0.7152 and 0.0722 times its
/// encoding, the products the weighted sum of a pixel's encodings makes.
struct WeightedEncodings {
    float red[256], green[256], blue[256];
};

const WeightedEncodings& weightedEncodings() {
    static const WeightedEncodings table = [] {
        WeightedEncodings made{};
        const float* encoded = encodedFromBytes();
        for (int v = 0; v < 256; ++v) {
            made.red[v] = 0.2126f * encoded[v];
            made.green[v] = 0.7152f * encoded[v];
            made.blue[v] = 0.0722f * encoded[v];
        }
        return made;
    }();
    return table;
}

/// A row of RGBA bytes' luma, summed in the order of the weighted sum (built twice,
/// WideRows.hpp).
KORVALA_ROW_BODY bytesLumaRowBody(const std::uint8_t* __restrict in, const float* __restrict red,
                                  const float* __restrict green, const float* __restrict blue,
                                  float* __restrict out, int width) {
    for (int c = 0; c < width; ++c)
        out[c] = red[in[4 * c]] + green[in[4 * c + 1]] + blue[in[4 * c + 2]];
}
KORVALA_WIDE_ROWS(bytesLumaRow,
                  (const std::uint8_t* __restrict in, const float* __restrict red,
                   const float* __restrict green, const float* __restrict blue,
                   float* __restrict out, int width),
                  (in, red, green, blue, out, width))

/// A row of lumas in the steps they are kept in, rounded to the nearest (NaN as 0), four at a
/// time where the processor has vectors: the same arithmetic either way.
void toLumaSteps(const float* luma, std::uint16_t* steps, int width) {
    int c = 0;
#if CV_SIMD128
    const cv::v_float32x4 zero = cv::v_setzero_f32(), one = cv::v_setall_f32(1.0f),
                          scale = cv::v_setall_f32(TemporalSteadier::lumaSteps),
                          half = cv::v_setall_f32(0.5f);
    for (; c + 8 <= width; c += 8) {
        // max with 0 first: NaN becomes 0.
        const auto stepsOf = [&](const float* at) {
            const cv::v_float32x4 v = cv::v_min(cv::v_max(cv::v_load(at), zero), one);
            return cv::v_reinterpret_as_u32(cv::v_trunc(v * scale + half));
        };
        cv::v_store(steps + c, cv::v_pack(stepsOf(luma + c), stepsOf(luma + c + 4)));
    }
#endif
    for (; c < width; ++c) {
        const float v = luma[c] > 0.0f ? (luma[c] < 1.0f ? luma[c] : 1.0f) : 0.0f;
        steps[c] = static_cast<std::uint16_t>(v * TemporalSteadier::lumaSteps + 0.5f);
    }
}

/// The change between two rows of lumas in steps, as a fraction of a luma of 1, into `change`:
/// +0 where the two are alike. Returns whether any differ.
bool lumaChange(const std::uint16_t* now, const std::uint16_t* before, float* change, int width) {
    const float scale = 1.0f / TemporalSteadier::lumaSteps;
    int c = 0;
    bool any = false;
#if CV_SIMD128
    const cv::v_float32x4 scales = cv::v_setall_f32(scale);
    cv::v_uint16x8 seen = cv::v_setzero_u16();
    for (; c + 8 <= width; c += 8) {
        const cv::v_uint16x8 step = cv::v_absdiff(cv::v_load(now + c), cv::v_load(before + c));
        seen = seen | step;
        cv::v_uint32x4 low, high;
        cv::v_expand(step, low, high);
        cv::v_store(change + c, cv::v_cvt_f32(cv::v_reinterpret_as_s32(low)) * scales);
        cv::v_store(change + c + 4, cv::v_cvt_f32(cv::v_reinterpret_as_s32(high)) * scales);
    }
    any = cv::v_check_any(seen != cv::v_setzero_u16());
#endif
    for (; c < width; ++c) {
        const int step = std::abs(static_cast<int>(now[c]) - static_cast<int>(before[c]));
        change[c] = static_cast<float>(step) * scale;
        any |= step != 0;
    }
    return any;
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

/// The smallest rectangle holding every row's kept columns; empty when no row keeps any.
cv::Rect boundsOf(const std::vector<cv::Range>& kept) {
    int first = -1, last = -1, left = std::numeric_limits<int>::max(), right = 0;
    for (std::size_t r = 0; r < kept.size(); ++r) {
        if (kept[r].empty())
            continue;
        if (first < 0)
            first = static_cast<int>(r);
        last = static_cast<int>(r);
        left = std::min(left, kept[r].start);
        right = std::max(right, kept[r].end);
    }
    return first < 0 ? cv::Rect() : cv::Rect(left, first, right - left, last + 1 - first);
}

/// The smallest rectangle holding both; an empty one holds nothing.
cv::Rect unionOf(const cv::Rect& a, const cv::Rect& b) {
    if (a.empty())
        return b;
    if (b.empty())
        return a;
    const int left = std::min(a.x, b.x), top = std::min(a.y, b.y);
    return cv::Rect(left, top, std::max(a.x + a.width, b.x + b.width) - left,
                    std::max(a.y + a.height, b.y + b.height) - top);
}

/// `area` grown by `by` on every side, within `size`; empty stays empty.
cv::Rect grownWithin(const cv::Rect& area, int by, cv::Size size) {
    if (area.empty())
        return area;
    return cv::Rect(area.x - by, area.y - by, area.width + 2 * by, area.height + 2 * by) &
           cv::Rect(cv::Point(), size);
}

/// `work(part)` for horizontal stripes of `area` of about `rowsEach` rows, on the render
/// threads.
template <typename Work>
void inStripes(const cv::Rect& area, double rowsEach, Work work) {
    if (area.empty())
        return;
    cv::parallel_for_(
        cv::Range(area.y, area.y + area.height),
        [&](const cv::Range& rows) {
            work(cv::Rect(area.x, rows.start, area.width, rows.end - rows.start));
        },
        std::max(1.0, area.height / rowsEach));
}

/// Per row, how many of the rows before it are flagged: whether any row of a range is flagged,
/// in one subtraction.
class FlaggedRows {
  public:
    explicit FlaggedRows(const std::vector<std::uint8_t>& flags) : before_(flags.size() + 1, 0) {
        for (std::size_t r = 0; r < flags.size(); ++r)
            before_[r + 1] = before_[r] + (flags[r] != 0 ? 1 : 0);
    }
    /// Whether any row from `from` to `to` (both included, clipped to the rows) is flagged.
    bool any(int from, int to) const {
        const int last = static_cast<int>(before_.size()) - 1;
        from = std::max(from, 0);
        to = std::min(to + 1, last);
        return from < to &&
               before_[static_cast<std::size_t>(to)] > before_[static_cast<std::size_t>(from)];
    }

  private:
    std::vector<int> before_;
};

/// `work(first, end)` for each run of consecutive rows of `part` for which `pick(row)` holds.
template <typename Pick, typename Work>
void forRuns(const cv::Rect& part, Pick pick, Work work) {
    for (int y = part.y; y < part.y + part.height;) {
        if (!pick(y)) {
            ++y;
            continue;
        }
        int end = y + 1;
        while (end < part.y + part.height && pick(end))
            ++end;
        work(y, end);
        y = end;
    }
}

}  // namespace

TemporalSteadier::Pass::Pass(TemporalSteadier& steadier, const std::string& key, cv::Size size,
                             int type, const cv::Mat* image, const cv::Rect* reach,
                             const cv::Mat& source, double time, double frameDuration, float keep,
                             float rejectFrom, float rejectTo, const platform::Image* sourceBytes)
    : stream_((forgetStale(steadier.streams_, key, time, frameDuration), steadier.streams_[key])),
      time_(time),
      keep_(keep),
      rejectFrom_(rejectFrom),
      rejectTo_(rejectTo),
      channels_(CV_MAT_CN(type)),
      lumaKept_(channels_ != 1) {
    Stream& stream = stream_;
    preceding_ =
        !stream.picture.empty() &&
        (!lumaKept_ || (!stream.pictureLuma.empty() && stream.pictureLuma.size() == size)) &&
        frameDuration > 0 && std::abs((time - stream.time) - frameDuration) < 0.5 * frameDuration &&
        stream.picture.size() == size && stream.picture.type() == type;
    // Bytes given without the linear frame are the source on their own.
    const bool bytesOnly = source.empty() && sourceBytes != nullptr && !sourceBytes->empty();
    Source from(source, sourceBytes);
    from.size = bytesOnly ? cv::Size(sourceBytes->width, sourceBytes->height) : source.size();
    from.usable = bytesOnly || (source.type() == CV_32FC4 && !source.empty());

    bytesFit_ = from.usable && sourceBytes != nullptr && sourceBytes->width == from.size.width &&
                sourceBytes->height == from.size.height;
    from.compared = preceding_ && from.usable && !stream.sourceLuma.empty() &&
                    stream.sourceLuma.size() == from.size;
    const cv::Rect motionArea = skipWall(size, image, reach, from);

    // The motion mask at source size, before it is stretched, in buffers kept from frame to
    // frame (the steadier's lock is held throughout). Every filter reads the pixels beyond its
    // own part from the whole mask, so a pixel of the mask is the same whichever parts are
    // worked out around it.
    from.blurred = from.compared ? motionArea : cv::Rect();
    from.dilated = grownWithin(from.blurred, kBlurReach, from.size);
    from.changed = grownWithin(from.dilated, kDilateReach, from.size);
    if (from.compared)
        change_ = steadier.buffers_.take(from.size, CV_32FC1);
    // Between two lumas read from bytes every change is a number, never −0: the disc's maximum
    // may then be taken in any order, and where a filter reads only +0 it writes +0, so rows with
    // no change anywhere near need no filtering.
    from.numbers = from.compared && bytesFit_ && stream.bytesLuma;
    from.changedRows.assign(from.numbers ? static_cast<std::size_t>(from.size.height) : 0, 0);
    measureLuma(steadier.buffers_, from);
    if (from.compared) {
        makeMotionMask(steadier, from, size);
        motion_.emplace(change_, size);
    }
    takeOutputs(steadier.buffers_, size, type);
}

void TemporalSteadier::Pass::forgetStale(std::map<std::string, Stream>& streams,
                                         const std::string& key, double time,
                                         double frameDuration) {
    if (!(frameDuration > 0) || !std::isfinite(time))
        return;
    for (auto it = streams.begin(); it != streams.end();) {
        if (it->first != key && !(std::abs(it->second.time - time) <= 1.5 * frameDuration))
            it = streams.erase(it);
        else
            ++it;
    }
}

cv::Rect TemporalSteadier::Pass::skipWall(cv::Size size, const cv::Mat* image,
                                          const cv::Rect* reach, const Source& source) {
    Stream& stream = stream_;
    // A matte's wall, +0 in this frame and the one before, blends to +0 wherever the motion
    // mask is a number, as it always is between lumas read from bytes: there only the columns
    // between the outermost of each row that are not wall are worked out, and the motion mask
    // only around the pixels that are not wall in either frame, when those are known before the
    // blend: from the whole picture, or from where the caller says its rows may be other than +0.
    wallSkipped_ =
        source.compared && channels_ == 1 && bytesFit_ && stream.bytesLuma && size == source.size;
    const cv::Rect whole(cv::Point(), source.size);
    cv::Rect motionArea = whole;
    if (wallSkipped_) {
        if (image != nullptr) {
            kept_ = keptColumns(*image, stream.picture);
            motionArea = boundsOf(kept_);
        } else if (reach != nullptr) {
            motionArea = unionOf(*reach & whole, stream.pictureReach);
        }
        written_.assign(static_cast<std::size_t>(size.height), cv::Range());
        notWall_ = motionArea;
        if (stream.pictureSpans.size() == static_cast<std::size_t>(size.height))
            previousSpans_ = std::move(stream.pictureSpans);
    }
    stream.pictureSpans.clear();
    if (!preceding_ && reach != nullptr && image == nullptr)
        outReach_ = *reach & cv::Rect(cv::Point(), size);
    return motionArea;
}

void TemporalSteadier::Pass::measureLuma(BufferPool& buffers, Source& from) {
    Stream& stream = stream_;
    const cv::Rect changed = from.changed;
    const WeightedEncodings& weighted = weightedEncodings();
    // With the wall skipped the source's luma is worked out only where this frame's change is
    // measured, and the bytes are kept for the next frame, which may measure it further out:
    // the luma before is then made up from its bytes where it is missing.
    lumaArea_ = wallSkipped_ ? changed : cv::Rect(cv::Point(), from.size);
    if (wallSkipped_)
        heldBytes_ = *from.bytes;
    if (from.compared && (changed & stream.lumaArea) != changed) {
        CV_Assert(!stream.heldBytes.empty() && stream.heldBytes.width == from.size.width &&
                  stream.heldBytes.height == from.size.height);
        cv::parallel_for_(
            cv::Range(changed.y, changed.y + changed.height), [&](const cv::Range& rows) {
                cv::Mat row = scratchBuffers().take(cv::Size(changed.width, 1), CV_32FC1);
                float* l = row.ptr<float>();
                for (int r = rows.start; r < rows.end; ++r) {
                    bytesLumaRow(stream.heldBytes.row(r) + 4 * changed.x, weighted.red,
                                 weighted.green, weighted.blue, l, changed.width);
                    toLumaSteps(l, stream.sourceLuma.ptr<std::uint16_t>(r) + changed.x,
                                changed.width);
                }
            });
    }
    if (!from.usable) {
        sourceLuma_.release();
        lumaArea_ = cv::Rect();
        return;
    }
    cv::Mat& sourceLuma = writableBuffer(buffers, sourceLuma_, from.size, CV_16UC1);
    const cv::Mat& before = stream.sourceLuma;
    const cv::Mat& change = change_;
    const cv::Mat& source = from.picture;
    const bool bytesFit = bytesFit_, numbers = from.numbers;
    const cv::Rect area = lumaArea_;
    cv::parallel_for_(cv::Range(area.y, area.y + area.height), [&](const cv::Range& rows) {
        cv::Mat row = scratchBuffers().take(cv::Size(area.width, 1), CV_32FC1);
        float* l = row.ptr<float>();
        for (int r = rows.start; r < rows.end; ++r) {
            if (bytesFit) {
                // The bytes stand for the frame, through tables.
                bytesLumaRow(from.bytes->row(r) + 4 * area.x, weighted.red, weighted.green,
                             weighted.blue, l, area.width);
            } else {
                const auto* in = source.ptr<cv::Vec4f>(r) + area.x;
                for (int c = 0; c < area.width; ++c) {
                    const cv::Vec4f px = in[c];
                    l[c] = 0.2126f * gammaEncode(px[0]) + 0.7152f * gammaEncode(px[1]) +
                           0.0722f * gammaEncode(px[2]);
                }
            }
            std::uint16_t* q = sourceLuma.ptr<std::uint16_t>(r);
            toLumaSteps(l, q + area.x, area.width);
            // The luma's change, while the row is in the cache: a whole number of steps, +0
            // where the two are alike.
            if (r >= changed.y && r < changed.y + changed.height) {
                const bool any =
                    lumaChange(q + changed.x, before.ptr<std::uint16_t>(r) + changed.x,
                               const_cast<float*>(change.ptr<float>(r)) + changed.x, changed.width);
                if (numbers)
                    from.changedRows[static_cast<std::size_t>(r)] = any;
            }
        }
    });
}

void TemporalSteadier::Pass::makeMotionMask(TemporalSteadier& steadier, const Source& source,
                                            cv::Size size) {
    // Given back when the mask is made, for the output taken next.
    cv::Mat dilated = steadier.buffers_.take(source.size, CV_32FC1);
    // Both filters in horizontal stripes on the render threads.
    if (source.numbers) {
        filterChangedRows(dilated, source, size);
        return;
    }
    const cv::Mat& change = change_;
    const cv::Mat kernel = cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(7, 7));
    inStripes(source.dilated, 64.0, [&](const cv::Rect& part) {
        cv::Mat out = dilated(part);
        cv::dilate(change(part), out, kernel);
    });
    inStripes(source.blurred, 64.0, [&](const cv::Rect& part) {
        cv::Mat out = change(part);
        cv::GaussianBlur(dilated(part), out, cv::Size(), 2.0, 2.0, cv::BORDER_REPLICATE);
    });
}

void TemporalSteadier::Pass::filterChangedRows(cv::Mat& dilated, const Source& source,
                                               cv::Size size) {
    const cv::Mat& change = change_;
    const cv::Rect blurred = source.blurred, dilatedArea = source.dilated;
    const auto height = static_cast<std::size_t>(source.size.height);
    // A dilated row may be other than +0 only near a changed row, a blurred one only near such
    // a dilated row; the dilated rows a blurred row other than +0 reads are worked out (or, with
    // no change near, cleared), the rest left as they are.
    const FlaggedRows changedNear(source.changedRows);
    std::vector<std::uint8_t> dilatedRows(height);
    for (int y = dilatedArea.y; y < dilatedArea.y + dilatedArea.height; ++y)
        dilatedRows[static_cast<std::size_t>(y)] =
            changedNear.any(y - kDilateReach, y + kDilateReach);
    const FlaggedRows dilatedNear(dilatedRows);
    std::vector<std::uint8_t> blurredRows(height);
    for (int y = blurred.y; y < blurred.y + blurred.height; ++y)
        blurredRows[static_cast<std::size_t>(y)] = dilatedNear.any(y - kBlurReach, y + kBlurReach);
    const FlaggedRows blurredNear(blurredRows);
    inStripes(dilatedArea, 64.0, [&](const cv::Rect& part) {
        forRuns(
            part, [&](int y) { return blurredNear.any(y - kBlurReach, y + kBlurReach); },
            [&](int first, int end) {
                forRuns(
                    cv::Rect(part.x, first, part.width, end - first),
                    [&](int y) { return dilatedRows[static_cast<std::size_t>(y)] != 0; },
                    [&](int from, int to) {
                        detail::dilateChangeByDisc(change, dilated,
                                                   cv::Rect(part.x, from, part.width, to - from));
                    });
                for (int y = first; y < end; ++y) {
                    if (dilatedRows[static_cast<std::size_t>(y)] == 0) {
                        float* o = dilated.ptr<float>(y) + part.x;
                        std::fill(o, o + part.width, 0.0f);
                    }
                }
            });
    });
    // The blend reads a row of +0 where the mask is not stretched; a stretched one reads the
    // cleared rows.
    const bool stretched = source.size != size;
    inStripes(blurred, 64.0, [&](const cv::Rect& part) {
        forRuns(
            part, [&](int y) { return blurredRows[static_cast<std::size_t>(y)] != 0; },
            [&](int from, int to) {
                const cv::Rect run(part.x, from, part.width, to - from);
                cv::Mat out = change(run);
                cv::GaussianBlur(dilated(run), out, cv::Size(), 2.0, 2.0, cv::BORDER_REPLICATE);
            });
        for (int y = part.y; y < part.y + part.height && stretched; ++y) {
            if (blurredRows[static_cast<std::size_t>(y)] == 0) {
                float* o = const_cast<float*>(change.ptr<float>(y)) + part.x;
                std::fill(o, o + part.width, 0.0f);
            }
        }
    });
    if (!stretched) {
        still_.assign(height, 0);
        for (int y = blurred.y; y < blurred.y + blurred.height; ++y)
            still_[static_cast<std::size_t>(y)] = blurredRows[static_cast<std::size_t>(y)] == 0;
        stillRow_.assign(static_cast<std::size_t>(size.width), 0.0f);
    }
}

void TemporalSteadier::Pass::takeOutputs(BufferPool& buffers, cv::Size size, int type) {
    Stream& stream = stream_;
    // The remembered picture and luma are read from their own buffers while the results go into
    // others: those of the frame before, once the caller has let go of it.
    previous_ = std::move(stream.picture);
    previousLuma_ = std::move(stream.pictureLuma);
    stream.picture = buffers.take(size, type);
    stream.pictureLuma = lumaKept_ ? buffers.take(size, CV_32FC1) : cv::Mat();
}

void TemporalSteadier::Pass::finish() {
    stream_.time = time_;
    stream_.bytesLuma = bytesFit_;
    if (wallSkipped_) {
        stream_.pictureReach = boundsOf(written_);
        stream_.pictureSpans = std::move(written_);
    } else
        stream_.pictureReach =
            outReach_ ? *outReach_ : cv::Rect(cv::Point(), stream_.picture.size());
    stream_.sourceLuma = std::move(sourceLuma_);
    stream_.lumaArea = lumaArea_;
    stream_.heldBytes = std::move(heldBytes_);
}

}  // namespace korvala::keying
