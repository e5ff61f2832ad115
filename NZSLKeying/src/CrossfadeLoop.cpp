#include "korvala/keying/CrossfadeLoop.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "korvala/keying/KeyingCompositor.hpp"

namespace korvala::keying {
namespace {

constexpr std::int32_t kTrackA = 1;
constexpr std::int32_t kTrackB = 2;
constexpr double kTimeSlack = 1e-6;

struct TimedFrame {
    double time = 0;
    cv::Mat picture;
};

}  // namespace

std::vector<std::int32_t> KeyingInstruction::requiredSourceTrackIDs() const {
    std::vector<std::int32_t> ids{outgoing};
    if (incoming)
        ids.push_back(*incoming);
    return ids;
}

const KeyingInstruction* VideoComposition::instructionAt(double time) const {
    for (const auto& instruction : instructions) {
        if (time >= instruction.timeRange.start - kTimeSlack &&
            time < instruction.timeRange.end() - kTimeSlack) {
            return &instruction;
        }
    }
    return nullptr;
}

int loopFramesPerSecond(double nominalFrameRate) {
    if (!(nominalFrameRate > 0) || !std::isfinite(nominalFrameRate))
        return 25;
    return std::max(1, static_cast<int>(std::lround(nominalFrameRate)));
}

std::optional<CrossfadeLoop> CrossfadeLoop::make(const std::filesystem::path& clip,
                                                 std::shared_ptr<BackgroundKeyer> keyer,
                                                 std::shared_ptr<FrameUpscaler> upscaler,
                                                 std::shared_ptr<RenderStats> stats) {
    VideoInfo info;
    try {
        info = VideoDecoder::probe(clip);
    } catch (const VideoFileError&) {
        return std::nullopt;
    }
    return make(clip, info, std::move(keyer), std::move(upscaler), std::move(stats));
}

std::optional<CrossfadeLoop> CrossfadeLoop::make(const std::filesystem::path& clip,
                                                 const VideoInfo& info,
                                                 std::shared_ptr<BackgroundKeyer> keyer,
                                                 std::shared_ptr<FrameUpscaler> upscaler,
                                                 std::shared_ptr<RenderStats> stats) {
    const double d = info.duration;
    const double c = crossfade;
    if (!(d > 5 * c) || info.width <= 0 || info.height <= 0 || !keyer || !upscaler) {
        return std::nullopt;
    }
    auto composition = std::make_shared<Composition>();
    composition->source = clip;
    composition->info = info;
    composition->duration = d;
    composition->tracks = {{kTrackA, 0, d, 0}, {kTrackB, 0, c, d - c}};

    auto video = std::make_shared<VideoComposition>();
    video->framesPerSecond = loopFramesPerSecond(info.frameRate);
    const double frameDuration = video->frameDuration();
    KeyingInstruction body{{0, d - c},    keyer,    kTrackA, std::nullopt,
                           frameDuration, upscaler, stats};
    KeyingInstruction seam{{d - c, c}, keyer, kTrackA, kTrackB, frameDuration, upscaler, stats};
    video->instructions = {body, seam};
    // The upright size of the clip: frames arrive with the display rotation applied.
    const int scale = upscaler->mode() == Upscale::off ? 1 : 2;
    video->renderSize = cv::Size(info.width * scale, info.height * scale);

    CrossfadeLoop loop;
    loop.asset = composition;
    loop.videoComposition = video;
    loop.loopRange = {c, d - c};
    return loop;
}

std::pair<std::shared_ptr<const Composition>, std::shared_ptr<const VideoComposition>>
filteredComposition(const std::filesystem::path& clip, std::shared_ptr<BackgroundKeyer> keyer) {
    const VideoInfo info = VideoDecoder::probe(clip);
    auto composition = std::make_shared<Composition>();
    composition->source = clip;
    composition->info = info;
    composition->duration = info.duration;
    composition->tracks = {{kTrackA, 0, info.duration, 0}};
    auto video = std::make_shared<VideoComposition>();
    video->framesPerSecond = loopFramesPerSecond(info.frameRate);
    video->renderSize = cv::Size(info.width, info.height);
    video->instructions = {KeyingInstruction{
        {0, info.duration},
        std::move(keyer),
        kTrackA,
        std::nullopt,
        video->frameDuration(),
        std::make_shared<FrameUpscaler>(Upscale::off, std::chrono::milliseconds(0)),
        nullptr}};
    return {composition, video};
}

CompositionReader::CompositionReader(std::shared_ptr<const Composition> composition,
                                     std::shared_ptr<const VideoComposition> videoComposition)
    : composition_(std::move(composition)), videoComposition_(std::move(videoComposition)) {}

int CompositionReader::render(const TimeRange& range, const FrameSink& sink) {
    return requests(range, [&](const CompositionRequest& request) {
        return sink(request.compositionTime, KeyingCompositor::render(request));
    });
}

int CompositionReader::renderImages(const TimeRange& range, const ImageSink& sink) {
    return requests(range, [&](const CompositionRequest& request) {
        return sink(request.compositionTime, KeyingCompositor::renderImage(request));
    });
}

int CompositionReader::requests(const TimeRange& range,
                                const std::function<bool(const CompositionRequest&)>& each) {
    const auto& tracks = composition_->tracks;
    auto trackOf = [&](std::int32_t id) -> const CompositionTrack* {
        for (const auto& track : tracks) {
            if (track.trackId == id)
                return &track;
        }
        return nullptr;
    };
    // Spans that start later in composition time than at the clip's start (the seam's copy of
    // the clip's beginning) are short: their frames are decoded in one go the first time one of
    // them is needed, so a pass that starts near the seam's end (a step back) or stops before
    // the seam opens no second decoder.
    double openingLength = 0;
    for (const auto& track : tracks) {
        if (track.at > 0)
            openingLength = std::max(openingLength, track.sourceStart + track.duration);
    }
    std::vector<TimedFrame> opening;
    bool openingRead = false;
    auto openingAt = [&](double sourceTime) -> cv::Mat {
        if (!openingRead) {
            openingRead = true;
            VideoDecoder early(composition_->source);
            while (auto frame = early.next()) {
                if (frame->time > openingLength + kTimeSlack)
                    break;
                opening.push_back({frame->time, linearFromImage(frame->image)});
            }
        }
        cv::Mat chosen;
        for (const auto& frame : opening) {
            if (frame.time <= sourceTime + kTimeSlack || chosen.empty())
                chosen = frame.picture;
            if (frame.time > sourceTime + kTimeSlack)
                break;
        }
        return chosen;
    };

    const int n = videoComposition_->framesPerSecond;
    const long firstFrame = static_cast<long>(std::ceil(range.start * n - 1e-6));
    VideoDecoder main(composition_->source);
    // A range that starts later than the clip does (a step back, a seek) starts decoding at the
    // key frame before it rather than at the clip's first frame. The frame on show at the first
    // output time may have started up to one source frame earlier.
    const double rate = main.info().frameRate;
    const double sourceFrame = rate > 0 ? 1.0 / rate : 0.1;
    const double firstSource = static_cast<double>(firstFrame) / n - sourceFrame;
    if (firstSource > 0)
        main.seek(firstSource);
    std::optional<DecodedFrame> lookahead = main.next();
    cv::Mat current;
    platform::Image currentBytes;  // the 8-bit frame `current` was made from
    auto mainAt = [&](double sourceTime) -> cv::Mat {
        // Only the frame on show at `sourceTime` is converted; the ones passed over on the way
        // (after a seek, or a source faster than the composition) are not.
        std::optional<DecodedFrame> shown;
        while (lookahead &&
               ((current.empty() && !shown) || lookahead->time <= sourceTime + kTimeSlack)) {
            shown = std::move(lookahead);
            lookahead = main.next();
        }
        // The previous frame's buffer is written over when nothing holds it any more.
        if (shown) {
            linearFromImage(shown->image, current);
            currentBytes = std::move(shown->image);
        }
        return current;
    };

    int rendered = 0;
    for (long k = firstFrame;; ++k) {
        const double time = static_cast<double>(k) / n;
        if (time >= range.end() - kTimeSlack)
            break;
        const KeyingInstruction* instruction = videoComposition_->instructionAt(time);
        if (instruction == nullptr)
            throw KeyingCompositorError();
        CompositionRequest request;
        request.compositionTime = time;
        request.instruction = instruction;
        const CompositionTrack* out = trackOf(instruction->outgoing);
        if (out == nullptr)
            throw KeyingCompositorError();
        const double outTime = time - out->at + out->sourceStart;
        if (out->at > 0) {
            request.outgoing = openingAt(outTime);
        } else {
            request.outgoing = mainAt(outTime);
            request.outgoingBytes = currentBytes;
        }
        if (instruction->incoming) {
            if (const CompositionTrack* in = trackOf(*instruction->incoming)) {
                const double inTime = time - in->at + in->sourceStart;
                request.incoming = in->at > 0 ? openingAt(inTime) : mainAt(inTime);
            }
        }
        ++rendered;
        if (!each(request))
            break;
    }
    return rendered;
}

}  // namespace korvala::keying
