// The engine cases through a fake engine that behaves as file-sync engines do: a change in one
// folder is written into the others under a temporary name beside the final one and renamed,
// keeping its time; when two folders changed one file, the newer time wins and the other is
// set aside as "<name>.sync-conflict-<date>-<time>-<device>.json"; removals travel.
#include <gtest/gtest.h>

#include <optional>

#include "EngineCases.hpp"

namespace korvala::userdata::testing {
namespace {

namespace fs = std::filesystem;

// Keeps two temporary folders alike by comparing both with known_, the versions last carried.
// carry repeats step until a round finds no difference. Between carryHalfway and finish the
// renames wait in pending_, so a test can look at a folder while temporaries stand in it.
class FakeEngine : public Engine {
  public:
    FakeEngine() = default;

    std::vector<fs::path> folders() const override { return {a_.path(), b_.path()}; }

    // A conflict takes three rounds: the first sets the loser aside and copies the winner, the
    // second carries the conflict copy across, the third finds nothing and gives true. After five
    // rounds that all moved something it gives false.
    bool carry() override {
        // Call carry only once before finish: known_ already holds the versions whose renames
        // wait, so a second round would take the absent targets for removals and delete the
        // sources.
        if (halfway_) {
            step();
            return false;
        }
        for (int round = 0; round < 4; ++round) {
            if (!step())
                return true;
        }
        return !step();
    }

    /// Starts carrying every changed file but stops before the rename: the temporaries stand
    /// beside the final names. `finish` completes it.
    void carryHalfway() { halfway_ = true; }
    void finish() {
        halfway_ = false;
        for (const auto& [temporary, target] : pending_) {
            fs::rename(temporary, target.first);
            // The renamed file has the time its temporary was written; with the source's time put
            // back it equals its entry in known_ and is not carried again.
            fs::last_write_time(target.first, target.second);
        }
        pending_.clear();
        carry();
    }
    bool leftTemporaries() const { return !pending_.empty(); }
    int conflicts() const { return conflicts_; }

  private:
    // Time counts as well as text, so a file rewritten with the same text at a new time is a
    // change.
    struct Version {
        std::string text;
        fs::file_time_type time;
        friend bool operator==(const Version&, const Version&) = default;
    };

    static bool isTemporary(const std::string& name) {
        return name.starts_with(".") || name.starts_with("~");
    }

    static std::map<std::string, Version> scan(const fs::path& folder) {
        std::map<std::string, Version> out;
        for (const auto& e : fs::directory_iterator(folder)) {
            const std::string name = e.path().filename().string();
            if (isTemporary(name) || !e.is_regular_file())
                continue;
            out[name] = {platform::files::readFile(e.path()), fs::last_write_time(e.path())};
        }
        return out;
    }

    void put(const fs::path& folder, const std::string& name, const Version& v) {
        const fs::path temporary = folder / (".syncthing." + name + ".tmp");
        platform::files::writeAtomically(temporary, v.text);
        if (halfway_) {
            pending_.emplace_back(temporary, std::make_pair(folder / name, v.time));
            return;
        }
        fs::rename(temporary, folder / name);
        fs::last_write_time(folder / name, v.time);
    }

    // Puts the mark before the extension, so a journal's copy still begins with "journal-" and
    // ends in ".json". The name must have a dot, or substr throws.
    static std::string conflictName(const std::string& name) {
        const auto dot = name.rfind('.');
        return name.substr(0, dot) + ".sync-conflict-20261218-101112-FAKEENG" + name.substr(dot);
    }

