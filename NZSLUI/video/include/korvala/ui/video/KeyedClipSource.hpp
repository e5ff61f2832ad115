#pragma once
// Where a looping player gets its keyed clips: the prepared keyed loop of a URL, and its render
// to disk. `CachedKeyedClips` is the shared clip cache and keyed-video store behind it.
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include "korvala/keying/KeyedClipPreparation.hpp"

namespace korvala::keying {
class KeyedClipCache;
class KeyedVideoStore;
class LoopRecording;
}  // namespace korvala::keying

namespace korvala::ui {

class KeyedClipSource {
  public:
    virtual ~KeyedClipSource() = default;
    /// The finished preparation of a URL, when one is at hand. Main thread; does not block.
    virtual std::optional<keying::KeyedClipPreparation> finishedPreparation(
        const std::string& url) = 0;
    /// The task preparing a URL (shared by every caller of that URL).
    virtual std::shared_future<keying::KeyedClipPreparation> prepare(const std::string& url) = 0;
    /// Renders a live-keyed preparation to disk and records it; the finished preparation (its
    /// `asset` the rendered video), or nothing when no render was made. Blocks: worker only.
    virtual std::optional<keying::KeyedClipPreparation> renderAndRecord(
        const keying::KeyedClipPreparation& preparation, const std::string& url) = 0;
    /// The local file of a clip URL (downloaded when remote), or nothing. Blocks.
    virtual std::optional<std::filesystem::path> localFile(const std::string& url) = 0;
    /// A recording that stores a live-keyed preparation's render from the frames the player
    /// keys anyway, or nothing (then `renderAndRecord` renders it). `done` runs once, on a
    /// thread of the recording's, with the finished preparation (already recorded) or nothing
    /// when the recording was given up.
    using RecordingDone = std::function<void(std::optional<keying::KeyedClipPreparation>)>;
    virtual std::shared_ptr<keying::LoopRecording> recordLoop(
        const keying::KeyedClipPreparation& /*preparation*/, RecordingDone /*done*/) {
        return nullptr;
    }
};

class CachedKeyedClips final : public KeyedClipSource {
  public:
    CachedKeyedClips(keying::KeyedClipCache& cache, keying::KeyedVideoStore& store)
        : cache_(cache), store_(store) {}

    std::optional<keying::KeyedClipPreparation> finishedPreparation(
        const std::string& url) override;
    std::shared_future<keying::KeyedClipPreparation> prepare(const std::string& url) override;
    std::optional<keying::KeyedClipPreparation> renderAndRecord(
        const keying::KeyedClipPreparation& preparation, const std::string& url) override;
    std::optional<std::filesystem::path> localFile(const std::string& url) override;
    std::shared_ptr<keying::LoopRecording> recordLoop(
        const keying::KeyedClipPreparation& preparation, RecordingDone done) override;

  private:
    keying::KeyedClipCache& cache_;
    keying::KeyedVideoStore& store_;
};

}  // namespace korvala::ui
