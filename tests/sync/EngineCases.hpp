#pragma once
// Two computers whose sync folders a file-sync engine keeps in step, and the cases that go wrong
// in real folders: a copied store, two machines under one name (the engine's conflict copies),
// the engine's temporaries beside the final name, and a damaged copy carried back to its owner.
// The same cases run through a fake engine that does these things on purpose, and through a
// real engine where one is installed.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "SyncTestSupport.hpp"

namespace korvala::userdata::testing {

/// What the cases need of an engine: carry every change between the folders and return when
/// the folders agree (or give up).
class Engine {
  public:
    virtual ~Engine() = default;
    virtual std::vector<std::filesystem::path> folders() const = 0;
    /// Carries what changed; true when the folders hold the same journals afterwards.
    virtual bool carry() = 0;
    /// Stops and starts carrying, as while the computers are apart; an engine that only carries
    /// when asked needs neither.
    virtual void pause() {}
    virtual void resume() {}
};

/// Journals and their conflict copies in a folder, by name.
inline std::vector<std::string> journalNames(const std::filesystem::path& folder) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        if (name.starts_with("journal-"))
            out.push_back(name);
    }
    std::sort(out.begin(), out.end());
    return out;
}

/// Passes on every computer and carrying by the engine until the stores agree and stay so.
inline bool settleThrough(Engine& engine, const std::vector<Computer*>& computers) {
    return settle(computers, 10, [&] { return engine.carry(); });
}

inline std::set<std::int64_t> favouritesOf(UserDataStore& store) {
    std::set<std::int64_t> out;
    for (const auto& f : store.favourites())
        out.insert(f.signID);
    return out;
}

/// Two computers on the engine's folders; `make` builds each from its folder.
struct Pair {
    std::unique_ptr<Computer> a, b;
    std::vector<Computer*> both() { return {a.get(), b.get()}; }
};

inline void useFolder(Computer& c, const std::filesystem::path& folder) {
    c.defaults.set(std::string(SyncFolderBackend::folderKey), folder.string());
}

// A data folder copied to a new computer while the old one is kept: each side's saves reach
// the other, and each writes under a name of its own.
inline void copiedStoreCase(Engine& engine) {
    korvala::testing::TempDir dir;
    const Machine first("11111111111111111111111111111111"),
        second("22222222222222222222222222222222");
    const auto original = dir / "a.sqlite", copy = dir / "b.sqlite";
    {
        Computer a(original, first.options());
        useFolder(a, engine.folders()[0]);
        a.store->toggleFavourite(1);
        a.store->add(3, a.store->createList("Kai"));
        a.backend->synchronise();
    }
    std::filesystem::copy_file(original, copy);
    Computer a(original, first.options()), b(copy, second.options());
    useFolder(a, engine.folders()[0]);
    useFolder(b, engine.folders()[1]);
    a.store->toggleFavourite(2);
    b.store->toggleFavourite(5);
    ASSERT_TRUE(settleThrough(engine, {&a, &b}));
    EXPECT_EQ(a.records(), b.records());
    EXPECT_EQ(favouritesOf(*a.store), (std::set<std::int64_t>{1, 2, 5}));
    EXPECT_EQ(journalNames(engine.folders()[0]).size(), 2u) << "two names, no conflict copies left";
}

// Two machines under one name (copies of a store from before machines were recorded): both
// write one journal name, the engine keeps the newer and sets the other aside as a conflict
// copy. Nothing either saved is lost, one of them takes a new name, the copies go.
inline void sharedNameCase(Engine& engine) {
    korvala::testing::TempDir dir;
    const auto original = dir / "a.sqlite", copy = dir / "b.sqlite";
    {
        SyncFolderBackend::Options noMachine;
        noMachine.machineIDFiles = {};
        Computer a(original, noMachine);
        useFolder(a, engine.folders()[0]);
        a.store->toggleFavourite(1);
        a.backend->synchronise();
    }
    std::filesystem::copy_file(original, copy);
    const Machine first("33333333333333333333333333333333"),
        second("44444444444444444444444444444444");
    Computer a(original, first.options()), b(copy, second.options());
    useFolder(a, engine.folders()[0]);
    useFolder(b, engine.folders()[1]);
    ASSERT_EQ(a.backend->computerID(), b.backend->computerID()) << "one name to begin with";
    a.store->toggleFavourite(2);
    a.backend->synchronise();
    b.store->toggleFavourite(5);
    b.backend->synchronise();  // the newer of the two journals of one name
    ASSERT_TRUE(settleThrough(engine, {&a, &b}));
    EXPECT_EQ(a.records(), b.records());
    EXPECT_EQ(favouritesOf(*a.store), (std::set<std::int64_t>{1, 2, 5}));
    EXPECT_NE(a.backend->computerID(), b.backend->computerID());
    for (const auto& folder : engine.folders()) {
        for (const auto& name : journalNames(folder))
            EXPECT_EQ(name.find("conflict"), std::string::npos) << name;
    }
}

