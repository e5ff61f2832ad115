#include "korvala/ui/video/FfmpegPlayerEngine.hpp"

#include <algorithm>
#include <cmath>
#include <deque>
#include <exception>
#include <limits>

#include "korvala/keying/KeyedVideoStore.hpp"
#include "korvala/keying/KeyingImage.hpp"
#include "korvala/keying/VideoFile.hpp"
#include "korvala/platform/Log.hpp"
#include "korvala/ui/ModuleBundle.hpp"

namespace korvala::ui {

namespace {

constexpr std::int64_t kToEnd = -1;  // a pass that keeps only the loop's last frames
constexpr double kTimeSlack = 1e-4;
constexpr std::int64_t kNothing = std::numeric_limits<std::int64_t>::min();

std::int64_t modulo(std::int64_t value, std::int64_t count) {
    const std::int64_t r = value % count;
    return r < 0 ? r + count : r;
}

std::optional<std::filesystem::path> localPath(const std::string& url) {
    constexpr std::string_view scheme = "file://";
    if (url.starts_with(scheme))
        return std::filesystem::path(url.substr(scheme.size()));
    if (url.find("://") != std::string::npos)
        return std::nullopt;
    return std::filesystem::path(url);
}

}  // namespace

struct FfmpegPlayerEngine::Shared {
    std::mutex mutex;
    std::condition_variable changed;  // the decode thread waits on it
    std::condition_variable idle;     // `waitForDecoder` waits on it
    bool stopping = false;
    std::uint64_t generation = 0;
    std::optional<PlayerItem> item;
    std::uint64_t seekSerial = 0;
    std::uint64_t decoderSerial = 0;
    std::int64_t seekTo = 0;
    std::int64_t position = 0;
    std::map<std::int64_t, Frame> frames;
    std::optional<std::int64_t> count;
    double frameDuration = 1.0 / 25;
    /// The time of the loop's first frame in a decoded file, once a pass from the start saw it:
    /// from then on a pass that starts later seeks there instead of decoding from the start.
    std::optional<double> firstTime;
    /// The item's recording was finished or given up: no pass hands it frames any more.
    bool recordingOver = false;
    bool failed = false;
    bool busy = false;
    /// What the frames may hold together, and the window that gives at the item's frame size.
    std::size_t budget = FfmpegPlayerEngine::frameWindowBytes;
    FrameWindow window = FfmpegPlayerEngine::widestWindow;
    std::size_t frameBytes = 0;  // of the item's frames, once one was made
    /// The room the view shows frames in, in device pixels; frames are made to fit it.
    std::optional<media::FrameSize> display;

    /// Sizes the window for the frame about to be kept.
    void fit(const platform::Image& image) {
        const std::size_t bytes = image.pixels ? image.pixels->size() : 0;
        if (bytes == 0 || bytes == frameBytes)
            return;
        frameBytes = bytes;
        window = FfmpegPlayerEngine::frameWindow(bytes, budget);
        prune();
    }

