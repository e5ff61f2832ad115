#include "korvala/media/ClipReader.hpp"

#include <algorithm>
#include <cmath>

#include "DecodedFrame.hpp"
#include "FFmpegSupport.hpp"

namespace korvala::media {

struct ClipReader::Impl {
    Impl(const std::string& url, const ClipReaderOptions& options) : clip(url, options) {}
    ~Impl() { sws_freeContext(sws); }
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    ClipFrame upright(const AVFrame& frame) {
        FrameSize size;
        if (box)
            size = fittedSize(info.width, info.height, *box);
        return ClipFrame{
            clip.timeOf(frame),
            detail::toUprightImage(frame, info.rotation, info.mirrored, &sws, &buffers, size),
            nullptr};
    }

    VideoFrame decoded(detail::FramePtr frame) const {
        auto decoded = std::make_shared<VideoFrame::Decoded>();
        decoded->frame = std::move(frame);
        decoded->rotation = info.rotation;
        decoded->mirrored = info.mirrored;
        return VideoFrame(std::move(decoded));
    }

    /// The next frame that a seek did not pass over.
    detail::FramePtr nextKept() {
        while (detail::FramePtr frame = clip.nextFrame()) {
            if (skipBefore && clip.timeOf(*frame) < *skipBefore)
                continue;  // passed over without converting
            skipBefore.reset();
            clip.skipUnreferencedBefore(std::nullopt);
            return frame;
        }
        return nullptr;
    }

    detail::OpenClip clip;
    ClipInfo info;
    SwsContext* sws = nullptr;
    detail::PixelBuffers buffers;
    std::optional<double> skipBefore;  ///< after a seek: frames earlier than this are passed over
    std::optional<FrameSize> box;      ///< what frames are fitted inside, if anything
    bool keepDecoded = false;
};

namespace {

ClipInfo infoOf(const detail::OpenClip& clip) {
    ClipInfo info;
    const AVStream* stream = clip.stream();
    info.rotation = clip.displayRotation();
    info.mirrored = clip.displayFlipped();
    const bool sideways = info.rotation == 90 || info.rotation == 270;
    const int w = stream->codecpar->width;
    const int h = stream->codecpar->height;
    info.width = sideways ? h : w;
    info.height = sideways ? w : h;

    // The stream's base rate is exact for constant-rate clips; the average (frames over
    // duration) is only a fallback, as container durations round.
    AVRational rate = stream->r_frame_rate;
    if (rate.num <= 0 || rate.den <= 0 || av_q2d(rate) > 120)
        rate = stream->avg_frame_rate;
    info.frameRate = rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 0;

    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0) {
        info.duration = static_cast<double>(stream->duration) * av_q2d(stream->time_base);
    } else if (clip.format()->duration != AV_NOPTS_VALUE && clip.format()->duration > 0) {
        info.duration = static_cast<double>(clip.format()->duration) / AV_TIME_BASE;
    }

    AVRational pixelAspect =
        av_guess_sample_aspect_ratio(clip.format(), const_cast<AVStream*>(stream), nullptr);
    const double pixel = pixelAspect.num > 0 && pixelAspect.den > 0 ? av_q2d(pixelAspect) : 1.0;
    if (w > 0 && h > 0) {
        const double coded = pixel * w / h;
        info.displayAspect = sideways ? 1.0 / coded : coded;
    }
    return info;
}

}  // namespace

ClipReader::ClipReader(const std::string& url, const ClipReaderOptions& options)
    : impl_(std::make_unique<Impl>(url, options)) {
    impl_->info = infoOf(impl_->clip);
}

ClipReader::~ClipReader() = default;

const ClipInfo& ClipReader::info() const noexcept {
    return impl_->info;
}

bool ClipReader::seek(double seconds, std::optional<double> keepFrom) {
    auto& d = *impl_;
    const bool moved = d.clip.seekNear(std::max(0.0, seconds));
    const double halfFrame = d.info.frameRate > 0 ? 0.5 / d.info.frameRate : 0.0;
    d.skipBefore = std::min(seconds, keepFrom.value_or(seconds)) - halfFrame;
    d.clip.skipUnreferencedBefore(d.skipBefore);
    return moved;
}

std::optional<ClipFrame> ClipReader::next() {
    auto& d = *impl_;
    detail::FramePtr frame = d.nextKept();
    if (!frame)
        return std::nullopt;
    ClipFrame upright = d.upright(*frame);
    if (d.keepDecoded)
        upright.decoded = std::make_shared<const VideoFrame>(d.decoded(std::move(frame)));
    return upright;
}

std::optional<DecodedClipFrame> ClipReader::nextDecoded() {
    auto& d = *impl_;
    detail::FramePtr frame = d.nextKept();
    if (!frame)
        return std::nullopt;
    const double time = d.clip.timeOf(*frame);
    return DecodedClipFrame{time, d.decoded(std::move(frame))};
}

void ClipReader::keepDecoded(bool keep) {
    impl_->keepDecoded = keep;
}

void ClipReader::fitWithin(std::optional<FrameSize> box) {
    impl_->box = box;
}

FrameSize fittedSize(int width, int height, FrameSize box) {
    if (width <= 0 || height <= 0)
        return {};
    const double scale = std::min(
        {1.0, static_cast<double>(box.width) / width, static_cast<double>(box.height) / height});
    if (scale >= 1.0)
        return {width, height};
    return {std::max(1, static_cast<int>(std::lround(width * scale))),
            std::max(1, static_cast<int>(std::lround(height * scale)))};
}

std::optional<ClipFrame> ClipReader::frameNear(double seconds, double tolerance) {
    auto& d = *impl_;
    detail::FramePtr best;
    double bestTime = 0;
    while (detail::FramePtr frame = d.clip.nextFrame()) {
        const double time = d.clip.timeOf(*frame);
        if (time > seconds + tolerance)
            break;
        if (time >= seconds - tolerance &&
            (!best || std::abs(time - seconds) < std::abs(bestTime - seconds))) {
            best = std::move(frame);
            bestTime = time;
        }
        if (best && bestTime >= seconds)
            break;
    }
    d.skipBefore.reset();
    d.clip.skipUnreferencedBefore(std::nullopt);
    if (!best)
        return std::nullopt;
    return d.upright(*best);
}

}  // namespace korvala::media