// A journal damaged on one computer (truncated, with a newer time) is carried back to its
// owner by the engine: the other computer says it cannot read it, the owner rewrites it, and
// the owner's change that the damage hid arrives.
inline void damagedCopyCase(Engine& engine) {
    Computer a, b;
    useFolder(a, engine.folders()[0]);
    useFolder(b, engine.folders()[1]);
    a.store->toggleFavourite(1);
    ASSERT_TRUE(settleThrough(engine, {&a, &b}));
    a.store->toggleFavourite(2);
    a.backend->synchronise();
    // b's copy of a's journal is damaged before b reads it; the damage is the newer file.
    const auto onB = b.syncFolder() / a.journal().filename();
    const std::string text = platform::files::readFile(a.journal());
    platform::files::writeAtomically(onB, text.substr(0, text.size() / 2));
    std::filesystem::last_write_time(
        onB, std::filesystem::last_write_time(onB) + std::chrono::seconds(5));
    engine.carry();
    b.backend->synchronise();
    ASSERT_TRUE(b.events.back().error.has_value()) << "the damage is reported";
    ASSERT_TRUE(settleThrough(engine, {&a, &b}));
    EXPECT_TRUE(b.store->isFavourite(2)) << "the hidden change arrives";
    EXPECT_EQ(a.records(), b.records());
}

// While both computers are apart, a truncated copy of a's journal is written on b, then a
// saves: the engine keeps a's newer journal and sets b's damaged one aside as a conflict copy
// of a's journal. a removes it (it holds everything in it); b skips it without a word once a's
// own journal reads whole. Neither reports a failure for good.
inline void damagedConflictCopyCase(Engine& engine) {
    Computer a, b;
    useFolder(a, engine.folders()[0]);
    useFolder(b, engine.folders()[1]);
    a.store->toggleFavourite(1);
    ASSERT_TRUE(settleThrough(engine, {&a, &b}));
    engine.pause();
    const auto onB = b.syncFolder() / a.journal().filename();
    const std::string text = platform::files::readFile(a.journal());
    platform::files::writeAtomically(onB, text.substr(0, text.size() / 2));
    std::filesystem::last_write_time(
        onB, std::filesystem::last_write_time(onB) - std::chrono::seconds(5));
    a.store->toggleFavourite(2);
    a.backend->synchronise();
    engine.resume();
    ASSERT_TRUE(settleThrough(engine, {&a, &b}));
    EXPECT_TRUE(b.store->isFavourite(2));
    // Once the copy is gone from both folders, both passes end without a failure.
    for (int round = 0; round < 10; ++round) {
        bool copies = false;
        for (const auto& folder : engine.folders()) {
            for (const auto& name : journalNames(folder))
                copies = copies || name.find("conflict") != std::string::npos;
        }
        if (!copies)
            break;
        a.backend->synchronise();
        engine.carry();
        b.backend->synchronise();
    }
    for (const auto& folder : engine.folders()) {
        for (const auto& name : journalNames(folder))
            EXPECT_EQ(name.find("conflict"), std::string::npos) << name << " is left";
    }
    a.backend->synchronise();
    b.backend->synchronise();
    ASSERT_FALSE(a.events.empty());
    ASSERT_FALSE(b.events.empty());
    EXPECT_FALSE(a.events.back().error.has_value()) << a.events.back().error->description();
    EXPECT_FALSE(b.events.back().error.has_value()) << b.events.back().error->description();
    EXPECT_EQ(a.records(), b.records());
}

}  // namespace korvala::userdata::testing
