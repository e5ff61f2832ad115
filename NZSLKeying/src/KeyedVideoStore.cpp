#include "korvala/keying/KeyedVideoStore.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <stdexcept>
#include <system_error>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include <opencv2/imgproc.hpp>

#include "korvala/keying/FrameUpscaler.hpp"
#include "korvala/keying/KeyRefinements.hpp"
#include "korvala/keying/KeyedClipCache.hpp"
#include "korvala/keying/KeyedVideoWriter.hpp"
#include "korvala/keying/KeyingImage.hpp"
#include "korvala/keying/TemporalSteadier.hpp"
#include "korvala/media/PngImage.hpp"
#include "korvala/platform/Files.hpp"
#include "korvala/platform/Hash.hpp"
#include "korvala/platform/Log.hpp"

namespace korvala::keying {
namespace fs = std::filesystem;
namespace {

template <typename T>
std::string shortest(T value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, result.ptr);
    if (text.find_first_of(".eEn") == std::string::npos)
        text += ".0";
    return text;
}

}  // namespace

namespace {

/// A recording that ended before it was whole: it stores nothing, and that is no failure.
struct GivenUp {};

/// The system's error behind a failure, where there is one.
std::error_code causeOf(const std::exception& error) {
    if (const auto* system = dynamic_cast<const std::system_error*>(&error))
        return system->code();
    if (const auto* video = dynamic_cast<const VideoFileError*>(&error))
        return video->cause();
    return {};
}

/// Whether a second try would fail the same way: no room for the file, or a folder that cannot
/// be made or written.
bool isLasting(std::error_code cause) {
    if (cause.category() != std::generic_category() && cause.category() != std::system_category())
        return false;
    switch (cause.value()) {
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
        case EROFS:
        case EACCES:
        case EPERM:
        case ENOTDIR:
        case EEXIST:
        case ELOOP:
        case ENAMETOOLONG:
            return true;
        default:
            return false;
    }
}

}  // namespace

void KeyedVideoStore::storePoster(const KeyedClipPreparation& preparation) {
    if (!preparation.keyedPoster)
        return;
    try {
        media::writePng(fileURL(preparation.url, posterExtension), *preparation.keyedPoster);
    } catch (const std::exception& e) {
        failed("poster", preparation.url, e);
    }
}

void KeyedVideoStore::failed(std::string_view what, const std::string& url,
                             const std::exception& error) {
    const std::error_code cause = causeOf(error);
    const bool lasting = isLasting(cause);
    // One message for each cause, not for each clip it meets: the temporary's name in the
    // message differs from render to render, the cause does not.
    const std::string key =
        cause ? std::string(cause.category().name()) + ":" + std::to_string(cause.value())
              : std::string(what) + ":" + error.what();
    bool first = false;
    {
        std::lock_guard lock(mutex_);
        first = causesLogged_.first(key);
        if (lasting) {
            heldBackUntil_ = std::chrono::steady_clock::now() + options_.pauseAfterLastingFailure;
        }
    }
    if (!first)
        return;
    std::string message =
        "the keyed " + std::string(what) + " of " + url + " could not be stored: " + error.what();
    if (lasting && options_.pauseAfterLastingFailure.count() > 0) {
        message += "; no render is tried for the next " +
                   std::to_string(options_.pauseAfterLastingFailure.count()) + " s";
    }
    platform::log::warning("korvala.keying", message);
}

std::string numberText(double value) {
    return shortest(value);
}
std::string numberText(float value) {
    return shortest(value);
}

fs::path KeyedVideoStore::defaultDirectory() {
    const char* cache = std::getenv("XDG_CACHE_HOME");
    fs::path base;
    if (cache != nullptr && *cache == '/') {
        base = cache;
    } else {
        const char* home = std::getenv("HOME");
        base = fs::path(home != nullptr ? home : "/tmp") / ".cache";
    }
    return base / "korvala" / "KeyedVideos";
}

KeyedVideoStore::KeyedVideoStore(Options options) : options_(std::move(options)) {
    if (!options_.parameters || !options_.services)
        throw std::invalid_argument("the keyed video store needs parameters and keying services");
    if (!options_.deviceIsConstrained)
        options_.deviceIsConstrained = FrameUpscaler::deviceIsConstrained;
}

