/*
 * Random edits, sync passes and late journal copies are spread over two or three computers, which
 * must then settle on identical records. Workload makes the edits and keeps its own account of
 * what should survive, so the stores are checked against each other and against that account. One
 * generator makes every choice in a run, so adding or removing a draw changes all that follows for
 * a seed.
 */
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "SyncTestSupport.hpp"

namespace korvala::userdata {
namespace {

using testing::Computer;
using testing::exchange;
using testing::settle;

// Random operations through the store's own operations, remembering what must survive: practice
// results that no one deleted and lists that no one deleted.
struct Workload {
    std::mt19937 random;
    // Both counters serve all the computers of a run, so no two lists share a name and no two
    // results an id, wherever they were made.
    int nextList = 0;
    int nextResult = 0;
    std::set<std::string> deletedLists;
    std::set<std::string> createdLists;
    std::set<std::int64_t> keptResults;

    explicit Workload(unsigned seed) : random(seed) {}

    // Gives 0 to n - 1, both included. n must be at least 1, since the distribution needs a range
    // that is not empty; hence the empty checks in step.
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); }

    void step(Computer& c) {
        UserDataStore& s = *c.store;
        // A copy of the lists, so the references taken into it below stay valid while the store
        // changes.
        auto lists = s.lists();
        switch (pick(12)) {
            case 0:
                s.toggleFavourite(1 + pick(6));
                break;
            case 1: {
                const std::string name = "list " + std::to_string(nextList++);
                s.createList(name);
                createdLists.insert(name);
                break;
            }
            case 2:
            case 3:
                if (!lists.empty())
                    s.add(1 + pick(10),
                          lists[static_cast<std::size_t>(pick(static_cast<int>(lists.size())))]);
                break;
            case 4:
                if (!lists.empty()) {
                    const auto& l =
                        lists[static_cast<std::size_t>(pick(static_cast<int>(lists.size())))];
                    if (!l.entries.empty())
                        s.remove(l.entries[static_cast<std::size_t>(
                                     pick(static_cast<int>(l.entries.size())))],
                                 l);
                }
                break;
            case 5:
                if (!lists.empty()) {
                    const auto& l =
                        lists[static_cast<std::size_t>(pick(static_cast<int>(lists.size())))];
                    const int n = static_cast<int>(l.entries.size());
                    // With three entries the source is 0 to 2 and the target 0 to 3, so a move to
                    // just past the last entry is drawn too.
                    if (n > 0)
                        s.move(l, {static_cast<std::size_t>(pick(n))},
                               static_cast<std::size_t>(pick(n + 1)));
                }
                break;
            case 6:
                if (!lists.empty() && pick(3) == 0) {
                    const auto& l =
                        lists[static_cast<std::size_t>(pick(static_cast<int>(lists.size())))];
                    // Noted by name, for the delete must hold on every computer, including those
                    // that still have the list.
                    deletedLists.insert(l.name);
                    s.deleteList(l);
                }
                break;
            case 7:
            case 8:
                s.recordView(1 + pick(55));
                break;
            case 9:
                if (pick(4) == 0)
                    s.removeFromHistory(1 + pick(55));
                else
                    s.favourites();
                break;
            case 10: {
                const int id = nextResult++;
                s.insertPracticeResult(
                    PracticeResult(id, id, pick(6), pick(6), "hosted", currentInstant(), ""));
                keptResults.insert(id);
                break;
            }
            default: {
                auto results = s.practiceResults();
                if (!results.empty() && pick(3) == 0) {
                    const auto& r =
                        results[static_cast<std::size_t>(pick(static_cast<int>(results.size())))];
                    // Other computers may already hold this result; it must vanish there too.
                    keptResults.erase(r.signID);
                    s.deletePracticeResult(r);
                }
                break;
            }
        }
    }
};

void run(unsigned seed, std::vector<Computer*> computers, int steps) {
    Workload work(seed);
    for (int i = 0; i < steps; ++i) {
        Computer& c =
            *computers[static_cast<std::size_t>(work.pick(static_cast<int>(computers.size())))];
        const int what = work.pick(10);
        // Of the ten values, 0 to 7 call step, 8 runs a sync pass and 9 copies a journal: 300
        // steps give about 240, 30 and 30.
        if (what < 8) {
            work.step(c);
        } else if (what == 8) {
            c.backend->synchronise();
        } else {
            // The sync engine delivers some journals, late and in any order.
            Computer& other =
                *computers[static_cast<std::size_t>(work.pick(static_cast<int>(computers.size())))];
            // A computer is not handed its own journal, and one that has not written a journal yet
            // has none to give.
            if (&other != &c && std::filesystem::exists(other.journal())) {
                platform::files::copyAtomically(other.journal(),
                                                c.folder / other.journal().filename());
            }
        }
    }
    // A failed ASSERT returns from run only; the test's loop goes on with the next seed.
    ASSERT_TRUE(settle(computers)) << "seed " << seed;
    // Let each store apply its own duplicate rules, then meet again.
    for (auto* c : computers)
        c->store->favourites();
    ASSERT_TRUE(settle(computers)) << "seed " << seed;

    const std::string first = computers.front()->records();
    for (auto* c : computers) {
        EXPECT_EQ(c->records(), first) << "seed " << seed;
        std::set<std::int64_t> results;
        for (const auto& r : c->store->practiceResults())
            results.insert(r.signID);
        // Equal sets catch both a lost result and a deleted one that came back.
        EXPECT_EQ(results, work.keptResults) << "seed " << seed;
        std::set<std::string> names;
        for (const auto& l : c->store->lists())
            names.insert(l.name);
        for (const auto& name : work.createdLists) {
            if (!work.deletedLists.contains(name)) {
                EXPECT_TRUE(names.contains(name)) << name << " seed " << seed;
            }
        }
        for (const auto& name : names)
            EXPECT_FALSE(work.deletedLists.contains(name)) << name << " seed " << seed;
    }
}

// New computers for each seed, so nothing carries over from one run to the next.
TEST(Convergence, TwoComputersAgreeAfterRandomInterleavings) {
    for (unsigned seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
        Computer a, b;
        run(seed, {&a, &b}, 300);
    }
}

TEST(Convergence, ThreeComputersAgreeAfterRandomInterleavings) {
    for (unsigned seed : {11u, 12u, 13u, 14u}) {
        Computer a, b, c;
        run(seed, {&a, &b, &c}, 400);
    }
}

}  // namespace
}  // namespace korvala::userdata