    std::int64_t ahead(std::int64_t index) const {
        return count ? modulo(index - position, *count) : index - position;
    }
    std::int64_t behind(std::int64_t index) const {
        return count ? modulo(position - index, *count) : position - index;
    }
    bool inWindow(std::int64_t index) const {
        const std::int64_t a = ahead(index);
        const std::int64_t b = behind(index);
        return index < window.opening || (a >= 0 && a <= window.ahead) ||
               (b >= 0 && b <= window.behind);
    }
    void prune() {
        for (auto it = frames.begin(); it != frames.end();)
            it = inWindow(it->first) ? std::next(it) : frames.erase(it);
    }
    std::optional<std::int64_t> firstMissingAhead() const {
        for (std::int64_t d = 0; d <= window.ahead; ++d) {
            std::int64_t index = position + d;
            if (count) {
                if (*count <= 0)
                    return std::nullopt;
                index = modulo(index, *count);
            }
            if (!frames.contains(index))
                return index;
        }
        return std::nullopt;
    }
    bool needsWork() const {
        return item && !failed && !stopping &&
               (seekSerial != decoderSerial || firstMissingAhead().has_value());
    }
};

FfmpegPlayerEngine::FfmpegPlayerEngine(Executor& mainThread, Resolver resolver,
                                       std::size_t frameBudget, QObject* parent)
    : PlayerEngine(parent),
      mainThread_(mainThread),
      resolver_(std::move(resolver)),
      shared_(std::make_shared<Shared>()) {
    if (!resolver_)
        resolver_ = localPath;
    shared_->budget = frameBudget;
    thread_ = std::thread([this] { decodeLoop(); });
}

FfmpegPlayerEngine::~FfmpegPlayerEngine() {
    if (timer_ != 0)
        mainThread_.cancel(timer_);
    {
        std::lock_guard lock(shared_->mutex);
        shared_->stopping = true;
    }
    shared_->changed.notify_all();
    thread_.join();
}

FfmpegPlayerEngine::FrameWindow FfmpegPlayerEngine::frameWindow(std::size_t frameBytes,
                                                                std::size_t budget) {
    // Frames besides the one on show that the budget holds.
    std::int64_t spare = widestWindow.frames() - 1;
    if (frameBytes > 0)
        spare = static_cast<std::int64_t>(std::min<std::size_t>(budget / frameBytes, 64)) - 1;
    FrameWindow window;
    auto give = [&](std::int64_t& field, std::int64_t upTo) {
        const std::int64_t more =
            std::clamp<std::int64_t>(upTo - field, 0, std::max<std::int64_t>(spare, 0));
        field += more;
        spare -= more;
    };
    give(window.ahead, 3);
    give(window.behind, 2);
    give(window.opening, 1);
    give(window.ahead, widestWindow.ahead);
    give(window.behind, widestWindow.behind);
    give(window.opening, widestWindow.opening);
    window.ahead = std::max<std::int64_t>(window.ahead, 1);
    return window;
}

void FfmpegPlayerEngine::setDisplaySize(media::FrameSize size) {
    std::lock_guard lock(shared_->mutex);
    if (size.width > 0 && size.height > 0)
        shared_->display = size;
    else
        shared_->display.reset();
}

FfmpegPlayerEngine::FrameWindow FfmpegPlayerEngine::window() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->window;
}

std::size_t FfmpegPlayerEngine::heldFrameBytes() const {
    std::vector<const std::vector<std::uint8_t>*> counted;
    std::size_t bytes = 0;
    auto count = [&](const platform::Image& image) {
        const auto* pixels = image.pixels.get();
        if (pixels == nullptr || std::find(counted.begin(), counted.end(), pixels) != counted.end())
            return;
        counted.push_back(pixels);
        bytes += pixels->size();
    };
    count(frame_);
    std::lock_guard lock(shared_->mutex);
    for (const auto& [index, frame] : shared_->frames)
        count(frame.image);
    return bytes;
}

std::optional<std::int64_t> FfmpegPlayerEngine::frameCount() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->count;
}

PlayerEngine::ItemID FfmpegPlayerEngine::install(PlayerItem item) {
    removeAll();
    item_ = nextItem_++;
    {
        std::lock_guard lock(shared_->mutex);
        shared_->item = std::move(item);
        shared_->seekSerial++;
        shared_->seekTo = 0;
        shared_->position = 0;
        generation_ = shared_->generation;
    }
    shared_->changed.notify_all();
    wantedIndex_ = 0;
    return item_;
}

