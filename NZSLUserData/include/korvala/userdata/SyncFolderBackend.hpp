#pragma once
// Mirrors a user-data store through a sync folder that a file-sync engine keeps in step
// between the learner's computers. The "account" is the folder named by the defaults key
// "sync.folder"; no folder set is the no-account case.
//
// Each computer writes only its own journal, "journal-<computer>.json", atomically; it reads
// the other computers' journals and merges them deterministically: per record and attribute the
// latest change wins (by modification stamp, then by computer), and a deletion wins over any
// change that is not newer. An entry's place in its list is such a change only where the learner
// moved the entry: the renumbering a store makes by itself after a removal or a move never
// brings back an entry another computer removed. A merge goes in batches that never part the
// records of one saved sign or of one sign in a list, and each batch leaves one row per saved
// sign and one entry per sign in a list: of the live records of one, the earliest-added
// favourite or the first entry by identity. The others keep no row but stay alive (dropping a
// duplicate's row is no deletion and travels nowhere), so that a save made elsewhere is never
// lost to a duplicate it once was; the learner's removal of the sign takes them with it.
// A journal that cannot be read whole, is of another format, or holds
// anything out of range is skipped with a failed import event, changes nothing, and is read
// again on later passes. The conflict copies a sync engine makes of a journal are merged as the
// journals they are; the computer whose journal they copy removes them once merged.
//
// The computer's identity belongs to the store and the machine together: the store remembers
// (a salted hash of) the machine it was given its identity on, and a store opened on another
// machine (a copied data folder) takes a new identity and exports every record under it.
//
// Each pass checks that its own journal in the folder is still what it last wrote and rewrites
// it when not (a restored older copy, a damaged copy the engine carried back). A pass does work
// in proportion to what changed: the journal is rebuilt only when the store's change counter
// moved, and another computer's journal is read only when its size or time moved.
//
// Local changes are captured by triggers in the store's database, so the store's operations
// work the same with or without mirroring, and while the folder is away.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "korvala/platform/Defaults.hpp"
#include "korvala/platform/Files.hpp"
#include "korvala/platform/LogOnce.hpp"
#include "korvala/userdata/SyncBackend.hpp"
#include "korvala/userdata/UserDataStore.hpp"

namespace korvala::userdata {

namespace detail {
struct Journal;
struct JournalFile;
}  // namespace detail

class SyncFolderBackend final : public SyncBackend {
  public:
    static constexpr std::string_view folderKey = "sync.folder";

    struct Options {
        /// Writes the journal file atomically (by default without ever creating the folder) and
        /// returns the stamp of the file it wrote; tests stand in a failing disk here.
        std::function<platform::files::FileStamp(const std::filesystem::path&, std::string_view)>
            writeFile;
        /// How long a deletion is remembered once every computer has seen it.
        std::chrono::milliseconds deletionLifetime = std::chrono::hours(24 * 30);
        /// How often the background passes run (and retry an absent folder).
        std::chrono::milliseconds interval = std::chrono::minutes(1);
        /// Where the machine's identity is read, the first readable file winning.
        std::vector<std::filesystem::path> machineIDFiles{"/etc/machine-id",
                                                          "/var/lib/dbus/machine-id"};
        /// The most journal records merged in one transaction, so that a large journal never
        /// holds the store for long (beyond the records of one sign, which a batch never parts).
        std::size_t importBatch = 2000;
        /// How long one transaction of a merge aims to hold the store for writing (its batch
        /// grows or shrinks toward it): a save made meanwhile waits no longer. Readers of the
        /// store never wait for a merge.
        std::chrono::microseconds importBatchTime = std::chrono::milliseconds(3);
        /// The room left on the store's disk, in bytes, or nothing when it cannot be told (by
        /// default what the file system beside the store's file gives this user); tests stand
        /// in a small disk here.
        std::function<std::optional<std::uint64_t>()> freeSpace;
        /// The room an import always leaves on the store's disk for the learner's own saves.
        std::uint64_t savesReserve = 16 * 1024 * 1024;
    };

    /// The failed status a sync folder that cannot be written gives (the note and Settings
    /// show it): changes still arrive from the folder, but this computer's stay here.
    static constexpr std::string_view cannotWriteText =
        "Your sync folder cannot be written to, so new saves stay on this computer.";
    /// The failed status of an import that stopped (or did not start) because this computer's
    /// disk is nearly full: the learner's own saves still go in; what was merged stays.
    static constexpr std::string_view noRoomText =
        "This computer's disk is nearly full, so changes from your other computers are not "
        "brought in.";

