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

std::optional<std::filesystem::path> CachedKeyedClips::localFile(const std::string& url) {
    return cache_.localFile(url);
}

}  // namespace korvala::ui
