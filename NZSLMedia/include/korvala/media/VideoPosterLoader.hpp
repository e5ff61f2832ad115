#pragma once
// Poster frames: a still from near the start of a video (local or remote), kept in memory.
// Callers that ask for the same URL while its poster is being made share that one piece of
// work. The kept posters are bounded by their pixel bytes; the least recently used go first.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <future>
#include <list>
#include <mutex>
#include <string>
#include <unordered_map>

#include "korvala/media/ClipReader.hpp"
#include "korvala/platform/Image.hpp"

namespace korvala::media {

class VideoPosterLoader {
  public:
    static constexpr std::size_t defaultByteLimit = 64u * 1024u * 1024u;
    static constexpr std::chrono::milliseconds defaultTimeout{std::chrono::seconds(20)};

    explicit VideoPosterLoader(std::size_t byteLimit = defaultByteLimit,
                               std::chrono::milliseconds timeout = defaultTimeout);
    /// `reading` says how videos are opened (its timeout bounds each one).
    VideoPosterLoader(std::size_t byteLimit, const ClipReaderOptions& reading);

    /// The one process-wide loader, made on first use.
    static VideoPosterLoader& shared();

    /// Forgets every kept poster; work in flight is not touched and is kept when it ends.
    void removeAll();

    /// The poster of the video at `url` (a path, file:// or http/https URL): a frame from the
    /// first 0.75 seconds, as RGBA, turned the way the video is displayed, at the video's own
    /// size. Throws `MediaError` (or another error of reaching the video); failures are not
    /// kept, so a later call tries again.
    platform::Image poster(const std::string& url);

    /// Introspection for tests and diagnostics.
    bool isCached(const std::string& url) const;
    bool isInFlight(const std::string& url) const;
    std::size_t cachedBytes() const;
    /// How many posters this loader has started making.
    std::uint64_t generations() const;

    /// Makes one poster without any caching.
    static platform::Image makePoster(const std::string& url, std::chrono::milliseconds timeout);
    static platform::Image makePoster(const std::string& url, const ClipReaderOptions& reading);

  private:
    struct Entry {
        platform::Image image;
        std::size_t bytes;
        std::list<std::string>::iterator recency;
    };
    void store(const std::string& url, const platform::Image& image);

    std::size_t byteLimit_;
    ClipReaderOptions reading_;
    mutable std::mutex mutex_;
    std::unordered_map<std::string, Entry> cache_;
    std::list<std::string> recency_;  ///< most recent first
    std::size_t bytes_ = 0;
    std::unordered_map<std::string, std::shared_future<platform::Image>> inFlight_;
    std::uint64_t generations_ = 0;
};

}  // namespace korvala::media
