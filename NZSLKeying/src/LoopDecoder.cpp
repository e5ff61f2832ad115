#include "korvala/keying/LoopDecoder.hpp"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <thread>

#include "korvala/keying/VideoFile.hpp"
#include "korvala/platform/Log.hpp"

namespace korvala::keying {

namespace {

constexpr std::int64_t kToEnd = -1;  // a pass that keeps only the loop's last frames
constexpr double kTimeSlack = 1e-4;

std::int64_t modulo(std::int64_t value, std::int64_t count) {
    const std::int64_t r = value % count;
    return r < 0 ? r + count : r;
}

}  // namespace

struct LoopDecoder::Shared {
    Listener listener;
    Resolver resolver;
    std::mutex mutex;
    std::condition_variable changed;  // the decode thread waits on it
    std::condition_variable idle;     // `waitUntilIdle` waits on it
    bool stopping = false;
    std::uint64_t generation = 0;
    std::optional<LoopItem> item;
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
    /// The item's stored render could not be read: its passes key the loop as before.
    bool storedUnreadable = false;
    bool failed = false;
    bool busy = false;
    bool resting = false;
    /// The position a pass last filled the frames behind from.
    std::optional<std::int64_t> filledBehind;
    std::optional<media::FrameSize> display;
    media::FrameConverter preparer;  // the decode thread's
    /// What the frames may hold together, and the window that gives at the item's frame size.
    std::size_t budget = LoopDecoder::frameWindowBytes;
    FrameWindow window = LoopDecoder::widestWindow;
    std::size_t frameBytes = 0;  // of the item's frames, once one was made
    std::thread thread;

    /// Sizes the window for the frame about to be kept.
    void fit(const media::VideoFrame& picture) {
        const std::size_t bytes = picture.bytes();
        if (bytes == 0 || bytes == frameBytes)
            return;
        frameBytes = bytes;
        window = LoopDecoder::frameWindow(bytes, budget);
        prune();
    }

