// This computer's journal in the sync folder: checked against what it wrote, built from the
// store when it changed, and written.
#include <map>
#include <string>
#include <vector>

#include "SyncFiles.hpp"
#include "SyncJournal.hpp"
#include "SyncMerge.hpp"
#include "SyncRecords.hpp"
#include "korvala/platform/Log.hpp"
#include "korvala/platform/WriteStop.hpp"
#include "korvala/userdata/SyncFolderBackend.hpp"

namespace korvala::userdata {

namespace fs = std::filesystem;
using detail::FileStamp;
using detail::FileText;
using detail::hashOf;
using detail::nowMs;
using detail::readGuarded;
using detail::stampAt;
using platform::sql::Database;
using platform::sql::Row;
using platform::sql::Value;

namespace {

// What the store remembers of the journal it last wrote.
struct ExportMeta {
    std::int64_t changes = 0, exported = -1;
    FileStamp stamp;
    std::string hash;
};

ExportMeta readExportMeta(UserDataStore& store) {
    ExportMeta meta;
    store.readDatabase([&](Database& db) {
        auto r = db.fetchOne(
            "SELECT \"changes\", \"exportedChanges\", \"journalSize\", \"journalTime\", "
            "\"journalHash\" FROM \"SyncMeta\"");
        meta = {*(*r)[0].integer(),
                *(*r)[1].integer(),
                {*(*r)[2].integer(), *(*r)[3].integer()},
                (*r)[4].text().value_or("")};
    });
    return meta;
}

// A journal built from one snapshot of the store, and the deleted records it forgot.
struct BuiltJournal {
    std::string text;
    std::int64_t changes = 0;
    std::vector<std::string> forgotten;
};

using PeerSeen = std::map<std::string, std::map<std::string, std::int64_t>>;

PeerSeen loadPeerSeen(Database& db) {
    PeerSeen peerSeen;
    db.forEachRow("SELECT \"computer\", \"origin\", \"time\" FROM \"SyncPeerSeen\"", {},
                  [&](const Row& r) {
                      peerSeen[*r[0].text()][*r[1].text()] = *r[2].integer();
                      return true;
                  });
    return peerSeen;
}

// Forgets deletions once every computer has seen them and their time has passed; returns the
// records forgotten.
std::vector<std::string> forgetDeletions(detail::RecordStates& state, const PeerSeen& peerSeen,
                                         std::int64_t cutoff) {
    std::vector<std::string> forgotten;
    for (auto it = state.begin(); it != state.end();) {
        const auto& s = it->second;
        bool forget = s.deleted && !s.isAlive() && !s.row && s.deleted->time <= cutoff;
        for (const auto& [peer, seenByPeer] : peerSeen) {
            auto o = seenByPeer.find(s.deleted ? s.deleted->origin : std::string());
            if (forget && (o == seenByPeer.end() || o->second < s.deleted->time))
                forget = false;
        }
        if (forget) {
            forgotten.push_back(it->first);
            it = state.erase(it);
        } else {
            ++it;
        }
    }
    return forgotten;
}

// Builds the journal inside the snapshot's transaction.
BuiltJournal buildJournal(Database& db, const std::string& computer, const std::string& writer,
                          std::chrono::milliseconds deletionLifetime) {
    BuiltJournal built;
    built.changes = *db.fetchValue("SELECT \"changes\" FROM \"SyncMeta\"")->integer();
    detail::RecordStates state = detail::loadState(db);
    const PeerSeen peerSeen = loadPeerSeen(db);
    built.forgotten = forgetDeletions(state, peerSeen, nowMs() - deletionLifetime.count());
    // What this computer has seen of each computer's changes only ever grows, also when the
    // changes themselves are forgotten.
    detail::Journal journal;
    journal.computer = computer;
    db.forEachRow("SELECT \"origin\", \"time\" FROM \"SyncSeen\"", {}, [&](const Row& r) {
        journal.seen[*r[0].text()] = *r[1].integer();
        return true;
    });
    journal.records.reserve(state.size());
    for (auto& [gid, s] : state)
        journal.records.push_back({s.entity, gid, {}, s.deleted, std::move(s.attributesText)});
    journal.written = nowMs();
    journal.writer = writer;
    built.text = detail::writeJournal(journal);
    return built;
}

void forgetRecords(UserDataStore& store, const std::vector<std::string>& forgotten) {
    store.applyMirroredChanges([&](Database& db) {
        auto forget = db.prepareStatement("DELETE FROM \"SyncRecord\" WHERE \"gid\" = ?");
        for (const auto& gid : forgotten)
            forget.execute({Value(gid)});
        return RecordTypes{};
    });
}

}  // namespace

bool SyncFolderBackend::ownJournalStands(fs::path& own, const FileStamp& stamp,
                                         const std::string& hash) {
    const auto seen = stampAt(own);
    if (!seen)
        return false;
    if (*seen == stamp)
        return true;
    std::optional<FileText> file;
    try {
        file = readGuarded(own, detail::kMaxJournalBytes);
        ++work_.journalsRead;
    } catch (const std::exception& e) {
        // Not even a plain file: replaced.
        platform::log::warning("korvala.sync",
                               "this computer's journal " + own.filename().string() +
                                   " could not be read and is written anew: " + e.what());
        return false;
    }
    if (hashOf(file->text) == hash) {
        // Only touched (the engine keeps times its own way): remember how it looks now.
        store_.applyMirroredChanges([&](Database& db) {
            db.execute("UPDATE \"SyncMeta\" SET \"journalSize\" = ?, \"journalTime\" = ?",
                       {static_cast<long long>(file->stamp.size),
                        static_cast<long long>(file->stamp.modifiedNs)});
            return RecordTypes{};
        });
        return true;
    }
    // Another copy under this computer's name (an older one restored, one the engine carried
    // back, one written by a copy of this store): whatever of it can be read is merged, since it
    // can hold nothing that must not win; then it is replaced.
    try {
        const auto journal = detail::readJournal(file->text, computer_, nowMs());
        std::vector<std::string> ignored;
        merge({&journal, {}, {}, {}, false, false}, ignored);
        if (yieldsNameTo(journal))
            own = own.parent_path() / journalName(computer_);
    } catch (const std::exception& e) {
        // Damaged: this computer's store holds everything it held.
        platform::log::warning("korvala.sync", "this computer's journal " +
                                                   own.filename().string() +
                                                   " is damaged and is written anew: " + e.what());
    }
    return false;
}

void SyncFolderBackend::exportJournal(const fs::path& dir) {
    platform::writes::check();  // this computer's journal is another instance's to write now
    fs::path own = dir / journalName(computer_);
    const ExportMeta meta = readExportMeta(store_);
    // Is the folder's copy still what this computer wrote? Only a moved size or time is read.
    const bool stands = ownJournalStands(own, meta.stamp, meta.hash);
    if (stands && meta.changes == meta.exported)
        return;

    BuiltJournal built;
    // Built from one snapshot read beside the store's own work (the log lets a reader and a
    // writer pass each other), so that a save made meanwhile never waits for it.
    store_.readDatabase([&](Database& db) {
        db.execute("BEGIN");
        try {
            built = buildJournal(db, computer_, writerTag(), options_.deletionLifetime);
            db.execute("COMMIT");
        } catch (...) {
            db.execute("ROLLBACK");
            throw;
        }
    });
    // Only a merge brings back a record without a row, and merges run in this pass alone.
    if (!built.forgotten.empty())
        forgetRecords(store_, built.forgotten);
    work_.journalBuilt = true;
    // Written outside the store's transaction, so that a slow or hung folder never holds up the
    // store; what was written is remembered only once the journal is in place.
    // The stamp of the file written, not of whatever stands there now: a copy the engine puts in
    // its place meanwhile must look changed to the next pass.
    const FileStamp written = options_.writeFile(own, built.text);
    work_.journalWritten = true;
    const std::string hash = hashOf(built.text);
    store_.applyMirroredChanges([&](Database& db) {
        db.execute(
            "UPDATE \"SyncMeta\" SET \"exportedChanges\" = ?, \"journalSize\" = ?, "
            "\"journalTime\" = ?, \"journalHash\" = ?",
            {static_cast<long long>(built.changes), static_cast<long long>(written.size),
             static_cast<long long>(written.modifiedNs), hash});
        return RecordTypes{};
    });
}

}  // namespace korvala::userdata
