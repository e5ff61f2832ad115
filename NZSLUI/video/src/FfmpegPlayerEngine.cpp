/*
 * Plays one looping clip at a time by pairing a decoder, which works on its own thread, with a
 * main-thread timer that says when each frame is due. A request for a frame is answered at once
 * from what the decoder keeps, or waits in wantedIndex_ until an arrival report serves it. Both
 * ways end in show(), which converts the picture, moves the position on and emits the signals.
 * Reports carry a generation number, and one that does not match the current clip's is dropped.
 */
#include "korvala/ui/video/FfmpegPlayerEngine.hpp"

#include <QtGlobal>
#include <algorithm>
#include <exception>
#include <limits>
#include <vector>

#include "korvala/ui/ModuleBundle.hpp"

namespace korvala::ui {

namespace {

// No frame is wanted. It is the smallest value because other negative numbers in wantedIndex_ are
// real requests, counted back from the loop's end: -1 is the last frame.
constexpr std::int64_t kNothing = std::numeric_limits<std::int64_t>::min();

// Every engine there is; made and destroyed on the main thread only.
std::vector<FfmpegPlayerEngine*>& engines() {
    static std::vector<FfmpegPlayerEngine*> all;
    return all;
}

// Brings a remainder into 0 to count - 1, where % alone keeps the sign of the value: for -1 and
// 30, r is -1 and the result 29. The count must be above zero.
std::int64_t modulo(std::int64_t value, std::int64_t count) {
    const std::int64_t r = value % count;
    return r < 0 ? r + count : r;
}

}  // namespace

FfmpegPlayerEngine::FfmpegPlayerEngine(Executor& mainThread, Resolver resolver,
                                       std::size_t frameBudget, QObject* parent)
    : PlayerEngine(parent), mainThread_(mainThread), guard_(mainThread) {
    // Reports come on the decoder's thread; they are handled on the main thread, and only
    // while the engine still is.
    keying::LoopDecoder::Listener listener;
    listener.arrived = [post = guard_.poster(), this](std::uint64_t generation) {
        post([this, generation] { arrived(generation); });
    };
    listener.failed = [post = guard_.poster(), this](std::uint64_t generation,
                                                     const std::string& cause) {
        post([this, generation, cause] { failedOnDecoder(generation, cause); });
    };
    decoder_ = std::make_unique<keying::LoopDecoder>(std::move(listener), std::move(resolver),
                                                     frameBudget);
    engines().push_back(this);
}

FfmpegPlayerEngine::~FfmpegPlayerEngine() {
    std::erase(engines(), this);
    if (timer_ != 0)
        mainThread_.cancel(timer_);
    decoder_.reset();  // stops its thread before the rest goes
}

void FfmpegPlayerEngine::stopEveryDecoder() {
    // The engines stay listed and can still be destroyed, as resetting an empty pointer does
    // nothing. No decoder is made again, so calls that reach it must not follow.
    for (auto* engine : engines())
        engine->decoder_.reset();
}

void FfmpegPlayerEngine::setDisplaySize(media::FrameSize size) {
    std::optional<media::FrameSize> display;
    // A size without width or height leaves display_ empty, and frames then keep their own size.
    if (size.width > 0 && size.height > 0)
        display = size;
    if (display == display_)
        return;
    display_ = display;
    decoder_->setDisplaySize(display);
    // The frame on show is made again at the new size; the view paints it on its next paint.
    if (!decoded_.empty())
        convertShown();
}

bool FfmpegPlayerEngine::convertShown() {
    const media::FrameSize own = decoded_.size();
    const media::FrameSize size =
        display_ ? media::shownSize(own.width, own.height, *display_) : own;
    // Comparing sizes is not enough: the next frame of a clip usually has the size of the last,
    // and only shownIsCurrent_ tells that frame_ still holds the older picture.
    if (frame_.width == size.width && frame_.height == size.height && shownIsCurrent_)
        return true;
    try {
        if (!converter_)
            converter_ = std::make_unique<media::FrameConverter>();
        frame_ = converter_->convert(decoded_, size);
        shownIsCurrent_ = true;
        return true;
    } catch (const std::exception& e) {
        qWarning("A video frame could not be converted: %s", e.what());
        frame_ = {};
        return false;
    }
}

PlayerEngine::ItemID FfmpegPlayerEngine::install(PlayerItem item) {
    removeAll();
    item_ = nextItem_++;
    keying::LoopItem loop;
    loop.url = std::move(item.url);
    loop.asset = std::move(item.asset);
    loop.composition = std::move(item.composition);
    loop.loopRange = item.loopRange;
    loop.recording = std::move(item.recording);
    decoder_->setResting(true);
    generation_ = decoder_->install(std::move(loop));
    // The first frame is wanted at once, even while paused, so arrived() can show a still picture
    // before play() is called.
    wantedIndex_ = 0;
    return item_;
}

void FfmpegPlayerEngine::removeAll() {
    if (timer_ != 0)
        mainThread_.cancel(timer_);
    timer_ = 0;
    generation_ = decoder_->clear();
    item_ = 0;
    paused_ = true;
    shownIndex_ = -1;
    wantedIndex_ = kNothing;
    wantedIsLoopStart_ = false;
    wantedDue_.reset();
    decoded_ = {};
    frame_ = {};
    shownIsCurrent_ = false;
    time_ = 0;
    loops_ = 0;
}

void FfmpegPlayerEngine::play() {
    if (item_ == 0 || !paused_)
        return;
    paused_ = false;
    decoder_->setResting(false);
    // The frame on show is held for its whole duration from now. If none is shown yet, or one is
    // still on its way, arrived() starts the timer instead.
    lastDue_ = mainThread_.now();
    if (shownIndex_ >= 0 && wantedIndex_ == kNothing)
        scheduleNext();
}

void FfmpegPlayerEngine::pause() {
    paused_ = true;
    decoder_->setResting(true);
    if (timer_ != 0)
        mainThread_.cancel(timer_);
    timer_ = 0;
    // Only tick() gives a request a due time. One made by install() or step() has none, so it
    // survives the pause and its frame is still shown.
    if (wantedDue_) {
        // The frame that playing waited for is no longer due.
        wantedDue_.reset();
        wantedIndex_ = kNothing;
        wantedIsLoopStart_ = false;
    }
}

void FfmpegPlayerEngine::setRate(float rate) {
    // Written as a negation so that NaN is turned away too.
    if (!(rate > 0) || rate == rate_)
        return;
    rate_ = rate;
    if (!paused_ && timer_ != 0) {
        mainThread_.cancel(timer_);
        timer_ = 0;
        lastDue_ = mainThread_.now();
        scheduleNext();
    }
}

void FfmpegPlayerEngine::step(std::int64_t frames) {
    pause();
    if (item_ == 0 || frames == 0)
        return;
    // Steps count from a frame still on its way, so two quick steps of 1 from frame 5 want 6 and
    // then 7.
    const std::int64_t base = wantedIndex_ >= 0 ? wantedIndex_ : shownIndex_;
    if (wantedIndex_ != kNothing && wantedIndex_ < 0)
        return;  // still looking for the loop's end
    if (base < 0)
        return;
    std::optional<std::int64_t> count = frameCount();
    std::int64_t target = base + frames;
    if (count && *count > 0) {
        // With 30 frames, a step of 3 from frame 28 gives 31: one loop is counted and frame 1 is
        // wanted. Stepping back over the start wraps as well, but counts no loop.
        if (target >= *count) {
            loops_ += static_cast<int>(target / *count);
            emit loopCountChanged(item_, loops_);
        }
        target = modulo(target, *count);
    } else if (target < 0) {
        // Back across the seam before the loop's length is known: decode to its end first.
        decoder_->findEnd();
        wantedIndex_ = target;  // negative: counted from the end once the length is known
        return;
    }
    want(target);
}

// The wish is noted before the decoder is asked. A kept frame is shown within this call, which
// sets wantedIndex_ back to kNothing; otherwise the wish stays and arrived() tries it again at
// each report.
void FfmpegPlayerEngine::want(std::int64_t index) {
    wantedIndex_ = index;
    if (auto kept = decoder_->moveTo(index))
        show(index, std::move(*kept));
}

bool FfmpegPlayerEngine::showIfDecoded(std::int64_t index) {
    auto kept = decoder_->frame(index);
    return kept && show(index, std::move(*kept));
}

bool FfmpegPlayerEngine::show(std::int64_t index, keying::LoopDecoder::Frame shown) {
    frameDuration_ = decoder_->frameDuration();
    const bool first = shownIndex_ < 0;
    const bool loopStart = wantedIsLoopStart_;
    decoded_ = std::move(shown.picture);
    shownIsCurrent_ = false;
    // Made ready by the decoder at the view's size, it needs no converting here.
    if (!shown.shown.empty() && display_ &&
        shown.shownFor ==
            media::shownSize(decoded_.size().width, decoded_.size().height, *display_)) {
        // The picture was made for the size wanted now. One made before a resize fails the test
        // above, and convertShown() then works from the decoded frame.
        frame_ = std::move(shown.shown);
        shownIsCurrent_ = true;
        converter_.reset();
    }
    // A slot may remove or replace the clip while a signal is being emitted, so the id is kept and
    // compared before signalling further.
    const ItemID item = item_;
    if (!convertShown()) {
        failedOnDecoder(generation_, "the frame could not be converted");
        return true;
    }
    time_ = shown.time;
    shownIndex_ = index;
    wantedIndex_ = kNothing;
    wantedIsLoopStart_ = false;
    ++stats_.framesShown;
    if (loopStart) {
        ++loops_;
        emit loopCountChanged(item, loops_);
        if (item_ != item)
            return true;
    }
    emit frameShown(item, time_);
    if (first && item_ == item)
        emit ready(item);
    return true;
}

void FfmpegPlayerEngine::scheduleNext() {
    if (timer_ != 0)
        mainThread_.cancel(timer_);
    // The due time builds on the last due time, not on now, so small timer delays do not add up.
    // At 0.04 s a frame and half speed the hold is 80 ms; if the timer ran 3 ms late, the wait is
    // 77 ms.
    const auto hold = std::chrono::duration<double>(frameDuration_ / rate_);
    const auto due = lastDue_ + std::chrono::duration_cast<Executor::Clock::duration>(hold);
    const auto wait = due - mainThread_.now();
    // Rounded up, so that the timer is not set to go off before the frame is due.
    auto delay = std::chrono::ceil<std::chrono::milliseconds>(wait);
    if (delay.count() < 0)
        delay = std::chrono::milliseconds(0);
    timer_ = mainThread_.schedule(delay, [this, due] {
        timer_ = 0;
        lastDue_ = due;
        tick();
    });
}

void FfmpegPlayerEngine::tick() {
    if (paused_ || item_ == 0 || shownIndex_ < 0)
        return;
    std::int64_t next = shownIndex_ + 1;
    const std::optional<std::int64_t> count = frameCount();
    // While the length is unknown, the index simply runs past the end, and arrived() wraps it once
    // the count is there.
    if (count && next >= *count) {
        next = 0;
        wantedIsLoopStart_ = true;
    }
    wantedDue_ = lastDue_;
    want(next);
    if (wantedIndex_ == kNothing) {
        wantedDue_.reset();
        scheduleNext();
    }
}

void FfmpegPlayerEngine::arrived(std::uint64_t generation) {
    if (generation != generation_ || item_ == 0 || wantedIndex_ == kNothing)
        return;
    const std::optional<std::int64_t> count = frameCount();
    // A request made before the length was known is brought into the loop: with 30 frames, -2
    // becomes 28, while 30 becomes 0 and counts as a new loop.
    if (count && *count > 0 && (wantedIndex_ < 0 || wantedIndex_ >= *count)) {
        const bool forward = wantedIndex_ >= *count;
        const std::int64_t index = modulo(wantedIndex_, *count);
        if (forward)
            wantedIsLoopStart_ = true;
        want(index);
        if (wantedIndex_ != kNothing)
            return;
    } else if (wantedIndex_ < 0 || !showIfDecoded(wantedIndex_)) {
        // The length or the frame is still missing; the wish stays for a later report.
        return;
    }
    // A frame that playing waited for came late: the next one is timed from now.
    if (wantedDue_ && !paused_) {
        const auto now = mainThread_.now();
        const auto half = std::chrono::duration_cast<Executor::Clock::duration>(
            std::chrono::duration<double>(frameDuration_ / rate_ / 2));
        // Lateness of up to half a frame keeps the old schedule: at 0.04 s a frame and normal
        // speed, 20 ms late still does, 21 ms does not.
        if (now > *wantedDue_ + half) {
            ++stats_.lateFrames;
            lastDue_ = now;
        } else {
            lastDue_ = *wantedDue_;
        }
        wantedDue_.reset();
        scheduleNext();
    } else if (!paused_ && timer_ == 0) {
        // play() found this frame still on its way and set no timer, so timing begins here.
        lastDue_ = mainThread_.now();
        scheduleNext();
    }
}

// Serves the decoder's posted reports and also show(), when a picture cannot be converted. The
// clip stays installed but paused; what happens next is up to whoever listens to failed().
void FfmpegPlayerEngine::failedOnDecoder(std::uint64_t generation, const std::string& cause) {
    if (generation != generation_ || item_ == 0)
        return;
    qWarning("A clip could not be played: %s", cause.c_str());
    pause();
    emit failed(item_, localised("The clip could not be read."));
}

bool FfmpegPlayerEngine::waitForDecoder(std::chrono::milliseconds timeout) {
    return decoder_->waitUntilIdle(timeout);
}

std::unique_ptr<PlayerEngine> makePlayerEngine(Executor& mainThread, KeyedClipSource* clips) {
    FfmpegPlayerEngine::Resolver resolver;
    if (clips != nullptr) {
        // The source is held as a plain pointer and must outlive the engine. It is asked only for
        // a url that the decoder's own lookup cannot turn into a file.
        resolver = [clips](const std::string& url) -> std::optional<std::filesystem::path> {
            if (auto local = keying::LoopDecoder::localFile(url))
                return local;
            return clips->localFile(url);
        };
    }
    return std::make_unique<FfmpegPlayerEngine>(mainThread, std::move(resolver));
}

}  // namespace korvala::ui