    std::int64_t ahead(std::int64_t index) const {
        return count ? modulo(index - position, *count) : index - position;
    }
    std::int64_t behind(std::int64_t index) const {
        return count ? modulo(position - index, *count) : position - index;
    }
    /// The frames kept ahead of the position. While the first pass records the loop, no more
    /// than bridge a decode held up a tenth of a second: each one is a keyed frame held beside
    /// the encoder's buffers. Playing or resting alike, so that the frames the pass has keyed
    /// stay kept when the player starts (frames dropped behind the pass would send it back,
    /// giving the recording up). A move within `reachAhead` still decodes on rather than seeks.
    std::int64_t keptAhead() const {
        const std::int64_t reach = reachAhead();
        if (item && item->recording && !recordingOver)
            return std::min(reach, LoopDecoder::fewestAheadWhilePlaying);
        return reach;
    }
    /// How far ahead a move is reached by decoding on: while the player plays, large frames no
    /// more than bridge a decode held up a tenth of a second (fewer of a file's, quick to decode
    /// again, than of a keyed loop's); all the window holds while it rests.
    std::int64_t reachAhead() const {
        if (resting || frameBytes == 0)
            return window.ahead;
        const std::size_t bytes = item && item->composition
                                      ? LoopDecoder::aheadWhilePlayingBytes
                                      : LoopDecoder::aheadFromFileWhilePlayingBytes;
        const auto fitting = static_cast<std::int64_t>(bytes / frameBytes);
        return std::min(window.ahead, std::max(fitting, LoopDecoder::fewestAheadWhilePlaying));
    }
    /// The frames kept behind the position: while the player plays, only the one just behind
    /// it (the first step back after a pause); the rest are filled in once it rests.
    std::int64_t keptBehind() const {
        return resting ? window.behind : std::min(window.behind, LoopDecoder::behindWhilePlaying);
    }
    bool inWindow(std::int64_t index) const {
        const std::int64_t a = ahead(index);
        const std::int64_t b = behind(index);
        return index < window.opening || (a >= 0 && a <= keptAhead()) ||
               (b >= 0 && b <= keptBehind());
    }
    void prune() {
        for (auto it = frames.begin(); it != frames.end();)
            it = inWindow(it->first) ? std::next(it) : frames.erase(it);
    }
    std::optional<std::int64_t> firstMissingAhead() const {
        for (std::int64_t d = 0, reach = keptAhead(); d <= reach; ++d) {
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
    /// While the player rests, the farthest frame behind the position that the window keeps
    /// but nobody decoded yet, once fewer than half of those behind are kept: a pass from there
    /// fills them in one go, and a clip with one key frame is decoded from its start once for
    /// every few steps back rather than for each. Not again for a position a pass already
    /// filled from, nor while the first pass records the loop, which a pass from elsewhere
    /// would give up.
    std::optional<std::int64_t> farthestMissingBehind() const {
        if (!resting || filledBehind == position || (item && item->recording && !recordingOver))
            return std::nullopt;
        const std::int64_t reach =
            count ? std::min(window.behind, *count - 1 - window.ahead) : window.behind;
        auto indexBehind = [&](std::int64_t d) -> std::optional<std::int64_t> {
            const std::int64_t index = position - d;
            if (count)
                return modulo(index, *count);
            if (index < 0)
                return std::nullopt;
            return index;
        };
        std::int64_t kept = 0;
        while (kept < reach) {
            const auto index = indexBehind(kept + 1);
            if (!index || !frames.contains(*index))
                break;
            ++kept;
        }
        if (!indexBehind(kept + 1) || 2 * kept >= reach)
            return std::nullopt;
        // A pass runs on to the loop's end: the frames before the seam first, then those
        // across it.
        std::optional<std::int64_t> across;
        for (std::int64_t d = reach; d > kept; --d) {
            const auto index = indexBehind(d);
            if (!index || frames.contains(*index))
                continue;
            if (*index < position)
                return index;
            if (!across)
                across = index;
        }
        return across;
    }
    std::optional<std::int64_t> neighbour(std::int64_t d) const {
        const std::int64_t index = position + d;
        if (count)
            return *count > 0 ? std::optional(modulo(index, *count)) : std::nullopt;
        return index < 0 ? std::nullopt : std::optional(index);
    }
    media::FrameSize shownSize(const Frame& frame) const {
        const media::FrameSize own = frame.picture.size();
        return media::shownSize(own.width, own.height, *display);
    }
    /// A kept frame next to the position not yet made ready to show at the view's size: the
    /// one on show, the one after it, and while resting the one before it.
    std::optional<std::int64_t> unprepared() const {
        if (!display || !item || failed)
            return std::nullopt;
        for (const std::int64_t d : {0, 1, -1}) {
            if (d < 0 && !resting)
                continue;
            const auto index = neighbour(d);
            if (!index)
                continue;
            const auto found = frames.find(*index);
            if (found != frames.end() && found->second.shownFor != shownSize(found->second))
                return index;
        }
        return std::nullopt;
    }
    /// Makes the frames next to the position ready to show, the lock given up while each is
    /// converted.
    void prepare(std::unique_lock<std::mutex>& lock) {
        while (const auto index = unprepared()) {
            const Frame& frame = frames.at(*index);
            const media::VideoFrame picture = frame.picture;
            const media::FrameSize size = shownSize(frame);
            lock.unlock();
            platform::Image shown;
            try {
                shown = preparer.convert(picture, size);
            } catch (const std::exception&) {
                // Left to the player, which tells the failure when it shows the frame.
            }
            lock.lock();
            const auto found = frames.find(*index);
            if (found != frames.end() && found->second.picture.decoded() == picture.decoded() &&
                found->second.picture.image().pixels == picture.image().pixels) {
                found->second.shown = std::move(shown);
                found->second.shownFor = size;
            }
        }
    }
    /// Lets go of the pictures made ready for frames no longer next to the position.
    void forgetShown() {
        for (auto& [index, frame] : frames) {
            if (frame.shown.empty() && frame.shownFor == media::FrameSize{})
                continue;
            if (index == neighbour(0) || index == neighbour(1) || index == neighbour(-1))
                continue;
            frame.shown = {};
            frame.shownFor = {};
        }
    }
    bool needsPass() const {
        return item && !failed && !stopping &&
               (seekSerial != decoderSerial || firstMissingAhead().has_value() ||
                farthestMissingBehind().has_value());
    }
    bool needsWork() const { return needsPass() || unprepared().has_value(); }
};

std::optional<std::filesystem::path> LoopDecoder::localFile(const std::string& url) {
    constexpr std::string_view scheme = "file://";
    if (url.starts_with(scheme))
        return std::filesystem::path(url.substr(scheme.size()));
    if (url.find("://") != std::string::npos)
        return std::nullopt;
    return std::filesystem::path(url);
}

LoopDecoder::LoopDecoder(Listener listener, Resolver resolver, std::size_t budget)
    : shared_(std::make_unique<Shared>()) {
    shared_->listener = std::move(listener);
    shared_->resolver = resolver ? std::move(resolver) : Resolver(&LoopDecoder::localFile);
    shared_->budget = budget;
    shared_->thread = std::thread([this] { run(); });
}

LoopDecoder::~LoopDecoder() {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->stopping = true;
    }
    shared_->changed.notify_all();
    shared_->thread.join();
}

LoopDecoder::FrameWindow LoopDecoder::frameWindow(std::size_t frameBytes, std::size_t budget) {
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

std::uint64_t LoopDecoder::install(LoopItem item) {
    std::uint64_t generation = clear();
    {
        std::lock_guard lock(shared_->mutex);
        shared_->item = std::move(item);
        shared_->seekSerial++;
        shared_->seekTo = 0;
        shared_->position = 0;
        generation = shared_->generation;
    }
    shared_->changed.notify_all();
    return generation;
}

std::uint64_t LoopDecoder::clear() {
    std::map<std::int64_t, Frame> gone;  // let go of outside the lock
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(shared_->mutex);
        Shared& s = *shared_;
        s.generation++;
        s.item.reset();
        gone.swap(s.frames);
        s.count.reset();
        s.firstTime.reset();
        s.recordingOver = false;
        s.storedUnreadable = false;
        s.failed = false;
        s.frameBytes = 0;
        s.window = widestWindow;
        s.position = 0;
        s.filledBehind.reset();
        generation = s.generation;
    }
    shared_->changed.notify_all();
    return generation;
}

std::optional<LoopDecoder::Frame> LoopDecoder::moveTo(std::int64_t index) {
    std::optional<Frame> kept;
    {
        std::lock_guard lock(shared_->mutex);
        Shared& s = *shared_;
        const std::int64_t old = s.position;
        const std::int64_t count = s.count.value_or(0);
        const std::int64_t forward = count > 0 ? modulo(index - old, count) : index - old;
        if (index != old)
            s.filledBehind.reset();
        s.position = index;
        if (!s.frames.contains(index) && (forward < 0 || forward > s.reachAhead())) {
            s.seekSerial++;
            s.seekTo = index;
        }
        s.prune();
        s.forgetShown();
        if (auto found = s.frames.find(index); found != s.frames.end())
            kept = found->second;
    }
    shared_->changed.notify_all();
    return kept;
}

void LoopDecoder::findEnd() {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->seekSerial++;
        shared_->seekTo = kToEnd;
        shared_->position = 0;
    }
    shared_->changed.notify_all();
}

void LoopDecoder::setDisplaySize(std::optional<media::FrameSize> size) {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->display = size;
    }
    shared_->changed.notify_all();
}

