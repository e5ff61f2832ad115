#include <cctype>

#include "SyncFiles.hpp"
#include "SyncIdentity.hpp"
#include "SyncJournal.hpp"
#include "korvala/platform/Uuid.hpp"
#include "korvala/userdata/SyncFolderBackend.hpp"

namespace korvala::userdata {

namespace fs = std::filesystem;
using detail::hashOf;
using platform::sql::Database;

namespace {

std::string readMachineID(const fs::path& file) {
    try {
        std::string text = detail::readGuarded(file, 4096).text;
        std::string id;
        for (char c : text) {
            if (!std::isspace(static_cast<unsigned char>(c)))
                id += c;
        }
        return id;
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace

namespace detail {

std::string settleComputer(Database& db, const std::string& machine) {
    if (!db.fetchValue("SELECT 1 FROM \"SyncMeta\"")) {
        db.execute(
            "INSERT INTO \"SyncMeta\" (\"computer\", \"clock\", \"machine\") VALUES (?, 0, ?)",
            {platform::Uuid::random().string(), machine});
    }
    const std::string recorded =
        db.fetchValue("SELECT \"machine\" FROM \"SyncMeta\"")->text().value_or("");
    if (recorded.empty() && !machine.empty()) {
        // A store from before machines were recorded keeps its identity here.
        db.execute("UPDATE \"SyncMeta\" SET \"machine\" = ?", {machine});
    } else if (!machine.empty() && recorded != machine) {
        // A copy of a store made elsewhere: the computer it came from still writes under the
        // old name, so this one takes a new name and carries every record under it.
        db.execute(
            "UPDATE \"SyncMeta\" SET \"computer\" = ?, \"machine\" = ?, \"exportedChanges\" = "
            "-1, \"journalSize\" = -1, \"journalTime\" = -1, \"journalHash\" = ''",
            {platform::Uuid::random().string(), machine});
        db.execute("DELETE FROM \"SyncFile\"");
    }
    return *db.fetchValue("SELECT \"computer\" FROM \"SyncMeta\"")->text();
}

}  // namespace detail

std::string SyncFolderBackend::machineFingerprint(const std::vector<fs::path>& files) {
    for (const auto& file : files) {
        const std::string id = readMachineID(file);
        if (!id.empty())
            return hashOf("korvala.userdata.computer:" + id);
    }
    return {};
}

std::string SyncFolderBackend::writerTag() const {
    return machine_.empty() ? std::string() : hashOf(computer_ + ":" + machine_);
}

bool SyncFolderBackend::yieldsNameTo(const detail::Journal& journal) {
    const std::string mine = writerTag();
    if (journal.writer.empty() || mine.empty() || !(journal.writer < mine))
        return false;
    // Two machines write under one name (copies of one store from before machines were
    // recorded): this one leaves the name to the other and carries every record under a new one.
    const std::string fresh = platform::Uuid::random().string();
    store_.applyMirroredChanges([&](Database& db) {
        db.execute(
            "UPDATE \"SyncMeta\" SET \"computer\" = ?, \"exportedChanges\" = -1, \"journalSize\" = "
            "-1, \"journalTime\" = -1, \"journalHash\" = '', \"changes\" = \"changes\" + 1",
            {fresh});
        return RecordTypes{};
    });
    std::lock_guard name(nameMutex_);
    computer_ = fresh;
    return true;
}

}  // namespace korvala::userdata
