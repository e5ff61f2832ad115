#include "korvala/keying/KeyingCompositor.hpp"

#include <chrono>
#include <cmath>

#include <opencv2/core/utility.hpp>

#include "korvala/keying/KeyRefinements.hpp"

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

cv::Mat KeyingCompositor::render(const CompositionRequest& request) {
    const KeyingInstruction* instruction = request.instruction;
    if (instruction == nullptr || !instruction->keyer || request.outgoing.empty()) {
        throw KeyingCompositorError();
    }
    const auto started = std::chrono::steady_clock::now();

    cv::Mat frame = request.outgoing;
    if (instruction->incoming && !request.incoming.empty()) {
        frame = blend(request.outgoing, request.incoming,
                      seamWeight(*instruction, request.compositionTime));
    }
    const cv::Mat native = frame;
    FrameUpscaler* upscaler = instruction->upscaler.get();
    const Upscale mode = upscaler ? upscaler->mode() : Upscale::off;
    MLScaler* ml = (upscaler && !FrameUpscaler::deviceIsConstrained()) ? upscaler->ml() : nullptr;
    auto mlImage = [&]() -> std::optional<cv::Mat> {
        if (ml == nullptr)
            return std::nullopt;
        return ml->upscale(native, upscaler->mlPatience());
    };

    cv::Mat matteSource, picture;
    switch (mode) {
        case Upscale::off:
            matteSource = picture = native;
            break;
        case Upscale::lanczos:
            matteSource = picture = upscaler->upscaled(native);
            break;
        case Upscale::ml: {
            auto up = mlImage();
            matteSource = picture = up ? *up : upscaler->upscaled(native);
            break;
        }
        case Upscale::hybrid: {
            matteSource = upscaler->upscaled(native);
            auto up = mlImage();
            picture = up ? *up : matteSource;
            break;
        }
        case Upscale::steady: {
            matteSource = upscaler->upscaled(native);
            auto up = mlImage();
            if (up && upscaler->steadier() && std::isfinite(request.compositionTime)) {
                picture = upscaler->steadier()->steadyPicture(*up, native, instruction->outgoing,
                                                              request.compositionTime,
                                                              instruction->frameDuration);
            } else {
                picture = matteSource;
            }
            break;
        }
    }

    BackgroundKeyer::MatteHook hook;
    if (KeyRefinements::switches().steadyMatte && upscaler && upscaler->steadier()) {
        TemporalSteadier* steadier = upscaler->steadier();
        const std::int32_t track = instruction->outgoing;
        const double time = request.compositionTime;
        const double duration = instruction->frameDuration;
        hook = [steadier, native, track, time, duration](const cv::Mat& matte) {
            return steadier->steadyMatte(matte, native, track, time, duration);
        };
    }
    cv::Mat keyed = instruction->keyer->key(matteSource, picture, native, hook);

    // The frame fills the render size; a picture of another size (a plate shown at its own
    // size) sits in the bottom-left corner, as it would in the output buffer.
    const auto& upscaled = picture.size();
    if (keyed.size() != upscaled) {
        cv::Mat canvas(upscaled, CV_32FC4, cv::Scalar(0, 0, 0, 0));
        const int w = std::min(keyed.cols, canvas.cols), h = std::min(keyed.rows, canvas.rows);
        keyed(cv::Rect(0, keyed.rows - h, w, h)).copyTo(canvas(cv::Rect(0, canvas.rows - h, w, h)));
        keyed = canvas;
    }
    if (instruction->stats) {
        instruction->stats->record(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
                .count());
    }
    return keyed;
}

}  // namespace korvala::keying
