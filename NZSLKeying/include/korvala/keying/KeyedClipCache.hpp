#pragma once
// Prepares sign clips for keyed playback once per URL (download, posters, plate, keyed loop)
// and keeps the 12 most recently prepared. Every caller of one URL shares one task.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "korvala/keying/FaceDetector.hpp"
#include "korvala/keying/KeySettings.hpp"
#include "korvala/keying/KeyedClipPreparation.hpp"
#include "korvala/keying/KeyedVideoStore.hpp"
#include "korvala/keying/NetworkCostMonitor.hpp"
#include "korvala/platform/Defaults.hpp"
#include "korvala/platform/HttpClient.hpp"
#include "korvala/platform/Image.hpp"
#include "korvala/platform/TaskQueue.hpp"

namespace korvala::keying {

/// The dictionary's media host, the default of "KeyedClipCache.mediaHost".
inline constexpr std::string_view kDefaultMediaHost = "media.nzsl.nz";

class KeyedClipCache {
  public:
    using Task = std::shared_future<KeyedClipPreparation>;
    static constexpr std::size_t capacity = 12;
    /// What the prepared clips may hold in memory together (posters, plates and the keyers'
    /// frame buffers) before the least recently prepared are dropped; the two most recent (the
    /// clip on screen and the next one opened) are kept whatever they hold. A dropped clip
    /// that was rendered comes back from the store on disk; one that was not is prepared again
    /// (its poster keyed, its plate captured: a fraction of a second) when it is asked for.
    /// A live-keyed 720p clip holds some 22 MB (two posters and a float plate), so beside the
    /// two most recent the budget keeps about one more of those.
    static constexpr std::uintmax_t memoryBudget = 32ull * 1024 * 1024;
    static constexpr std::string_view mediaHostKey = "KeyedClipCache.mediaHost";
    /// Preparations at once (downloads, posters, loops); more wait their turn.
    static constexpr std::size_t kWorkers = 4;

    /// What the cache works with, all handed in by its owner and outliving the cache. The
    /// store, the network-cost monitor (started by its owner), the parameters and the keying
    /// services are required.
    struct Options {
        platform::HttpClient* http = nullptr;    ///< none: nothing is downloaded or warmed up
        platform::Defaults* defaults = nullptr;  ///< none: the built-in media host
        KeyedVideoStore* store = nullptr;
        NetworkCostMonitor* network = nullptr;
        /// Where downloads go; one folder per process under "KeyedClips" in the temporary
        /// folder when empty.
        std::filesystem::path downloadFolder;
        /// The hosts the dictionary's videos come from; only these are remembered as the media
        /// host.
        std::vector<std::string> mediaHosts{std::string(kDefaultMediaHost)};
        std::uintmax_t maxDownloadBytes = 64ull * 1024 * 1024;
        /// The poster of a clip that could not be downloaded; empty: none.
        std::function<std::optional<platform::Image>(const std::string& url)> posterLoader;
        std::function<std::chrono::steady_clock::time_point()> now;
        KeyParameters* parameters = nullptr;
        std::shared_ptr<KeyingServices> services;
        std::uintmax_t memoryBudget = KeyedClipCache::memoryBudget;
    };

    /// Throws `std::invalid_argument` without a store, a network monitor, parameters or
    /// keying services.
    explicit KeyedClipCache(Options options);
    /// Preparations not yet started end at once with nothing; the cache waits for the running
    /// ones and for its other work.
    ~KeyedClipCache();
    KeyedClipCache(const KeyedClipCache&) = delete;
    KeyedClipCache& operator=(const KeyedClipCache&) = delete;

    Task prepare(const std::string& url);
    std::optional<KeyedClipPreparation> finishedPreparation(const std::string& url) const;
    /// A poster for a clip without preparing the video: the stored keyed poster, else the
    /// poster keyed now, else the plain poster.
    std::optional<platform::Image> keyedPoster(const std::string& url);
    /// Installs a finished preparation (a stored render).
    void adopt(const KeyedClipPreparation& preparation);
    /// Sends a HEAD request to the media host's root, at most every 15 s and never on a costly
    /// network.
    void warmUp();
    /// Waits until the work queued so far (preparations, warm-ups, the first prune) has ended.
    void waitForBackgroundWork();

    std::string mediaHost() const;
    /// The network-cost monitor the cache asks.
    NetworkCostMonitor& network() const noexcept { return *options_.network; }
    std::optional<KeyedClipPreparation> storedPreparation(const std::string& url) const;

    std::vector<std::string> order() const;
    /// What the finished preparations hold in memory, in bytes.
    std::uintmax_t heldBytes() const;
    /// What one preparation holds in memory, in bytes.
    static std::uintmax_t heldBytes(const KeyedClipPreparation& preparation);
    const std::filesystem::path& downloadFolder() const noexcept { return options_.downloadFolder; }

    /// The downloaded file of a clip URL, or nothing (file URLs are returned as they are).
    std::optional<std::filesystem::path> localFile(const std::string& url);
    /// Keys a poster, one at a time in the process: the keyed poster and the plate.
    std::optional<std::pair<platform::Image, KeyPlate>> analysed(const platform::Image& poster);

  private:
    struct Known {
        Task task;
        std::uint64_t generation = 0;
    };
    Task prepareLocked(const std::string& url);
    /// The work of a preparation task: prepares, then records the result while `generation` is
    /// still the URL's.
    KeyedClipPreparation finishPreparation(const std::string& url, std::uint64_t generation);
    KeyedClipPreparation preparation(const std::string& url,
                                     std::optional<std::filesystem::path>& downloaded);
    void forget(const std::string& url);
    /// Drops the least recently prepared clips while the finished ones hold more than the
    /// budget, keeping the two most recent. With the lock held.
    void trimToBudget();
    std::uintmax_t heldBytesLocked() const;
    struct Rest {
        std::shared_ptr<const Composition> asset;
        std::shared_ptr<const VideoComposition> composition;
        bool rests = false;
    };
    using Resting = std::vector<Rest>;
    /// Each finished live preparation's loop and whether it is to rest: all but the most
    /// recently asked for, whose loop is the one playing. A resting loop also lets go of the
    /// source frames kept for steps back. With the lock held; the loops are told after it is
    /// let go.
    Resting restingLocked() const;
    static void rest(const Resting& resting);

    Options options_;
    mutable std::mutex mutex_;
    std::map<std::string, Known> tasks_;
    std::map<std::string, KeyedClipPreparation> finished_;
    std::map<std::string, std::filesystem::path> downloads_;
    std::vector<std::string> order_;
    std::optional<std::chrono::steady_clock::time_point> lastWarmUp_;
    std::uint64_t generation_ = 0;
    std::atomic<bool> closing_ = false;
    /// Preparations, warm-ups and the first prune. Last: joined first, while everything its
    /// work uses still stands.
    platform::TaskQueue work_{"nz.korvala.clips", kWorkers};
};

}  // namespace korvala::keying
