#pragma once
// The services of the application, made once at start in a fixed order: the paths and the two
// defaults stores; the dictionary (the shipped copy installed on first run, then opened
// read-only); the illustrations; the learner's data; the sync backend and its monitor; the
// updater; the recorder; the network-cost monitor, the clip cache and the prune of the keyed
// videos; the plan store, today's plan and the watch on the plan file; the key store and the
// install identifier; the sign index. A service that cannot be made is left absent, and a
// dictionary that will not open leaves its message for the failed-to-open view. Whatever may
// take long (the feed and the plan, the keyring, the index) runs on a background worker of the
// composition's own, and the prune on the clip cache's own queue, so the main window is not kept
// waiting.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "korvala/daily/PlanStore.hpp"
#include "korvala/keying/KeyedClipCache.hpp"
#include "korvala/keying/KeyedVideoStore.hpp"
#include "korvala/keying/NetworkCostMonitor.hpp"
#include "korvala/platform/Defaults.hpp"
#include "korvala/platform/HttpClient.hpp"
#include "korvala/platform/SecretStore.hpp"
#include "korvala/ui/app/AppContext.hpp"
#include "korvala/ui/app/SearchIndex.hpp"
#include "korvala/ui/navigation/Router.hpp"
#include "korvala/ui/threads/Worker.hpp"
#include "korvala/userdata/SyncBackend.hpp"

class QObject;

namespace korvala::app {

struct StartOptions {
    /// The application-group container: the dictionary's folder, the daily files and the
    /// shared defaults.
    std::filesystem::path groupContainer;
    /// The standard defaults file ("sync.folder", the practice preferences).
    std::filesystem::path standardDefaultsFile;
    /// The shipped dictionary copied in on first run; empty: open what is installed.
    std::filesystem::path shippedDictionary;
    /// The resources folder holding the illustrations; empty: none.
    std::filesystem::path resources;
    /// The learner's data file.
    std::filesystem::path userDataFile;
    /// The folder of the rendered keyed videos; empty: the user's cache.
    std::filesystem::path keyedVideos;
    /// The sign index file; empty: no sign index.
    std::filesystem::path signIndexFile;
    /// The stand-in recorder in place of the camera.
    bool stubRecorder = false;
    /// The key store; empty: the desktop's keyring.
    std::shared_ptr<platform::SecretStore> secrets;
    /// The HTTP session of the updater, the daily feed and the clips; empty: libcurl.
    std::shared_ptr<platform::HttpClient> http;
    /// Where the daily feed comes from; empty: the daily service's own address, which
    /// `KORVALA_DAILY_SERVICE` may point at a local stand-in.
    std::string dailyFeedURL;
    /// The clock of today's plan; empty: the system clock.
    std::function<std::chrono::sys_seconds()> now;
    /// Asked when the saved data cannot be opened now (another program holds it, the disk
    /// reported an error), with the sentence that says why: true to try again, false to quit
    /// the start. Empty: the start goes on without the saved data and says why.
    std::function<bool(const std::string& why)> askToTryAgain;

    /// The places of this user and the `KORVALA_RECORDER` setting ("stub").
    static StartOptions fromEnvironment();
};

/// What the sync monitor listens to, for the life of the application: it passes on the account
/// status and the events of whichever backend is in use, so the backend can be replaced (a sync
/// folder chosen or given up) without making the monitor and every screen that watches it again.
class SyncRelay final : public userdata::SyncBackend {
  public:
    explicit SyncRelay(std::shared_ptr<userdata::SyncBackend> backend);
    ~SyncRelay() override;

    userdata::AccountStatus accountStatus() override;

    /// Puts `next` in place. Events of the backend it replaces are no longer passed on, and
    /// that backend is let go (a sync folder backend stops) before this returns.
    void replace(std::shared_ptr<userdata::SyncBackend> next);
    std::shared_ptr<userdata::SyncBackend> current() const;

  private:
    struct Inner {
        std::shared_ptr<userdata::SyncBackend> backend;
        ObserverID token = 0;
    };
    Inner attach(std::shared_ptr<userdata::SyncBackend> backend);
    static void detach(Inner& inner);

    // What the backends' observers reach the relay through: they may outlive it.
    struct Gate {
        std::mutex mutex;
        SyncRelay* relay = nullptr;
        std::uint64_t generation = 0;
    };

    std::shared_ptr<Gate> gate_;
    mutable std::mutex mutex_;
    Inner inner_;
};

struct Composition {
    std::shared_ptr<platform::FileDefaults> standardDefaults;
    std::shared_ptr<platform::FileDefaults> sharedDefaults;
    /// Why the dictionary could not be opened (shown verbatim), when it could not.
    std::optional<std::string> dictionaryFailure;
    /// What the learner must be told about their saved data at start, when something went
    /// wrong with it (a damaged file moved aside, a store that could not be opened).
    std::optional<std::string> userDataNotice;
    /// Names the copies of saved data moved aside that `userDataNotice` tells of, until the
    /// learner has seen it (`userDataNoticeSeen`); empty when there are none.
    std::filesystem::path untoldAsides;
    /// The learner chose to quit when the saved data could not be opened: nothing after it was
    /// made, and the start ends.
    bool quitAtStart = false;
    /// The backend in use: the sync folder's, or the local-only one.
    std::shared_ptr<userdata::SyncBackend> syncBackend;
    /// What the sync monitor listens to; `setSyncFolder` replaces the backend behind it.
    std::shared_ptr<SyncRelay> syncRelay;
    /// The process's network-cost monitor, started.
    keying::NetworkCostMonitor* network = nullptr;
    std::unique_ptr<keying::KeyedVideoStore> keyedVideos;
    std::unique_ptr<keying::KeyedClipCache> clipCache;
    /// The daily files of the group container; absent without a container.
    std::optional<daily::PlanStore> planStore;
    /// The daily feed's address in use.
    std::string dailyFeedURL;
    /// The index the signs are offered to; absent when there is none.
    std::shared_ptr<ui::SearchIndex> signIndex;
    std::unique_ptr<ui::AppContext> context;
    /// The main window's router, in the desktop layout: a tabbed router would drop every link
    /// that arrives from outside.
    std::unique_ptr<ui::Router> mainRouter;
    /// Runs the start-up work off the main thread, one job after another. Stopped (its running
    /// job finished) before anything above goes away.
    std::unique_ptr<ui::Worker> background;
    /// Holds the plan-file watch and the reindex on a new dictionary; goes first.
    std::unique_ptr<QObject> watches;

    Composition();
    Composition(Composition&&) noexcept;
    Composition& operator=(Composition&&) noexcept;
    ~Composition();
};

/// Makes the services in order on the calling (main) thread. `mainThread` must outlive the
/// result. `workerThreads` 0 runs background work inline (tests).
Composition compose(const StartOptions& options, ui::Executor& mainThread, int workerThreads = 4);

/// The learner has closed `userDataNotice`: the copies it named are not told of again.
void userDataNoticeSeen(const Composition& app);

/// Chooses the sync folder (`folder`, made absolute) or gives it up (nothing): writes
/// "sync.folder", replaces the sync backend (the old one stopped first) and asks the monitor for
/// the account again, so the screens' sync state follows at once. Main thread.
void setSyncFolder(Composition& app, const std::optional<std::filesystem::path>& folder);

}  // namespace korvala::app
