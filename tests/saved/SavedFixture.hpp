#pragma once
// A dictionary of the main fixture, a store in memory on a clock that steps one second each
// reading, a manual main thread and an inline worker: a test settles the posted work itself.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <stdexcept>

#include "DictionaryFixtures.hpp"
#include "TempDir.hpp"
#include "korvala/platform/Sqlite.hpp"
#include "korvala/ui/app/DictionaryHandle.hpp"
#include "korvala/ui/saved/RecentScreenModel.hpp"
#include "korvala/ui/threads/Executor.hpp"
#include "korvala/ui/threads/Worker.hpp"
#include "korvala/userdata/UserDataStore.hpp"

namespace korvala::ui::testing {

inline std::shared_ptr<data::DictionaryStore> sharedDictionary() {
    static korvala::testing::TempDir folder("korvala-saved");
    static auto store = korvala::testing::openFixtureStore(folder.path());
    return store;
}

class SavedFixture : public ::testing::Test {
  protected:
    std::shared_ptr<userdata::Instant> now = std::make_shared<userdata::Instant>(
        userdata::Instant(std::chrono::milliseconds(1'765'000'000'000)));
    std::unique_ptr<userdata::UserDataStore> store =
        userdata::UserDataStore::inMemory([n = now] { return *n += std::chrono::seconds(1); });
    ManualExecutor mainThread;
    Worker worker{0};
    DictionaryHandle dictionary{sharedDictionary()};

    void settle() { mainThread.runPending(); }

    /// The dictionary's summaries, failing as a locked database does while `lookupsFail`.
    bool lookupsFail = false;
    ResolveSigns::Lookup failingLookup() {
        return [this](data::DictionaryStore& store, const std::vector<std::int64_t>& ids) {
            if (lookupsFail)
                throw std::runtime_error("database is locked");
            return store.summaries(ids);
        };
    }
    /// The history of `signs` (the last newest), read while no dictionary is open yet.
    RecentScreenModel::Parts historyBeforeTheDictionary(std::initializer_list<std::int64_t> signs) {
        for (std::int64_t sign : signs)
            store->recordView(sign);
        dictionary.set(nullptr);
        return {store.get(), store.get(), &dictionary, &mainThread, &worker, failingLookup()};
    }

    // Rows put in directly, as copies mirrored from another computer arrive.
    void insertFavourite(std::int64_t sign, int secondsAfterNow) {
        insert("FavouriteSign", "dateAdded", sign, secondsAfterNow);
    }
    void insertViewed(std::int64_t sign, int secondsAfterNow) {
        insert("ViewedSign", "dateViewed", sign, secondsAfterNow);
    }
    std::int64_t count(const char* table) {
        return store->readDatabase([&](platform::sql::Database& db) {
            return *db.fetchValue(std::string("SELECT count(*) FROM ") + table)->integer();
        });
    }
    // Makes every write to `table` fail and roll back, as a full disk would.
    void failWrites(const char* table, const char* operation) {
        store->readDatabase([&](platform::sql::Database& db) {
            db.execute(std::string("CREATE TRIGGER fail_") + operation + " BEFORE " + operation +
                       " ON " + table + " BEGIN SELECT RAISE(ABORT, 'disk is full'); END");
        });
    }

  private:
    void insert(const char* table, const char* column, std::int64_t sign, int seconds) {
        const auto at = *now + std::chrono::seconds(seconds);
        store->readDatabase([&](platform::sql::Database& db) {
            db.execute(
                std::string("INSERT INTO ") + table + " (signID, " + column + ") VALUES (?, ?)",
                {sign, static_cast<long long>(at.time_since_epoch().count())});
        });
    }
};

}  // namespace korvala::ui::testing
