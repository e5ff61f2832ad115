#include <algorithm>
#include <chrono>
#include <set>

#include "SyncMaterialise.hpp"
#include "SyncMerge.hpp"
#include "SyncRecords.hpp"
#include "SyncTables.hpp"
#include "korvala/platform/Log.hpp"
#include "korvala/userdata/UserDataSchema.hpp"

namespace korvala::userdata {

using detail::EntityTable;
using detail::materialise;
using detail::MergeStatements;
using detail::mirroredAttributes;
using detail::NoRoom;
using detail::RecordState;
using detail::settleEntries;
using detail::settleFavourites;
using detail::upperCased;
using platform::sql::Database;
using platform::sql::Row;
using platform::sql::Value;

namespace {

RecordType typeOf(const std::string& entity) {
    for (auto t : UserDataSchema::models()) {
        if (recordTypeName(t) == entity)
            return t;
    }
    return RecordType::favouriteSign;
}

// Lists come first, so that entries find their list; entries come last.
int entityRank(const std::string& entity) {
    static const std::map<std::string, int> ranks{{"SignList", 0},
                                                  {"FavouriteSign", 1},
                                                  {"PracticeResult", 2},
                                                  {"ViewedSign", 3},
                                                  {"SignListEntry", 4}};
    auto it = ranks.find(entity);
    return it == ranks.end() ? 5 : it->second;
}

}  // namespace

void SyncFolderBackend::checkRoom(std::uint64_t needed, const std::string& what) const {
    const auto free = options_.freeSpace ? options_.freeSpace() : std::nullopt;
    if (free && *free < needed + options_.savesReserve) {
        std::string why = what + " not merged: " + std::to_string(*free) +
                          " bytes free on the store's disk, " +
                          std::to_string(needed + options_.savesReserve) + " needed";
        const std::uint64_t log = store_.logSize();
        if (log > UserDataStore::mirroredLogLimit) {
            // The log grows with every batch while another program reads the store.
            why += "; another program's read keeps the store's log at " + std::to_string(log) +
                   " bytes";
        }
        throw NoRoom(why);
    }
}

void SyncFolderBackend::boundLog() {
    // Folded at half its bound, so that the next batch cannot take it past the bound.
    if (store_.logSize() <= UserDataStore::mirroredLogLimit / 2)
        return;
    try {
        // The screens read on beside a fold; one of them inside the log keeps it from being
        // emptied. The second fold keeps them out, waiting for the one inside to end, so that
        // what still holds the log is another program's read: the import then goes on while
        // the disk has room for it (checked before each batch).
        store_.settleMirroredChanges();
        if (store_.mirroredLogHeld())
            store_.settleMirroredChanges(UserDataStore::OwnReads::wait);
        foldFailure_.forget();
    } catch (const std::exception& e) {
        // A full disk or a failing write: the batches stay safe in the log, and the fold is
        // tried again after the next batch (the disk's room is checked before it).
        if (foldFailure_.first(e.what()))
            platform::log::warning("korvala.sync",
                                   std::string("the store's log could not be folded: ") + e.what());
    }
}

namespace {

// The records a batch never parts: every record of one favourite sign, every entry of one sign
// in one list. A sign removed and saved again is two records, the old one deleted; merged apart,
// a screen reading between the two batches would meet the sign twice, or not at all.
struct MergeGroup {
    int rank = 0;
    std::string text;
    std::int64_t number = 0;
    friend bool operator==(const MergeGroup&, const MergeGroup&) = default;
    friend auto operator<=>(const MergeGroup&, const MergeGroup&) = default;
};

MergeGroup groupOf(const detail::RecordChanges& r) {
    const int rank = entityRank(r.entity);
    auto integer = [&](const char* name) -> std::optional<long long> {
        auto it = r.attributes.find(name);
        return it == r.attributes.end() ? std::nullopt : it->second.value.integer();
    };
    if (r.entity == "FavouriteSign") {
        if (auto sign = integer("signID"))
            return {rank, {}, *sign};
    } else if (r.entity == "SignListEntry") {
        auto list = r.attributes.find("list");
        auto sign = integer("signID");
        if (list != r.attributes.end() && list->second.value.text() && sign)
            return {rank, *list->second.value.text(), *sign};
    }
    return {rank, r.gid, 0};  // a group of its own
}

// The order a journal's records are merged in: by entity, lists first and entries last, the
// records of one group side by side.
struct MergeOrder {
    std::vector<std::size_t> order;
    std::vector<MergeGroup> groups;  ///< by record
};

MergeOrder mergeOrder(const std::vector<detail::RecordChanges>& records) {
    MergeOrder out;
    out.order.resize(records.size());
    out.groups.reserve(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        out.order[i] = i;
        out.groups.push_back(groupOf(records[i]));
    }
    std::stable_sort(out.order.begin(), out.order.end(),
                     [&](std::size_t a, std::size_t b) { return out.groups[a] < out.groups[b]; });
    return out;
}

// What one batch of records changes, decided before any of it is applied.
struct BatchChanges {
    std::map<std::string, RecordState> touched;
    /// The uuids the batch's lists take, to the list that takes each.
    std::map<std::string, std::string> claimedUuids;
    /// The latest change of each computer the batch brings in.
    std::map<std::string, std::int64_t> seenNow;
    std::int64_t latest = 0;
};

// Whether a list record would win a uuid another list already has, in the store or in this
// batch: such a record is skipped, with a note.
bool makesSecondList(MergeStatements& st, const detail::RecordChanges& r, const RecordState& s,
                     const BatchChanges& batch, const std::string& label,
                     std::vector<std::string>& notes) {
    const auto incoming = r.attributes.find("uuid");
    const auto current = s.attributes.find("uuid");
    const bool wins =
        incoming != r.attributes.end() && incoming->second.value.text() &&
        (current == s.attributes.end() || incoming->second.stamp > current->second.stamp);
    if (!wins)
        return false;
    bool taken = false;
    const std::string uuid = upperCased(*incoming->second.value.text());
    st.otherListWithUuid.forEach({Value(uuid), Value(r.gid)}, [&](const platform::sql::Cursor&) {
        taken = true;
        return false;
    });
    // Another list of this batch may claim it before it is written.
    if (auto c = batch.claimedUuids.find(uuid); c != batch.claimedUuids.end() && c->second != r.gid)
        taken = true;
    if (taken)
        notes.push_back(label + ": a record skipped: it makes a second list with the uuid " + uuid);
    return taken;
}

void noteSeen(std::map<std::string, std::int64_t>& seen, const detail::Stamp& stamp) {
    seen[stamp.origin] = std::max(seen[stamp.origin], stamp.time);
}

// Folds one record of the journal into the state the sync tables hold of it: per attribute,
// and for the deletion, the later stamp wins. A record that changes something joins the batch.
void foldRecord(MergeStatements& st, const detail::RecordChanges& r, BatchChanges& batch,
                const std::string& label, std::vector<std::string>& notes) {
    auto known = st.load(r.gid);
    if (known && known->entity != r.entity)
        throw detail::JournalError("a record changes its type");
    RecordState s = known ? std::move(*known) : RecordState{};
    if (!known)
        s.entity = r.entity;
    if (r.entity == "SignList" && makesSecondList(st, r, s, batch, label, notes))
        return;
    bool changed = !known;
    for (const auto& [name, change] : r.attributes) {
        batch.latest = std::max(batch.latest, change.stamp.time);
        auto current = s.attributes.find(name);
        if (current == s.attributes.end() || change.stamp > current->second.stamp) {
            s.attributes[name] = change;
            changed = true;
        }
    }
    bool deletionChanged = false;
    if (r.deleted) {
        batch.latest = std::max(batch.latest, r.deleted->time);
        if (!s.deleted || *r.deleted > *s.deleted) {
            s.deleted = r.deleted;
            changed = deletionChanged = true;
        }
    }
    if (!changed)
        return;
    s.fresh = !known;
    for (const auto& [name, change] : r.attributes) {
        if (s.attributes[name].stamp == change.stamp)
            noteSeen(batch.seenNow, change.stamp);
    }
    if (deletionChanged)
        noteSeen(batch.seenNow, *s.deleted);
    if (r.entity == "SignList") {
        if (auto uuid = s.uuidValue().text())
            batch.claimedUuids[*uuid] = r.gid;
    }
    batch.touched[r.gid] = std::move(s);
}

// The store's table of an entity, prepared once per merge.
EntityTable& tableOf(std::map<std::string, EntityTable>& tables, const std::string& entity) {
    auto& t = tables[entity];
    if (!t.entity) {
        t.entity = UserDataSchema::schema().entity(entity);
        t.attributes = mirroredAttributes(*t.entity);
    }
    return t;
}

using Touched = std::map<std::string, RecordState>::iterator;

// Queues the entries that waited for the list `gid`, now that it appears.
void queueWaitingEntries(MergeStatements& st, const std::string& gid,
                         std::map<std::string, RecordState>& touched, std::vector<Touched>& queue) {
    std::vector<std::string> waiting;
    st.entriesOfList.forEach({Value(gid)}, [&](const platform::sql::Cursor& c) {
        waiting.emplace_back(c.text(0));
        return true;
    });
    for (const auto& entry : waiting) {
        if (touched.contains(entry))
            continue;
        if (auto state = st.load(entry))
            queue.push_back(touched.emplace(entry, std::move(*state)).first);
    }
}

// Applies the batch's changed records to the store's tables and the sync tables; returns the
// types of record that changed in the store.
RecordTypes applyBatch(Database& db, MergeStatements& st,
                       std::map<std::string, EntityTable>& tables, BatchChanges& batch) {
    RecordTypes changed;
    if (batch.touched.empty())
        return changed;
    // Changes made here after this import must win over everything it brought.
    st.advanceClock.execute({static_cast<long long>(batch.latest)});
    st.startApplying.execute();
    // Lists first, entries last, each once; entries that waited for a list that appears join
    // at the end.
    std::vector<Touched> queue;
    for (auto it = batch.touched.begin(); it != batch.touched.end(); ++it)
        queue.push_back(it);
    std::stable_sort(queue.begin(), queue.end(), [](Touched a, Touched b) {
        return entityRank(a->second.entity) < entityRank(b->second.entity);
    });
    std::set<std::int64_t> favouriteSigns;
    std::set<std::pair<std::string, std::int64_t>> signsInLists;
    for (std::size_t i = 0; i < queue.size(); ++i) {
        const std::string& gid = queue[i]->first;
        RecordState& s = queue[i]->second;
        std::int64_t newList = 0;
        std::optional<std::int64_t> listRow;
        if (materialise(db, st, tableOf(tables, s.entity), gid, s, newList, listRow)) {
            changed.insert(typeOf(s.entity));
            if (s.entity == "SignList")
                changed.insert(RecordType::signListEntry);
        }
        st.put(gid, s);
        s.fresh = false;
        const auto sign = s.attributes.find("signID");
        const auto signID =
            sign != s.attributes.end() ? sign->second.value.integer() : std::nullopt;
        if (s.entity == "FavouriteSign" && signID)
            favouriteSigns.insert(*signID);
        if (s.entity == "SignListEntry" && signID && s.listValue().text())
            signsInLists.emplace(*s.listValue().text(), *signID);
        if (newList != 0) {
            // A list that appears brings the entries that waited for it.
            queueWaitingEntries(st, gid, batch.touched, queue);
        }
    }
    // One row per saved sign and one entry per sign in a list, settled before anyone reads.
    if (settleFavourites(db, st, tableOf(tables, "FavouriteSign"), favouriteSigns))
        changed.insert(RecordType::favouriteSign);
    if (settleEntries(db, st, tableOf(tables, "SignListEntry"), signsInLists))
        changed.insert(RecordType::signListEntry);
    st.endApplying.execute();
    // What this computer has seen of each computer's changes only ever grows.
    for (const auto& [origin, time] : batch.seenNow)
        st.putSeen.execute({Value(origin), Value(static_cast<long long>(time))});
    return changed;
}

// Keeps what a computer's own journal says it has seen of every computer's changes.
void rememberPeerSeen(Database& db, const detail::Journal& journal) {
    std::map<std::string, std::int64_t> before;
    db.forEachRow("SELECT \"origin\", \"time\" FROM \"SyncPeerSeen\" WHERE \"computer\" = ?",
                  {Value(journal.computer)}, [&](const Row& r) {
                      before[*r[0].text()] = *r[1].integer();
                      return true;
                  });
    if (before == journal.seen)
        return;
    db.execute("DELETE FROM \"SyncPeerSeen\" WHERE \"computer\" = ?", {journal.computer});
    for (const auto& [origin, time] : journal.seen) {
        db.execute(
            "INSERT INTO \"SyncPeerSeen\" (\"computer\", \"origin\", \"time\") VALUES (?, "
            "?, ?)",
            {journal.computer, origin, static_cast<long long>(time)});
    }
    // What the others have seen decides which deletions the journal may forget: it is built
    // again.
    db.execute("UPDATE \"SyncMeta\" SET \"changes\" = \"changes\" + 1");
}

// Records a merged journal file, so that it is not read again unchanged.
void rememberFile(Database& db, const std::string& name, const platform::files::FileStamp& stamp,
                  const std::string& hash) {
    db.execute(
        "INSERT INTO \"SyncFile\" (\"name\", \"size\", \"time\", \"hash\") VALUES (?, ?, ?, "
        "?) ON CONFLICT (\"name\") DO UPDATE SET \"size\" = excluded.\"size\", \"time\" = "
        "excluded.\"time\", \"hash\" = excluded.\"hash\"",
        {name, static_cast<long long>(stamp.size), static_cast<long long>(stamp.modifiedNs), hash});
}

// The next batch's size: toward the time a transaction may hold the store, at most twice the
// last batch and never past the most records a batch may have.
std::size_t nextBatchSize(std::size_t batch, std::int64_t took, std::size_t most,
                          std::chrono::microseconds aimedTime) {
    const auto aim = static_cast<double>(batch) * static_cast<double>(aimedTime.count()) /
                     static_cast<double>(took);
    return std::clamp<std::size_t>(static_cast<std::size_t>(aim), 1, std::min(most, batch * 2));
}

}  // namespace

// Merges one journal in batches of records, each batch one transaction: per record and
// attribute the later stamp wins, and what changed is applied to the store's tables.
void SyncFolderBackend::merge(const Merge& m, std::vector<std::string>& notes) {
    const auto& records = m.journal->records;
    const MergeOrder merging = mergeOrder(records);
    const std::vector<std::size_t>& order = merging.order;
    const std::string label = m.fileName.empty() ? journalName(computer_) : m.fileName;
    // Batches start small and grow or shrink toward the time one may hold the store, so that
    // a save made meanwhile waits about that long at most, on a fast disk or a slow one.
    std::size_t batch = std::min<std::size_t>(options_.importBatch, 16);
    // Prepared once for every batch of the merge: the merge's own connection keeps them.
    std::optional<MergeStatements> statements;
    std::map<std::string, EntityTable> tables;
    for (std::size_t from = 0;;) {
        std::size_t to = std::min(order.size(), from + batch);
        while (to < order.size() && merging.groups[order[to]] == merging.groups[order[to - 1]])
            ++to;
        const bool last = to >= order.size();
        std::int64_t took = 1;
        // What was merged so far stays; the rest waits for room, leaving the learner's own, or
        // for the next start when the backend is going.
        if (stopping_)
            throw detail::PassStopped{};
        checkRoom(0, label);
        store_.applyMirroredChanges([&](Database& db) {
            const auto started = std::chrono::steady_clock::now();
            if (!statements)
                statements.emplace(db);
            BatchChanges changes;
            for (std::size_t k = from; k < to; ++k)
                foldRecord(*statements, records[order[k]], changes, label, notes);
            RecordTypes changed = applyBatch(db, *statements, tables, changes);
            if (last && m.peerSeen)
                rememberPeerSeen(db, *m.journal);
            if (last && m.remembersFile)
                rememberFile(db, m.fileName, m.stamp, m.hash);
            // The commit's own cost (a flush to disk) is the same for any batch: only the
            // work inside the transaction is aimed at.
            took = std::max<std::int64_t>(1, std::chrono::duration_cast<std::chrono::microseconds>(
                                                 std::chrono::steady_clock::now() - started)
                                                 .count());
            return changed;
        });
        boundLog();
        if (last)
            break;
        batch = nextBatchSize(batch, took, options_.importBatch, options_.importBatchTime);
        from = to;
    }
}

}  // namespace korvala::userdata