std::string KeyedVideoStore::recipeTag() const {
    const KeySettings settings = options_.parameters->state();
    // Every setting that changes the keyed picture is in the name, with the engine's version,
    // so a changed setting or a changed engine never shows an old render.
    std::string tag = "r2-steady-k";
    tag += numberText(TemporalSteadier::strength());
    tag += "-m";
    tag += numberText(settings.matteSmoothing);
    tag += '-';
    tag += KeyRefinements::switches().description();
    tag += "-v";
    tag += engineVersion;
    tag += settings.enabled ? "-on" : "-off";
    tag += '-';
    tag += rawValue(settings.method);
    tag += '-';
    tag += rawValue(settings.display);
    tag += '-';
    tag += rawValue(settings.backdrop);
    tag += "-t";
    tag += numberText(settings.thresholdScale);
    tag += "-s";
    tag += numberText(settings.softnessScale);
    tag += "-u";
    tag += rawValue(settings.upscale);
    return tag;
}

fs::path KeyedVideoStore::fileURL(const std::string& url, std::string_view extension) const {
    // Half the digest (128 bits) names a file well enough.
    const std::string name = platform::hash::sha256Hex(url + "|" + recipeTag()).substr(0, 32);
    return options_.directory / (name + "." + std::string(extension));
}

std::optional<KeyedVideoStore::Entry> KeyedVideoStore::entry(const std::string& url) const {
    const fs::path video = fileURL(url, videoExtension);
    std::error_code error;
    if (!fs::is_regular_file(video, error))
        return std::nullopt;
    const fs::path poster = fileURL(url, posterExtension);
    const auto now = fs::file_time_type::clock::now();
    fs::last_write_time(video, now, error);
    fs::last_write_time(poster, now, error);
    Entry entry;
    entry.video = video;
    if (fs::is_regular_file(poster, error))
        entry.poster = media::readPng(poster);
    return entry;
}

std::set<std::string> KeyedVideoStore::inFlight() const {
    std::lock_guard lock(mutex_);
    return {inFlight_.begin(), inFlight_.end()};
}

namespace {

/// Lowers the calling thread's scheduling priority, and so that of the threads it starts (the
/// encoder's own): a render recorded beside playback takes what the player leaves, and the
/// player keeps its frames on time on a machine with few cores.
void runBehindPlayback() {
    if (setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 10) != 0) {
        // left at its priority, the render is still recorded
    }
}

}  // namespace

class KeyedVideoStore::Recording final : public LoopRecording {
  public:
    Recording(KeyedVideoStore& store, KeyedClipPreparation preparation, fs::path video,
              std::function<void(bool)> done)
        : store_(store),
          preparation_(std::move(preparation)),
          video_(std::move(video)),
          done_(std::move(done)) {}

    /// Encodes the frames as they come, on one of the store's writers, until the recording
    /// ends; then runs the completion.
    void write() {
        writeFrames();
        {
            std::lock_guard lock(store_.mutex_);
            store_.recordings_.erase(this);
        }
        // The taker may hold its handle for as long as it plays the loop; the clip's keying
        // (its keyer and their buffers), the frames and the completion with all it captured go
        // now, not with the handle.
        preparation_.reset();
        {
            std::lock_guard lock(mutex_);
            queue_.clear();
        }
        if (auto done = std::move(done_)) {
            done_ = nullptr;
            done(stored().has_value());
        }
    }

    bool take(std::int64_t index, const platform::Image& frame) override {
        std::unique_lock lock(mutex_);
        if (ended_ || index != next_) {
            ended_ = true;
            changed_.notify_all();
            return false;
        }
        changed_.wait(lock, [&] { return ended_ || queue_.size() < kQueued; });
        if (ended_)
            return false;
        queue_.push_back(frame);
        ++next_;
        changed_.notify_all();
        return true;
    }
    void finish() override {
        std::lock_guard lock(mutex_);
        if (!ended_ && next_ > 0)
            complete_ = true;
        ended_ = true;
        changed_.notify_all();
    }
    void abandon() override {
        std::lock_guard lock(mutex_);
        ended_ = true;
        changed_.notify_all();
    }
    std::optional<fs::path> stored() const override {
        std::lock_guard lock(mutex_);
        return storedVideo_;
    }
    /// Whether its claim on the file is still held; the store's, under the store's lock.
    bool holdsClaim = true;

    /// Whether this is a recording of `video` that ended without being whole: it stores nothing.
    bool givenUpFor(const fs::path& video) {
        std::lock_guard lock(mutex_);
        return ended_ && !complete_ && video == video_;
    }

  private:
    static constexpr std::size_t kQueued = 3;  // frames waiting for the encoder

