/*
 * Prepares video clips for keyed playback and keeps the recent ones within limits on count and
 * memory. A request queues one job per URL and hands back a shared future; the job looks in the
 * store, else fetches the clip, keys its poster and builds a composition. Tasks, finished results,
 * downloaded files and the order of use are separate tables keyed by URL, guarded by one mutex and
 * dropped together. Generation numbers tell a job whether its entry is still its own. Slow work,
 * and putting loops to rest, happens outside the lock.
 */
#include "korvala/keying/KeyedClipCache.hpp"

#include <algorithm>
#include <cctype>
#include <future>
#include <stdexcept>
#include <string>

#include <unistd.h>

#include "korvala/keying/BackgroundKeyer.hpp"
#include "korvala/keying/CrossfadeLoop.hpp"
#include "korvala/keying/FrameUpscaler.hpp"
#include "korvala/keying/VideoDecoder.hpp"
#include "korvala/platform/Files.hpp"
#include "korvala/platform/Log.hpp"
#include "korvala/platform/Url.hpp"
#include "korvala/platform/Uuid.hpp"

namespace korvala::keying {
namespace fs = std::filesystem;
namespace {

// All three stay empty when the URL has no authority, so callers see an unknown scheme and an
// empty host.
struct UrlParts {
    std::string scheme;
    std::string host;
    std::string path;
};

// Only URLs with an authority ("scheme://...") name clips; the scheme is compared in lower case.
UrlParts parseUrl(const std::string& url) {
    UrlParts parts;
    const auto split = platform::url::split(url);
    if (!split || url.compare(split->scheme.size() + 1, 2, "//") != 0)
        return parts;
    parts.scheme = platform::url::lowerAscii(split->scheme);
    parts.host = split->host.value_or(std::string());
    parts.path = split->path;
    return parts;
}

/// The local file a "file" URL's path names; nothing when an escape in it is malformed.
std::optional<fs::path> filePath(const UrlParts& parts) {
    if (auto decoded = platform::url::percentDecodeBytes(parts.path))
        return fs::path(*decoded);
    return std::nullopt;
}

/// The path extension of a URL for naming its download: letters and digits only, else "mp4".
std::string extensionOf(const std::string& path) {
    const auto slash = path.rfind('/');
    const std::string last = path.substr(slash == std::string::npos ? 0 : slash + 1);
    const auto dot = last.rfind('.');
    // A trailing dot counts as no extension: "clip." gives "mp4", while "a/clip.webm" gives
    // "webm".
    if (dot == std::string::npos || dot + 1 >= last.size())
        return "mp4";
    std::string extension = last.substr(dot + 1);
    const bool plain =
        extension.size() <= 10 && std::all_of(extension.begin(), extension.end(),
                                              [](unsigned char c) { return std::isalnum(c) != 0; });
    return plain ? extension : "mp4";
}

// The host is pasted into a request URL, so only letters, digits, dots and hyphens pass.
// "media.example:8080" is refused because of its colon.
bool validHost(const std::string& host) {
    return !host.empty() && std::all_of(host.begin(), host.end(), [](unsigned char c) {
        return std::isalnum(c) != 0 || c == '.' || c == '-';
    });
}

/// Serialises poster keying across the process (the analysis queue).
std::mutex& analysisQueue() {
    static std::mutex queue;
    return queue;
}

// Download folders are named after the process that made them, so a name of digits only is read as
// a process id and its folder goes once that process no longer runs. Other names are left alone. A
// missing root sets the error and ends the loop before it starts.
void removeFoldersOfEndedProcesses(const fs::path& root) {
    std::error_code error;
    for (fs::directory_iterator it(root, error); !error && it != fs::directory_iterator();
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit))
            continue;
        const long pid = std::strtol(name.c_str(), nullptr, 10);
        if (pid > 0 && !platform::files::processIsRunning(pid))
            platform::files::removeQuietly(it->path());
    }
}

}  // namespace

