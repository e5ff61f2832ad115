#pragma once
// A computer for sync tests: its own store, defaults, sync folder and folder backend, with the
// events it posted. `exchange` stands in for the file-sync engine.
#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "TempDir.hpp"
#include "korvala/platform/Defaults.hpp"
#include "korvala/platform/Files.hpp"
#include "korvala/userdata/SyncFolderBackend.hpp"
#include "korvala/userdata/UserDataSchema.hpp"
#include "korvala/userdata/UserDataStore.hpp"

namespace korvala::userdata::testing {

/// A machine of its own: a machine-id file the backend reads instead of the system's (after one
/// that is missing, as on a system with only the older of the two files).
struct Machine {
    korvala::testing::TempDir dir{"korvala-machine"};
    std::string id;
    explicit Machine(std::string machineID) : id(std::move(machineID)) {
        platform::files::writeAtomically(dir / "machine-id", id + "\n");
    }
    SyncFolderBackend::Options options() const {
        SyncFolderBackend::Options o;
        o.machineIDFiles = {dir / "missing", dir / "machine-id"};
        return o;
    }
};

struct Computer {
    explicit Computer(SyncFolderBackend::Options options = {}, UserDataStore::Clock clock = {})
        : store(UserDataStore::inMemory(std::move(clock))) {
        attach(std::move(options));
    }
    /// A computer whose store is the file `file`.
    Computer(const std::filesystem::path& file, SyncFolderBackend::Options options)
        : store(std::make_unique<UserDataStore>(file)) {
        attach(std::move(options));
    }

    void attach(SyncFolderBackend::Options options) {
        defaults.set(std::string(SyncFolderBackend::folderKey), folder.path().string());
        backend = std::make_unique<SyncFolderBackend>(*store, defaults, std::move(options));
        backend->addEventObserver([this](const SyncEvent& e) { events.push_back(e); });
    }

    korvala::testing::TempDir folder{"korvala-sync"};
    platform::MemoryDefaults defaults;
    std::unique_ptr<UserDataStore> store;
    std::unique_ptr<SyncFolderBackend> backend;
    std::vector<SyncEvent> events;

    /// The sync folder the computer uses: its own temporary folder unless told another (also
    /// while it has none chosen, so that the engine can fill it before it is chosen).
    std::filesystem::path syncFolder() const {
        const auto chosen = defaults.string(std::string(SyncFolderBackend::folderKey));
        return chosen && !chosen->empty() ? std::filesystem::path(*chosen) : folder.path();
    }
    std::filesystem::path journal() const {
        return syncFolder() / SyncFolderBackend::journalName(backend->computerID());
    }

    // Every record the store shows, by its persistent identity, with its attribute values
    // (a list entry names its list by identity).
    std::string records() {
        return store->readDatabase([](platform::sql::Database& db) {
            std::vector<std::string> lines;
            for (const auto& entity : UserDataSchema::schema().entities) {
                std::string columns;
                for (const auto& a : entity.attributes)
                    columns += ", t.\"" + a.name + "\"";
                if (entity.name == "SignListEntry") {
                    columns +=
                        ", (SELECT l.gid FROM SyncRecord l WHERE l.entity = 'SignList' AND l.row = "
                        "t.list)";
                }
                for (const auto& row :
                     db.fetchAll("SELECT r.gid" + columns + " FROM \"" + entity.name +
                                 "\" t LEFT JOIN SyncRecord r ON r.entity = '" + entity.name +
                                 "' AND r.row = t.id")) {
                    std::ostringstream line;
                    line << entity.name;
                    for (const auto& v : row.values()) {
                        if (auto i = v.integer())
                            line << " " << *i;
                        else if (auto t = v.text())
                            line << " '" << *t << "'";
                        else
                            line << " null";
                    }
                    lines.push_back(line.str());
                }
            }
            std::sort(lines.begin(), lines.end());
            std::string out;
            for (const auto& l : lines)
                out += l + "\n";
            return out;
        });
    }
};

/// The signs of the list named `name`, in the list's order.
inline std::vector<std::int64_t> signsOf(UserDataStore& store, const std::string& name) {
    for (const auto& l : store.lists()) {
        if (l.name != name)
            continue;
        std::vector<std::int64_t> out;
        for (const auto& e : l.signs())
            out.push_back(e.signID);
        return out;
    }
    return {};
}

/// Copies every computer's own journal into every other computer's folder.
inline void exchange(const std::vector<Computer*>& computers) {
    for (auto* from : computers) {
        if (!std::filesystem::exists(from->journal()))
            continue;
        for (auto* to : computers) {
            if (to == from)
                continue;
            platform::files::copyAtomically(from->journal(),
                                            to->syncFolder() / from->journal().filename());
        }
    }
}

/// Synchronises and carries journals (by `exchange` unless told another way, which says whether
/// it carried everything) until every computer shows the same records and nothing moves.
inline bool settle(const std::vector<Computer*>& computers, int rounds = 8,
                   const std::function<bool()>& carry = {}) {
    std::vector<std::string> previous;
    for (int round = 0; round < rounds; ++round) {
        for (auto* c : computers)
            c->backend->synchronise();
        bool carried = true;
        if (carry)
            carried = carry();
        else
            exchange(computers);
        for (auto* c : computers)
            c->backend->synchronise();
        std::vector<std::string> now;
        for (auto* c : computers)
            now.push_back(c->records());
        const bool same = std::all_of(now.begin(), now.end(),
                                      [&](const std::string& s) { return s == now.front(); });
        if (carried && same && now == previous)
            return true;
        previous = now;
    }
    return false;
}

/// Another computer's journal of `favourites` records, as its export writes them, in the name
/// of `origin`.
inline std::string favouritesJournal(int favourites, const std::string& origin) {
    std::string records;
    records.reserve(static_cast<std::size_t>(favourites) * 240);
    for (int i = 0; i < favourites; ++i) {
        char gid[40];
        std::snprintf(gid, sizeof gid, "6C0FFEE0-0000-4000-8000-%012d", i);
        const std::string stamp = "[" + std::to_string(1765000000000 + i) + ",\"" + origin + "\"]";
        records += std::string(i ? "," : "") + R"({"attributes":{"dateAdded":[)" +
                   std::to_string(1765000000000 + i) + "," + stamp + R"(],"signID":[)" +
                   std::to_string(i + 1) + "," + stamp + R"(]},"entity":"FavouriteSign","id":")" +
                   gid + "\"}";
    }
    return std::string(R"({"computer":")") + origin + R"(","format":1,"records":[)" + records +
           R"(],"seen":{")" + origin + "\":" + std::to_string(1765000000000 + favourites) +
           R"(},"written":1765000000000})";
}

/// How many favourite rows the store holds.
inline std::int64_t favouriteCount(UserDataStore& store) {
    return store.readDatabase([](platform::sql::Database& db) {
        return *db.fetchValue("SELECT count(*) FROM \"FavouriteSign\"")->integer();
    });
}

}  // namespace korvala::userdata::testing
