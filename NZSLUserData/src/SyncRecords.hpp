#pragma once
// The mirrored state of a record as the sync tables keep it, and the statements a merge reads
// and writes it with.
#include <map>
#include <optional>
#include <string>

#include "SyncJournal.hpp"
#include "korvala/platform/Sqlite.hpp"

namespace korvala::userdata::detail {

std::string upperCased(std::string text);

// The mirrored state of every record, as kept in the sync tables.
struct RecordState {
    std::string entity;
    std::optional<std::int64_t> row;
    std::optional<Stamp> deleted;
    std::map<std::string, AttributeChange> attributes;
    /// The attributes as stored, when they were not read apart (the export).
    std::string attributesText;
    std::optional<Stamp> latest;
    bool fresh = false;  ///< not in the sync tables yet: written with its row once applied

    /// The latest change that keeps the record alive against a deletion. An entry's `order` is
    /// not one: the stores renumber a list by themselves after a removal or a move, and a
    /// renumbering must never bring back an entry another computer removed (a move the learner
    /// made stamps the entry's `list` as well).
    std::optional<Stamp> latestChange() const {
        if (!attributesText.empty())
            return latest;
        std::optional<Stamp> out;
        for (const auto& [name, change] : attributes) {
            if (name == "order" && entity == "SignListEntry")
                continue;
            if (!out || change.stamp > *out)
                out = change.stamp;
        }
        return out;
    }
    bool isAlive() const {
        auto l = latestChange();
        return l && (!deleted || *l > *deleted);
    }
    // The list an entry names, and a list's uuid, as the record row keeps them.
    platform::sql::Value listValue() const {
        auto it = attributes.find("list");
        return entity == "SignListEntry" && it != attributes.end() ? it->second.value
                                                                   : platform::sql::Value();
    }
    platform::sql::Value uuidValue() const {
        auto it = attributes.find("uuid");
        if (entity != "SignList" || it == attributes.end() || !it->second.value.text())
            return platform::sql::Value();
        return platform::sql::Value(upperCased(*it->second.value.text()));
    }
};

/// Every record, by identity.
using RecordStates = std::map<std::string, RecordState>;

/// Every record for the export, its attributes left in their stored form.
RecordStates loadState(platform::sql::Database& db);

// The statements one batch of a merge runs many times.
struct MergeStatements {
    explicit MergeStatements(platform::sql::Database& db);

    platform::sql::Statement findRecord, putRecord, listRow, entriesOfList, otherListWithUuid,
        advanceClock, startApplying, endApplying, putSeen, favouritesOfSign, entriesOfSign,
        detachRecord;

    /// The record as the sync tables hold it, or nothing when they do not know it.
    std::optional<RecordState> load(const std::string& gid);
    /// Writes the record's row as `s` holds it.
    void put(const std::string& gid, const RecordState& s);
};

}  // namespace korvala::userdata::detail
