#include "korvala/keying/KeyingCompositor.hpp"

#include <chrono>
#include <cmath>

#include <opencv2/core/utility.hpp>

#include "korvala/keying/KeyRefinements.hpp"
#include "korvala/keying/KeyingImage.hpp"

namespace korvala::keying {

double KeyingCompositor::seamWeight(const KeyingInstruction& instruction, double time) {
    const double span = instruction.timeRange.duration - instruction.frameDuration;
    if (!(span > 0))
        return 1.0;
    const double weight = (time - instruction.timeRange.start) / span;
    if (!(weight > 0))
        return 0.0;
    return std::min(weight, 1.0);
}

cv::Mat KeyingCompositor::blend(const cv::Mat& outgoing, const cv::Mat& incoming, double weight) {
    if (incoming.empty() || incoming.size() != outgoing.size() ||
        incoming.type() != outgoing.type()) {
        return outgoing;
    }
    cv::Mat out;
    cv::addWeighted(outgoing, 1.0 - weight, incoming, weight, 0.0, out);
    return out;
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

cv::Mat KeyingCompositor::blend(const platform::Image& outgoing, const platform::Image& incoming,
                                double weight, cv::Mat& buffer) {
    if (incoming.empty() || incoming.width != outgoing.width ||
        incoming.height != outgoing.height) {
        linearFromImage(outgoing, buffer);
        return buffer;
    }
    cv::Mat& out = writableBuffer(scratchBuffers(), buffer,
                                  cv::Size(outgoing.width, outgoing.height), CV_32FC4);
    // Each band is a whole number of 64 floats long (16 rows of 4 channels), so addWeighted
    // takes the same vector steps over it, and leaves the same elements to its scalar tail, as
    // over the whole frame at once: the dissolve comes out the same to the bit.
    constexpr int kBandRows = 16;
    const int bands = (outgoing.height + kBandRows - 1) / kBandRows;
    cv::parallel_for_(cv::Range(0, bands), [&](const cv::Range& range) {
        cv::Mat from, to;
        auto fill = [](const platform::Image& image, int first, int rows, cv::Mat& linear) {
            linear.create(rows, image.width, CV_32FC4);
            for (int y = 0; y < rows; ++y)
                linearFromImageRow(image.row(first + y), image.width, linear.ptr<float>(y));
        };
        for (int band = range.start; band < range.end; ++band) {
            const int first = band * kBandRows;
            const int rows = std::min(kBandRows, outgoing.height - first);
            fill(outgoing, first, rows, from);
            fill(incoming, first, rows, to);
            cv::Mat target = out.rowRange(first, first + rows);
            cv::addWeighted(from, 1.0 - weight, to, weight, 0.0, target);
        }
    });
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

/// `encoded` as for BackgroundKeyer::key: when it receives the keyed frame at the render size,
/// the picture that comes back is empty.
KeyedFrame keyedFrame(const CompositionRequest& request, platform::Image* encoded = nullptr) {
    const KeyingInstruction* instruction = request.instruction;
    const bool unmade =
        request.outgoing.empty() && request.makeOutgoing && !request.outgoingBytes.empty();
    // A seam's frames given as bytes only, dissolved from them.
    const bool dissolvedFromBytes = instruction != nullptr && instruction->incoming &&
                                    request.outgoing.empty() && request.incoming.empty() &&
                                    !request.outgoingBytes.empty() &&
                                    !request.incomingBytes.empty();
    if (instruction == nullptr || !instruction->keyer ||
        (request.outgoing.empty() && !unmade && !dissolvedFromBytes)) {
        throw KeyingCompositorError();
    }
    FrameUpscaler* upscaler = instruction->upscaler.get();
    // Without a super-resolution scaler every mode keys and draws at the clip's own size.
    const bool enlarging = upscaler != nullptr && upscaler->enlarges();
    const Upscale mode = enlarging ? upscaler->mode() : Upscale::off;
    TemporalSteadier* const steadier =
        KeyRefinements::switches().steadyMatte && upscaler ? upscaler->steadier() : nullptr;
    // The matte steadied against the frame, which the steadier reads from `bytes` when
    // `frame` is left empty.
    const std::int32_t track = instruction->outgoing;
    const double time = request.compositionTime;
    const double duration = instruction->frameDuration;
    auto steadying = [&](const cv::Mat& frame, const platform::Image* bytes) {
        BackgroundKeyer::MatteHook hook;
        if (steadier != nullptr) {
            hook = [steadier, frame, track, time, duration, bytes](const cv::Mat& matte) {
                return steadier->steadyMatte(matte, frame, track, time, duration, bytes);
            };
        }
        return hook;
    };
    // A frame keyed to bytes at its own size, with no dissolve, is keyed from its bytes: its
    // linear form is made only where the keyer reads it whole.
    if (unmade && !dissolvedFromBytes && encoded != nullptr && mode == Upscale::off &&
        (!instruction->incoming || request.incoming.empty())) {
        BackgroundKeyer::MatteRowsHook rows;
        if (steadier != nullptr) {
            const platform::Image* bytes = &request.outgoingBytes;
            rows = [steadier, track, time, duration, bytes](cv::Size size, const cv::Rect& reach) {
                return steadier->steadyMatteRows(size, track, time, duration, *bytes, reach);
            };
        }
        cv::Mat keyed =
            instruction->keyer->keyFromBytes(request.outgoingBytes, request.makeOutgoing, *encoded,
                                             steadying(cv::Mat(), &request.outgoingBytes), rows);
        if (!keyed.empty() &&
            keyed.size() != cv::Size(request.outgoingBytes.width, request.outgoingBytes.height)) {
            cv::Mat canvas(cv::Size(request.outgoingBytes.width, request.outgoingBytes.height),
                           CV_32FC4, cv::Scalar(0, 0, 0, 0));
            placeBottomLeft(keyed, canvas);
            keyed = canvas;
        }
        return {keyed, nullptr};
    }
    // The bytes stand for the frame only while it is the outgoing frame as it came.
    const platform::Image* bytes = request.outgoingBytes.empty() ? nullptr : &request.outgoingBytes;
    cv::Mat frame;
    if (dissolvedFromBytes) {
        bytes = nullptr;
        const double weight = KeyingCompositor::seamWeight(*instruction, request.compositionTime);
        cv::Mat own;
        frame =
            KeyingCompositor::blend(request.outgoingBytes, request.incomingBytes, weight,
                                    request.blendBuffer != nullptr ? *request.blendBuffer : own);
    } else {
        frame = unmade ? request.makeOutgoing() : request.outgoing;
    }
    if (frame.empty())
        throw KeyingCompositorError();
    if (!dissolvedFromBytes && instruction->incoming && !request.incoming.empty()) {
        bytes = nullptr;
        const double weight = KeyingCompositor::seamWeight(*instruction, request.compositionTime);
        frame = request.blendBuffer != nullptr
                    ? KeyingCompositor::blend(request.outgoing, request.incoming, weight,
                                              *request.blendBuffer)
                    : KeyingCompositor::blend(request.outgoing, request.incoming, weight);
    }
    const cv::Mat native = frame;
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
                up && upscaler->steadier() && std::isfinite(request.compositionTime)) {
                mlPicture = upscaler->steadier()->steadyPicture(*up, native, instruction->outgoing,
                                                                request.compositionTime,
                                                                instruction->frameDuration, bytes);
            }
            break;
    }
    const BackgroundKeyer::MatteHook hook = steadying(native, bytes);
    // When matte and picture would both be the Lanczos enlargement of the frame, the frame is
    // keyed at its own size and the keyed result enlarged: the same edges for a quarter of the
    // keying work. Lanczos runs on the premultiplied result, so the wall's colour cannot bleed
    // into the signer's edge. A backdrop other than clear, and the plate shown as it is, keep
    // their own pixel sizes and are keyed on the enlarged frame.
    if (mode != Upscale::off && !mlPicture) {
        const KeySettings settings = instruction->keyer->parameters().state();
        if (settings.backdrop == KeySettings::Backdrop::clear &&
            settings.display != KeySettings::Display::plate) {
            return {instruction->keyer->key(native, native, native, hook, bytes), upscaler};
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
    cv::Mat keyed = instruction->keyer->key(matteSource, picture, native, hook,
                                            mode == Upscale::off ? bytes : nullptr, encoded);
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
