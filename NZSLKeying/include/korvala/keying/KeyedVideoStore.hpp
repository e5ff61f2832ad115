#pragma once
// Keyed loops rendered once to files with alpha (VP9 in WebM) in the user's cache, named by a
// hash of the clip URL and of every setting that changes the keyed picture. Unused renders age
// out after a day; the folder is kept under 150 MiB.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "korvala/keying/FaceDetector.hpp"
#include "korvala/keying/KeySettings.hpp"
#include "korvala/keying/KeyedClipPreparation.hpp"
#include "korvala/platform/Image.hpp"
#include "korvala/platform/LogOnce.hpp"
#include "korvala/platform/TaskQueue.hpp"

namespace korvala::keying {

class KeyedClipCache;

/// A keyed loop written to the store from frames keyed elsewhere: the live player's first pass
/// through the loop, so that a clip is keyed once, not once to play and again to store. Frames
/// are encoded on one of the store's writers, a few at a time behind the taker. Dropping the
/// recording gives it up.
class LoopRecording {
  public:
    virtual ~LoopRecording() = default;
    /// Frame `index` of the loop (8-bit RGBA, straight alpha, at the render size). Frames come
    /// in order from 0; any other index, or a frame after the recording ended, ends it unstored.
    /// Returns whether the recording goes on. May wait while the encoder catches up.
    virtual bool take(std::int64_t index, const platform::Image& frame) = 0;
    /// Every frame was taken: the render is finished and stored.
    virtual void finish() = 0;
    /// Ends the recording without storing anything.
    virtual void abandon() = 0;
    /// The stored render, once the recording has been stored: the same frames, already keyed.
    /// Thread-safe.
    virtual std::optional<std::filesystem::path> stored() const { return std::nullopt; }
};

class KeyedVideoStore {
  public:
    /// Bumped whenever the keying code changes what a render looks like.
    static constexpr std::string_view engineVersion = "5";
    static constexpr std::uintmax_t sizeLimit = 157'286'400;
    static constexpr std::string_view videoExtension = "webm";
    static constexpr std::string_view posterExtension = "png";

    struct Entry {
        std::filesystem::path video;
        std::optional<platform::Image> poster;
    };

    struct Options {
        std::filesystem::path directory = defaultDirectory();
        KeyParameters* parameters = nullptr;
        std::function<bool()> deviceIsConstrained;  ///< empty: the system's own test
        std::shared_ptr<KeyingServices> services;
        /// How long no render is tried after one failed for a cause that a second try would
        /// meet again: no room on the disk, a folder that cannot be made or written.
        std::chrono::seconds pauseAfterLastingFailure = std::chrono::minutes(10);
    };

    /// `$XDG_CACHE_HOME/korvala/KeyedVideos` (`~/.cache/...` when unset).
    static std::filesystem::path defaultDirectory();

    /// Throws `std::invalid_argument` without parameters or keying services.
    explicit KeyedVideoStore(Options options);
    /// Stops recording (`stopRecording`).
    ~KeyedVideoStore();
    KeyedVideoStore(const KeyedVideoStore&) = delete;
    KeyedVideoStore& operator=(const KeyedVideoStore&) = delete;

    const std::filesystem::path& directory() const noexcept { return options_.directory; }
    std::string recipeTag() const;
    std::filesystem::path fileURL(const std::string& url, std::string_view extension) const;

    /// The stored render of a clip, or nothing; a lookup renews the files' dates.
    std::optional<Entry> entry(const std::string& url) const;

    /// Renders the preparation's loop and stores it, or does nothing (no source, a constrained
    /// machine, a render of the same file already running or stored). Returns whether a new
    /// render was stored.
    bool exportRendering(const KeyedClipPreparation& preparation);

    /// A recording of the preparation's loop, or nothing where `exportRendering` would do
    /// nothing or while every writer records. `done` runs once, on the recording's writer,
    /// with whether a render was stored.
    std::shared_ptr<LoopRecording> record(const KeyedClipPreparation& preparation,
                                          std::function<void(bool stored)> done);

    /// Gives up the recordings still open and waits until every writer has ended, completions
    /// included; no recording starts after it. What the completions reach (the clip cache) must
    /// stand until then.
    void stopRecording();

    /// Exports, then hands the stored render (when there is one) to `cache` and to `then`.
    void persist(const KeyedClipPreparation& preparation, const std::string& url,
                 KeyedClipCache& cache,
                 const std::function<void(const KeyedClipPreparation&)>& then);

    /// Deletes files unused for more than a day, then the oldest until the folder fits the
    /// limit. Files of renders in progress are never touched.
    void prune() const;

    std::set<std::string> inFlight() const;

  private:
    class Recording;
    class RecordingHandle;
    /// Recordings at once, each holding a writer from its first frame to its last.
    static constexpr std::size_t kWriters = 4;
    /// Claims the render of `video` for one writer: false when it is in flight or stored.
    bool claim(const std::filesystem::path& video);
    /// Ends a claim (that of `recording` when it is one): prunes when a file was written, and
    /// hands freed memory back.
    void release(const std::filesystem::path& video, const std::filesystem::path& partial,
                 bool wrote, Recording* recording = nullptr);
    /// Writes the keyed poster beside its render; a render without its poster is still one.
    void storePoster(const KeyedClipPreparation& preparation);
    /// Says why the `what` of `url` was not stored, once for each cause; after a lasting cause
    /// no render is claimed for a while.
    void failed(std::string_view what, const std::string& url, const std::exception& error);

    Options options_;
    mutable std::mutex mutex_;
    /// The renders claimed, once for each claim: a recording given up may still hold one.
    std::multiset<std::string> inFlight_;
    std::set<std::string> partials_;
    std::set<Recording*> recordings_;  ///< open: each leaves the set before its completion
    bool stopped_ = false;
    /// A cause without a code is keyed by its message, which names the clip: bounded.
    platform::LogOnce causesLogged_{16, platform::LogOnce::WhenFull::tellNoMore, "korvala.keying",
                                    "keyed renders not stored"};
    /// Until when no render is claimed, after a lasting failure.
    std::optional<std::chrono::steady_clock::time_point> heldBackUntil_;
    // Last: joined first, while everything its writers use still stands.
    platform::TaskQueue writers_{"nz.korvala.rec", kWriters};
};

/// The shortest decimal form that reads back to the same value, always with a fractional part.
std::string numberText(double value);
std::string numberText(float value);

}  // namespace korvala::keying
