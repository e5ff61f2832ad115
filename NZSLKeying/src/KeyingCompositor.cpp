#include "korvala/keying/KeyingCompositor.hpp"

#include <chrono>
#include <cmath>
#include <functional>
#include <optional>
#include <vector>

#include <opencv2/core/utility.hpp>

#include "korvala/keying/KeyRefinements.hpp"
#include "korvala/keying/KeyingImage.hpp"

namespace korvala::keying {

double KeyingCompositor::seamWeight(const KeyingInstruction& instruction, double time) {
    const double span = instruction.timeRange.duration - instruction.frameDuration;
    if (!(span > 0))
        return 1.0;
    const double weight = (time - instruction.timeRange.start) / span;
    // The seam's first and last frames on the frame grid weigh exactly 0 and 1, whatever the
    // rounding of their times.
    constexpr double grid = 1e-9;
    if (!(weight > grid))
        return 0.0;
    return weight < 1.0 - grid ? weight : 1.0;
}

cv::Mat KeyingCompositor::blend(const cv::Mat& outgoing, const cv::Mat& incoming, double weight,
                                cv::Mat& buffer) {
    if (incoming.empty() || incoming.size() != outgoing.size() ||
        incoming.type() != outgoing.type()) {
        return outgoing;
    }
    // Never the buffer of either frame dissolved.
    if (buffer.data == outgoing.data || buffer.data == incoming.data)
        buffer.release();
    cv::Mat& out = writableBuffer(scratchBuffers(), buffer, outgoing.size(), outgoing.type());
    cv::addWeighted(outgoing, 1.0 - weight, incoming, weight, 0.0, out);
    return out;
}

namespace {

void record(const KeyingInstruction& instruction, std::chrono::steady_clock::time_point started) {
    if (instruction.stats) {
        instruction.stats->record(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
                .count());
    }
}

/// `keyed` in the bottom-left corner of `canvas`, cut to fit.
void placeBottomLeft(const cv::Mat& keyed, cv::Mat& canvas) {
    const int w = std::min(keyed.cols, canvas.cols), h = std::min(keyed.rows, canvas.rows);
    keyed(cv::Rect(0, keyed.rows - h, w, h)).copyTo(canvas(cv::Rect(0, canvas.rows - h, w, h)));
}

/// A keyed frame: at the render size, or at the clip's own size still to be enlarged by 2x
/// Lanczos (`enlarge`).
struct KeyedFrame {
    cv::Mat picture;
    FrameUpscaler* enlarge = nullptr;
};

/// One track's source frame: linear (`linear`), or its bytes with the means to make it linear
/// where a stage reads it whole (`make`); `bytes`, when given, are what `linear` was made from.
struct TrackFrame {
    std::int32_t track = 0;
    cv::Mat linear;
    const platform::Image* bytes = nullptr;
    std::function<cv::Mat()> make;
    bool steadied = true;  // as the request asks
};

/// The steadier's matte step for one track's frame, which it reads from `bytes` when `frame`
/// is left empty; none without a steadier.
BackgroundKeyer::MatteHook steadiedMatte(TemporalSteadier* steadier, const cv::Mat& frame,
                                         std::int32_t track, double time, double duration,
                                         const platform::Image* bytes) {
    if (steadier == nullptr)
        return {};
    return [steadier, frame, track, time, duration, bytes](const cv::Mat& matte) {
        return steadier->steadyMatte(matte, frame, track, time, duration, bytes);
    };
}

/// The index of the composition's frame at `time`, or -1 when the time is unknown.
std::int64_t placeOf(double time, double duration) {
    if (!std::isfinite(time) || !(duration > 0))
        return -1;
    return std::max<std::int64_t>(-1, std::llround(time / duration));
}

/// A frame keyed to bytes at its own size, from its bytes: its linear form is made only where
/// the keyer reads it whole.
KeyedFrame keyedFromBytes(BackgroundKeyer& keyer, TemporalSteadier* steadier,
                          const TrackFrame& source, double time, double duration,
                          platform::Image& encoded) {
    const std::int32_t track = source.track;
    BackgroundKeyer::MatteRowsHook rows;
    if (steadier != nullptr) {
        const platform::Image* bytes = source.bytes;
        rows = [steadier, track, time, duration, bytes](cv::Size size, const cv::Rect& reach) {
            return steadier->steadyMatteRows(size, track, time, duration, *bytes, reach);
        };
    }
    cv::Mat keyed =
        keyer.keyFromBytes(*source.bytes, source.make, encoded,
                           steadiedMatte(steadier, cv::Mat(), track, time, duration, source.bytes),
                           rows, track, placeOf(time, duration));
    const cv::Size size(source.bytes->width, source.bytes->height);
    if (!keyed.empty() && keyed.size() != size) {
        cv::Mat canvas(size, CV_32FC4, cv::Scalar(0, 0, 0, 0));
        placeBottomLeft(keyed, canvas);
        keyed = canvas;
    }
    return {keyed, nullptr};
}

/// One track's frame keyed on its own, with that track's own steadied streams and head region.
/// `encoded` as for BackgroundKeyer::key: when it receives the keyed frame at the render size,
/// the picture that comes back is empty.
KeyedFrame keyedTrackFrame(const KeyingInstruction& instruction, double time,
                           const TrackFrame& source, platform::Image* encoded) {
    BackgroundKeyer& keyer = *instruction.keyer;
    const bool unmade = source.linear.empty() && source.make && source.bytes != nullptr;
    FrameUpscaler* upscaler = instruction.upscaler.get();
    // Without a super-resolution scaler every mode keys and draws at the clip's own size.
    const bool enlarging = upscaler != nullptr && upscaler->enlarges();
    const Upscale mode = enlarging ? upscaler->mode() : Upscale::off;
    TemporalSteadier* const steadier =
        source.steadied && KeyRefinements::switches().steadyMatte && upscaler ? upscaler->steadier()
                                                                              : nullptr;
    const std::int32_t track = source.track;
    const double duration = instruction.frameDuration;
    if (unmade && encoded != nullptr && mode == Upscale::off)
        return keyedFromBytes(keyer, steadier, source, time, duration, *encoded);
    const platform::Image* bytes = source.bytes;
    const cv::Mat native = unmade ? source.make() : source.linear;
    if (native.empty())
        throw KeyingCompositorError();
    MLScaler* ml = (upscaler && !FrameUpscaler::deviceIsConstrained()) ? upscaler->ml() : nullptr;
    auto mlImage = [&]() -> std::optional<cv::Mat> {
        if (ml == nullptr)
            return std::nullopt;
        return ml->upscale(native, upscaler->mlPatience());
    };

    // The machine-learning picture, for the modes that ask for one; nothing when there is no
    // scaler, it failed, or (steady) the steadier cannot take it.
    std::optional<cv::Mat> mlPicture;
    switch (mode) {
        case Upscale::off:
        case Upscale::lanczos:
            break;
        case Upscale::ml:
        case Upscale::hybrid:
            mlPicture = mlImage();
            break;
        case Upscale::steady:
            if (auto up = mlImage();
                up && source.steadied && upscaler->steadier() && std::isfinite(time)) {
                mlPicture =
                    upscaler->steadier()->steadyPicture(*up, native, track, time, duration, bytes);
            }
            break;
    }
    const BackgroundKeyer::MatteHook hook =
        steadiedMatte(steadier, native, track, time, duration, bytes);
    // When matte and picture would both be the Lanczos enlargement of the frame, the frame is
    // keyed at its own size and the keyed result enlarged: the same edges for a quarter of the
    // keying work. Lanczos runs on the premultiplied result, so the wall's colour cannot bleed
    // into the signer's edge. A backdrop other than clear, and the plate shown as it is, keep
    // their own pixel sizes and are keyed on the enlarged frame.
    if (mode != Upscale::off && !mlPicture) {
        const KeySettings settings = keyer.parameters().state();
        if (settings.backdrop == KeySettings::Backdrop::clear &&
            settings.display != KeySettings::Display::plate) {
            return {keyer.key(native, native, native, hook, bytes, nullptr, track,
                              placeOf(time, duration)),
                    upscaler};
        }
    }
    cv::Mat matteSource, picture;
    if (mode == Upscale::off) {
        matteSource = picture = native;
    } else if (mode == Upscale::ml && mlPicture) {
        matteSource = picture = *mlPicture;
    } else {
        // Hybrid and steady make the matte from Lanczos beside the machine-learning picture.
        matteSource = upscaler->upscaled(native);
        picture = mlPicture ? *mlPicture : matteSource;
    }
    cv::Mat keyed =
        keyer.key(matteSource, picture, native, hook, mode == Upscale::off ? bytes : nullptr,
                  encoded, track, placeOf(time, duration));
    if (keyed.empty())
        return {};

    // The frame fills the render size; a picture of another size (a plate shown at its own
    // size) sits in the bottom-left corner, as it would in the output buffer.
    const auto& upscaled = picture.size();
    if (keyed.size() != upscaled) {
        cv::Mat canvas(upscaled, CV_32FC4, cv::Scalar(0, 0, 0, 0));
        placeBottomLeft(keyed, canvas);
        keyed = canvas;
    }
    return {keyed, nullptr};
}

/// A track's frame as the request gives it; nothing when it gives none.
std::optional<TrackFrame> trackFrame(std::int32_t track, const cv::Mat& linear,
                                     const platform::Image& bytes,
                                     const std::function<cv::Mat()>& make, bool steadied) {
    TrackFrame frame{track, linear, bytes.empty() ? nullptr : &bytes, make, steadied};
    if (frame.linear.empty() && frame.bytes == nullptr)
        return std::nullopt;
    if (frame.linear.empty() && !frame.make)
        frame.make = [&bytes] { return linearFromImage(bytes); };
    return frame;
}

/// One track's frame keyed on its own as 8-bit sRGB with straight alpha.
platform::Image keyedTrackImage(const KeyingInstruction& instruction, double time,
                                const TrackFrame& source) {
    platform::Image out;
    const KeyedFrame keyed = keyedTrackFrame(instruction, time, source, &out);
    if (keyed.enlarge != nullptr)
        return FrameUpscaler::lanczosImage(keyed.picture, true);
    if (!keyed.picture.empty())
        return imageFromLinear(keyed.picture, true);
    return out;
}

/// The dissolve of two keyed 8-bit frames (straight alpha), premultiplied in linear light: 0
/// shows `from`, 1 `to`; `from` when the two differ in size. Each row is read whole before it
/// is written, so the dissolve goes into `from`'s own bytes when nothing else holds them (a
/// keyed frame just made): a seam frame then costs no frame more than a body frame.
platform::Image dissolveKeyed(const platform::Image& from, const platform::Image& to,
                              double weight) {
    if (to.empty() || to.width != from.width || to.height != from.height)
        return from;
    const bool own = from.pixels && from.pixels.use_count() == 1 && from.stride == 4 * from.width;
    platform::Image out = own ? from : platform::Image::make(from.width, from.height);
    out.premultiplied = false;
    const float* const linear = linearFromBytes();
    const auto keep = static_cast<float>(1.0 - weight), take = static_cast<float>(weight);
    cv::parallel_for_(cv::Range(0, from.height), [&](const cv::Range& rows) {
        std::vector<cv::Vec4f> row(static_cast<std::size_t>(from.width));
        for (int y = rows.start; y < rows.end; ++y) {
            const std::uint8_t* f = from.row(y);
            const std::uint8_t* t = to.row(y);
            for (int x = 0; x < from.width; ++x, f += 4, t += 4) {
                const float fa = keep * (f[3] / 255.0f), ta = take * (t[3] / 255.0f);
                row[static_cast<std::size_t>(x)] = cv::Vec4f(
                    fa * linear[f[0]] + ta * linear[t[0]], fa * linear[f[1]] + ta * linear[t[1]],
                    fa * linear[f[2]] + ta * linear[t[2]], fa + ta);
            }
            encodeLinearRow(row.data(), from.width, true, out.row(y));
        }
    });
    return out;
}

/// `encoded` as for BackgroundKeyer::key. Inside the seam each track's frame is keyed on its
/// own and the two keyed frames are dissolved, premultiplied: a seam frame shows the two
/// figures as each was keyed, each in its own colours, never a mix of the two frames keyed
/// afterwards (the matte of a mix does not follow the mix). Given `encoded`, the two are keyed
/// to 8 bits (from their bytes where the keyer can) and dissolved there.
KeyedFrame keyedFrame(const CompositionRequest& request, platform::Image* encoded = nullptr) {
    const KeyingInstruction* instruction = request.instruction;
    if (instruction == nullptr || !instruction->keyer)
        throw KeyingCompositorError();
    const auto outgoing = trackFrame(instruction->outgoing, request.outgoing, request.outgoingBytes,
                                     request.makeOutgoing, request.steadied);
    if (!outgoing)
        throw KeyingCompositorError();
    const double time = request.compositionTime;
    const auto incoming =
        instruction->incoming
            ? trackFrame(*instruction->incoming, request.incoming, request.incomingBytes,
                         request.makeIncoming, request.steadied)
            : std::nullopt;
    if (!incoming)
        return keyedTrackFrame(*instruction, time, *outgoing, encoded);
    const double weight = KeyingCompositor::seamWeight(*instruction, time);
    // The seam's first and last frames show one track's frame alone: the other is not keyed.
    if (weight <= 0)
        return keyedTrackFrame(*instruction, time, *outgoing, encoded);
    if (weight >= 1)
        return keyedTrackFrame(*instruction, time, *incoming, encoded);
    if (encoded != nullptr) {
        const platform::Image from = keyedTrackImage(*instruction, time, *outgoing);
        *encoded = dissolveKeyed(from, keyedTrackImage(*instruction, time, *incoming), weight);
        return {};
    }
    KeyedFrame from = keyedTrackFrame(*instruction, time, *outgoing, nullptr);
    KeyedFrame to = keyedTrackFrame(*instruction, time, *incoming, nullptr);
    if (from.enlarge != to.enlarge) {
        // Both at the render size before they are dissolved.
        for (KeyedFrame* frame : {&from, &to}) {
            if (frame->enlarge != nullptr)
                *frame = {frame->enlarge->upscaled(frame->picture), nullptr};
        }
    }
    cv::Mat own;
    cv::Mat& buffer = request.blendBuffer != nullptr ? *request.blendBuffer : own;
    return {KeyingCompositor::blend(from.picture, to.picture, weight, buffer), from.enlarge};
}

}  // namespace

cv::Mat KeyingCompositor::render(const CompositionRequest& request) {
    const auto started = std::chrono::steady_clock::now();
    KeyedFrame keyed = keyedFrame(request);
    cv::Mat out = keyed.enlarge ? keyed.enlarge->upscaled(keyed.picture) : keyed.picture;
    record(*request.instruction, started);
    return out;
}

platform::Image KeyingCompositor::renderImage(const CompositionRequest& request) {
    const auto started = std::chrono::steady_clock::now();
    platform::Image out;
    KeyedFrame keyed = keyedFrame(request, &out);
    if (keyed.enlarge)
        out = FrameUpscaler::lanczosImage(keyed.picture, true);
    else if (!keyed.picture.empty())
        out = imageFromLinear(keyed.picture, true);
    record(*request.instruction, started);
    return out;
}

}  // namespace korvala::keying
