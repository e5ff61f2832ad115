// Two or three computers save and remove favourites and add, move and remove list entries, apart
// and while they meet; journals travel one at a time in any order, and a screen reads after
// every batch a merge commits. After each meeting every computer shows the same, and every
// record is what the learner's own last action on it says: nothing lost, nothing shown twice,
// nothing removed brought back.
//
// The learner's removal takes away what that computer knew of the sign (every record of it it
// had heard of); a record it had not heard of stays. A move counts as a change to the entries
// moved, so a move and a removal of one entry on two computers that had not met in between may
// end either way: the later wins, by the clocks of the two computers.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <random>
#include <set>

#include "SyncTestSupport.hpp"

namespace korvala::userdata {
namespace {

using platform::sql::Database;
using platform::sql::Value;
using testing::Computer;

constexpr int kSigns = 6;
const std::vector<std::string> kLists{"L0", "L1"};

// Journals put in place without waiting for the disk: what matters here is what they hold, and
// the suite runs on machines whose disks are busy.
platform::files::FileStamp putQuickly(const std::filesystem::path& target, std::string_view text) {
    const auto temporary = platform::files::temporarySibling(target);
    {
        std::ofstream out(temporary, std::ios::binary);
        out << text;
    }
    struct stat s {};
    if (::stat(temporary.c_str(), &s) != 0)
        throw std::runtime_error("cannot write " + temporary.string());
    std::filesystem::rename(temporary, target);
    return {static_cast<std::int64_t>(s.st_size),
            static_cast<std::int64_t>(s.st_mtim.tv_sec) * 1'000'000'000 + s.st_mtim.tv_nsec};
}

std::string gidOfRow(UserDataStore& store, const char* entity, std::int64_t row) {
    return store.readDatabase([&](Database& db) {
        auto v = db.fetchValue("SELECT gid FROM SyncRecord WHERE entity = ? AND row = ?",
                               {Value(entity), Value(static_cast<long long>(row))});
        return v && v->text() ? *v->text() : std::string();
    });
}

SignList listNamed(UserDataStore& store, const std::string& name) {
    for (auto& l : store.lists()) {
        if (l.name == name)
            return l;
    }
    throw std::runtime_error("no list " + name);
}

// What the learner did, record by record.
struct Favourite {
    std::int64_t sign = 0;
    std::int64_t added = 0;
    bool killed = false;
};
struct Entry {
    std::string list;
    std::int64_t sign = 0;
    bool killed = false;
    std::set<int> killedBy, movedBy;  ///< this round
};

class World {
  public:
    World(unsigned seed, int computers) : rng_(seed) {
        for (int i = 0; i < computers; ++i) {
            SyncFolderBackend::Options o;
            o.importBatch = 2;  // many batches, a read after each
            o.writeFile = putQuickly;
            computers_.push_back(std::make_unique<Computer>(
                o, [this] { return Instant(std::chrono::milliseconds(tick())); }));
            Computer& c = *computers_.back();
            c.store->addChangeObserver([&c](const RecordTypes&) {
                c.store->favourites();
                c.store->lists();
            });
        }
        heard_.resize(computers_.size());
        exported_.resize(computers_.size());
        carried_.assign(computers_.size(), std::vector<std::set<std::string>>(computers_.size()));
        // The lists exist everywhere before anything else happens.
        for (const auto& name : kLists) {
            auto l = computers_[0]->store->createList(name);
            computers_[0]->store->add(1, l);
            computers_[0]->store->add(2, l);
            for (const auto& e : listNamed(*computers_[0]->store, name).entries)
                learnEntry(0, gidOfRow(*computers_[0]->store, "SignListEntry", e.id.row), name,
                           e.signID);
        }
        meetFully();
    }

    // The learner does something on a computer.
    void act() {
        const int c = pick(static_cast<int>(computers_.size()));
        UserDataStore& store = *computers_[static_cast<std::size_t>(c)]->store;
        const int what = pick(10);
        if (what < 4) {
            const std::int64_t sign = 1 + pick(kSigns);
            if (store.isFavourite(sign)) {
                store.toggleFavourite(sign);
                for (const auto& gid : heard_[static_cast<std::size_t>(c)]) {
                    auto f = favourites_.find(gid);
                    if (f != favourites_.end() && f->second.sign == sign)
                        f->second.killed = true;
                }
            } else {
                store.toggleFavourite(sign);
                for (const auto& f : store.favourites()) {
                    if (f.signID != sign)
                        continue;
                    const std::string gid = gidOfRow(store, "FavouriteSign", f.id.row);
                    favourites_[gid] = {sign, f.dateAdded.time_since_epoch().count(), false};
                    heard_[static_cast<std::size_t>(c)].insert(gid);
                }
            }
            return;
        }
        const std::string name = kLists[static_cast<std::size_t>(pick(2))];
        SignList list = listNamed(store, name);
        const auto signs = list.signs();
        if (what < 6) {
            const std::int64_t sign = 1 + pick(kSigns);
            store.add(sign, list);
            for (const auto& e : listNamed(store, name).entries) {
                if (e.signID == sign)
                    learnEntry(c, gidOfRow(store, "SignListEntry", e.id.row), name, sign);
            }
        } else if (what < 8 && !signs.empty()) {
            const auto& gone =
                signs[static_cast<std::size_t>(pick(static_cast<int>(signs.size())))];
            store.remove(gone, list);
            for (const auto& gid : heard_[static_cast<std::size_t>(c)]) {
                auto e = entries_.find(gid);
                if (e != entries_.end() && e->second.list == name &&
                    e->second.sign == gone.signID) {
                    e->second.killed = true;
                    e->second.killedBy.insert(c);
                }
            }
        } else if (!signs.empty()) {
            const int n = static_cast<int>(signs.size());
            std::set<std::size_t> positions{static_cast<std::size_t>(pick(n))};
            if (pick(3) == 0)
                positions.insert(static_cast<std::size_t>(pick(n)));
            store.move(list, positions, static_cast<std::size_t>(pick(n + 1)));
            for (const auto p : positions)
                entries_[gidOfRow(store, "SignListEntry", signs[p].id.row)].movedBy.insert(c);
        }
    }

    // A pass on one computer (it merges what was carried to it and writes its journal).
    void synchronise(int c) {
        const auto i = static_cast<std::size_t>(c);
        computers_[i]->backend->synchronise();
        for (const auto& from : carried_[i])
            heard_[i].insert(from.begin(), from.end());
        exported_[i] = heard_[i];
    }

    // The sync engine brings one computer's journal, as last written, to another.
    void carry(int from, int to) {
        const auto f = static_cast<std::size_t>(from), t = static_cast<std::size_t>(to);
        if (from == to || !std::filesystem::exists(computers_[f]->journal()))
            return;
        putQuickly(computers_[t]->syncFolder() / computers_[f]->journal().filename(),
                   platform::files::readFile(computers_[f]->journal()));
        carried_[t][f] = exported_[f];
    }

    // Apart: each computer on its own.
    void apart(int actions) {
        for (int i = 0; i < actions; ++i)
            act();
    }

    // Meeting: journals arrive one at a time, late and in any order, while the learner goes on.
    void meet(int steps) {
        const int n = static_cast<int>(computers_.size());
        for (int i = 0; i < steps; ++i) {
            const int what = pick(10);
            if (what < 5) {
                const int from = pick(n), to = pick(n);
                synchronise(from);
                carry(from, to);
                synchronise(to);
            } else if (what < 7) {
                synchronise(pick(n));
            } else {
                act();
            }
        }
        meetFully();
    }

    // Until every computer has everything; then checks what each shows.
    void meetFully() {
        std::vector<Computer*> all;
        for (auto& c : computers_)
            all.push_back(c.get());
        ASSERT_TRUE(testing::settle(all, 12, [&] {
            for (std::size_t from = 0; from < computers_.size(); ++from) {
                for (std::size_t to = 0; to < computers_.size(); ++to) {
                    if (std::filesystem::exists(computers_[from]->journal()) && from != to)
                        putQuickly(
                            computers_[to]->syncFolder() / computers_[from]->journal().filename(),
                            platform::files::readFile(computers_[from]->journal()));
                }
            }
            return true;
        }));
        std::set<std::string> everything;
        for (const auto& h : heard_)
            everything.insert(h.begin(), h.end());
        for (auto& h : heard_)
            h = everything;
        exported_ = heard_;
        for (auto& row : carried_)
            for (auto& from : row)
                from = everything;
        check();
    }

  private:
    std::int64_t tick() { return instant_ += 1; }

    int pick(int n) { return static_cast<int>(rng_() % static_cast<unsigned>(n)); }

    void learnEntry(int c, const std::string& gid, const std::string& list, std::int64_t sign) {
        auto& e = entries_[gid];
        e.list = list;
        e.sign = sign;
        heard_[static_cast<std::size_t>(c)].insert(gid);
    }

    void check() {
        const std::string first = computers_.front()->records();
        for (auto& c : computers_)
            EXPECT_EQ(c->records(), first) << "the computers differ";
        for (std::size_t i = 0; i < computers_.size(); ++i) {
            SCOPED_TRACE("computer " + std::to_string(i));
            checkFavourites(*computers_[i]->store);
            checkLists(*computers_[i]->store);
        }
        // Moves and removals of one round that met each other have been decided: the outcome
        // is what the computers agree on, and the next round starts from it.
        const auto& shown = shownEntries(*computers_.front()->store);
        for (auto& [gid, e] : entries_) {
            if (undecided(e))
                e.killed = !shown.contains(gid);
            e.killedBy.clear();
            e.movedBy.clear();
        }
    }

    static bool undecided(const Entry& e) {
        for (int m : e.movedBy) {
            for (int k : e.killedBy) {
                if (m != k)
                    return true;
            }
        }
        return false;
    }

    void checkFavourites(UserDataStore& store) {
        std::map<std::int64_t, std::vector<std::pair<std::int64_t, std::string>>> live;
        for (const auto& [gid, f] : favourites_) {
            if (!f.killed)
                live[f.sign].emplace_back(f.added, gid);
        }
        std::map<std::int64_t, int> rows;
        for (const auto& f : store.favourites())
            ++rows[f.signID];
        for (std::int64_t sign = 1; sign <= kSigns; ++sign) {
            SCOPED_TRACE("favourite sign " + std::to_string(sign));
            auto it = live.find(sign);
            if (it == live.end()) {
                EXPECT_FALSE(store.isFavourite(sign)) << "a removed favourite came back";
                continue;
            }
            ASSERT_EQ(rows[sign], 1)
                << (rows[sign] == 0 ? "a saved favourite was lost" : "a favourite shows twice");
            const auto earliest = *std::min_element(it->second.begin(), it->second.end());
            std::string shownGid;
            for (const auto& f : store.favourites()) {
                if (f.signID == sign)
                    shownGid = gidOfRow(store, "FavouriteSign", f.id.row);
            }
            EXPECT_EQ(shownGid, earliest.second) << "not the earliest-added of its saves";
        }
    }

    // The entries each list shows: identity to (list, sign).
    std::map<std::string, std::pair<std::string, std::int64_t>> shownEntries(UserDataStore& store) {
        std::map<std::string, std::pair<std::string, std::int64_t>> out;
        for (const auto& name : kLists) {
            for (const auto& e : listNamed(store, name).entries)
                out[gidOfRow(store, "SignListEntry", e.id.row)] = {name, e.signID};
        }
        return out;
    }

    void checkLists(UserDataStore& store) {
        const auto shown = shownEntries(store);
        std::map<std::pair<std::string, std::int64_t>, int> count;
        for (const auto& [gid, where] : shown)
            ++count[where];
        for (const auto& [where, n] : count)
            EXPECT_EQ(n, 1) << where.first << " shows sign " << where.second << " twice";
        for (const auto& name : kLists) {
            for (std::int64_t sign = 1; sign <= kSigns; ++sign) {
                SCOPED_TRACE(name + " sign " + std::to_string(sign));
                bool live = false, maybe = false;
                for (const auto& [gid, e] : entries_) {
                    if (e.list != name || e.sign != sign)
                        continue;
                    live = live || !e.killed;
                    maybe = maybe || undecided(e);
                }
                const bool there = count.contains({name, sign});
                if (live) {
                    EXPECT_TRUE(there) << "an entry the learner kept was lost";
                } else if (!maybe) {
                    EXPECT_FALSE(there) << "a removed entry came back";
                }
            }
        }
    }

    std::mt19937 rng_;
    std::int64_t instant_ = 1'760'000'000'000;
    std::vector<std::unique_ptr<Computer>> computers_;
    std::map<std::string, Favourite> favourites_;
    std::map<std::string, Entry> entries_;
    /// Per computer: every record it has heard of; what its journal carried when last written;
    /// what the journals carried to it held.
    std::vector<std::set<std::string>> heard_, exported_;
    std::vector<std::vector<std::set<std::string>>> carried_;
};

void run(unsigned seed, int computers, int rounds) {
    SCOPED_TRACE("seed " + std::to_string(seed) + ", " + std::to_string(computers) + " computers");
    World world(seed, computers);
    for (int round = 0; round < rounds && !::testing::Test::HasFatalFailure(); ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        world.apart(10);
        world.meet(12);
    }
}

TEST(LearnerIntentProperty, TwoComputersKeepWhatTheLearnerDid) {
    for (unsigned seed : {1u, 2u, 3u})
        run(seed, 2, 5);
}

TEST(LearnerIntentProperty, ThreeComputersKeepWhatTheLearnerDid) {
    for (unsigned seed : {21u, 22u, 23u})
        run(seed, 3, 5);
}

}  // namespace
}  // namespace korvala::userdata