    /// The next frame to encode, or nothing at the end (`complete_` says how it ended).
    std::optional<platform::Image> next() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return !queue_.empty() || ended_; });
        if (queue_.empty() || (ended_ && !complete_))
            return std::nullopt;
        platform::Image frame = std::move(queue_.front());
        queue_.pop_front();
        changed_.notify_all();
        return frame;
    }

    void writeFrames() {
        fs::path partial;
        // The encoder and its buffers are made when the first keyed frame is ready, not when
        // the page opens: a page left before then never pays for them.
        std::optional<platform::Image> first = next();
        try {
            if (!first)
                throw GivenUp{};
            platform::files::createPrivateDirectories(store_.directory());
            runBehindPlayback();
            platform::files::replaceAtomically(video_, [&](const fs::path& temporary) {
                {
                    std::lock_guard lock(store_.mutex_);
                    partial = temporary;
                    store_.partials_.insert(partial.string());
                }
                const cv::Size size = preparation_->composition->renderSize;
                KeyedVideoWriter writer(partial, size.width, size.height,
                                        preparation_->composition->framesPerSecond);
                writer.write(*first);
                first.reset();
                while (auto frame = next())
                    writer.write(*frame);
                {
                    std::lock_guard lock(mutex_);
                    if (!complete_)
                        throw GivenUp{};
                }
                writer.finish();
                store_.storePoster(*preparation_);
            });
            std::lock_guard lock(mutex_);
            storedVideo_ = video_;
        } catch (const GivenUp&) {
            abandon();  // nothing is stored, and nothing went wrong
        } catch (const std::exception& e) {
            // nothing is stored; the temporary is gone
            abandon();
            store_.failed("render", preparation_->url, e);
        }
        store_.release(video_, partial, true, this);
    }

    KeyedVideoStore& store_;
    std::optional<KeyedClipPreparation> preparation_;  // until the writer ends
    const fs::path video_;
    std::function<void(bool)> done_;  // the writer's own
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<platform::Image> queue_;
    std::optional<fs::path> storedVideo_;  // once the render is stored
    std::int64_t next_ = 0;
    bool ended_ = false;
    bool complete_ = false;
};

/// What the taker holds: dropping it gives the recording up, whichever thread drops it (the
/// completion itself may hold the last one); the writer ends on its own queue.
class KeyedVideoStore::RecordingHandle final : public LoopRecording {
  public:
    explicit RecordingHandle(std::shared_ptr<Recording> recording)
        : recording_(std::move(recording)) {}
    ~RecordingHandle() override { recording_->abandon(); }
    bool take(std::int64_t index, const platform::Image& frame) override {
        return recording_->take(index, frame);
    }
    void finish() override { recording_->finish(); }
    void abandon() override { recording_->abandon(); }
    std::optional<fs::path> stored() const override { return recording_->stored(); }

  private:
    const std::shared_ptr<Recording> recording_;
};

void KeyedVideoStore::release(const fs::path& video, const fs::path& partial, bool wrote,
                              Recording* recording) {
    if (wrote)
        prune();
    {
        std::lock_guard lock(mutex_);
        if (recording != nullptr)
            recording->holdsClaim = false;
        if (const auto held = inFlight_.find(video.string()); held != inFlight_.end())
            inFlight_.erase(held);
        if (!partial.empty())
            partials_.erase(partial.string());
    }
    // The render's frames and the encoder's buffers are freed by now, but the allocator keeps
    // freed memory for the process; it goes back to the system here, at the end of a render
    // that ran hundreds of megabytes high, rather than staying held for the rest of the session.
    scratchBuffers().release();
    returnFreedMemoryToSystem();
}

bool KeyedVideoStore::claim(const fs::path& video) {
    if (options_.deviceIsConstrained())
        return false;
    std::lock_guard lock(mutex_);
    if (heldBackUntil_ && std::chrono::steady_clock::now() < *heldBackUntil_)
        return false;
    std::error_code error;
    if (fs::exists(video, error))
        return false;
    // A recording given up (its loop unloaded mid-pass) still holds its claim until its writer
    // has wound down, but it will store nothing: the clip loaded again records, rather than
    // being keyed a second time by an export beside its loop.
    if (const std::size_t held = inFlight_.count(video.string()); held != 0) {
        const auto windingDown =
            std::count_if(recordings_.begin(), recordings_.end(), [&](Recording* recording) {
                return recording->holdsClaim && recording->givenUpFor(video);
            });
        if (static_cast<std::size_t>(windingDown) < held)
            return false;
    }
    inFlight_.insert(video.string());
    return true;
}

KeyedVideoStore::~KeyedVideoStore() {
    stopRecording();
}

void KeyedVideoStore::stopRecording() {
    {
        // Recordings still open end unstored, so that the writers finish rather than wait for
        // frames that will not come.
        std::lock_guard lock(mutex_);
        stopped_ = true;
        for (Recording* recording : recordings_)
            recording->abandon();
    }
    writers_.waitUntilIdle();
}

