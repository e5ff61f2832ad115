#pragma once
// Shared pieces of the row and command tests: a store on an in-memory container with a clock
// that moves on a second per reading, and a way to make its writes fail.
#include <chrono>
#include <memory>
#include <string>

#include "korvala/userdata/UserDataStore.hpp"

namespace korvala::testing {

inline std::unique_ptr<userdata::UserDataStore> memoryStore() {
    auto tick = std::make_shared<std::int64_t>(0);
    return userdata::UserDataStore::inMemory([tick] {
        return userdata::Instant(std::chrono::milliseconds(1'700'000'000'000 + 1000 * ++*tick));
    });
}

/// From now on every write to `table` fails inside the store's transaction.
inline void failWritesTo(userdata::UserDataStore& store, const std::string& table) {
    store.applyMirroredChanges([&](platform::sql::Database& db) {
        for (const char* when : {"INSERT", "DELETE"})
            db.executeScript("CREATE TRIGGER \"fail_" + std::string(when) + "\" BEFORE " + when +
                             " ON \"" + table + "\" BEGIN SELECT RAISE(ABORT, 'refused'); END;");
        return userdata::RecordTypes{};
    });
}

/// From now on the store's disk is full: a new favourite needs more room than there is.
inline void fillTheDisk(userdata::UserDataStore& store) {
    store.applyMirroredChanges([&](platform::sql::Database& db) {
        db.executeScript(
            "CREATE TABLE ballast (b BLOB);"
            "CREATE TRIGGER fill BEFORE INSERT ON \"FavouriteSign\" BEGIN "
            "INSERT INTO ballast VALUES (randomblob(1000000)); END;");
        const auto pages = db.fetchValue("PRAGMA page_count")->integer().value_or(0);
        db.execute("PRAGMA max_page_count = " + std::to_string(pages + 2));
        return userdata::RecordTypes{};
    });
}

}  // namespace korvala::testing
