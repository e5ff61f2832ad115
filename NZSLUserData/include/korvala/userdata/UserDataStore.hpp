#pragma once
// The one object through which the learner's saved data changes: favourites, lists and their
// entries, history, and reads (and the challenge screen's writes) of practice results.
//
// The data lives in a SQLite database (WAL journal, foreign keys on) whose tables follow
// `UserDataSchema`. Every operation is one transaction: it commits whole or, when any step
// fails, rolls back and leaves the data exactly as it was. After each committed operation that
// changed rows, the registered change observers are told which record types changed.
// Calls are serialised, so one store may be shared between threads.
//
// No change waits for another program that holds the store (a backup tool, a database
// browser): one that finds it held, and every one after it while any waits, is kept in
// `waitingSaves()` and made in order once the store is free; its call returns at once, with
// the result the learner will see, and the reads show favourites and history as they will be.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "korvala/platform/Calendar.hpp"
#include "korvala/platform/LogOnce.hpp"
#include "korvala/platform/Sqlite.hpp"
#include "korvala/userdata/FavouriteSign.hpp"
#include "korvala/userdata/ObserverList.hpp"
#include "korvala/userdata/PracticeResult.hpp"
#include "korvala/userdata/PracticeSummary.hpp"
#include "korvala/userdata/SaveQueue.hpp"
#include "korvala/userdata/SignList.hpp"
#include "korvala/userdata/SignListEntry.hpp"
#include "korvala/userdata/UserDataStoreError.hpp"
#include "korvala/userdata/ViewedSign.hpp"

namespace korvala::userdata {

using RecordTypes = std::set<RecordType>;

class UserDataStore {
  public:
    using Clock = std::function<Instant()>;
    using ChangeObserver = ObserverList<RecordTypes>::Observer;
    using ObserverID = ObserverList<RecordTypes>::ID;

    static constexpr std::string_view cloudKitContainerIdentifier = "iCloud.quorrind.Korvala";
    static constexpr std::int64_t historyLimit = 50;
    /// The database's `user_version` for schema 1.0.0.
    static constexpr std::int64_t databaseVersion = 1;
    static constexpr std::string_view fileName = "userdata.sqlite";

    /// `$XDG_DATA_HOME/korvala/userdata.sqlite`, or `~/.local/share/korvala/...` when unset.
    /// Throws `UserDataStoreError` (noDataFolder) when neither variable names a folder.
    static std::filesystem::path defaultFile();

    /// Opens (or creates) the database at `file`; ":memory:" makes an in-memory container of
    /// the same schema. Throws `UserDataStoreError` for a damaged, read-only or newer file, or
    /// one that cannot be opened now (`unavailable`), which is left untouched. `clock` gives the
    /// present moment; when it is empty the system clock is read, and each reading is kept later
    /// than the one before, so that changes made within one millisecond still sort in the order
    /// they were made.
    explicit UserDataStore(const std::filesystem::path& file, Clock clock = {});
    /// A store on an in-memory container, not written anywhere.
    static std::unique_ptr<UserDataStore> inMemory(Clock clock = {});
    /// A store on `defaultFile()`.
    static std::unique_ptr<UserDataStore> opened();

    ~UserDataStore();
    UserDataStore(const UserDataStore&) = delete;
    UserDataStore& operator=(const UserDataStore&) = delete;

    const std::filesystem::path& file() const noexcept { return file_; }
    /// The file as a path through the folder it was opened in ("/proc/self/fd/N/<name>"), held
    /// open from the start: what is opened or watched later goes by it, so a folder put in the
    /// place of the store's (a restore from a backup) is never read or written by mistake.
    /// `file()` for an in-memory store, or where the folder could not be held.
    std::filesystem::path heldFile() const;

    // Favourites.
    std::vector<FavouriteSign> favourites();
    bool isFavourite(std::int64_t signID);
    bool toggleFavourite(std::int64_t signID);
    /// Deletes every favourite row of the sign and returns how many went. A sign that is not
    /// saved (for instance one removed on another computer a moment ago) changes nothing and
    /// tells no observer, so a delete can never save the sign again, as a toggle would.
    std::int64_t removeFavourite(std::int64_t signID);
    std::int64_t deduplicateFavourites();
    static std::vector<FavouriteSign> duplicates(const std::vector<FavouriteSign>& rows);
    static std::vector<FavouriteSign> displayable(const std::vector<FavouriteSign>& rows);

    // Lists.
    std::vector<SignList> lists();
    std::optional<SignList> list(const Uuid& uuid);
    SignList createList(const std::string& name);
    void add(std::int64_t signID, const SignList& list);
    void remove(const SignListEntry& entry, const SignList& list);
    /// Moves the entries at `positions` (indexes into the list's entries in order) to the gap
    /// `destination` (0 to the entry count). Throws `UserDataStoreError` (invalidPositions)
    /// for a position or destination outside the list.
    void move(const SignList& list, const std::set<std::size_t>& positions,
              std::size_t destination);
    /// Deletes the list with all its entries.
    void deleteList(const SignList& list);

    // History.
    void recordView(std::int64_t signID);
    /// History rows newest first; a limit of 0 or less means no limit.
    std::vector<ViewedSign> recentlyViewed(std::int64_t limit);
    void removeFromHistory(std::int64_t signID);
    void clearHistory();

    // Practice results.
    std::vector<PracticeResult> practiceResults();
    PracticeSummary practiceSummary(const platform::Calendar& calendar, Instant now);
    std::optional<PracticeResult> challengeResult(const std::string& day);
    /// Stores a practice result (the daily-challenge screen's own write) and returns it with
    /// its identity.
    PracticeResult insertPracticeResult(const PracticeResult& result);
    void deletePracticeResult(const PracticeResult& result);
    /// Deletes every challenge result of `day` (two computers may each have stored one) in one
    /// transaction and returns how many went; an empty day names no challenge and deletes nothing.
    std::int64_t deleteChallengeResults(const std::string& day);

