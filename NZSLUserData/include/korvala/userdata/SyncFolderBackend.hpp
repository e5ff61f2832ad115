#pragma once
// Mirrors a user-data store through a sync folder that a file-sync engine keeps in step
// between the learner's computers. The "account" is the folder named by the defaults key
// "sync.folder"; no folder set is the no-account case.
//
// Each computer writes only its own journal, "journal-<computer>.json", atomically; it reads
// the other computers' journals and merges them deterministically: per record and attribute the
// latest change wins (by modification stamp, then by computer), and a deletion wins over any
// change that is not newer. A journal that cannot be read whole, is of another format, or holds
// anything out of range is skipped with a failed import event and changes nothing.
//
// Local changes are captured by triggers in the store's database, so the store's operations
// work the same with or without mirroring, and while the folder is away.
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "korvala/platform/Defaults.hpp"
#include "korvala/userdata/SyncBackend.hpp"
#include "korvala/userdata/UserDataStore.hpp"

namespace korvala::userdata {

class SyncFolderBackend final : public SyncBackend {
  public:
    static constexpr std::string_view folderKey = "sync.folder";

    struct Options {
        /// Writes the journal file atomically (by default without ever creating the folder);
        /// tests stand in a failing disk here.
        std::function<void(const std::filesystem::path&, std::string_view)> writeFile;
        /// How long a deletion is remembered once every computer has seen it.
        std::chrono::milliseconds deletionLifetime = std::chrono::hours(24 * 30);
        /// How often the background passes run (and retry an absent folder).
        std::chrono::milliseconds interval = std::chrono::minutes(1);
    };

    enum class Outcome {
        noFolder,      ///< no sync folder is set: nothing to do
        unavailable,   ///< the folder is set but not there (unmounted): try again later
        synchronised,  ///< exported and imported (failures are reported as events)
    };

    /// Attaches to `store` (which must outlive the backend), enrolling its existing records.
    SyncFolderBackend(UserDataStore& store, platform::Defaults& defaults);
    SyncFolderBackend(UserDataStore& store, platform::Defaults& defaults, Options options);
    ~SyncFolderBackend() override;

    AccountStatus accountStatus() override;

    /// One pass: writes this computer's journal, then (when that worked) imports the others'.
    Outcome synchronise();

    /// Runs passes in the background, every `interval` and soon after local changes.
    void start();
    void stop();

    /// This computer's identity in the folder.
    const std::string& computerID() const noexcept { return computer_; }
    /// The journal file name of a computer.
    static std::string journalName(const std::string& computer);

  private:
    std::optional<std::filesystem::path> folder() const;
    void exportJournal(const std::filesystem::path& folder);
    std::optional<SyncError> importJournals(const std::filesystem::path& folder);

    UserDataStore& store_;
    platform::Defaults& defaults_;
    Options options_;
    std::string computer_;
    std::mutex passMutex_;
    UserDataStore::ObserverID storeObserver_ = 0;

    struct Wake {
        std::mutex mutex;
        std::condition_variable condition;
        bool changed = false;
        bool stopping = false;
    };
    std::shared_ptr<Wake> wake_ = std::make_shared<Wake>();
    std::thread worker_;
};

}  // namespace korvala::userdata
