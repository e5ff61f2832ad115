// The other computers' journals in the sync folder, merged into the store when they changed.
#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "SyncFiles.hpp"
#include "SyncJournal.hpp"
#include "SyncMerge.hpp"
#include "korvala/platform/Log.hpp"
#include "korvala/userdata/SyncFolderBackend.hpp"

namespace korvala::userdata {

namespace fs = std::filesystem;
using detail::FileStamp;
using detail::FileText;
using detail::hashOf;
using detail::JournalFile;
using detail::nowMs;
using detail::readGuarded;
using detail::stampAt;
using platform::sql::Database;
using platform::sql::Row;
using platform::sql::Value;

// What one import has found so far, over the journal files of the folder.
struct SyncFolderBackend::ImportPass {
    struct Skipped {
        std::string computer, note;
    };
    std::vector<std::string> notes;
    /// Files only touched since they were merged, with their new stamps.
    std::vector<std::pair<std::string, FileStamp>> touched;
    std::set<std::string> present;
    /// Computers whose own journal reads whole in this pass (merged, or unchanged since).
    std::set<std::string> whole;
    std::vector<Skipped> damagedCopies;
    std::optional<std::string> noRoom;
};

namespace {

// What merging a journal's new records adds to the store's file, per byte of journal: the
// record table keeps each record in its journal form, beside its row and their indexes (about
// 1.6 bytes measured).
constexpr std::uint64_t kStoreBytesPerJournalByte = 2;

// The journals of the folder to read, in the order of their paths: every other computer's, and
// every conflict copy.
std::vector<JournalFile> listJournals(const fs::path& dir, const std::string& computer) {
    std::vector<JournalFile> candidates;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        auto file = detail::journalFileOf(it->path());
        if (!file || (!file->conflictCopy && file->computer == computer))
            continue;  // not a journal, or this computer's own (checked by the export)
        candidates.push_back(std::move(*file));
    }
    if (ec)
        throw fs::filesystem_error("cannot list the sync folder", dir, ec);
    std::sort(candidates.begin(), candidates.end(),
              [](const JournalFile& a, const JournalFile& b) { return a.path < b.path; });
    return candidates;
}

// A journal file as it was when last merged.
struct Known {
    FileStamp stamp;
    std::string hash;
};

std::map<std::string, Known> knownFiles(UserDataStore& store) {
    std::map<std::string, Known> known;
    store.readDatabase([&](Database& db) {
        db.forEachRow("SELECT \"name\", \"size\", \"time\", \"hash\" FROM \"SyncFile\"", {},
                      [&](const Row& r) {
                          known[*r[0].text()] = {{*r[1].integer(), *r[2].integer()},
                                                 r[3].text().value_or("")};
                          return true;
                      });
    });
    return known;
}

// Forgets files that are gone, and remembers the new times of files only touched.
void rememberFiles(UserDataStore& store, const std::map<std::string, Known>& known,
                   const std::set<std::string>& present,
                   const std::vector<std::pair<std::string, FileStamp>>& touched) {
    bool stale = false;
    for (const auto& [name, k] : known)
        stale = stale || !present.contains(name);
    if (!stale && touched.empty())
        return;
    store.applyMirroredChanges([&](Database& db) {
        for (const auto& [name, k] : known) {
            if (!present.contains(name))
                db.execute("DELETE FROM \"SyncFile\" WHERE \"name\" = ?", {name});
        }
        for (const auto& [name, stamp] : touched) {
            db.execute("UPDATE \"SyncFile\" SET \"size\" = ?, \"time\" = ? WHERE \"name\" = ?",
                       {static_cast<long long>(stamp.size),
                        static_cast<long long>(stamp.modifiedNs), name});
        }
        return RecordTypes{};
    });
}

// The import's failure, if any, from its notes; `told` keeps the log to once while the same
// notes repeat.
std::optional<SyncError> importOutcome(std::vector<std::string> notes,
                                       const std::optional<std::string>& noRoom,
                                       platform::LogOnce& told) {
    if (noRoom)
        notes.insert(notes.begin(), *noRoom);
    std::string description;
    for (const auto& s : notes)
        description += (description.empty() ? "" : "; ") + s;
    // Said once while it repeats: a journal that cannot be read is read again on every pass.
    if (description.empty())
        told.forget();
    else if (told.first(description))
        platform::log::warning("korvala.sync", "sync import: " + description);
    if (notes.empty())
        return std::nullopt;
    if (noRoom)
        return SyncError(description, std::string(SyncFolderBackend::noRoomText));
    return SyncError(description, std::string(SyncFolderBackend::skippedJournalText));
}

}  // namespace