// Missing collaborators are rejected before any file is touched. The store is used through a raw
// pointer by a queued job, so it must outlive that job.
KeyedClipCache::KeyedClipCache(Options options) : options_(std::move(options)) {
    if (!options_.store || !options_.network || !options_.parameters || !options_.services)
        throw std::invalid_argument(
            "the clip cache needs a store, a network monitor, parameters and keying services");
    if (!options_.now)
        options_.now = [] { return std::chrono::steady_clock::now(); };
    if (options_.downloadFolder.empty()) {
        const fs::path root = fs::temp_directory_path() / "KeyedClips";
        removeFoldersOfEndedProcesses(root);
        options_.downloadFolder = root / std::to_string(::getpid());
    }
    // Clears what an earlier process with the same id may have left; a folder chosen by the caller
    // is emptied too. localFile creates it again when a download needs it.
    platform::files::removeQuietly(options_.downloadFolder);
    KeyedVideoStore* store = options_.store;
    work_.async([store] { store->prune(); });
}

KeyedClipCache::~KeyedClipCache() {
    // The queue, which goes first, then runs through what is left at once.
    closing_ = true;
}

void KeyedClipCache::waitForBackgroundWork() {
    work_.waitUntilIdle();
}

// The remembered host wins if it is a string; a missing value or one of another type falls back to
// the default.
std::string KeyedClipCache::mediaHost() const {
    if (options_.defaults) {
        if (auto value = options_.defaults->value(std::string(mediaHostKey));
            value && value->is_string()) {
            return value->get<std::string>();
        }
    }
    return std::string(kDefaultMediaHost);
}

// Loops are picked under the lock but put to rest after it is released, so those calls into other
// objects do not hold up users of the cache.
KeyedClipCache::Task KeyedClipCache::prepare(const std::string& url) {
    Resting resting;
    Task task;
    {
        std::lock_guard lock(mutex_);
        task = prepareLocked(url);
        resting = restingLocked();
    }
    rest(resting);
    return task;
}

// Every finished clip with a composition rests, except the one asked for last. With a and b
// finished and b newest, a rests and b runs; once c is requested, a and b both rest even while c
// is still being prepared.
KeyedClipCache::Resting KeyedClipCache::restingLocked() const {
    Resting resting;
    const std::string newest = order_.empty() ? std::string() : order_.back();
    for (const auto& [url, preparation] : finished_) {
        if (preparation.composition)
            resting.push_back({preparation.asset, preparation.composition, url != newest});
    }
    return resting;
}

void KeyedClipCache::rest(const Resting& resting) {
    for (const auto& loop : resting) {
        if (loop.rests && loop.asset && loop.asset->recent)
            loop.asset->recent->keep({});
        loop.composition->setResting(loop.rests);
    }
}

// The caller must hold the mutex. A known URL moves to the back of the order and shares its
// existing task, so repeated requests do not start a second job.
KeyedClipCache::Task KeyedClipCache::prepareLocked(const std::string& url) {
    if (auto known = tasks_.find(url); known != tasks_.end()) {
        order_.erase(std::remove(order_.begin(), order_.end(), url), order_.end());
        order_.push_back(url);
        return known->second.task;
    }
    const std::string host = parseUrl(url).host;
    // Only a host the dictionary's videos come from is remembered for warm-ups.
    if (!host.empty() && host != mediaHost() && options_.defaults &&
        std::find(options_.mediaHosts.begin(), options_.mediaHosts.end(), host) !=
            options_.mediaHosts.end()) {
        options_.defaults->set(std::string(mediaHostKey), host);
    }
    // Marks this job's entry. If a clip queued as 1 is forgotten and requested again as 2, the
    // first job finds 2 in the table, discards its download and leaves the newer entry alone.
    const std::uint64_t generation = ++generation_;
    // A packaged_task can only be moved; the shared pointer lets the queued lambda be copied.
    auto work = std::make_shared<std::packaged_task<KeyedClipPreparation()>>(
        [this, url, generation] { return finishPreparation(url, generation); });
    Task task = work->get_future().share();
    work_.async([work] { (*work)(); });
    tasks_[url] = Known{task, generation};
    order_.push_back(url);
    while (order_.size() > capacity) {
        // Copied because forget erases this very element from the order and goes on using the
        // name.
        const std::string oldest = order_.front();
        forget(oldest);
    }
    trimToBudget();
    return task;
}

