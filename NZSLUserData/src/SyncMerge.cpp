#include <algorithm>
#include <chrono>
#include <set>
#include <thread>

#include "SyncMaterialise.hpp"
#include "SyncMerge.hpp"
#include "SyncRecords.hpp"
#include "SyncTables.hpp"
#include "korvala/platform/Log.hpp"
#include "korvala/userdata/UserDataSchema.hpp"

namespace korvala::userdata {

using detail::deduplicateEntries;
using detail::EntityTable;
using detail::materialise;
using detail::MergeStatements;
using detail::mirroredAttributes;
using detail::NoRoom;
using detail::RecordState;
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

namespace {

// How long a merge waits, between two batches, for the reads of the program's own screens to
// leave the log it must empty. A read still inside after that is taken for another program's.
constexpr std::chrono::milliseconds kOwnReadsWait{500};

}  // namespace

void SyncFolderBackend::boundLog(bool& outsideRead) {
    // Folded at half its bound, so that the next batch cannot take it past the bound.
    if (store_.logSize() <= UserDataStore::mirroredLogLimit / 2)
        return;
    const auto until = std::chrono::steady_clock::now() + kOwnReadsWait;
    try {
        // Saves go in while it waits: the store is held only by each fold.
        while (!store_.settleMirroredChanges() || store_.mirroredLogHeld()) {
            if (outsideRead || stopping_ || std::chrono::steady_clock::now() >= until) {
                // Another program's read keeps the log: the import goes on while the disk has
                // room for it (checked before each batch), and waits for no read again.
                outsideRead = true;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        outsideRead = false;
        foldFailure_.clear();
    } catch (const std::exception& e) {
        // A full disk or a failing write: the batches stay safe in the log, and the fold is
        // tried again after the next batch (the disk's room is checked before it).
        if (foldFailure_ != e.what())
            platform::log::warning("korvala.sync",
                                   std::string("the store's log could not be folded: ") + e.what());
        foldFailure_ = e.what();
    }
}

// Merges one journal in batches of records, each batch one transaction: per record and
// attribute the later stamp wins, and what changed is applied to the store's tables.
void SyncFolderBackend::merge(const Merge& m, std::vector<std::string>& notes) {
    const auto& records = m.journal->records;
    std::vector<std::size_t> order(records.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return entityRank(records[a].entity) < entityRank(records[b].entity);
    });
    const std::string label = m.fileName.empty() ? journalName(computer_) : m.fileName;
    // Batches start small and grow or shrink toward the time one may hold the store, so that
    // a save made meanwhile waits about that long at most, on a fast disk or a slow one.
    std::size_t batch = std::min<std::size_t>(options_.importBatch, 16);
    // Prepared once for every batch of the merge: the merge's own connection keeps them.
    std::optional<MergeStatements> statements;
    std::map<std::string, EntityTable> tables;
    bool outsideRead = false;
    for (std::size_t from = 0;;) {
        const bool last = from + batch >= order.size();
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
            MergeStatements& st = *statements;
            std::map<std::string, RecordState> touched;
            std::map<std::string, std::string> claimedUuids;
            std::map<std::string, std::int64_t> seenNow;
            std::int64_t latest = 0;
            for (std::size_t k = from; k < std::min(order.size(), from + batch); ++k) {
                const auto& r = records[order[k]];
                auto known = st.load(r.gid);
                if (known && known->entity != r.entity)
                    throw detail::JournalError("a record changes its type");
                RecordState s = known ? std::move(*known) : RecordState{};
                if (!known)
                    s.entity = r.entity;
                if (r.entity == "SignList") {
                    const auto incoming = r.attributes.find("uuid");
                    const auto current = s.attributes.find("uuid");
                    const bool wins = incoming != r.attributes.end() &&
                                      incoming->second.value.text() &&
                                      (current == s.attributes.end() ||
                                       incoming->second.stamp > current->second.stamp);
                    bool taken = false;
                    if (wins) {
                        const std::string uuid = upperCased(*incoming->second.value.text());
                        st.otherListWithUuid.forEach({Value(uuid), Value(r.gid)},
                                                     [&](const platform::sql::Cursor&) {
                                                         taken = true;
                                                         return false;
                                                     });
                        // Another list of this batch may claim it before it is written.
                        if (auto c = claimedUuids.find(uuid);
                            c != claimedUuids.end() && c->second != r.gid)
                            taken = true;
                        if (taken) {
                            notes.push_back(label +
                                            ": a record skipped: it makes a second list with "
                                            "the uuid " +
                                            uuid);
                            continue;
                        }
                    }
                }
                bool changed = !known;
                for (const auto& [name, change] : r.attributes) {
                    latest = std::max(latest, change.stamp.time);
                    auto current = s.attributes.find(name);
                    if (current == s.attributes.end() || change.stamp > current->second.stamp) {
                        s.attributes[name] = change;
                        changed = true;
                    }
                }
                bool deletionChanged = false;
                if (r.deleted) {
                    latest = std::max(latest, r.deleted->time);
                    if (!s.deleted || *r.deleted > *s.deleted) {
                        s.deleted = r.deleted;
                        changed = deletionChanged = true;
                    }
                }
                if (!changed)
                    continue;
                s.fresh = !known;
                for (const auto& [name, change] : r.attributes) {
                    if (s.attributes[name].stamp == change.stamp)
                        seenNow[change.stamp.origin] =
                            std::max(seenNow[change.stamp.origin], change.stamp.time);
                }
                if (deletionChanged)
                    seenNow[s.deleted->origin] =
                        std::max(seenNow[s.deleted->origin], s.deleted->time);
                if (r.entity == "SignList") {
                    if (auto uuid = s.uuidValue().text())
                        claimedUuids[*uuid] = r.gid;
                }
                touched[r.gid] = std::move(s);
            }

            RecordTypes changed;
            std::set<std::int64_t> lists;
            if (!touched.empty()) {
                // Changes made here after this import must win over everything it brought.
                st.advanceClock.execute({static_cast<long long>(latest)});
                st.startApplying.execute();
                auto tableOf = [&](const std::string& entity) -> EntityTable& {
                    auto& t = tables[entity];
                    if (!t.entity) {
                        t.entity = UserDataSchema::schema().entity(entity);
                        t.attributes = mirroredAttributes(*t.entity);
                    }
                    return t;
                };
                // Lists first, entries last, each once; entries that waited for a list that
                // appears join at the end.
                using Touched = std::map<std::string, RecordState>::iterator;
                std::vector<Touched> queue;
                for (auto it = touched.begin(); it != touched.end(); ++it)
                    queue.push_back(it);
                std::stable_sort(queue.begin(), queue.end(), [](Touched a, Touched b) {
                    return entityRank(a->second.entity) < entityRank(b->second.entity);
                });
                for (std::size_t i = 0; i < queue.size(); ++i) {
                    const std::string& gid = queue[i]->first;
                    RecordState& s = queue[i]->second;
                    std::int64_t newList = 0;
                    std::optional<std::int64_t> listRow;
                    if (materialise(db, st, tableOf(s.entity), gid, s, newList, listRow)) {
                        changed.insert(typeOf(s.entity));
                        if (s.entity == "SignList")
                            changed.insert(RecordType::signListEntry);
                    }
                    st.put(gid, s);
                    s.fresh = false;
                    if (s.entity == "SignListEntry" && s.row && listRow)
                        lists.insert(*listRow);
                    if (newList != 0) {
                        // A list that appears brings the entries that waited for it.
                        lists.insert(newList);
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
                }
                st.endApplying.execute();
                // What this computer has seen of each computer's changes only ever grows.
                for (const auto& [origin, time] : seenNow)
                    st.putSeen.execute({Value(origin), Value(static_cast<long long>(time))});
                if (deduplicateEntries(db, lists))
                    changed.insert(RecordType::signListEntry);
            }
            if (last) {
                if (m.peerSeen) {
                    std::map<std::string, std::int64_t> before;
                    db.forEachRow(
                        "SELECT \"origin\", \"time\" FROM \"SyncPeerSeen\" WHERE \"computer\" = ?",
                        {Value(m.journal->computer)}, [&](const Row& r) {
                            before[*r[0].text()] = *r[1].integer();
                            return true;
                        });
                    if (before != m.journal->seen) {
                        db.execute("DELETE FROM \"SyncPeerSeen\" WHERE \"computer\" = ?",
                                   {m.journal->computer});
                        for (const auto& [origin, time] : m.journal->seen) {
                            db.execute(
                                "INSERT INTO \"SyncPeerSeen\" (\"computer\", \"origin\", "
                                "\"time\") VALUES (?, ?, ?)",
                                {m.journal->computer, origin, static_cast<long long>(time)});
                        }
                        // What the others have seen decides which deletions the journal may
                        // forget: it is built again.
                        db.execute("UPDATE \"SyncMeta\" SET \"changes\" = \"changes\" + 1");
                    }
                }
                if (m.remembersFile) {
                    db.execute(
                        "INSERT INTO \"SyncFile\" (\"name\", \"size\", \"time\", \"hash\") VALUES "
                        "(?, ?, ?, ?) ON CONFLICT (\"name\") DO UPDATE SET \"size\" = "
                        "excluded.\"size\", \"time\" = excluded.\"time\", \"hash\" = "
                        "excluded.\"hash\"",
                        {m.fileName, static_cast<long long>(m.stamp.size),
                         static_cast<long long>(m.stamp.modifiedNs), m.hash});
                }
            }
            // The commit's own cost (a flush to disk) is the same for any batch: only the
            // work inside the transaction is aimed at.
            took = std::max<std::int64_t>(1, std::chrono::duration_cast<std::chrono::microseconds>(
                                                 std::chrono::steady_clock::now() - started)
                                                 .count());
            return changed;
        });
        boundLog(outsideRead);
        if (last)
            break;
        from += batch;
        const auto aim = static_cast<double>(batch) *
                         static_cast<double>(options_.importBatchTime.count()) /
                         static_cast<double>(took);
        batch = std::clamp<std::size_t>(static_cast<std::size_t>(aim), 1,
                                        std::min(options_.importBatch, batch * 2));
    }
}

}  // namespace korvala::userdata