    // One round of carrying; false when nothing was left to carry.
    bool step() {
        const fs::path paths[2] = {a_.path(), b_.path()};
        std::map<std::string, Version> seen[2] = {scan(paths[0]), scan(paths[1])};
        std::set<std::string> names;
        for (const auto& s : seen) {
            for (const auto& [name, v] : s)
                names.insert(name);
        }
        // A file gone from both folders is in neither scan; known_ supplies its name so that its
        // entry is dropped.
        for (const auto& [name, v] : known_)
            names.insert(name);
        bool moved = false;
        for (const auto& name : names) {
            std::optional<Version> now[2];
            bool changed[2];
            const auto k = known_.find(name);
            for (int i = 0; i < 2; ++i) {
                if (auto it = seen[i].find(name); it != seen[i].end())
                    now[i] = it->second;
                // A name not in known_ counts as changed where the file exists. For a known one
                // any difference counts, absence included, which is how removals are noticed.
                changed[i] = k == known_.end() ? now[i].has_value() : now[i] != k->second;
            }
            if (!changed[0] && !changed[1])
                continue;
            moved = true;
            // Equal text at two times is no conflict and falls through to a plain copy from the
            // first folder. On equal times the second folder's file loses.
            if (changed[0] && changed[1] && now[0] && now[1] && now[0]->text != now[1]->text) {
                // Both changed it: the newer time wins; the other is set aside in its folder.
                const int loser = now[0]->time < now[1]->time ? 0 : 1;
                ++conflicts_;
                // Must come before put, which would replace the loser's file. The new name is not
                // in known_, so the next round carries the copy across.
                fs::rename(paths[loser] / name, paths[loser] / conflictName(name));
                put(paths[loser], name, *now[1 - loser]);
                known_[name] = *now[1 - loser];
                continue;
            }
            const int from = changed[0] ? 0 : 1;
            if (!now[from]) {
                std::error_code ec;
                fs::remove(paths[1 - from] / name, ec);
                known_.erase(name);
                continue;
            }
            put(paths[1 - from], name, *now[from]);
            known_[name] = *now[from];
        }
        return moved;
    }

    korvala::testing::TempDir a_{"korvala-engine-a"}, b_{"korvala-engine-b"};
    std::map<std::string, Version> known_;
    bool halfway_ = false;
    int conflicts_ = 0;
    std::vector<std::pair<fs::path, std::pair<fs::path, fs::file_time_type>>> pending_;
};

TEST(FakeEngine, ACopiedStoreKeepsBothComputersSaves) {
    FakeEngine engine;
    copiedStoreCase(engine);
}

TEST(FakeEngine, TwoMachinesUnderOneNameLoseNothingToConflictCopies) {
    FakeEngine engine;
    sharedNameCase(engine);
    EXPECT_GT(engine.conflicts(), 0) << "the engine did set a copy aside";
}

// The damaged file is five seconds ahead, so it wins: the owner's whole journal is set aside in
// its own folder and the damaged text takes its name.
TEST(FakeEngine, ADamagedCopyCarriedBackIsRepairedByItsOwner) {
    FakeEngine engine;
    damagedCopyCase(engine);
}

TEST(FakeEngine, ADamagedConflictCopyIsRemovedByItsOwnerAndSkippedQuietlyByOthers) {
    FakeEngine engine;
    damagedConflictCopyCase(engine);
    EXPECT_GT(engine.conflicts(), 0) << "the engine did set the damaged copy aside";
}

TEST(FakeEngine, TheEnginesTemporariesAreNeverRead) {
    FakeEngine engine;
    Computer a, b;
    useFolder(a, engine.folders()[0]);
    useFolder(b, engine.folders()[1]);
    a.store->toggleFavourite(1);
    a.backend->synchronise();
    engine.carryHalfway();
    engine.carry();
    // Without temporaries in place the checks below would pass with nothing tested.
    ASSERT_TRUE(engine.leftTemporaries());
    b.backend->synchronise();
    EXPECT_FALSE(b.store->isFavourite(1));
    EXPECT_EQ(b.backend->lastPass().journalsRead, 0);
    EXPECT_FALSE(b.events.back().error.has_value()) << "a temporary is no damaged journal";
    engine.finish();
    b.backend->synchronise();
    EXPECT_TRUE(b.store->isFavourite(1));
}

}  // namespace
}  // namespace korvala::userdata::testing
