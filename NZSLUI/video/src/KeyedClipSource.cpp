#include "korvala/ui/video/KeyedClipSource.hpp"

#include "korvala/keying/KeyedClipCache.hpp"
#include "korvala/keying/KeyedVideoStore.hpp"

namespace korvala::ui {

std::optional<keying::KeyedClipPreparation> CachedKeyedClips::finishedPreparation(
    const std::string& url) {
    return cache_.finishedPreparation(url);
}

std::shared_future<keying::KeyedClipPreparation> CachedKeyedClips::prepare(const std::string& url) {
    return cache_.prepare(url);
}

std::optional<keying::KeyedClipPreparation> CachedKeyedClips::renderAndRecord(
    const keying::KeyedClipPreparation& preparation, const std::string& url) {
    std::optional<keying::KeyedClipPreparation> finished;
    store_.persist(preparation, url, cache_,
                   [&](const keying::KeyedClipPreparation& stored) { finished = stored; });
    return finished;
}

std::shared_ptr<keying::LoopRecording> CachedKeyedClips::recordLoop(
    const keying::KeyedClipPreparation& preparation, RecordingDone done) {
    const std::string url = preparation.url;
    // The completion runs on the store's writer, which the store stops before the cache goes;
    // this source may be gone by then, so it holds the cache itself.
    keying::KeyedClipCache* cache = &cache_;
    return store_.record(preparation, [cache, url, done = std::move(done)](bool stored) {
        std::optional<keying::KeyedClipPreparation> finished;
        if (stored) {
            // As a finished export is: the cache serves the stored render from now on.
            finished = cache->storedPreparation(url);
            if (finished)
                cache->adopt(*finished);
        }
        if (done)
            done(finished);
    });
}

std::optional<std::filesystem::path> CachedKeyedClips::localFile(const std::string& url) {
    return cache_.localFile(url);
}

}  // namespace korvala::ui
