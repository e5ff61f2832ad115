#include "korvala/keying/CrossfadeLoop.hpp"

#include <algorithm>
#include <cmath>
#include <deque>
#include <iterator>
#include <limits>
#include <utility>

#include "korvala/keying/KeyingCompositor.hpp"
#include "korvala/keying/KeyingImage.hpp"
#include "korvala/media/MediaError.hpp"

namespace korvala::keying {
namespace {

constexpr std::int32_t kTrackA = 1;
constexpr std::int32_t kTrackB = 2;
constexpr double kTimeSlack = 1e-6;

/// Hands freed memory back to the system: the stages' working buffers, kept between frames,
/// and what the allocator keeps of freed big frame buffers; a loop's keying buffers run to tens
/// of megabytes.
void returnFreedMemory() {
    scratchBuffers().release();
    returnFreedMemoryToSystem();
}

/// A pass of a composition while it runs: the last pass of a resting composition to end lets
/// go of its buffers.
class RunningPass {
  public:
    explicit RunningPass(const VideoComposition& composition) : composition_(composition) {
        if (composition_.activity)
            composition_.activity->passStarted();
    }
    ~RunningPass() {
        if (composition_.activity && composition_.activity->passEnded())
            composition_.releaseBuffers();
    }
    RunningPass(const RunningPass&) = delete;
    RunningPass& operator=(const RunningPass&) = delete;

  private:
    const VideoComposition& composition_;
};

/// The frames of the spans laid later in composition time than at the clip's start (the seam's
/// copy of the clip's beginning). Their decoder opens the first time one of them is needed, so a
/// pass that stops before the seam opens no second decoder, and it decodes only as far as the
/// frame asked for shows: the frame on show and the one after it (which says until when it
/// shows) are kept, in the decoder's own planes, and those the pass has gone beyond are let go.
/// Of the seam's half-dozen frames at 720p, held all at once beside the keying's buffers at its
/// busiest point, that keeps two. Only the one on show is made into RGBA and then linear, into
/// one buffer each: six frames of floats would hold about 90 MB. A frame asked for before those
/// kept is read again from the clip's start.
class OpeningFrames {
  public:
    /// The opening of `source` up to `length` seconds.
    OpeningFrames(std::filesystem::path source, double length)
        : source_(std::move(source)), length_(length) {}

    /// The frame on show at `sourceTime` (the first, before it), or nothing in a clip with none.
    const media::DecodedClipFrame* frameAt(double sourceTime) {
        if (passedOver_ && !frames_.empty() && frames_.front().time > sourceTime + kTimeSlack)
            restart();
        // Read until the frame after the one on show is known, or the opening has ended.
        while (!ended_ && (frames_.empty() || frames_.back().time <= sourceTime + kTimeSlack))
            readOne();
        std::size_t chosen = 0;
        while (chosen + 1 < frames_.size() && frames_[chosen + 1].time <= sourceTime + kTimeSlack)
            ++chosen;
        // The frames before the one on show are not asked for again in this pass.
        for (; chosen > 0; --chosen) {
            if (shown_ == &frames_.front())
                shown_ = nullptr;
            frames_.pop_front();
            passedOver_ = true;
        }
        return frames_.empty() ? nullptr : &frames_.front();
    }

    /// A frame upright in 8-bit RGBA. Throws `VideoFileError`.
    static platform::Image image(const media::DecodedClipFrame& frame) {
        try {
            return media::uprightImage(frame.frame);
        } catch (const media::MediaError& e) {
            throw VideoFileError(std::string("The video cannot be decoded: ") + e.what());
        }
    }

    /// The frame on show at `sourceTime`, linear, in the one buffer kept for it; empty when
    /// there is none.
    cv::Mat linearAt(double sourceTime) {
        const media::DecodedClipFrame* chosen = frameAt(sourceTime);
        if (chosen == nullptr)
            return {};
        if (chosen != shown_ || picture_.empty()) {
            linearFromImage(image(*chosen), picture_);
            shown_ = chosen;
        }
        return picture_;
    }

