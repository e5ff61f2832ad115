/*
 * Keeps the learner's favourites, sign lists, viewing history and practice results in an SQLite
 * store. A write is a body handed to `change`, which fills a set of changed record types for the
 * observers; many writes also pass a second callable that queues the save to be made later. Reads
 * of favourites, lists and history lay those waiting saves over the stored rows, so the learner
 * sees them at once. Merged data goes through a connection of its own, opened on first use.
 * Copying the write-ahead log into the main file is separate from saving: a copy that falls short
 * is marked as owed and tried again.
 */
#include "korvala/userdata/UserDataStore.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <unordered_set>
#include <utility>

#include "StoreChange.hpp"
#include "StoreFile.hpp"
#include "StoreRows.hpp"
#include "SyncMaterialise.hpp"
#include "WaitingSaves.hpp"
#include "korvala/platform/Log.hpp"
#include "korvala/platform/WriteStop.hpp"
#include "korvala/userdata/UserDataSchema.hpp"

namespace korvala::userdata {

using platform::sql::Arguments;
using platform::sql::Database;
using platform::sql::OpenMode;
using platform::sql::Row;
using platform::sql::SqliteError;
using platform::sql::Value;

using detail::attachEntries;
using detail::entriesInOrder;
using detail::entryOf;
using detail::favouriteOf;
using detail::integerOf;
using detail::kFavouriteColumns;
using detail::kListColumns;
using detail::kResultColumns;
using detail::kViewedColumns;
using detail::listExists;
using detail::listOf;
using detail::resultOf;
using detail::select;
using detail::textOf;
using detail::valueOf;
using detail::viewedOf;
using detail::writeOrders;

UserDataStore::UserDataStore(const std::filesystem::path& file, Clock clock)
    : UserDataStore(detail::openChecked(file), file, std::move(clock)) {}

// The queue's callback captures `this`, so the store must stay at one address while `saves_`
// lives. Its result tells the queue whether the waiting save was made.
UserDataStore::UserDataStore(std::shared_ptr<Database> db, std::filesystem::path file, Clock clock)
    : file_(std::move(file)),
      db_(std::move(db)),
      clock_(std::move(clock)),
      saves_([this](const SaveQueue::Make& make) {
          // A queued save returns the record types it changed, while `attempt` wants a body that
          // fills them in; this adapts one to the other. Observers are told only after the attempt
          // has succeeded.
          auto body = [&make](Database& db, RecordTypes& changed) { changed = make(db); };
          auto made = attempt(body);
          if (made)
              notify(made->second);
          return made.has_value();
      }) {
    // The folder is held open so that `heldFile` can name the store through it later. A bare file
    // name has no parent path and stands for the current directory. If the open fails, the
    // descriptor is negative and `heldFile` falls back to the plain path.
    if (file_ != ":memory:") {
        const std::filesystem::path folder = file_.has_parent_path() ? file_.parent_path() : ".";
        folder_.fd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
}

UserDataStore::HeldFolder::~HeldFolder() {
    if (fd >= 0)
        ::close(fd);
}

// Names the file through the held folder, so that it is still reached when the folder has been
// renamed or another has taken its path. With descriptor 7 and a file called `a.db` the result is
// `/proc/self/fd/7/a.db`, and SQLite's `-wal` file beside it is found the same way.
std::filesystem::path UserDataStore::heldFile() const {
    if (folder_.fd < 0)
        return file_;
    return std::filesystem::path("/proc/self/fd") / std::to_string(folder_.fd) / file_.filename();
}

UserDataStore::~UserDataStore() = default;

std::unique_ptr<UserDataStore> UserDataStore::inMemory(Clock clock) {
    return std::make_unique<UserDataStore>(":memory:", std::move(clock));
}

std::unique_ptr<UserDataStore> UserDataStore::opened() {
    return std::make_unique<UserDataStore>(defaultFile());
}

// Without an injected clock the times handed out strictly increase, even within one millisecond or
// after the system clock is set back. With a last time of 1000 and a wall clock of 1000 or 990,
// the result is 1001. Orderings by date therefore keep the order in which these times were taken.
// An injected clock is returned as it is, without that promise.
Instant UserDataStore::now() const {
    if (clock_)
        return clock_();
    const std::int64_t wall = currentInstant().time_since_epoch().count();
    std::int64_t last = lastSystemMs_.load();
    std::int64_t next = 0;
    // When another thread got in first, the failed exchange reloads `last` with that thread's
    // value, and the next time is worked out again from it.
    do {
        next = std::max(wall, last + 1);
    } while (!lastSystemMs_.compare_exchange_weak(last, next));
    return Instant(std::chrono::milliseconds(next));
}

namespace {

using Mode = Database::CheckpointMode;

// The positions and destination of a move within a list of `n` entries.
void checkMove(std::size_t n, const std::set<std::size_t>& positions, std::size_t destination) {
    using C = UserDataStoreError::Case;
    // The set is sorted, so comparing its largest member covers the others. An empty set passes.
    if (!positions.empty() && *positions.rbegin() >= n) {
        throw UserDataStoreError(C::invalidPositions, {},
                                 "position " + std::to_string(*positions.rbegin()) +
                                     " is outside a list of " + std::to_string(n));
    }
    // A destination equal to the size is allowed and means the place after the last entry: a list
    // of 3 takes positions 0 to 2 but destinations 0 to 3.
    if (destination > n) {
        throw UserDataStoreError(C::invalidPositions, {},
                                 "destination " + std::to_string(destination) +
                                     " is outside a list of " + std::to_string(n));
    }
}

// A change to a list is matched by the list's UUID, since a list still waiting to be stored has
// just a temporary identity. The sign is left at 0 for callers that need one to fill in, and the
// time is the list's creation time, not that of the change.
WaitingChange ofList(WaitingChange::Kind kind, const SignList& list) {
    WaitingChange change{kind, 0, list.dateCreated};
    change.list = list.uuid;
    return change;
}

}  // namespace

// An empty `failure` reports a success and forgets the last failure, so that the same trouble
// coming back later can be logged again. In between, `first` decides whether a message is new
// enough to log, which keeps a fold that fails after each save from filling the log.
void UserDataStore::noteFold(const std::string& failure) noexcept {
    if (failure.empty()) {
        foldFailure_.forget();
        return;
    }
    if (!foldFailure_.first(failure))
        return;
    try {
        platform::log::warning("korvala.userdata",
                               "saves are kept in the write-ahead log until it can be folded into "
                               "the store: " +
                                   failure);
    } catch (...) {
        // No memory for the message: the fold is tried again all the same.
    }
}

// Only ever raises the owed flag; `foldOwedCheckpoint` is the one that clears it. A copy cut short
// by a reader is owed but is not a failure, so it still reaches the success report below.
void UserDataStore::checkpointSaves() noexcept {
    // An in-memory database has no write-ahead log to copy.
    if (file_ == ":memory:")
        return;
    // The save has committed: whatever happens here, it is not reported as failed. The copy
    // into the main file is owed and tried again after the next save or mirroring read.
    try {
        db_->read([&](Database& db) {
            // The commit's own automatic copy has run already; this one only reports how it
            // went (copied without waiting for anyone; a reader of an older snapshot stops it).
            if (!db.checkpoint(Mode::passive).whole())
                checkpointOwed_ = true;
        });
        noteFold({});
    } catch (const std::exception& e) {
        checkpointOwed_ = true;
        noteFold(e.what());
    } catch (...) {
        checkpointOwed_ = true;
        noteFold("an error of unknown kind");
    }
}

// Pays off what `checkpointSaves` left owing. The first test is made without the connection's
// lock, so a call with nothing owed costs one atomic load. The flag is tested again under the
// lock: of two threads that both pass the first test, the second finds it cleared and skips the
// copy.
void UserDataStore::foldOwedCheckpoint() noexcept {
    if (!checkpointOwed_.load())
        return;
    try {
        db_->read([&](Database& db) {
            // Under the connection's lock, so that a save's own report cannot be lost between
            // the copy and the flag.
            if (checkpointOwed_.exchange(false) && !db.checkpoint(Mode::passive).whole())
                checkpointOwed_ = true;
        });
        noteFold({});
    } catch (const std::exception& e) {
        checkpointOwed_ = true;  // tried again after the next read
        noteFold(e.what());
    } catch (...) {
        checkpointOwed_ = true;
    }
}

// The mutex guards the opening of the connection, not the use of the returned reference, which
// stays owned by this store.
Database& UserDataStore::mirroring() {
    std::lock_guard lock(mirroringMutex_);
    if (!mirroring_) {
        // Opening ":memory:" a second time would give a separate, empty database, so the in-memory
        // store merges through its one connection.
        if (file_ == ":memory:") {
            mirroring_ = db_;
        } else {
            mirroring_ = Database::open(heldFile(), OpenMode::readWrite);
            // Merged rows come from journals that stay in the sync folder, and each batch
            // records what it has merged in the same transaction: a batch lost with the log
            // (a power cut, a deleted -wal) is merged again by the next pass. So the batches
            // are not synced one by one; the pass folds them into the main file once at its
            // end (`settleMirroredChanges`), which keeps an import's commits cheap.
            mirroring_->execute("PRAGMA synchronous = NORMAL");
            // Zero turns off SQLite's automatic checkpoints on this connection, so its log grows
            // until something folds it explicitly.
            mirroring_->execute("PRAGMA wal_autocheckpoint = 0");
            // A fold empties the log when no reader is inside it; one that a reader kept from
            // that is cut back when the next batch starts it again, so that a large import
            // never keeps many times its size on the disk.
            mirroring_->execute("PRAGMA journal_size_limit = " + std::to_string(mirroredLogLimit));
        }
    }
    return *mirroring_;
}

// A result of 0 stands for an in-memory store, a missing log and a failed `stat` alike, so it does
// not prove that a log was there and empty.
std::uint64_t UserDataStore::logSize() const {
    if (file_ == ":memory:")
        return 0;
    struct stat status {};
    const std::string log = heldFile().string() + "-wal";
    return ::stat(log.c_str(), &status) == 0 ? static_cast<std::uint64_t>(status.st_size) : 0;
}

// An empty set means that the body found nothing to do, such as adding a sign its list already
// holds, and observers are then left alone.
void UserDataStore::notify(const RecordTypes& changed) noexcept {
    if (!changed.empty())
        observers_.tell(changed);
}

UserDataStore::ObserverID UserDataStore::addChangeObserver(ChangeObserver observer) {
    return observers_.add(std::move(observer));
}

void UserDataStore::removeChangeObserver(ObserverID id) {
    observers_.remove(id);
}

// ---- Favourites ----

std::vector<FavouriteSign> UserDataStore::duplicates(const std::vector<FavouriteSign>& rows) {
    // The sort is stable, so rows with equal dates keep the order they came in; a caller that
    // cares which of them survives must order its rows first, as `deduplicateFavourites` does. The
    // earliest row of a sign is kept and the later ones are returned. Given sign 5 added at 10 and
    // 20 and sign 7 at 15, the result is the row of sign 5 added at 20.
    std::vector<FavouriteSign> sorted = rows;
    std::stable_sort(
        sorted.begin(), sorted.end(),
        [](const FavouriteSign& a, const FavouriteSign& b) { return a.dateAdded < b.dateAdded; });
    std::unordered_set<std::int64_t> seen;
    std::vector<FavouriteSign> out;
    for (const auto& row : sorted) {
        if (!seen.insert(row.signID).second)
            out.push_back(row);
    }
    return out;
}

std::vector<FavouriteSign> UserDataStore::displayable(const std::vector<FavouriteSign>& rows) {
    // Duplicates are dropped by row identity, not by sign, since the kept row has the same sign.
    // The result is newest first, while `duplicates` works oldest first, hence the second sort.
    std::unordered_set<PersistentIdentifier> duplicated;
    for (const auto& d : duplicates(rows))
        duplicated.insert(d.id);
    std::vector<FavouriteSign> kept;
    for (const auto& row : rows) {
        if (!duplicated.contains(row.id))
            kept.push_back(row);
    }
    std::stable_sort(kept.begin(), kept.end(), [](const FavouriteSign& a, const FavouriteSign& b) {
        return a.dateAdded > b.dateAdded;
    });
    return kept;
}

std::int64_t UserDataStore::deduplicateFavourites() {
    return change([](Database& db, RecordTypes& changed) -> std::int64_t {
        // Rows added at the same moment are ordered by their sync identity when the data is
        // mirrored: row ids follow the order a computer met the records, so two computers
        // ordering by them would each keep a different copy and delete the other's.
        const bool mirrored = db.fetchValue(
                                    "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = "
                                    "'SyncRecord'")
                                  .has_value();
        // `"gid" IS NULL` is 0 for a row with a sync identity and 1 for one without, so among
        // equal dates the mirrored rows come first, ordered by identity. The row id decides only
        // where neither settles it. The stable sort in `duplicates` then keeps this order.
        const std::string query =
            mirrored ? "SELECT f.\"id\", f.\"signID\", f.\"dateAdded\" FROM \"FavouriteSign\" f "
                       "LEFT JOIN \"SyncRecord\" r ON r.\"entity\" = 'FavouriteSign' AND "
                       "r.\"row\" = f.\"id\" ORDER BY f.\"dateAdded\", r.\"gid\" IS NULL, "
                       "r.\"gid\", f.\"id\""
                     : select(kFavouriteColumns, "FavouriteSign", "ORDER BY \"dateAdded\", \"id\"");
        std::vector<FavouriteSign> rows;
        for (const auto& r : db.fetchAll(query))
            rows.push_back(favouriteOf(r));
        std::int64_t deleted = 0;
        for (const auto& d : duplicates(rows)) {
            if (mirrored) {
                // Not a removal of the learner's: the record stays alive for the merge to
                // judge, so that no deletion of it can outrank a save made elsewhere.
                detail::dropDuplicateFavourite(db, d.id.row);
                ++deleted;
                continue;
            }
            deleted += db.execute("DELETE FROM \"FavouriteSign\" WHERE \"id\" = ?",
                                  {Value(static_cast<long long>(d.id.row))});
        }
        if (deleted > 0)
            changed.insert(RecordType::favouriteSign);
        return deleted;
    });
}

std::vector<FavouriteSign> UserDataStore::favourites() {
    // Only a sign saved twice (two computers saving it while apart) needs the write, which
    // would wait for a merge under way; the read alone never does.
    if (db_->fetchValue("SELECT 1 FROM \"FavouriteSign\" GROUP BY \"signID\" HAVING count(*) > 1 "
                        "LIMIT 1"))
        deduplicateFavourites();
    // The waiting saves are taken before the rows are read. A save made between the two steps then
    // shows up in both, where the opposite order could miss it in both and make the sign vanish
    // for one read.
    const auto waiting = saves_.shown();
    std::vector<FavouriteSign> out;
    for (const auto& r : db_->fetchAll(
             select(kFavouriteColumns, "FavouriteSign", "ORDER BY \"dateAdded\" DESC, \"id\""))) {
        out.push_back(favouriteOf(r));
    }
    detail::showFavourites(out, waiting);
    return out;
}

bool UserDataStore::isFavourite(std::int64_t signID) {
    // The waiting saves are taken before the stored row is read, for the same reason as in
    // `favourites`; a waiting change to this sign is then weighed against what is stored.
    const auto waiting = saves_.shown();
    const bool stored =
        db_->fetchValue("SELECT 1 FROM \"FavouriteSign\" WHERE \"signID\" = ? LIMIT 1",
                        {Value(static_cast<long long>(signID))})
            .has_value();
    return detail::shownFavourite(stored, signID, waiting);
}

bool UserDataStore::toggleFavourite(std::int64_t signID) {
    // The time is taken once, outside the body, so a save made later still carries the moment of
    // the learner's tap.
    const Instant at = now();
    const auto toggle = [signID, at](Database& db, RecordTypes& changed) {
        changed.insert(RecordType::favouriteSign);
        // The delete doubles as the test: rows deleted mean that the sign was saved and is now
        // off, and stored copies of it go together. Nothing deleted means it was off, so it is
        // inserted. The return value is the new state.
        const int deleted = db.execute("DELETE FROM \"FavouriteSign\" WHERE \"signID\" = ?",
                                       {Value(static_cast<long long>(signID))});
        if (deleted > 0)
            return false;
        db.execute("INSERT INTO \"FavouriteSign\" (\"signID\", \"dateAdded\") VALUES (?, ?)",
                   {Value(static_cast<long long>(signID)), valueOf(at)});
        return true;
    };
    // `isFavourite` counts waiting saves, so a second tap while the first still waits turns the
    // sign back: off, then on, then off. The queued save sets the chosen state instead of
    // toggling, as the stored state may have changed by the time it is made, and a toggle would
    // then do the opposite.
    return change(toggle, [&](auto&) {
        // Made later, it sets what the learner saw turned: the reads show it so meanwhile.
        const bool saved = !isFavourite(signID);
        wait(
            [signID, saved, at](Database& db, RecordTypes& changed) {
                changed.insert(RecordType::favouriteSign);
                detail::setFavourite(db, signID, saved, at);
            },
            {saved ? WaitingChange::Kind::favourite : WaitingChange::Kind::unfavourite, signID,
             at});
        return saved;
    });
}

std::int64_t UserDataStore::removeFavourite(std::int64_t signID) {
    const auto body = [signID](Database& db, RecordTypes& changed) -> std::int64_t {
        const int deleted = db.execute("DELETE FROM \"FavouriteSign\" WHERE \"signID\" = ?",
                                       {Value(static_cast<long long>(signID))});
        if (deleted > 0)
            changed.insert(RecordType::favouriteSign);
        return deleted;
    };
    return change(body, [&](auto& waiting) -> std::int64_t {
        // This must be read before the removal is queued, since afterwards `isFavourite` would
        // already show the sign as removed. The queued result is therefore 1 or 0, while an
        // immediate removal returns the number of rows deleted, which can be more when copies
        // exist.
        const bool saved = isFavourite(signID);
        wait(waiting, {WaitingChange::Kind::unfavourite, signID, {}});
        return saved ? 1 : 0;
    });
}

// ---- Lists ----

std::vector<SignList> UserDataStore::lists() {
    const auto waiting = saves_.shown();
    // Lists and entries are fetched within one `read`, under the connection's lock, so no other
    // save through this connection falls between the two queries.
    return db_->read([&](Database& db) {
        std::vector<SignList> out;
        for (const auto& r : db.fetchAll(
                 select(kListColumns, "SignList", "ORDER BY \"dateCreated\" DESC, \"id\""))) {
            out.push_back(listOf(r));
        }
        attachEntries(db, out);
        detail::showLists(out, waiting);
        return out;
    });
}

std::optional<SignList> UserDataStore::list(const Uuid& uuid) {
    const auto waiting = saves_.shown();
    return db_->read([&](Database& db) -> std::optional<SignList> {
        // Two lists can share a UUID once copies meet; the earliest stored one answers.
        auto row = db.fetchOne(
            select(kListColumns, "SignList", "WHERE upper(\"uuid\") = ? ORDER BY \"id\" LIMIT 1"),
            {Value(uuid.string())});
        // The overlay works on a vector and can change what is in it: a list may exist only as a
        // waiting save, or be waiting for deletion. So the answer is looked up by UUID afterwards
        // instead of being taken from the stored row, and nothing found means no such list.
        std::vector<SignList> found;
        if (row) {
            found.push_back(listOf(*row));
            attachEntries(db, found);
        }
        detail::showLists(found, waiting);
        for (auto& shown : found) {
            if (shown.uuid == uuid)
                return std::move(shown);
        }
        return std::nullopt;
    });
}

SignList UserDataStore::createList(const std::string& name) {
    // Time and UUID are fixed before the body, so a save made later stores the same list that the
    // caller was given.
    SignList list(name, now(), Uuid::random());
    // The body works on its own copy, hence `mutable`. Setting the row id there leaves the outer
    // `list` with its temporary identity, which is what the queued path returns.
    const auto body = [list](Database& db, RecordTypes& changed) mutable {
        db.execute(
            "INSERT INTO \"SignList\" (\"uuid\", \"name\", \"dateCreated\") VALUES (?, ?, ?)",
            {Value(list.uuid.string()), Value(list.name), valueOf(list.dateCreated)});
        // The sync trigger inserts a record of its own, but SQLite restores the last row id when a
        // trigger ends, so this is still the list's row.
        list.id = {RecordType::signList, db.lastInsertRowId()};
        changed.insert(RecordType::signList);
        return list;
    };
    // Made later, the list keeps its temporary identity; changes to it find it by its UUID.
    return change(body, [&](auto& waiting) {
        auto shown = ofList(WaitingChange::Kind::listMade, list);
        shown.name = list.name;
        wait(waiting, shown);
        return list;
    });
}

void UserDataStore::add(std::int64_t signID, const SignList& list) {
    const auto body = [signID, list](Database& db, RecordTypes& changed) {
        const std::int64_t row = detail::listRow(db, list);
        // The list may have been deleted since the caller read it, for instance by a merge.
        if (!listExists(db, row)) {
            throw UserDataStoreError(UserDataStoreError::Case::listNotFound, {}, {});
        }
        const auto entries = entriesInOrder(db, row);
        // Adding a sign that the list already holds succeeds quietly: `changed` stays empty and no
        // observer is told.
        for (const auto& e : entries) {
            if (e.signID == signID)
                return;
        }
        // The new place follows the last entry's order, not the count, as orders may have gaps:
        // after 0, 1 and 5 comes 6, where the count would give 3 and put the sign before the last
        // entry.
        const std::int64_t order = entries.empty() ? 0 : entries.back().order + 1;
        db.execute(
            "INSERT INTO \"SignListEntry\" (\"signID\", \"order\", \"list\") VALUES (?, ?, ?)",
            {Value(static_cast<long long>(signID)), Value(static_cast<long long>(order)),
             Value(static_cast<long long>(row))});
        changed.insert(RecordType::signListEntry);
    };
    change(body, [&](auto& waiting) {
        auto shown = ofList(WaitingChange::Kind::entryAdded, list);
        shown.signID = signID;
        wait(waiting, shown);
    });
}

void UserDataStore::remove(const SignListEntry& entry, const SignList& list) {
    // Made later, an entry shown while its own addition waited is found by its sign.
    const auto removal = [&](bool bySign) {
        // Captured by value, since a queued removal runs after `remove` has returned and its
        // arguments may be gone.
        return [entry, list, bySign](Database& db, RecordTypes& changed) {
            const std::int64_t row = detail::listRow(db, list);
            // The immediate try goes by row id alone. The queued one uses the row id if the entry
            // was stored, and otherwise looks for the sign in this list, because the waiting
            // addition will have given it a row id the caller never saw.
            const auto id = entry.id.isStored() || !bySign
                                ? std::optional<Value>(Value(static_cast<long long>(entry.id.row)))
                                : db.fetchValue(
                                      "SELECT \"id\" FROM \"SignListEntry\" WHERE \"list\" = ? AND "
                                      "\"signID\" = ?",
                                      {Value(static_cast<long long>(row)),
                                       Value(static_cast<long long>(entry.signID))});
            // Checks that the entry belongs to this list, so that an entry of another list is
            // refused before anything is deleted. An entry that no longer exists has no owner and
            // fails the same way.
            auto owner =
                id ? db.fetchValue("SELECT \"list\" FROM \"SignListEntry\" WHERE \"id\" = ?", {*id})
                   : std::nullopt;
            if (!owner || owner->integer() != row) {
                throw UserDataStoreError(UserDataStoreError::Case::entryNotFound, {}, {});
            }
            db.execute("DELETE FROM \"SignListEntry\" WHERE \"id\" = ?", {*id});
            // Writes the places of the remaining entries again. No moved entries are named, so the
            // sync triggers do not take the renumbering for a move by the learner.
            writeOrders(db, entriesInOrder(db, row));
            changed.insert(RecordType::signListEntry);
        };
    };
    change(removal(false), [&](auto&) {
        auto shown = ofList(WaitingChange::Kind::entryRemoved, list);
        shown.signID = entry.signID;
        // The sign and the row id are both passed on, as the entry may be known to the overlay by
        // either.
        shown.entry = entry.id.row;
        wait(removal(true), shown);
    });
}

void UserDataStore::move(const SignList& list, const std::set<std::size_t>& positions,
                         std::size_t destination) {
    const auto body = [list, positions, destination](Database& db, RecordTypes& changed) {
        const std::int64_t row = detail::listRow(db, list);
        if (!listExists(db, row))
            throw UserDataStoreError(UserDataStoreError::Case::listNotFound, {}, {});
        const auto entries = entriesInOrder(db, row);
        // Checked against the rows as they are inside the save, which may differ from the list the
        // caller saw. This also bounds the indexing just below.
        checkMove(entries.size(), positions, destination);
        // The moved entries are named, so that their new places count as the learner's change;
        // the others are only renumbered.
        std::vector<SignListEntry> moved;
        for (const std::size_t at : positions)
            moved.push_back(entries[at]);
        writeOrders(db, detail::movedEntries(entries, positions, destination), moved);
        changed.insert(RecordType::signListEntry);
    };
    change(body, [&](auto& waiting) {
        // The positions are those of the list as the learner sees it, waiting saves and all.
        const auto shown = this->list(list.uuid);
        if (!shown)
            throw UserDataStoreError(UserDataStoreError::Case::listNotFound, {}, {});
        const auto entries = shown->signs();
        // Checked here as well, so that a bad position is reported to the caller now and not when
        // the queued save is made.
        checkMove(entries.size(), positions, destination);
        auto moved = ofList(WaitingChange::Kind::entriesMoved, list);
        // The overlay gets the resulting order of signs. The queued save itself replays the
        // positions, so saves to this list that were queued ahead of it have to be made first.
        for (const auto& e : detail::movedEntries(entries, positions, destination))
            moved.signs.push_back(e.signID);
        wait(waiting, moved);
    });
}

void UserDataStore::deleteList(const SignList& list) {
    const auto body = [list](Database& db, RecordTypes& changed) {
        const std::int64_t row = detail::listRow(db, list);
        // Counted before the delete, because the cascade removes the entries along with the list
        // and their number could not be known afterwards. It decides whether observers of entries
        // are told too.
        const auto count =
            db.fetchValue("SELECT count(*) FROM \"SignListEntry\" WHERE \"list\" = ?",
                          {Value(static_cast<long long>(row))});
        const std::int64_t entries = count ? integerOf(*count) : 0;
        // Deleting a list that is already gone is not an error, unlike adding to it or moving
        // within it: no row matches and `changed` stays empty.
        if (db.execute("DELETE FROM \"SignList\" WHERE \"id\" = ?",
                       {Value(static_cast<long long>(row))}) > 0) {
            changed.insert(RecordType::signList);
            if (entries > 0)
                changed.insert(RecordType::signListEntry);
        }
    };
    change(body,
           [&](auto& waiting) { wait(waiting, ofList(WaitingChange::Kind::listDeleted, list)); });
}

// ---- History ----

void UserDataStore::recordView(std::int64_t signID) {
    const Instant at = now();
    const auto body = [signID, at](Database& db, RecordTypes& changed) {
        changed.insert(RecordType::viewedSign);
        // The lowest row id is "the first row": the same row is refreshed on every computer.
        auto first = db.fetchValue(
            "SELECT \"id\" FROM \"ViewedSign\" WHERE \"signID\" = ? ORDER BY \"id\" LIMIT 1",
            {Value(static_cast<long long>(signID))});
        if (first) {
            // Refreshing the row keeps its sync record and identity. A delete and insert would
            // mark one record deleted and create another for each view.
            db.execute("UPDATE \"ViewedSign\" SET \"dateViewed\" = ? WHERE \"id\" = ?",
                       {valueOf(at), *first});
            // Clears other rows of the same sign, so that it appears once in the history.
            db.execute("DELETE FROM \"ViewedSign\" WHERE \"signID\" = ? AND \"id\" <> ?",
                       {Value(static_cast<long long>(signID)), *first});
        } else {
            db.execute("INSERT INTO \"ViewedSign\" (\"signID\", \"dateViewed\") VALUES (?, ?)",
                       {Value(static_cast<long long>(signID)), valueOf(at)});
        }
        // In SQLite `LIMIT -1` means no limit, so this selects whatever lies beyond the newest
        // `historyLimit` rows. With a limit of 3 and 5 rows, the 2 oldest go. It runs after the
        // insert so that the new view is counted.
        db.execute(
            "DELETE FROM \"ViewedSign\" WHERE \"id\" IN (SELECT \"id\" FROM \"ViewedSign\" "
            "ORDER BY \"dateViewed\" DESC, \"id\" DESC LIMIT -1 OFFSET ?)",
            {Value(static_cast<long long>(historyLimit))});
    };
    change(body, [&](auto& waiting) { wait(waiting, {WaitingChange::Kind::view, signID, at}); });
}

std::vector<ViewedSign> UserDataStore::recentlyViewed(std::int64_t limit) {
    // With a limit of 10 and three changes waiting, 13 rows are fetched, and the caller's limit is
    // passed on to `showHistory`. A limit of zero or less becomes -1, which SQLite reads as no
    // limit.
    const auto waiting = saves_.shown();
    // Each waiting removal can bring one more stored row into the first `limit`.
    const auto rows = limit > 0 ? limit + static_cast<std::int64_t>(waiting.size()) : -1;
    std::vector<ViewedSign> out;
    for (const auto& r : db_->fetchAll(select(kViewedColumns, "ViewedSign",
                                              "ORDER BY \"dateViewed\" DESC, \"id\" DESC LIMIT ?"),
                                       {Value(static_cast<long long>(rows))})) {
        out.push_back(viewedOf(r));
    }
    detail::showHistory(out, waiting, limit);
    return out;
}

void UserDataStore::removeFromHistory(std::int64_t signID) {
    const auto body = [signID](Database& db, RecordTypes& changed) {
        if (db.execute("DELETE FROM \"ViewedSign\" WHERE \"signID\" = ?",
                       {Value(static_cast<long long>(signID))}) > 0) {
            changed.insert(RecordType::viewedSign);
        }
    };
    change(body, [&](auto& waiting) { wait(waiting, {WaitingChange::Kind::unview, signID, {}}); });
}

void UserDataStore::clearHistory() {
    const auto body = [](Database& db, RecordTypes& changed) {
        // SQLite's shortcut for emptying a whole table does not apply where the table has
        // triggers, so the sync delete trigger still runs for each row.
        if (db.execute("DELETE FROM \"ViewedSign\"") > 0)
            changed.insert(RecordType::viewedSign);
    };
    change(body, [&](auto& waiting) { wait(waiting, {WaitingChange::Kind::clearHistory, 0, {}}); });
}

// ---- Practice results ----

std::vector<PracticeResult> UserDataStore::practiceResults() {
    // These are the stored rows alone: waiting saves are not laid over them, so a queued result
    // appears once it has been made.
    std::vector<PracticeResult> out;
    for (const auto& r : db_->fetchAll(
             select(kResultColumns, "PracticeResult", "ORDER BY \"date\" DESC, \"id\""))) {
        out.push_back(resultOf(r));
    }
    return out;
}

PracticeSummary UserDataStore::practiceSummary(const platform::Calendar& calendar, Instant at) {
    return PracticeSummary(practiceResults(), calendar, at);
}

std::optional<PracticeResult> UserDataStore::challengeResult(const std::string& day) {
    // If a day has several results, the one with the lowest row id answers.
    auto row = db_->fetchOne(select(kResultColumns, "PracticeResult",
                                    "WHERE \"challengeDay\" = ? ORDER BY \"id\" LIMIT 1"),
                             {Value(day)});
    if (!row)
        return std::nullopt;
    return resultOf(*row);
}

PracticeResult UserDataStore::insertPracticeResult(const PracticeResult& result) {
    const auto body = [result](Database& db, RecordTypes& changed) {
        db.execute(
            "INSERT INTO \"PracticeResult\" (\"signID\", \"displayOrder\", \"machineStars\", "
            "\"selfStars\", \"scorer\", \"date\", \"challengeDay\") VALUES (?, ?, ?, ?, ?, ?, ?)",
            {Value(static_cast<long long>(result.signID)),
             Value(static_cast<long long>(result.displayOrder)),
             Value(static_cast<long long>(result.machineStars)),
             Value(static_cast<long long>(result.selfStars)), Value(result.scorer),
             valueOf(result.date), Value(result.challengeDay)});
        // The caller gets a copy with the new row id, which `deletePracticeResult` needs to find
        // the row. When the save is queued, the result comes back with the identity it arrived
        // with.
        PracticeResult stored = result;
        stored.id = {RecordType::practiceResult, db.lastInsertRowId()};
        changed.insert(RecordType::practiceResult);
        return stored;
    };
    return change(body, [&](auto& waiting) {
        // Queued without a change to show, since the practice reads have no overlay that would use
        // one.
        wait(waiting);
        return result;
    });
}

void UserDataStore::deletePracticeResult(const PracticeResult& result) {
    change([result](Database& db, RecordTypes& changed) {
        // Goes by row id alone, so a result that is already gone deletes nothing and tells no
        // observer.
        if (db.execute("DELETE FROM \"PracticeResult\" WHERE \"id\" = ?",
                       {Value(static_cast<long long>(result.id.row))}) > 0) {
            changed.insert(RecordType::practiceResult);
        }
    });
}

std::int64_t UserDataStore::deleteChallengeResults(const std::string& day) {
    // Without this return an empty day would match ordinary practice rows and delete them.
    if (day.empty())
        return 0;  // practice rows carry no day; they are never challenge results
    return change([day](Database& db, RecordTypes& changed) {
        const auto deleted = static_cast<std::int64_t>(
            db.execute("DELETE FROM \"PracticeResult\" WHERE \"challengeDay\" = ?", {Value(day)}));
        if (deleted > 0)
            changed.insert(RecordType::practiceResult);
        return deleted;
    });
}

}  // namespace korvala::userdata