void LoopDecoder::setResting(bool resting) {
    std::map<std::int64_t, Frame> gone;  // let go of outside the lock
    {
        std::lock_guard lock(shared_->mutex);
        Shared& s = *shared_;
        s.resting = resting;
        if (!resting) {
            for (auto it = s.frames.begin(); it != s.frames.end();) {
                if (s.inWindow(it->first)) {
                    ++it;
                } else {
                    auto next = std::next(it);
                    gone.insert(s.frames.extract(it));
                    it = next;
                }
            }
        }
    }
    shared_->changed.notify_all();
}

std::optional<LoopDecoder::Frame> LoopDecoder::frame(std::int64_t index) const {
    std::lock_guard lock(shared_->mutex);
    if (auto found = shared_->frames.find(index); found != shared_->frames.end())
        return found->second;
    return std::nullopt;
}

std::optional<std::int64_t> LoopDecoder::frameCount() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->count;
}

double LoopDecoder::frameDuration() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->frameDuration;
}

std::size_t LoopDecoder::frameBytes() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->frameBytes;
}

LoopDecoder::FrameWindow LoopDecoder::window() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->window;
}

std::size_t LoopDecoder::heldFrameBytes() const {
    std::lock_guard lock(shared_->mutex);
    std::size_t bytes = 0;
    for (const auto& [index, frame] : shared_->frames)
        bytes += frame.picture.bytes() + (frame.shown.pixels ? frame.shown.pixels->size() : 0);
    return bytes;
}

bool LoopDecoder::waitUntilIdle(std::chrono::milliseconds timeout) {
    Shared& s = *shared_;
    std::unique_lock lock(s.mutex);
    return s.idle.wait_for(lock, timeout,
                           [&] { return !s.item || s.failed || (!s.busy && !s.needsWork()); });
}