void FfmpegPlayerEngine::removeAll() {
    if (timer_ != 0)
        mainThread_.cancel(timer_);
    timer_ = 0;
    {
        std::lock_guard lock(shared_->mutex);
        shared_->generation++;
        shared_->item.reset();
        shared_->frames.clear();
        shared_->count.reset();
        shared_->firstTime.reset();
        shared_->recordingOver = false;
        shared_->failed = false;
        shared_->frameBytes = 0;
        shared_->window = widestWindow;
        shared_->position = 0;
        generation_ = shared_->generation;
    }
    shared_->changed.notify_all();
    item_ = 0;
    paused_ = true;
    shownIndex_ = -1;
    wantedIndex_ = kNothing;
    wantedIsLoopStart_ = false;
    wantedDue_.reset();
    frame_ = {};
    time_ = 0;
    loops_ = 0;
}

void FfmpegPlayerEngine::play() {
    if (item_ == 0 || !paused_)
        return;
    paused_ = false;
    lastDue_ = mainThread_.now();
    if (shownIndex_ >= 0 && wantedIndex_ == kNothing)
        scheduleNext();
}

void FfmpegPlayerEngine::pause() {
    paused_ = true;
    if (timer_ != 0)
        mainThread_.cancel(timer_);
    timer_ = 0;
    if (wantedDue_) {
        // The frame that playing waited for is no longer due.
        wantedDue_.reset();
        wantedIndex_ = kNothing;
        wantedIsLoopStart_ = false;
    }
}

void FfmpegPlayerEngine::setRate(float rate) {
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
    const std::int64_t base = wantedIndex_ >= 0 ? wantedIndex_ : shownIndex_;
    if (wantedIndex_ != kNothing && wantedIndex_ < 0)
        return;  // still looking for the loop's end
    if (base < 0)
        return;
    std::optional<std::int64_t> count = frameCount();
    std::int64_t target = base + frames;
    if (count && *count > 0) {
        if (target >= *count) {
            loops_ += static_cast<int>(target / *count);
            emit loopCountChanged(item_, loops_);
        }
        target = modulo(target, *count);
    } else if (target < 0) {
        // Back across the seam before the loop's length is known: decode to its end first.
        {
            std::lock_guard lock(shared_->mutex);
            shared_->seekSerial++;
            shared_->seekTo = kToEnd;
            shared_->position = 0;
        }
        shared_->changed.notify_all();
        wantedIndex_ = target;  // negative: counted from the end once the length is known
        return;
    }
    want(target);
}

void FfmpegPlayerEngine::want(std::int64_t index) {
    wantedIndex_ = index;
    {
        std::lock_guard lock(shared_->mutex);
        const std::int64_t old = shared_->position;
        const std::int64_t count = shared_->count.value_or(0);
        const std::int64_t forward = count > 0 ? modulo(index - old, count) : index - old;
        shared_->position = index;
        if (!shared_->frames.contains(index) && (forward < 0 || forward > shared_->window.ahead)) {
            shared_->seekSerial++;
            shared_->seekTo = index;
        }
        shared_->prune();
    }
    shared_->changed.notify_all();
    showIfDecoded(index);
}

bool FfmpegPlayerEngine::showIfDecoded(std::int64_t index) {
    Frame shown;
    {
        std::lock_guard lock(shared_->mutex);
        auto found = shared_->frames.find(index);
        if (found == shared_->frames.end())
            return false;
        shown = found->second;
        frameDuration_ = shared_->frameDuration;
    }
    const bool first = shownIndex_ < 0;
    const bool loopStart = wantedIsLoopStart_;
    frame_ = std::move(shown.image);
    time_ = shown.time;
    shownIndex_ = index;
    wantedIndex_ = kNothing;
    wantedIsLoopStart_ = false;
    ++stats_.framesShown;
    const ItemID item = item_;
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
    const auto hold = std::chrono::duration<double>(frameDuration_ / rate_);
    const auto due = lastDue_ + std::chrono::duration_cast<Executor::Clock::duration>(hold);
    const auto wait = due - mainThread_.now();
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
    if (count && *count > 0 && (wantedIndex_ < 0 || wantedIndex_ >= *count)) {
        const bool forward = wantedIndex_ >= *count;
        const std::int64_t index = modulo(wantedIndex_, *count);
        if (forward)
            wantedIsLoopStart_ = true;
        want(index);
        if (wantedIndex_ != kNothing)
            return;
    } else if (wantedIndex_ < 0 || !showIfDecoded(wantedIndex_)) {
        return;
    }
    // A frame that playing waited for came late: the next one is timed from now.
    if (wantedDue_ && !paused_) {
        const auto now = mainThread_.now();
        const auto half = std::chrono::duration_cast<Executor::Clock::duration>(
            std::chrono::duration<double>(frameDuration_ / rate_ / 2));
        if (now > *wantedDue_ + half) {
            ++stats_.lateFrames;
            lastDue_ = now;
        } else {
            lastDue_ = *wantedDue_;
        }
        wantedDue_.reset();
        scheduleNext();
    } else if (!paused_ && timer_ == 0) {
        lastDue_ = mainThread_.now();
        scheduleNext();
    }
}