  private:
    void readOne() {
        if (!decoder_) {
            decoder_.emplace(source_, media::ClipContainers::signClips,
                             VideoDecoder::Reading::onRequest);
        }
        auto frame = decoder_->nextDecoded();
        if (!frame || frame->time > length_ + kTimeSlack) {
            // The opening has ended: its decoder and its pictures go.
            ended_ = true;
            decoder_.reset();
            return;
        }
        frames_.push_back(std::move(*frame));
    }
    void restart() {
        shown_ = nullptr;
        frames_.clear();
        decoder_.reset();
        ended_ = false;
        passedOver_ = false;
    }

    std::filesystem::path source_;
    double length_;
    std::optional<VideoDecoder> decoder_;         // while the opening is being read
    std::deque<media::DecodedClipFrame> frames_;  // from the one last on show, in order
    bool ended_ = false;                          // every frame of the opening has been read
    bool passedOver_ = false;                     // frames before those kept were let go
    cv::Mat picture_;
    const media::DecodedClipFrame* shown_ = nullptr;  // `picture_` was made from it
};

/// The main track's frames in decoding order: from the frames a previous pass kept when the
/// first output frame is among them (a step back), else from the decoder. A pass that starts
/// later than the clip does (a step back, a seek) starts decoding at the key frame before it
/// rather than at the clip's first frame; the frames just before its start are decoded too and
/// kept for the steps back that follow. While the frames it goes through are kept
/// (`RecentSourceFrames::setBudget`), each is handed to them as decoded.
class MainTrackFrames {
  public:
    MainTrackFrames(std::filesystem::path source, RecentSourceFrames& recent, double firstTime,
                    double shownFrom)
        : source_(std::move(source)), recent_(recent), shownFrom_(shownFrom) {
        if (auto run = recent_.from(firstTime, kTimeSlack)) {
            pending_.assign(std::make_move_iterator(run->frames.begin()),
                            std::make_move_iterator(run->frames.end()));
            resumeAt_ = run->following;
            return;
        }
        open();
        // The frame on show at the first output time may have started up to one source frame
        // earlier.
        const double firstSource = firstTime - sourceFrame_;
        if (firstSource > 0) {
            // The frames before the start are kept for steps back, where one can come to them:
            // a pass from a loop's first frame (as every pass of a playing loop is, the first
            // one recording the loop beside its encoder) keeps none, which at 720p would hold
            // three pictures of 3.7 MB for as long as it runs.
            recording_ = !keeping_ && firstTime > shownFrom_ + kTimeSlack;
            const double behind = recording_ ? RecentSourceFrames::kept * sourceFrame_ : 0.0;
            decoder_->seek(std::max(0.0, firstSource - behind));
        }
    }

    /// Makes the frame on show at `sourceTime` the current one; with `linear`, returns it made
    /// linear, else leaves that to whoever asks (`linear()`). Only the frame on show is
    /// converted; the ones passed over on the way (after a seek, or a source faster than the
    /// composition) are not.
    cv::Mat at(double sourceTime, bool linear) {
        std::optional<DecodedFrame> shown;
        std::vector<DecodedFrame> passed;
        for (std::optional<double> next = nextTime();
             next && ((bytes_.empty() && !shown) || *next <= sourceTime + kTimeSlack);
             next = nextTime()) {
            if (shown && recording_)
                passed.push_back(std::move(*shown));
            shown = take();
        }
        if (recording_) {
            // The first output frame is found: the ones before it are kept for steps back.
            recording_ = false;
            if (shown) {
                if (passed.size() > RecentSourceFrames::kept)
                    passed.erase(passed.begin(), passed.end() - RecentSourceFrames::kept);
                // Nor those on show only before the composition is shown from.
                while (!passed.empty() && (passed.size() > 1 ? passed[1].time : shown->time) <=
                                              shownFrom_ + kTimeSlack)
                    passed.erase(passed.begin());
                recent_.keep({std::move(passed), shown->time});
            }
        }
        // The previous frame's buffer is written over when nothing holds it any more.
        if (shown) {
            bytes_ = shown->image;
            made_ = false;
        }
        return linear ? this->linear() : cv::Mat();
    }
    /// The current frame's 8-bit picture.
    const platform::Image& bytes() const noexcept { return bytes_; }
    /// The current frame made linear, once, into the one buffer kept for it.
    cv::Mat linear() {
        if (!made_ && !bytes_.empty()) {
            linearFromImage(bytes_, current_);
            made_ = true;
        }
        return current_;
    }