    /// The failed status of an import that skipped a journal it could not read (damaged, of
    /// another format, out of range); the others still came in. The log says which and why.
    static constexpr std::string_view skippedJournalText =
        "A journal in the sync folder could not be read and was skipped.";

    /// What the last pass did, for tests and benchmarks.
    struct PassWork {
        int journalsRead = 0;       ///< journal files read (own and others')
        int journalsMerged = 0;     ///< journals merged into the store
        bool journalBuilt = false;  ///< this computer's journal was built from the store
        bool journalWritten = false;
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

    /// One pass: imports the others' journals, then writes this computer's journal when the
    /// store changed or the folder's copy is not what was written. A failure of one does not
    /// keep the other from running.
    Outcome synchronise();
    PassWork lastPass() const;

    /// Runs passes in the background, every `interval` and soon after local changes. While
    /// another program's read keeps the store's log past its bound, the log is folded again
    /// every `heldLogRetry` between passes.
    void start();
    /// Stops the background passes: a merge under way stops between two batches (what it
    /// merged stays; the rest comes in on a later pass) and the pass ends without its export.
    void stop();

    /// How often the background folds a log that a reader held past its bound.
    static constexpr std::chrono::milliseconds heldLogRetry{200};

    /// This computer's identity in the folder (a pass may take a new one).
    std::string computerID() const;
    /// The journal file name of a computer.
    static std::string journalName(const std::string& computer);
    /// The salted hash of this machine's identity, or empty when the machine has none.
    static std::string machineFingerprint(const std::vector<std::filesystem::path>& files);

  private:
    struct Merge;
    std::optional<std::filesystem::path> folder() const;
    struct ImportPass;
    void exportJournal(const std::filesystem::path& folder);
    /// Whether the folder's copy of this computer's journal, at `own`, is still the one it
    /// wrote (`stamp` and `hash` as remembered). Another copy is merged, and `own` follows a
    /// name this computer leaves to another machine.
    bool ownJournalStands(std::filesystem::path& own, const platform::files::FileStamp& stamp,
                          const std::string& hash);
    std::optional<SyncError> importJournals(const std::filesystem::path& folder);
    /// Merges one changed journal file of the folder; `mine` says whether it is a copy of this
    /// computer's own journal (and stops saying so once the name goes to its writer).
    void importJournal(const detail::JournalFile& file, const std::string* knownHash, bool& mine,
                       ImportPass& pass);
    /// The room on the store's disk merging `journal` (of `bytes` bytes) needs.
    std::uint64_t roomFor(const detail::Journal& journal, std::size_t bytes);
    /// Removes a copy of this computer's journal once the store is the safe home of all it held.
    void removeOwnCopy(const std::filesystem::path& copy);
    void merge(const Merge& merge, std::vector<std::string>& notes);
    /// Throws `NoRoom` unless the store's disk has `needed` bytes beyond the saves' reserve.
    void checkRoom(std::uint64_t needed, const std::string& what) const;
    /// Keeps the store's log within its bound while a merge writes: only another program's
    /// read can hold it past.
    void boundLog();
    /// This machine's mark in the journals it writes under this computer's name.
    std::string writerTag() const;
    /// Takes a new name when `journal`, written under this computer's name, comes from another
    /// machine that keeps the name (the one with the smaller mark keeps it).
    bool yieldsNameTo(const detail::Journal& journal);

    /// Between passes: folds a log a reader held past its bound, once the reader lets go.
    void foldHeldLog();
    /// The worker's loop of passes.
    void runPasses();

    UserDataStore& store_;
    platform::Defaults& defaults_;
    Options options_;
    /// Written only by the pass (under `nameMutex_`), read by it without the lock.
    std::string computer_;
    mutable std::mutex nameMutex_;
    /// Set by `stop()`: a merge stops at its next batch.
    std::atomic<bool> stopping_{false};
    /// The pass's own: the last failure of a fold within a merge, and the last journals skipped,
    /// each logged once while it repeats.
    platform::LogOnce foldFailure_;
    platform::LogOnce skipped_;
    std::string machine_;
    mutable std::mutex passMutex_;
    PassWork work_;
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