    /// The saves waiting for another program to let go of the store.
    SaveQueue& waitingSaves() noexcept { return saves_; }

    // Change observers: told after each committed operation which record types changed.
    ObserverID addChangeObserver(ChangeObserver observer);
    void removeChangeObserver(ObserverID id);

    /// For the mirroring layer: runs `body` in one transaction and, once it has committed,
    /// tells the observers the record types that `body` returns. A store on a file gives the
    /// mirroring layer a connection of its own, so that the store's readers never wait for it
    /// (the log lets them read beside a writer); a change made through the store's operations
    /// meanwhile goes first, waiting at most for the transaction under way. While another
    /// program holds the store, it tries again every `mirroredLockRetry` without holding back
    /// the store's own saves, and gives up with the busy error after `mirroredLockWait`.
    void applyMirroredChanges(const std::function<RecordTypes(platform::sql::Database&)>& body);
    static constexpr std::chrono::milliseconds mirroredLockWait{5000};
    static constexpr std::chrono::milliseconds mirroredLockRetry{50};
    /// Whether a fold lets the store's own reads go on beside it.
    enum class OwnReads {
        goOn,  ///< they go on: one inside the log keeps it from being emptied
        /// They wait for the fold, after the one under way ends: only another program's read
        /// can then keep the log.
        wait,
    };
    /// For the mirroring layer, once a pass has merged what it read: folds the mirrored
    /// transactions into the main file, so that it alone holds them again. Returns whether it
    /// did so whole: a reader of an older snapshot (another connection's open read) keeps the
    /// changes after it in the log, unsynced, until a later fold. The log is then emptied,
    /// unless a reader is inside it; no reader of another program's is waited for.
    bool settleMirroredChanges(OwnReads ownReads = OwnReads::goOn);
    /// Whether the last `settleMirroredChanges` could not empty the log: a reader was inside it.
    bool mirroredLogHeld() const noexcept { return logHeld_.load(); }
    /// The size the mirroring connection keeps the write-ahead log under while no other
    /// program's read holds it: a merge folds and empties it whenever it grows past half this.
    static constexpr std::uint64_t mirroredLogLimit = 8 * 1024 * 1024;
    /// The write-ahead log's size now (0 when there is none).
    std::uint64_t logSize() const;
    /// For the mirroring layer: reads through its connection. A read that held a snapshot open
    /// kept the saves made meanwhile out of the main file; they are folded in as it ends.
    template <typename F>
    auto readDatabase(F&& body) {
        struct FoldAfter {
            UserDataStore& store;
            ~FoldAfter() { store.foldOwedCheckpoint(); }
        } fold{*this};
        return mirroring().read(std::forward<F>(body));
    }

  private:
    UserDataStore(std::shared_ptr<platform::sql::Database> db, std::filesystem::path file,
                  Clock clock);
    /// Makes `body` now, unless saves wait or another program holds the store: then
    /// `whenWaiting` (called in the saves' turn) queues it and answers for it.
    template <typename F, typename W>
    auto change(F body, W whenWaiting);
    /// As above, the body queued as it is and answered by a default value.
    template <typename F>
    auto change(F body);
    /// Makes `body` in one transaction without waiting for another program's lock: its result
    /// and the record types it changed, or nothing when the store is held.
    template <typename F>
    auto attempt(F& body);
    /// Queues a copy of `body` behind the waiting saves.
    template <typename F>
    void wait(F body, WaitingChange shown = {});
    void notify(const RecordTypes& changed) noexcept;
    /// Copies the store's saves from the log into the main file (synced); notes when a reader
    /// held some back, so that the end of a mirroring read folds them.
    void checkpointSaves() noexcept;
    void foldOwedCheckpoint() noexcept;
    /// Logs a fold's failure once while it repeats (an empty text: the folds work again).
    void noteFold(const std::string& failure) noexcept;
    Instant now() const;
    platform::sql::Database& mirroring();

    std::filesystem::path file_;
    // Before the connections, so that it closes after them: SQLite removes a connection's log
    // by the name it was opened with.
    struct HeldFolder {
        int fd = -1;
        ~HeldFolder();
    } folder_;
    std::shared_ptr<platform::sql::Database> db_;
    std::shared_ptr<platform::sql::Database> mirroring_;
    std::mutex mirroringMutex_;
    /// Held by every write of either connection, so that the two never meet in SQLite's lock
    /// (whose retries sleep for milliseconds); the store's own writes go first: the mirroring
    /// layer sleeps while one waits.
    class WriteGate {
      public:
        enum class Priority { first, yielding };
        void lock(Priority priority);
        void unlock();

      private:
        std::mutex mutex_;
        std::condition_variable changed_;
        bool held_ = false;
        int waitingFirst_ = 0;
    };
    class GateHold;
    WriteGate writeGate_;
    /// Set when a save's copy into the main file stopped at a reader's snapshot.
    std::atomic<bool> checkpointOwed_{false};
    /// Set when the last fold of the mirroring connection could not empty the log.
    std::atomic<bool> logHeld_{false};
    platform::LogOnce foldFailure_;
    Clock clock_;
    mutable std::atomic<std::int64_t> lastSystemMs_{0};
    ObserverList<RecordTypes> observers_;
    // Last, so that it ends (trying what still waits) while everything it uses stands.
    SaveQueue saves_;
};

}  // namespace korvala::userdata