  private:
    void open() {
        decoder_.emplace(source_);
        const double rate = decoder_->info().frameRate;
        sourceFrame_ = rate > 0 ? 1.0 / rate : 0.1;
        keeping_ = recent_.budget() > 0;
        decoder_->keepDecoded(keeping_);
    }
    VideoDecoder& decoder() {
        if (!decoder_) {
            open();
            if (resumeAt_)
                decoder_->seek(*resumeAt_);
        }
        return *decoder_;
    }
    // The next frame's time, decoding it only when no kept frame or resumption point tells.
    std::optional<double> nextTime() {
        if (!pending_.empty())
            return pending_.front().time;
        if (!decoder_ && resumeAt_)
            return resumeAt_;
        if (!peeked_)
            peeked_ = decoder().next();
        return peeked_ ? std::optional(peeked_->time) : std::nullopt;
    }
    std::optional<DecodedFrame> take() {
        if (!pending_.empty()) {
            DecodedFrame frame = std::move(pending_.front());
            pending_.pop_front();
            frame.image = recent_.picture(frame);
            return frame;
        }
        if (!peeked_)
            peeked_ = decoder().next();
        if (keeping_ && peeked_)
            recent_.append(*peeked_, sourceFrame_);
        return std::exchange(peeked_, std::nullopt);
    }