// Runs on the work queue. Failures derived from std::exception are logged and turned into a
// preparation holding just the URL, so those waiting on the future get a result instead of an
// exception.
KeyedClipPreparation KeyedClipCache::finishPreparation(const std::string& url,
                                                       std::uint64_t generation) {
    std::optional<fs::path> downloaded;
    KeyedClipPreparation result;
    result.url = url;
    // While closing, queued jobs still run to their end so that their futures are fulfilled, but
    // they skip the costly part.
    if (!closing_) {
        try {
            result = preparation(url, downloaded);
        } catch (const std::exception& e) {
            platform::log::warning(
                "korvala.keying",
                "the clip " + url + " could not be prepared for keying: " + e.what());
            result = KeyedClipPreparation{};
            result.url = url;
        }
    }
    Resting resting;
    {
        std::lock_guard lock(mutex_);
        const auto known = tasks_.find(url);
        const bool current = known != tasks_.end() && known->second.generation == generation;
        // A result is recorded only if this job still owns the entry and produced something
        // usable. The download is recorded with it, and from then on forget deletes the file.
        if (current && result.usable()) {
            finished_[url] = result;
            if (downloaded)
                downloads_[url] = *downloaded;
            trimToBudget();
        } else {
            // A task that was dropped, replaced or came to nothing keeps no file.
            if (downloaded)
                platform::files::removeQuietly(*downloaded);
            // Dropping the entry lets the next request for this URL try again instead of receiving
            // the failed task.
            if (current)
                forget(url);
        }
        resting = restingLocked();
    }
    rest(resting);
    return result;
}

// Estimates the memory of one preparation: both posters, the plate, and what the composition's
// keyers and upscalers report. A plate of 100 by 50 elements of 3 bytes adds 15,000 bytes.
std::uintmax_t KeyedClipCache::heldBytes(const KeyedClipPreparation& preparation) {
    auto imageBytes = [](const std::optional<platform::Image>& image) -> std::uintmax_t {
        return image && image->pixels ? image->pixels->size() : 0;
    };
    std::uintmax_t bytes = imageBytes(preparation.poster) + imageBytes(preparation.keyedPoster);
    if (preparation.plate && preparation.plate->image)
        bytes += preparation.plate->image->total() * preparation.plate->image->elemSize();
    if (preparation.composition) {
        // Both instructions of a loop share one keyer and one upscaler: each counts once.
        std::vector<const void*> counted;
        auto once = [&](const void* holder) {
            if (holder == nullptr ||
                std::find(counted.begin(), counted.end(), holder) != counted.end())
                return false;
            counted.push_back(holder);
            return true;
        };
        for (const auto& instruction : preparation.composition->instructions) {
            if (once(instruction.keyer.get()))
                bytes += instruction.keyer->heldBytes();
            if (once(instruction.upscaler.get()))
                bytes += instruction.upscaler->heldBytes();
        }
    }
    return bytes;
}

std::uintmax_t KeyedClipCache::heldBytesLocked() const {
    std::uintmax_t bytes = 0;
    for (const auto& [url, preparation] : finished_)
        bytes += heldBytes(preparation);
    return bytes;
}

std::uintmax_t KeyedClipCache::heldBytes() const {
    std::lock_guard lock(mutex_);
    return heldBytesLocked();
}

// Forgets the oldest clips until the total fits. With a budget of 100 and clips of 60, 50 and 40,
// dropping the first leaves 90 and stops. Two clips are kept even when they alone exceed the
// budget. The caller must hold the mutex.
void KeyedClipCache::trimToBudget() {
    constexpr std::size_t kept = 2;  // the clip on screen and the next one opened
    std::uintmax_t held = heldBytesLocked();
    while (held > options_.memoryBudget && order_.size() > kept) {
        const std::string oldest = order_.front();
        // Unfinished clips count for nothing but can still be dropped. The min keeps the unsigned
        // total from wrapping below zero.
        if (const auto found = finished_.find(oldest); found != finished_.end())
            held -= std::min(held, heldBytes(found->second));
        forget(oldest);
    }
}