// The room a journal's merge needs: in proportion to the records it brings that the store does
// not know yet (counted only when the disk is too full to take the whole journal).
std::uint64_t SyncFolderBackend::roomFor(const detail::Journal& journal, std::size_t bytes) {
    const std::uint64_t whole = kStoreBytesPerJournalByte * bytes + UserDataStore::mirroredLogLimit;
    const auto free = options_.freeSpace ? options_.freeSpace() : std::nullopt;
    if (!free || journal.records.empty() || *free >= whole + options_.savesReserve)
        return whole;
    std::size_t unknown = 0;
    store_.readDatabase([&](Database& db) {
        auto find = db.prepareStatement("SELECT 1 FROM \"SyncRecord\" WHERE \"gid\" = ?");
        for (const auto& r : journal.records) {
            bool found = false;
            find.forEach({Value(r.gid)}, [&](const platform::sql::Cursor&) {
                found = true;
                return false;
            });
            unknown += found ? 0 : 1;
        }
    });
    return kStoreBytesPerJournalByte * bytes * unknown / journal.records.size() +
           UserDataStore::mirroredLogLimit;
}

// The merged batches must be in the main file and synced first.
void SyncFolderBackend::removeOwnCopy(const fs::path& copy) {
    if (!store_.settleMirroredChanges())
        return;  // a reader holds the log open: the next pass removes it
    std::error_code rec;
    fs::remove(copy, rec);
}

void SyncFolderBackend::importJournal(const JournalFile& c, const std::string* knownHash,
                                      bool& mine, ImportPass& pass) {
    const std::string name = c.path.filename().string();
    const FileText file = readGuarded(c.path, detail::kMaxJournalBytes);
    ++work_.journalsRead;
    const std::string hash = hashOf(file.text);
    if (knownHash && *knownHash == hash) {
        pass.touched.emplace_back(name, file.stamp);
        pass.whole.insert(c.computer);
        return;
    }
    const auto journal = detail::readJournal(file.text, c.computer, nowMs());
    checkRoom(roomFor(journal, file.text.size()), name);
    merge({&journal, name, file.stamp, hash, !mine, !c.conflictCopy}, pass.notes);
    ++work_.journalsMerged;
    if (!c.conflictCopy)
        pass.whole.insert(c.computer);
    if (mine && yieldsNameTo(journal)) {
        // Its owner is the machine that keeps the name now.
        mine = false;
        merge({&journal, name, file.stamp, hash, true, false}, pass.notes);
    }
    if (mine) {
        // A copy of this computer's journal: its changes are in the store now and go out in the
        // journal this pass writes.
        removeOwnCopy(c.path);
    }
}

std::optional<SyncError> SyncFolderBackend::importJournals(const fs::path& dir) {
    const std::vector<JournalFile> candidates = listJournals(dir, computer_);
    const std::map<std::string, Known> known = knownFiles(store_);
    // A log that a reader held past its bound is folded first: its room is the disk's again.
    boundLog();

    ImportPass pass;
    for (const auto& c : candidates) {
        const std::string name = c.path.filename().string();
        pass.present.insert(name);
        const auto stamp = stampAt(c.path);
        if (!stamp)
            continue;  // gone since the listing
        const auto k = known.find(name);
        if (k != known.end() && k->second.stamp == *stamp) {
            if (!c.conflictCopy)
                pass.whole.insert(c.computer);
            continue;  // unchanged since it was merged
        }
        if (pass.noRoom)
            continue;  // read again once there is room
        bool mine = c.computer == computer_;
        try {
            importJournal(c, k != known.end() ? &k->second.hash : nullptr, mine, pass);
        } catch (const detail::NoRoom& e) {
            pass.noRoom = e.what();
        } catch (const std::exception& e) {
            const std::string note = name + " skipped: " + e.what();
            if (c.conflictCopy && mine) {
                // Damaged or not, a copy of this computer's own journal holds nothing its store
                // does not (or deliberately no longer does).
                try {
                    removeOwnCopy(c.path);
                } catch (const std::exception& settling) {
                    pass.notes.push_back(name + " kept: " + settling.what());
                }
            } else if (c.conflictCopy) {
                pass.damagedCopies.push_back({c.computer, note});
            } else {
                pass.notes.push_back(note);
            }
        }
    }
    // A damaged copy of another computer's journal is that computer's to remove; while its own
    // journal reads whole, nothing is missing here and there is nothing to report.
    for (const auto& skipped : pass.damagedCopies) {
        if (!pass.whole.contains(skipped.computer))
            pass.notes.push_back(skipped.note);
    }
    rememberFiles(store_, known, pass.present, pass.touched);
    return importOutcome(std::move(pass.notes), pass.noRoom, skipped_);
}

}  // namespace korvala::userdata