std::shared_ptr<LoopRecording> KeyedVideoStore::record(const KeyedClipPreparation& preparation,
                                                       std::function<void(bool stored)> done) {
    if (!preparation.source || !preparation.composition)
        return nullptr;
    fs::path video = fileURL(preparation.url, videoExtension);
    if (!claim(video))
        return nullptr;
    auto recording = std::make_shared<Recording>(*this, preparation, video, std::move(done));
    {
        // Each recording holds a writer from its first frame to its last: with every writer
        // taken, the store renders this clip on its own later.
        std::lock_guard lock(mutex_);
        if (stopped_ || recordings_.size() >= writers_.width()) {
            inFlight_.erase(inFlight_.find(video.string()));
            return nullptr;
        }
        recordings_.insert(recording.get());
    }
    writers_.async([recording] { recording->write(); });
    return std::make_shared<RecordingHandle>(std::move(recording));
}

bool KeyedVideoStore::exportRendering(const KeyedClipPreparation& preparation) {
    if (!preparation.source)
        return false;
    const fs::path video = fileURL(preparation.url, videoExtension);
    if (!claim(video))
        return false;
    fs::path partial;  // the render's temporary name while it is written
    auto finish = [&] { release(video, partial, !partial.empty()); };

    auto keyer = std::make_shared<BackgroundKeyer>(
        *options_.parameters, preparation.plate, [](const std::optional<KeyCalibration>&) {},
        options_.services);
    auto upscaler = std::make_shared<FrameUpscaler>(Upscale::steady, std::chrono::seconds(10));
    const auto loop = CrossfadeLoop::make(*preparation.source, keyer, upscaler, nullptr);
    if (!loop) {
        finish();
        return false;
    }
    bool stored = false;
    try {
        platform::files::createPrivateDirectories(options_.directory);
        platform::files::replaceAtomically(video, [&](const fs::path& temporary) {
            {
                std::lock_guard lock(mutex_);
                partial = temporary;
                partials_.insert(partial.string());
            }
            const cv::Size size = loop->videoComposition->renderSize;
            KeyedVideoWriter writer(partial, size.width, size.height,
                                    loop->videoComposition->framesPerSecond);
            CompositionReader reader(loop->asset, loop->videoComposition);
            reader.renderImages(loop->loopRange, [&](double, const platform::Image& frame) {
                writer.write(frame);
                return true;
            });
            writer.finish();
            storePoster(preparation);
        });
        stored = true;
    } catch (const std::exception& e) {
        failed("render", preparation.url, e);  // nothing is stored; the temporary is gone
    }
    finish();
    return stored;
}

void KeyedVideoStore::persist(const KeyedClipPreparation& preparation, const std::string& url,
                              KeyedClipCache& cache,
                              const std::function<void(const KeyedClipPreparation&)>& then) {
    exportRendering(preparation);
    if (auto stored = cache.storedPreparation(url)) {
        cache.adopt(*stored);
        if (then)
            then(*stored);
    }
}

void KeyedVideoStore::prune() const {
    struct Item {
        fs::path path;
        fs::file_time_type date;
        std::uintmax_t size;
    };
    std::set<std::string> busy;
    {
        std::lock_guard lock(mutex_);
        busy = partials_;
    }
    std::error_code error;
    fs::directory_iterator it(options_.directory, error);
    if (error)
        return;
    const auto now = fs::file_time_type::clock::now();
    std::vector<Item> kept;
    for (; it != fs::directory_iterator(); it.increment(error)) {
        if (error)
            break;
        const fs::path path = it->path();
        if (busy.count(path.string()) != 0)
            continue;  // a render still being written
        std::error_code itemError;
        auto date = fs::last_write_time(path, itemError);
        if (itemError)
            date = fs::file_time_type::min();
        std::uintmax_t size = fs::file_size(path, itemError);
        if (itemError)
            size = 0;
        if (date == fs::file_time_type::min() || now - date > std::chrono::seconds(86'400)) {
            platform::files::removeQuietly(path);
        } else {
            kept.push_back({path, date, size});
        }
    }
    std::stable_sort(kept.begin(), kept.end(),
                     [](const Item& a, const Item& b) { return a.date < b.date; });
    std::uintmax_t total = 0;
    for (const auto& item : kept)
        total += item.size;
    for (const auto& item : kept) {
        if (total <= sizeLimit)
            break;
        platform::files::removeQuietly(item.path);
        total -= item.size;
    }
}

}  // namespace korvala::keying