// Removes every trace of a URL, including its downloaded file. The caller must hold the mutex and
// pass a string that does not live in these tables, since the first erase would destroy it. A job
// still running for the URL notices the missing entry and cleans up after itself.
void KeyedClipCache::forget(const std::string& url) {
    order_.erase(std::remove(order_.begin(), order_.end(), url), order_.end());
    tasks_.erase(url);
    finished_.erase(url);
    if (auto download = downloads_.find(url); download != downloads_.end()) {
        platform::files::removeQuietly(download->second);
        downloads_.erase(download);
    }
}

std::optional<KeyedClipPreparation> KeyedClipCache::finishedPreparation(
    const std::string& url) const {
    std::lock_guard lock(mutex_);
    const auto found = finished_.find(url);
    if (found == finished_.end())
        return std::nullopt;
    return found->second;
}

std::vector<std::string> KeyedClipCache::order() const {
    std::lock_guard lock(mutex_);
    return order_;
}

// Enters a preparation made elsewhere as if its job had finished, with a future that is ready at
// once. The new generation number stops a job already running for this URL from overwriting it. A
// known URL keeps its place in the order.
void KeyedClipCache::adopt(const KeyedClipPreparation& preparation) {
    std::lock_guard lock(mutex_);
    const std::string& url = preparation.url;
    if (tasks_.count(url) == 0)
        order_.push_back(url);
    std::promise<KeyedClipPreparation> ready;
    ready.set_value(preparation);
    tasks_[url] = Known{ready.get_future().share(), ++generation_};
    finished_[url] = preparation;
}

// Sends a HEAD request ahead of need so that a later fetch from the media host may start sooner.
// Expensive networks are left alone.
void KeyedClipCache::warmUp() {
    if (options_.network->isExpensive())
        return;
    const auto now = options_.now();
    std::string host;
    {
        std::lock_guard lock(mutex_);
        // At most one attempt per 15 seconds: a call exactly 15 seconds after the last is still
        // skipped. The time is noted before sending, so a failed attempt also counts, whereas a
        // refused host does not.
        if (lastWarmUp_ && now - *lastWarmUp_ <= std::chrono::seconds(15))
            return;
        host = mediaHost();
        if (!validHost(host) || !options_.http)
            return;
        lastWarmUp_ = now;
    }
    platform::HttpRequest request;
    request.method = "HEAD";
    request.url = "https://" + host + "/";
    request.timeout = std::chrono::seconds(10);
    platform::HttpClient* http = options_.http;
    work_.async([this, http, request] {
        if (closing_)
            return;
        try {
            http->send(request);
        } catch (const std::exception&) {
            // A warm-up that fails changes nothing.
        }
    });
}

// A stored video is played as it is: the asset carries just its source and there is no
// composition, so such a clip is passed over when loops are put to rest. The one stored poster
// serves as both posters.
std::optional<KeyedClipPreparation> KeyedClipCache::storedPreparation(
    const std::string& url) const {
    auto entry = options_.store->entry(url);
    if (!entry)
        return std::nullopt;
    KeyedClipPreparation preparation;
    preparation.url = url;
    auto asset = std::make_shared<Composition>();
    asset->source = entry->video;
    preparation.asset = asset;
    preparation.poster = entry->poster;
    preparation.keyedPoster = entry->poster;
    preparation.isFinished = true;
    return preparation;
}