void FfmpegPlayerEngine::failedOnDecoder(std::uint64_t generation) {
    if (generation != generation_ || item_ == 0)
        return;
    pause();
    emit failed(item_, localised("The clip could not be read."));
}

bool FfmpegPlayerEngine::waitForDecoder(std::chrono::milliseconds timeout) {
    std::unique_lock lock(shared_->mutex);
    return shared_->idle.wait_for(lock, timeout, [&] {
        return !shared_->item || shared_->failed || (!shared_->busy && !shared_->needsWork());
    });
}

void FfmpegPlayerEngine::decodeLoop() {
    Shared& s = *shared_;
    std::weak_ptr<Shared> weak = shared_;
    auto post = [this, weak](std::uint64_t generation, bool failure) {
        mainThread_.post([this, weak, generation, failure] {
            if (weak.expired())
                return;
            if (failure)
                failedOnDecoder(generation);
            else
                arrived(generation);
        });
    };
    // The decoder of the pass before, when the next pass reads the same file: a back step then
    // seeks it rather than opening the file and starting its decoders again. It is kept only
    // while there is work to do.
    std::unique_ptr<keying::VideoDecoder> spare;
    std::filesystem::path spareFile;
    std::uint64_t spareGeneration = 0;
    std::unique_lock lock(s.mutex);
    while (true) {
        s.busy = false;
        s.idle.notify_all();
        if (spare && !s.stopping && !s.needsWork()) {
            lock.unlock();
            spare.reset();
            lock.lock();
        }
        s.changed.wait(lock, [&] { return s.stopping || s.needsWork(); });
        if (s.stopping)
            return;
        s.busy = true;
        const std::uint64_t generation = s.generation;
        const PlayerItem item = *s.item;
        std::int64_t start = 0;
        if (s.seekSerial != s.decoderSerial) {
            s.decoderSerial = s.seekSerial;
            start = s.seekTo;
        } else {
            start = *s.firstMissingAhead();
        }
        const std::uint64_t serial = s.decoderSerial;
        lock.unlock();

        auto current = [&] {
            return !s.stopping && s.generation == generation && s.decoderSerial == serial &&
                   s.seekSerial == serial;
        };
        auto display = [&] {
            std::lock_guard get(s.mutex);
            return s.display;
        };
        std::deque<std::pair<std::int64_t, Frame>> tail;  // for a pass to the end
        // Frames of a pass before its start that are still kept behind it, if the pass
        // decodes them anyway; none below this index are made.
        std::int64_t keepFrom = start;
        // Takes frame `index` of the pass; returns false to end the pass.
        auto offer = [&](std::int64_t index, double time, auto&& makeImage) -> bool {
            if (start == kToEnd) {
                tail.emplace_back(index, Frame{time, makeImage()});
                std::lock_guard check(s.mutex);
                s.fit(tail.back().second.image);
                while (static_cast<std::int64_t>(tail.size()) > s.window.behind + 1)
                    tail.pop_front();
                return current();
            }
            if (index < start) {
                if (index < keepFrom)
                    return true;
                {
                    std::lock_guard check(s.mutex);
                    if (!current())
                        return false;
                    if (!s.inWindow(index) || s.frames.contains(index))
                        return true;
                }
                Frame frame{time, makeImage()};
                std::lock_guard store(s.mutex);
                if (!current())
                    return false;
                s.fit(frame.image);
                if (s.inWindow(index))
                    s.frames.emplace(index, std::move(frame));
                return true;
            }
            {
                std::unique_lock wait(s.mutex);
                // A frame wanted before this one that this pass has gone by: start again there.
                auto skipped = [&] {
                    const auto missing = s.firstMissingAhead();
                    return missing && s.ahead(*missing) < s.ahead(index);
                };
                if (!current() || skipped())
                    return false;
                if (s.frames.contains(index))
                    return true;
                if (s.ahead(index) > s.window.ahead && !s.inWindow(index)) {
                    s.busy = false;
                    s.idle.notify_all();
                    s.changed.wait(wait, [&] {
                        return !current() || skipped() || s.ahead(index) <= s.window.ahead ||
                               s.inWindow(index);
                    });
                    s.busy = true;
                    if (!current() || skipped())
                        return false;
                }
                if (!s.inWindow(index))
                    return true;  // already passed by: go on towards the window
            }
            Frame frame{time, makeImage()};
            {
                std::lock_guard store(s.mutex);
                if (!current())
                    return false;
                s.fit(frame.image);
                if (!s.inWindow(index))
                    return true;  // a window made narrower by this frame's size leaves it out
                s.frames.emplace(index, std::move(frame));
                s.prune();
            }
            post(generation, false);
            return true;
        };

        bool failure = false;
        std::int64_t produced = 0;  // frames of the loop seen by this pass, from its start
        bool finished = false;
        try {
            if (item.asset && item.composition) {
                const keying::TimeRange range =
                    item.loopRange.value_or(keying::TimeRange{0, item.asset->duration});
                const int n = item.composition->framesPerSecond;
                const auto first = static_cast<std::int64_t>(std::ceil(range.start * n - 1e-6));
                const std::int64_t from = start == kToEnd ? 0 : start;
                {
                    std::lock_guard set(s.mutex);
                    s.frameDuration = 1.0 / n;
                }
                keying::CompositionReader reader(item.asset, item.composition);
                const double begin = static_cast<double>(first + from) / n;
                bool stopped = false;
                // Only a pass from the loop's first frame can record it whole; any other pass
                // while the recording is open means the first one did not get through.
                keying::LoopRecording* recording = item.recording.get();
                auto endRecording = [&](bool whole) {
                    if (recording == nullptr)
                        return;
                    if (whole)
                        recording->finish();
                    else
                        recording->abandon();
                    recording = nullptr;
                    std::lock_guard over(s.mutex);
                    if (s.generation == generation)  // still this item
                        s.recordingOver = true;
                };
                if (recording != nullptr) {
                    std::lock_guard over(s.mutex);
                    if (s.recordingOver)
                        recording = nullptr;
                }
                if (from != 0)
                    endRecording(false);
                reader.renderImages(
                    {begin, range.end() - begin}, [&](double time, platform::Image image) {
                        const std::int64_t index = from + produced++;
                        if (recording != nullptr && !recording->take(index, image))
                            endRecording(false);
                        // The recording keeps the full picture; the
                        // window, the one the view shows.
                        auto shown = [&] {
                            const auto box = display();
                            return box ? media::fittedImage(image, *box) : std::move(image);
                        };
                        if (!offer(index, time, shown)) {
                            stopped = true;
                            return false;
                        }
                        return true;
                    });
                produced += from;
                finished = !stopped;
                endRecording(finished);
            } else {
                std::optional<std::filesystem::path> file;
                if (item.asset)
                    file = item.asset->source;
                else
                    file = resolver_(item.url);
                if (!file)
                    throw keying::VideoFileError("The clip has no local file.");
                // The keyed renders this program stores are WebM; sign clips never are.
                const bool render =
                    item.asset &&
                    file->extension() == "." + std::string(keying::KeyedVideoStore::videoExtension);
                auto open = [&] {
                    return std::make_unique<keying::VideoDecoder>(
                        *file, render ? media::ClipContainers::keyedRenders
                                      : media::ClipContainers::signClips);
                };
                std::unique_ptr<keying::VideoDecoder> decoder;
                if (spare && spareGeneration == generation && spareFile == *file)
                    decoder = std::move(spare);
                spare.reset();
                const bool reused = decoder != nullptr;
                if (!reused)
                    decoder = open();
                const double rate = decoder->info().frameRate;
                {
                    std::lock_guard set(s.mutex);
                    s.frameDuration = rate > 0 ? 1.0 / rate : 1.0 / 25;
                }
                const std::optional<keying::TimeRange> range = item.loopRange;
                std::optional<double> origin;
                {
                    std::lock_guard get(s.mutex);
                    origin = s.firstTime;
                }
                // A pass that starts inside the loop goes to the key frame before its start
                // rather than decoding the file from its first frame; of the frames kept
                // behind its start, those after that key frame are decoded on the way.
                const bool sought = start > 0 && origin && rate > 0;
                if (sought) {
                    std::lock_guard get(s.mutex);
                    keepFrom = std::max<std::int64_t>(0, start - s.window.behind);
                }
                auto seek = [&] {
                    if (sought)
                        return decoder->seek(*origin + static_cast<double>(start) / rate,
                                             *origin + static_cast<double>(keepFrom) / rate);
                    return !reused || decoder->seek(0);
                };
                if (!seek() && reused) {
                    // Read on from where it stood, the decoder would give the wrong frames.
                    decoder = open();
                    seek();
                }
                finished = true;
                decoder->fitWithin(display());
                while (auto frame = decoder->next()) {
                    if (range && frame->time < range->start - kTimeSlack)
                        continue;
                    if (range && frame->time >= range->end() - kTimeSlack)
                        break;
                    if (!origin) {
                        origin = frame->time;
                        std::lock_guard set(s.mutex);
                        if (current())
                            s.firstTime = origin;
                    }
                    const std::int64_t index =
                        sought ? std::llround((frame->time - *origin) * rate) : produced;
                    produced = index + 1;
                    if (!offer(index, frame->time, [&] { return std::move(frame->image); })) {
                        finished = false;
                        break;
                    }
                    decoder->fitWithin(display());  // a resize re-targets the frames to come
                }
                if (finished && produced == 0)
                    throw keying::VideoFileError("The clip holds no frames.");
                spare = std::move(decoder);
                spareFile = *file;
                spareGeneration = generation;
            }
        } catch (const std::exception& e) {
            failure = true;
            platform::log::warning("korvala.video",
                                   "the clip " + item.url + " could not be read: " + e.what());
        }

        lock.lock();
        if (s.generation != generation)
            continue;
        if (failure) {
            s.failed = true;
            lock.unlock();
            post(generation, true);
            lock.lock();
            continue;
        }
        if (finished && current()) {
            if (!s.count)
                s.count = produced;
            if (start == kToEnd) {
                for (auto& [index, frame] : tail)
                    s.frames.emplace(index, std::move(frame));
            }
            lock.unlock();
            post(generation, false);
            lock.lock();
        }
    }
}

std::unique_ptr<PlayerEngine> makePlayerEngine(Executor& mainThread, KeyedClipSource* clips) {
    FfmpegPlayerEngine::Resolver resolver;
    if (clips != nullptr) {
        resolver = [clips](const std::string& url) -> std::optional<std::filesystem::path> {
            if (auto local = localPath(url))
                return local;
            return clips->localFile(url);
        };
    }
    return std::make_unique<FfmpegPlayerEngine>(mainThread, std::move(resolver));
}

}  // namespace korvala::ui
