/*
 * Makes a still picture for a video URL and keeps recent ones in a least-recently-used cache
 * bounded by bytes. A request is answered from the cache, joins work already running for that URL,
 * or starts the work itself. One mutex guards the cache, the recency list, the byte count and the
 * in-flight table, and it is released while a video is being read.
 */
#include "korvala/media/VideoPosterLoader.hpp"

#include "FFmpegSupport.hpp"

namespace korvala::media {

VideoPosterLoader::VideoPosterLoader(std::size_t byteLimit, std::chrono::milliseconds timeout)
    : VideoPosterLoader(byteLimit, ClipReaderOptions::within(timeout)) {}

VideoPosterLoader::VideoPosterLoader(std::size_t byteLimit, const ClipReaderOptions& reading)
    : byteLimit_(byteLimit), reading_(reading) {}

VideoPosterLoader& VideoPosterLoader::shared() {
    static VideoPosterLoader* loader = new VideoPosterLoader();  // lives to the end of the process
    return *loader;
}

void VideoPosterLoader::removeAll() {
    std::lock_guard lock(mutex_);
    cache_.clear();
    recency_.clear();
    bytes_ = 0;
}

bool VideoPosterLoader::isCached(const std::string& url) const {
    std::lock_guard lock(mutex_);
    return cache_.count(url) > 0;
}

bool VideoPosterLoader::isInFlight(const std::string& url) const {
    std::lock_guard lock(mutex_);
    return inFlight_.count(url) > 0;
}

std::size_t VideoPosterLoader::cachedBytes() const {
    std::lock_guard lock(mutex_);
    return bytes_;
}

std::uint64_t VideoPosterLoader::generations() const {
    std::lock_guard lock(mutex_);
    return generations_;
}

platform::Image VideoPosterLoader::makePoster(const std::string& url,
                                              std::chrono::milliseconds timeout) {
    return makePoster(url, ClipReaderOptions::within(timeout));
}

platform::Image VideoPosterLoader::makePoster(const std::string& url,
                                              const ClipReaderOptions& reading) {
    // Any frame of the first 0.75 seconds will do; the one nearest a quarter second is taken.
    ClipReader reader(url, reading);
    auto frame = reader.frameNear(0.25, 0.5);
    if (!frame) {
        // Throwing here keeps an empty picture out of the cache, since poster() stores only what
        // this function returns.
        throw MediaError(MediaError::Domain::media, AVERROR_INVALIDDATA,
                         "The video has no frame to show.");
    }
    return std::move(frame->image);
}

void VideoPosterLoader::store(const std::string& url, const platform::Image& image) {
    // Called with the lock held.
    // The picture's rows: a decoded frame's buffer may carry a little slack past its last row.
    std::size_t bytes = image.pixels ? static_cast<std::size_t>(image.stride) *
                                           static_cast<std::size_t>(image.height)
                                     : 0;
    if (bytes > byteLimit_)
        return;  // one poster larger than the whole budget is not kept
    // An older entry for the same URL goes first, bytes included, so that it is not counted twice.
    auto existing = cache_.find(url);
    if (existing != cache_.end()) {
        bytes_ -= existing->second.bytes;
        recency_.erase(existing->second.recency);
        cache_.erase(existing);
    }
    // Drops posters from the back, the least recently used end, until the new one fits. With a
    // limit of 100, 90 held and 40 coming in, dropping an oldest entry of 60 leaves 30, and 70
    // after the insertion.
    while (bytes_ + bytes > byteLimit_ && !recency_.empty()) {
        auto oldest = cache_.find(recency_.back());
        bytes_ -= oldest->second.bytes;
        cache_.erase(oldest);
        recency_.pop_back();
    }
    recency_.push_front(url);
    // The entry keeps its position in the recency list, so a later hit or removal needs no search.
    cache_.emplace(url, Entry{image, bytes, recency_.begin()});
    bytes_ += bytes;
}

platform::Image VideoPosterLoader::poster(const std::string& url) {
    std::shared_future<platform::Image> work;
    std::promise<platform::Image> promise;
    bool starter = false;
    {
        std::lock_guard lock(mutex_);
        if (auto hit = cache_.find(url); hit != cache_.end()) {
            // Splicing moves the node without invalidating the iterator stored in the entry.
            recency_.splice(recency_.begin(), recency_, hit->second.recency);
            return hit->second.image;
        }
        if (auto running = inFlight_.find(url); running != inFlight_.end()) {
            work = running->second;
        } else {
            work = promise.get_future().share();
            // Registered under the same lock as the two lookups, so concurrent callers for one URL
            // cannot both become the starter.
            inFlight_.emplace(url, work);
            ++generations_;
            starter = true;
        }
    }
    // Waits outside the lock, and rethrows the starter's exception if the work failed.
    if (!starter)
        return work.get();

    // The caller that started the work makes the poster on its own thread; the others wait
    // on the shared result.
    try {
        platform::Image image = makePoster(url, reading_);
        {
            std::lock_guard lock(mutex_);
            // Storing and leaving the in-flight table happen under one lock, so no caller can find
            // a kept poster in neither place and make it again.
            store(url, image);
            inFlight_.erase(url);
        }
        promise.set_value(image);
        return image;
    } catch (...) {
        {
            std::lock_guard lock(mutex_);
            // Failures are not cached: callers already waiting receive this exception, while the
            // next request starts afresh.
            inFlight_.erase(url);
        }
        promise.set_exception(std::current_exception());
        throw;
    }
}

}  // namespace korvala::media