void LoopDecoder::run() {
    Shared& s = *shared_;
    auto tell = [&](std::uint64_t generation) {
        if (s.listener.arrived)
            s.listener.arrived(generation);
    };
    // The decoder of the pass before, when the next pass reads the same file: a back step then
    // seeks it rather than opening the file and starting its decoders again. It is kept only
    // while there is work to do.
    std::unique_ptr<VideoDecoder> spare;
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
        if (s.unprepared()) {
            s.prepare(lock);
            continue;
        }
        const std::uint64_t generation = s.generation;
        const LoopItem item = *s.item;
        std::int64_t start = 0;
        if (s.seekSerial != s.decoderSerial) {
            s.decoderSerial = s.seekSerial;
            start = s.seekTo;
        } else if (auto missing = s.firstMissingAhead()) {
            start = *missing;
        } else {
            start = *s.farthestMissingBehind();
            s.filledBehind = s.position;
        }
        const std::uint64_t serial = s.decoderSerial;
        lock.unlock();

        auto current = [&] {
            return !s.stopping && s.generation == generation && s.decoderSerial == serial &&
                   s.seekSerial == serial;
        };
        std::deque<std::pair<std::int64_t, Frame>> tail;  // for a pass to the end
        // Frames of a pass before its start that are still kept behind it, if the pass
        // decodes them anyway; none below this index are kept.
        std::int64_t keepFrom = start;
        // Takes frame `index` of the pass; returns false to end the pass.
        auto offer = [&](std::int64_t index, double time, auto&& makePicture) -> bool {
            if (start == kToEnd) {
                tail.emplace_back(index, Frame{time, makePicture(), {}, {}});
                std::lock_guard check(s.mutex);
                s.fit(tail.back().second.picture);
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
                Frame frame{time, makePicture(), {}, {}};
                std::lock_guard store(s.mutex);
                if (!current())
                    return false;
                s.fit(frame.picture);
                if (s.inWindow(index))
                    s.frames.emplace(index, std::move(frame));
                return true;
            }
            {
                std::unique_lock wait(s.mutex);
                // A frame wanted before this one that this pass has gone by, or frames behind
                // the position that a resting player may step back to: start again there.
                auto skipped = [&] {
                    const auto missing = s.firstMissingAhead();
                    if (missing && s.ahead(*missing) < s.ahead(index))
                        return true;
                    if (missing)
                        return false;  // the frames ahead come first
                    const auto behind = s.farthestMissingBehind();
                    return behind && *behind < index;
                };
                // Rather than wait for the player, give way to frames wanted behind it.
                auto givesWay = [&] {
                    return !s.firstMissingAhead() && s.farthestMissingBehind().has_value();
                };
                if (!current() || skipped())
                    return false;
                if (s.frames.contains(index))
                    return true;
                if (s.ahead(index) > s.keptAhead() && !s.inWindow(index)) {
                    if (givesWay())
                        return false;
                    auto waits = [&] {
                        return current() && !skipped() && !givesWay() &&
                               s.ahead(index) > s.keptAhead() && !s.inWindow(index);
                    };
                    while (true) {
                        s.busy = false;
                        s.idle.notify_all();
                        s.changed.wait(wait, [&] { return !waits() || s.unprepared(); });
                        s.busy = true;
                        if (!waits() || !s.unprepared())
                            break;
                        s.prepare(wait);
                    }
                    if (!current() || skipped() || givesWay())
                        return false;
                }
                if (!s.inWindow(index))
                    return true;  // already passed by: go on towards the window
            }
            Frame frame{time, makePicture(), {}, {}};
            {
                std::lock_guard store(s.mutex);
                if (!current())
                    return false;
                s.fit(frame.picture);
                if (!s.inWindow(index))
                    return true;  // a window made narrower by this frame's size leaves it out
                s.frames.emplace(index, std::move(frame));
                s.prune();
            }
            tell(generation);
            return true;
        };

        std::optional<std::string> failure;
        std::int64_t produced = 0;  // frames of the loop seen by this pass, from its start
        bool finished = false;
        try {
            if (item.asset && item.composition) {
                const TimeRange range = item.loopRange.value_or(TimeRange{0, item.asset->duration});
                const int n = item.composition->framesPerSecond;
                const auto first = static_cast<std::int64_t>(std::ceil(range.start * n - 1e-6));
                const std::int64_t from = start == kToEnd ? 0 : start;
                {
                    std::lock_guard set(s.mutex);
                    s.frameDuration = 1.0 / n;
                }
                const double begin = static_cast<double>(first + from) / n;
                bool stopped = false;
                // Only a pass from the loop's first frame can record it whole; any other pass
                // while the recording is open means the first one did not get through.
                LoopRecording* recording = item.recording.get();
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
                // Once the first pass has been stored, the frames until the player changes over
                // to the render come from it: the same frames, already keyed, decoded at a small
                // part of what keying them again costs.
                auto storedRender = [&]() -> std::optional<std::filesystem::path> {
                    if (!item.recording)
                        return std::nullopt;
                    {
                        std::lock_guard get(s.mutex);
                        if (!s.recordingOver || s.storedUnreadable)
                            return std::nullopt;
                    }
                    return item.recording->stored();
                };
                // The frames from `from` on out of the stored render; false when the pass
                // ended early, or the render could not be read (the loop is then keyed again).
                auto decodeRender = [&](const std::filesystem::path& file) {
                    try {
                        VideoDecoder render(file, media::ClipContainers::keyedRenders);
                        std::optional<std::int64_t> count;
                        {
                            std::lock_guard get(s.mutex);
                            count = s.count;
                            if (from > 0)
                                keepFrom = std::max<std::int64_t>(0, from - s.keptBehind());
                        }
                        // The render holds the loop's frames from its first, timed from 0.
                        if (from > 0)
                            render.seek(static_cast<double>(from) / n,
                                        static_cast<double>(keepFrom) / n);
                        while (auto frame = render.nextDecoded()) {
                            const std::int64_t index = std::llround(frame->time * n);
                            if (count && index >= *count)
                                break;
                            produced = index + 1;
                            if (!offer(index, static_cast<double>(first + index) / n,
                                       [&] { return std::move(frame->frame); }))
                                return false;
                        }
                        return true;
                    } catch (const std::exception& e) {
                        platform::log::warning(
                            "korvala.video",
                            "the stored render of " + item.url + " could not be read: " + e.what());
                        std::lock_guard set(s.mutex);
                        if (s.generation == generation)
                            s.storedUnreadable = true;
                        return false;
                    }
                };
                if (auto render = storedRender()) {
                    finished = decodeRender(*render);
                } else {
                    CompositionReader reader(item.asset, item.composition);
                    bool changing = false;  // to the render, from the next frame on
                    reader.renderImages(
                        {begin, range.end() - begin}, [&](double time, platform::Image image) {
                            const std::int64_t index = from + produced++;
                            if (recording != nullptr && !recording->take(index, image))
                                endRecording(false);
                            if (!offer(index, time,
                                       [&] { return media::VideoFrame(std::move(image)); })) {
                                stopped = true;
                                return false;
                            }
                            changing = recording == nullptr && storedRender().has_value();
                            return !changing;
                        });
                    produced += from;
                    finished = !stopped && !changing;
                    endRecording(finished);
                }
            } else {
                std::optional<std::filesystem::path> file;
                if (item.asset)
                    file = item.asset->source;
                else
                    file = s.resolver(item.url);
                if (!file)
                    throw VideoFileError("The clip has no local file.");
                // The keyed renders this program stores are WebM; sign clips never are.
                const bool render =
                    item.asset &&
                    file->extension() == "." + std::string(KeyedVideoStore::videoExtension);
                auto open = [&] {
                    return std::make_unique<VideoDecoder>(
                        *file, render ? media::ClipContainers::keyedRenders
                                      : media::ClipContainers::signClips);
                };
                std::unique_ptr<VideoDecoder> decoder;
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
                const std::optional<TimeRange> range = item.loopRange;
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
                    keepFrom = std::max<std::int64_t>(0, start - s.keptBehind());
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
                while (auto frame = decoder->nextDecoded()) {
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
                    if (!offer(index, frame->time, [&] { return std::move(frame->frame); })) {
                        finished = false;
                        break;
                    }
                }
                if (finished && produced == 0)
                    throw VideoFileError("The clip holds no frames.");
                spare = std::move(decoder);
                spareFile = *file;
                spareGeneration = generation;
            }
        } catch (const std::exception& e) {
            failure = e.what();
            platform::log::warning("korvala.video",
                                   "the clip " + item.url + " could not be read: " + e.what());
        }

        lock.lock();
        if (s.generation != generation)
            continue;
        if (failure) {
            s.failed = true;
            lock.unlock();
            if (s.listener.failed)
                s.listener.failed(generation, *failure);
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
            tell(generation);
            lock.lock();
        }
    }
}

}  // namespace korvala::keying