    std::filesystem::path source_;
    RecentSourceFrames& recent_;
    double shownFrom_;  // no step back comes to a frame on show only before it
    std::deque<DecodedFrame> pending_;
    std::optional<VideoDecoder> decoder_;
    std::optional<double> resumeAt_;  // where the decoder takes over from kept frames
    std::optional<DecodedFrame> peeked_;
    double sourceFrame_ = 0.1;  // seconds, of the source once it is open
    bool keeping_ = false;      // every frame decoded goes to `recent_`
    bool recording_ = false;    // the frames before the first output frame go to `recent_`
    cv::Mat current_;
    platform::Image bytes_;  // the 8-bit frame on show; `current_` is made from it
    bool made_ = false;      // whether `current_` holds `bytes_` made linear
};

}  // namespace

void PassActivity::passStarted() {
    std::lock_guard lock(mutex_);
    ++passes_;
}

bool PassActivity::passEnded() {
    std::lock_guard lock(mutex_);
    passes_ = std::max(0, passes_ - 1);
    return resting_ && passes_ == 0;
}

bool PassActivity::setResting(bool resting) {
    std::lock_guard lock(mutex_);
    const bool was = resting_;
    resting_ = resting;
    return resting && !was && passes_ == 0;
}

bool PassActivity::resting() const {
    std::lock_guard lock(mutex_);
    return resting_;
}

VideoComposition::~VideoComposition() {
    instructions.clear();
    returnFreedMemory();
}

void VideoComposition::releaseBuffers() const {
    for (const auto& instruction : instructions) {
        if (instruction.keyer)
            instruction.keyer->releaseBuffers();
        if (instruction.upscaler)
            instruction.upscaler->releaseBuffers();
    }
    returnFreedMemory();
}

void VideoComposition::setResting(bool resting) const {
    if (activity && activity->setResting(resting))
        releaseBuffers();
}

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

int seamFrames(int framesPerSecond) {
    // The fewest whole frames that last the crossfade: at 12 frames per second three, the
    // middle one a true dissolve (two would cut from one end to the other).
    return std::max(1,
                    static_cast<int>(std::ceil(CrossfadeLoop::crossfade * framesPerSecond - 1e-6)));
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
    if (!(d > 5 * crossfade) || info.width <= 0 || info.height <= 0 || !keyer || !upscaler) {
        return std::nullopt;
    }
    auto video = std::make_shared<VideoComposition>();
    video->framesPerSecond = loopFramesPerSecond(info.frameRate);
    const int n = video->framesPerSecond;
    const double frameDuration = video->frameDuration();
    // The seam lies on the frame grid: it begins at a frame, so its first frame has weight 0
    // and shows the clip's end as it is, and it is a whole number of frames long, so its last
    // has weight 1 and shows the frame just before the one the loop goes back to.
    const int seamLength = seamFrames(n);
    const long frames = static_cast<long>(std::ceil(d * n - 1e-6));  // output frames before D
    const double c = static_cast<double>(seamLength) / n;
    const double seamStart = static_cast<double>(frames - seamLength) / n;
    auto composition = std::make_shared<Composition>();
    composition->source = clip;
    composition->info = info;
    composition->duration = d;
    composition->tracks = {{kTrackA, 0, d, 0}, {kTrackB, 0, c, seamStart}};
    composition->shownFrom = c;

    KeyingInstruction body{{0, seamStart}, keyer,    kTrackA, std::nullopt,
                           frameDuration,  upscaler, stats};
    KeyingInstruction seam{{seamStart, c}, keyer, kTrackA, kTrackB, frameDuration, upscaler, stats};
    video->instructions = {body, seam};
    // The upright size of the clip: frames arrive with the display rotation applied.
    const int scale = upscaler->enlarges() ? 2 : 1;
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
    // Made first, so ended last: a resting composition's buffers go once the pass's own have.
    const RunningPass pass(*videoComposition_);
    const auto& tracks = composition_->tracks;
    auto trackOf = [&](std::int32_t id) -> const CompositionTrack* {
        for (const auto& track : tracks) {
            if (track.trackId == id)
                return &track;
        }
        return nullptr;
    };
    double openingLength = 0;
    for (const auto& track : tracks) {
        if (track.at > 0)
            openingLength = std::max(openingLength, track.sourceStart + track.duration);
    }
    OpeningFrames opening(composition_->source, openingLength);

    const int n = videoComposition_->framesPerSecond;
    const long firstFrame = static_cast<long>(std::ceil(range.start * n - 1e-6));
    RecentSourceFrames& recent = *composition_->recent;
    MainTrackFrames main(composition_->source, recent, static_cast<double>(firstFrame) / n,
                         composition_->shownFrom);
    auto currentLinear = [&main] { return main.linear(); };

    int rendered = 0;
    cv::Mat blended;  // the seam's dissolves, one buffer for the pass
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
        request.blendBuffer = &blended;
        request.steadied = steadied_;
        const CompositionTrack* out = trackOf(instruction->outgoing);
        if (out == nullptr)
            throw KeyingCompositorError();
        const double outTime = time - out->at + out->sourceStart;
        const CompositionTrack* in =
            instruction->incoming ? trackOf(*instruction->incoming) : nullptr;
        if (out->at == 0 && in != nullptr && in->at > 0) {
            // The seam: the clip's end dissolving into its opening. Each is keyed on its own,
            // from its bytes where the keyer can, made linear where it reads a frame whole.
            main.at(outTime, false);
            const double inTime = time - in->at + in->sourceStart;
            request.outgoingBytes = main.bytes();
            request.makeOutgoing = currentLinear;
            // The seam's first frame shows the clip's end alone: its incoming frame is not
            // keyed, and so neither read nor made into RGBA.
            const bool incomingShows = KeyingCompositor::seamWeight(*instruction, time) > 0;
            if (const media::DecodedClipFrame* frame =
                    incomingShows ? opening.frameAt(inTime) : nullptr) {
                request.incomingBytes = OpeningFrames::image(*frame);
                request.makeIncoming = [&opening, inTime] { return opening.linearAt(inTime); };
            }
        } else {
            if (out->at > 0) {
                request.outgoing = opening.linearAt(outTime);
            } else {
                // A plain frame with no dissolve leaves its linear form to the keyer, which
                // asks for it only where a stage reads the whole frame.
                const bool plain = !instruction->incoming && instruction->upscaler &&
                                   !instruction->upscaler->enlarges();
                request.outgoing = main.at(outTime, !plain);
                request.outgoingBytes = main.bytes();
                if (plain)
                    request.makeOutgoing = currentLinear;
            }
            if (in != nullptr) {
                const double inTime = time - in->at + in->sourceStart;
                request.incoming = in->at > 0 ? opening.linearAt(inTime) : main.at(inTime, true);
            }
        }
        ++rendered;
        if (!each(request))
            return rendered;
    }
    // A pass that ran to the end of its range was playing, not stepping: the frames kept for
    // steps back are let go rather than held for as long as the composition lives (those a
    // player keeps, it lets go itself).
    if (recent.budget() == 0)
        recent.keep({});
    return rendered;
}

}  // namespace korvala::keying