// Gives a file URL's own path, or downloads an http or https clip under a random name, so two jobs
// for one URL cannot write to the same file. Other schemes and failed downloads give nothing.
std::optional<fs::path> KeyedClipCache::localFile(const std::string& url) {
    const UrlParts parts = parseUrl(url);
    if (parts.scheme == "file")
        return filePath(parts);
    if ((parts.scheme != "http" && parts.scheme != "https") || !options_.http)
        return std::nullopt;
    std::error_code error;
    platform::files::createPrivateDirectories(options_.downloadFolder, error);
    if (error)
        return std::nullopt;
    const fs::path target = options_.downloadFolder /
                            (platform::Uuid::random().string() + "." + extensionOf(parts.path));
    platform::HttpRequest request;
    request.url = url;
    request.followRedirects = true;
    request.maxBytes = options_.maxDownloadBytes;
    try {
        platform::files::replaceAtomically(target, [&](const fs::path& partial) {
            // Any status but 200 throws, which abandons the replacement, so an error page is not
            // returned as a clip.
            const auto response = options_.http->download(request, partial);
            if (response.status != 200)
                throw std::runtime_error("the clip's server answered " +
                                         std::to_string(response.status));
        });
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return target;
}

// One poster is keyed at a time, even across several caches, because the mutex belongs to the
// process.
std::optional<std::pair<platform::Image, KeyPlate>> KeyedClipCache::analysed(
    const platform::Image& poster) {
    std::lock_guard queue(analysisQueue());
    return BackgroundKeyer::keyPoster(poster, *options_.services);
}

// Works on the caller's thread without touching the task tables, and may wait for another poster's
// analysis. If keying finds nothing, the plain poster is returned; nothing comes back only when no
// poster can be had.
std::optional<platform::Image> KeyedClipCache::keyedPoster(const std::string& url) {
    if (auto stored = storedPreparation(url))
        return stored->keyedPoster;
    std::optional<platform::Image> poster;
    const UrlParts parts = parseUrl(url);
    if (parts.scheme == "file") {
        if (auto path = filePath(parts))
            poster = posterFrame(*path);
    } else if (options_.posterLoader) {
        poster = options_.posterLoader(url);
    }
    if (!poster)
        return std::nullopt;
    if (auto keyed = analysed(*poster))
        return keyed->first;
    return poster;
}

// Tries the richest result first: a stored video, then a crossfade loop, then a plain keyed
// composition, and at last the posters alone. The download's path goes out by reference so that
// the caller can still delete the file if a later step throws.
KeyedClipPreparation KeyedClipCache::preparation(const std::string& url,
                                                 std::optional<fs::path>& downloaded) {
    if (auto stored = storedPreparation(url))
        return *stored;
    const auto local = localFile(url);
    // Only fetched files are reported as downloads. A file URL names the user's own file, which
    // the cache must not delete when it forgets the clip.
    if (local && parseUrl(url).scheme != "file")
        downloaded = local;

    KeyedClipPreparation result;
    result.url = url;
    // With no local file, the poster loader can still supply a still image to show.
    if (local) {
        result.poster = posterFrame(*local);
    } else if (options_.posterLoader) {
        result.poster = options_.posterLoader(url);
    }
    std::optional<KeyPlate> plate;
    if (result.poster) {
        if (auto keyed = analysed(*result.poster)) {
            result.keyedPoster = std::move(keyed->first);
            plate = std::move(keyed->second);
        }
    }
    // The keyer is made even when the poster gave no plate; it then starts with an empty one. The
    // loop and the plain composition below use this same keyer.
    auto keyer = std::make_shared<BackgroundKeyer>(
        *options_.parameters, plate, [](const std::optional<KeyCalibration>&) {},
        options_.services);
    auto upscaler =
        std::make_shared<FrameUpscaler>(Upscale::steady, std::chrono::milliseconds(200));
    const auto loop = local ? CrossfadeLoop::make(*local, keyer, upscaler, nullptr) : std::nullopt;
    if (loop) {
        result.asset = loop->asset;
        result.composition = loop->videoComposition;
        result.loopRange = loop->loopRange;
        result.source = local;
        result.plate = plate;
        return result;
    }
    if (local) {
        try {
            auto [asset, composition] = filteredComposition(*local, keyer);
            result.asset = asset;
            result.composition = composition;
        } catch (const VideoFileError&) {
            // Neither a loop nor a plain keyed composition: nothing to play keyed.
        }
    }
    return result;
}

}  // namespace korvala::keying
