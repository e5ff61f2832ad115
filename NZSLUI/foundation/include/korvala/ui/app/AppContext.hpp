#pragma once
// The process-wide services of the application, made once by the host and handed to every
// window and screen at construction (nothing reaches a global): the dictionary handle, the
// illustrations, the learner's data and its sync state, the updater, the recorder, the HTTP
// client, the secret store, the defaults, the keyed clip cache, and the interface's own shared
// parts (the main-thread executor, the workers, the notification signals, the preferences).
#include <memory>
#include <optional>

#include "korvala/media/IllustrationStore.hpp"
#include "korvala/media/SignRecording.hpp"
#include "korvala/platform/Defaults.hpp"
#include "korvala/platform/HttpClient.hpp"
#include "korvala/platform/NotificationCenter.hpp"
#include "korvala/platform/SecretStore.hpp"
#include "korvala/ui/app/DictionaryHandle.hpp"
#include "korvala/ui/app/DictionaryUpdater.hpp"
#include "korvala/ui/design/Appearance.hpp"
#include "korvala/ui/live/AppNotifications.hpp"
#include "korvala/ui/live/PracticePreferences.hpp"
#include "korvala/ui/live/SyncStatusModel.hpp"
#include "korvala/ui/threads/Executor.hpp"
#include "korvala/ui/threads/Worker.hpp"
#include "korvala/userdata/SyncMonitor.hpp"
#include "korvala/userdata/UserDataStore.hpp"

namespace korvala::keying {
class KeyedClipCache;
}

namespace korvala::ui {

class AppContext {
  public:
    /// What the host makes. Optional services are left empty when they could not be made.
    struct Services {
        std::shared_ptr<data::DictionaryStore> dictionary;
        std::optional<media::IllustrationStore> illustrations;
        std::shared_ptr<userdata::UserDataStore> userData;
        std::shared_ptr<userdata::SyncMonitor> sync;  ///< required
        std::shared_ptr<DictionaryUpdater> updater;   ///< required
        std::shared_ptr<media::SignRecording> recorder;
        std::shared_ptr<platform::HttpClient> http;
        std::shared_ptr<platform::SecretStore> secrets;
        std::shared_ptr<platform::Defaults> defaults;           ///< required
        keying::KeyedClipCache* clipCache = nullptr;            ///< not owned
        platform::NotificationCenter* notifications = nullptr;  ///< the default centre if empty
    };

    /// Takes the services and wires them: the updater's "installed" action puts the new store
    /// into the dictionary handle. `mainThread` must outlive the context. `workerThreads` 0
    /// runs background work inline (tests). Throws `std::invalid_argument` when a required
    /// service is missing.
    AppContext(Services services, Executor& mainThread, int workerThreads = 4);
    ~AppContext();
    AppContext(const AppContext&) = delete;
    AppContext& operator=(const AppContext&) = delete;

    Executor& mainThread() const noexcept { return mainThread_; }
    Workers& workers() const noexcept { return *workers_; }

    DictionaryHandle& dictionary() const noexcept { return *dictionary_; }
    const std::optional<media::IllustrationStore>& illustrations() const noexcept {
        return services_.illustrations;
    }
    const std::shared_ptr<userdata::UserDataStore>& userData() const noexcept {
        return services_.userData;
    }
    /// The store the screens' live queries read: the user-data store, else the process-wide
    /// empty container (null only when even that could not be made).
    userdata::UserDataStore* queryContainer() const;
    userdata::SyncMonitor& sync() const noexcept { return *services_.sync; }
    SyncStatusModel& syncStatus() const noexcept { return *syncStatus_; }
    DictionaryUpdater& updater() const noexcept { return *services_.updater; }
    const std::shared_ptr<media::SignRecording>& recorder() const noexcept {
        return services_.recorder;
    }
    const std::shared_ptr<platform::HttpClient>& http() const noexcept { return services_.http; }
    const std::shared_ptr<platform::SecretStore>& secrets() const noexcept {
        return services_.secrets;
    }
    const std::shared_ptr<platform::Defaults>& defaults() const noexcept {
        return services_.defaults;
    }
    keying::KeyedClipCache* clipCache() const noexcept { return services_.clipCache; }

    AppNotifications& notifications() const noexcept { return *notifications_; }
    PracticePreferences& practicePreferences() const noexcept { return *practicePreferences_; }
    InterfacePreferences& interfacePreferences() const noexcept { return *interfacePreferences_; }

  private:
    Services services_;
    Executor& mainThread_;
    // The destructor stops the workers first (waiting for running jobs), so no job outlives
    // the services and models it may use.
    std::unique_ptr<Workers> workers_;
    std::unique_ptr<DictionaryHandle> dictionary_;
    std::unique_ptr<SyncStatusModel> syncStatus_;
    std::unique_ptr<AppNotifications> notifications_;
    std::unique_ptr<PracticePreferences> practicePreferences_;
    std::unique_ptr<InterfacePreferences> interfacePreferences_;
};

}  // namespace korvala::ui
