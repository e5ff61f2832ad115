// The store's lock across real processes: whatever is done to the lock file or planted beside it,
// once every holder has looked at its name there is exactly one holder, and a further start is
// kept out. Each holder is a child process that takes the lock and answers what it holds.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "OtherUser.hpp"
#include "TempDir.hpp"
#include "korvala/platform/FileLock.hpp"
#include "korvala/platform/Files.hpp"
#include "korvala/platform/FolderLock.hpp"

namespace fs = std::filesystem;
using korvala::platform::FileLock;
using korvala::platform::FolderLock;

namespace {

// A start of ours in a process of its own: it takes the folder's lock and, asked, looks at its
// name as the running program does every second, then answers whether it holds the lock.
class Start {
  public:
    explicit Start(const fs::path& folder) {
        if (::pipe(asks_) != 0 || ::pipe(answers_) != 0)
            return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(asks_[1]);
            ::close(answers_[0]);
            serve(folder);
        }
        ::close(std::exchange(asks_[0], -1));
        ::close(std::exchange(answers_[1], -1));
        first_ = ask('s');
    }
    ~Start() {
        ask('q');
        for (const int fd : {asks_[0], asks_[1], answers_[0], answers_[1]})
            if (fd >= 0)
                ::close(fd);
        if (pid_ > 0) {
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
    }
    Start(const Start&) = delete;
    Start& operator=(const Start&) = delete;

    /// How the start went: 'h' held, 'o' held by another, 'u' unguarded, 'n' unavailable.
    char started() const { return first_; }
    /// Looks at the name and says whether this start is a holder now.
    bool holdsAfterLooking() { return ask('k') == 'h'; }

  private:
    [[noreturn]] void serve(const fs::path& folder) {
        std::optional<FolderLock> lock(std::in_place, folder);
        bool lost = false;
        for (;;) {
            char asked = 0;
            if (::read(asks_[0], &asked, 1) != 1 || asked == 'q')
                break;
            char answer = 'n';
            if (asked == 's') {
                answer = lock->state() == FolderLock::State::held          ? 'h'
                         : lock->state() == FolderLock::State::heldByOther ? 'o'
                         : lock->state() == FolderLock::State::unguarded   ? 'u'
                                                                           : 'n';
            } else if (lock->state() == FolderLock::State::held) {
                lost = lost || lock->keepLockFile() == FolderLock::LockFile::takenByOther;
                answer = lost ? 'l' : 'h';
            }
            [[maybe_unused]] const auto written = ::write(answers_[1], &answer, 1);
        }
        ::_exit(0);
    }

    char ask(char what) {
        char answer = 'x';
        if (asks_[1] < 0 || ::write(asks_[1], &what, 1) != 1)
            return answer;
        if (what != 'q' && ::read(answers_[0], &answer, 1) != 1)
            answer = 'x';
        return answer;
    }

    int asks_[2] = {-1, -1};
    int answers_[2] = {-1, -1};
    pid_t pid_ = -1;
    char first_ = 'x';
};

// Every start looks at its name, twice round (a holder that lost it must have seen it once the
// other has looked too); then how many hold.
int holdersOnceAllHaveLooked(const std::vector<Start*>& starts) {
    int holders = 0;
    for (int round = 0; round < 2; ++round) {
        holders = 0;
        for (Start* start : starts)
            holders += start->holdsAfterLooking() ? 1 : 0;
    }
    return holders;
}

int refuseFlock(FileLock::Method m) {
    return m == FileLock::Method::flock ? ENOLCK : 0;
}

int noHardLinks(FileLock::Step step) {
    return step == FileLock::Step::linking ? EPERM : 0;
}

struct Refusals {
    Refusals(int (*lock)(FileLock::Method), int (*folder)(FileLock::Step),
             uid_t (*owner)(const struct stat&) = nullptr) {
        FileLock::refusal = lock;
        FileLock::folderRefusal = folder;
        FileLock::ownerSeen = owner;
    }
    ~Refusals() {
        FileLock::refusal = nullptr;
        FileLock::folderRefusal = nullptr;
        FileLock::ownerSeen = nullptr;
    }
    Refusals(const Refusals&) = delete;
    Refusals& operator=(const Refusals&) = delete;
};

// Things planted by another user. As root they are theirs indeed; otherwise the helper is told
// so through its seam for owners, by inode.
uid_t stranger() {
    const uid_t other = korvala::testing::kOtherUser;
    return ::geteuid() == other ? other + 1 : other;
}
std::array<std::atomic<ino_t>, 64> plantedInodes{};

uid_t plantedAreStrangers(const struct stat& status) {
    for (const auto& planted : plantedInodes)
        if (planted.load() == status.st_ino)
            return stranger();
    return status.st_uid;
}

void plant(const fs::path& path) {
    if (::geteuid() == 0) {
        ASSERT_EQ(::lchown(path.c_str(), stranger(), stranger()), 0);
        return;
    }
    struct stat status {};
    ASSERT_EQ(::lstat(path.c_str(), &status), 0);
    // Kept alive under a second name outside the folder, so that no file made later is given
    // its inode number and taken for theirs.
    if (!S_ISDIR(status.st_mode)) {
        const fs::path kept =
            path.parent_path().parent_path() / ("planted-" + std::to_string(status.st_ino));
        ASSERT_EQ(::linkat(AT_FDCWD, path.c_str(), AT_FDCWD, kept.c_str(), 0), 0);
    }
    for (auto& planted : plantedInodes) {
        ino_t none = 0;
        if (planted.compare_exchange_strong(none, status.st_ino))
            return;
    }
    FAIL() << "too many planted things";
}

void forgetPlanted() {
    for (auto& planted : plantedInodes)
        planted = 0;
}

uid_t everyFileIsTheMounts(const struct stat&) {
    return stranger();
}

std::atomic<int> folderError{0};
int folderRefuses(FileLock::Step) {
    return folderError.load();
}

}  // namespace

// A held lock file is changed from outside (a backup by hard links, a mode given to the whole
// folder, the file deleted, renamed away and back, or replaced), and a second start comes before
// or after the holder has looked: once both have looked, one holds, and a third start is kept
// out.
TEST(LockHolders, WhateverIsDoneToTheLockFileOneHolderRemains) {
    struct Case {
        const char* name;
        void (*before)(const fs::path& file, const fs::path& dir);  // before the second start
        void (*after)(const fs::path& file, const fs::path& dir);   // after it
    };
    const Case cases[] = {
        {"gains a group bit",
         [](const fs::path& file, const fs::path&) { ASSERT_EQ(::chmod(file.c_str(), 0640), 0); },
         nullptr},
        {"gains a second name",
         [](const fs::path& file, const fs::path& dir) {
             ASSERT_EQ(::link(file.c_str(), (dir / "backup.lock").c_str()), 0);
         },
         nullptr},
        {"is deleted", [](const fs::path& file, const fs::path&) { fs::remove(file); }, nullptr},
        {"is renamed away and back",
         [](const fs::path& file, const fs::path& dir) { fs::rename(file, dir / "away.lock"); },
         [](const fs::path& file, const fs::path& dir) { fs::rename(dir / "away.lock", file); }},
        {"is replaced",
         [](const fs::path& file, const fs::path& dir) {
             korvala::platform::files::writeAtomically(dir / "other.lock", "");
             fs::rename(dir / "other.lock", file);
         },
         nullptr},
    };
    for (auto* refuse : {static_cast<int (*)(FileLock::Method)>(nullptr), refuseFlock}) {
        const Refusals refusals(refuse, nullptr);
        for (const auto& c : cases) {
            for (const bool holderLooksFirst : {true, false}) {
                SCOPED_TRACE(std::string(c.name) + (holderLooksFirst ? ", looked at first" : "") +
                             (refuse ? ", without flock" : ""));
                korvala::testing::TempDir dir;
                const fs::path store = dir / "korvala";
                const fs::path file = store / FolderLock::lockFileName;
                Start first(store);
                ASSERT_EQ(first.started(), 'h');
                c.before(file, dir.path());
                if (holderLooksFirst) {
                    EXPECT_TRUE(first.holdsAfterLooking());
                }
                Start second(store);
                if (holderLooksFirst) {
                    EXPECT_EQ(second.started(), 'o');
                }
                if (c.after)
                    c.after(file, dir.path());
                EXPECT_EQ(holdersOnceAllHaveLooked({&first, &second}), 1);
                const Start third(store);
                EXPECT_EQ(third.started(), 'o');
                struct stat status {};
                ASSERT_EQ(::lstat(file.c_str(), &status), 0);
                EXPECT_EQ(status.st_mode & 07777, 0600u);
            }
        }
    }
}

// Many starts at once on a fresh folder, and again with the file gone: one holds, every other
// is kept out, whether the file system keeps hard links or not.
TEST(LockHolders, OfManyStartsAtOnceOneHolds) {
    for (auto* links : {static_cast<int (*)(FileLock::Step)>(nullptr), noHardLinks}) {
        const Refusals refusals(nullptr, links);
        for (int round = 0; round < 10; ++round) {
            SCOPED_TRACE(round);
            korvala::testing::TempDir dir;
            const fs::path store = dir / "korvala";
            fs::create_directories(store);
            std::vector<std::unique_ptr<Start>> starts;
            for (int i = 0; i < 6; ++i)
                starts.push_back(std::make_unique<Start>(store));
            const auto startedAs = [&](char how) {
                return std::count_if(starts.begin(), starts.end(),
                                     [how](const auto& s) { return s->started() == how; });
            };
            EXPECT_EQ(startedAs('h'), 1);
            EXPECT_EQ(startedAs('o'), 5);
            fs::remove(store / FolderLock::lockFileName);
            for (int i = 0; i < 3; ++i)
                starts.push_back(std::make_unique<Start>(store));
            std::vector<Start*> all;
            for (const auto& s : starts)
                all.push_back(s.get());
            EXPECT_EQ(holdersOnceAllHaveLooked(all), 1);
        }
    }
}

// Another local user, in a folder an older build left open to all, plants a file of theirs at
// the lock's name (and holds its lock), a folder with things in it, or a link, and folders at
// every name an older build moved things aside to: the learner's start holds all the same, and
// a second start is kept out.
TEST(LockHolders, NothingAnotherUserPlantsKeepsTheLearnerOut) {
    const Refusals refusals(nullptr, nullptr, ::geteuid() == 0 ? nullptr : plantedAreStrangers);
    struct Case {
        const char* name;
        void (*place)(const fs::path& file);
    };
    const Case cases[] = {
        {"their file, locked",
         [](const fs::path& file) {
             korvala::platform::files::writeAtomically(file, "");
             ::chmod(file.c_str(), 0666);
             plant(file);
         }},
        {"their folder with things in it",
         [](const fs::path& file) {
             fs::create_directories(file / "inside");
             plant(file / "inside");
             plant(file);
         }},
        {"their link to a file of ours",
         [](const fs::path& file) {
             fs::create_symlink(file.parent_path() / "mine", file);
             plant(file);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        forgetPlanted();
        korvala::testing::TempDir dir;
        const fs::path store = dir / "korvala";
        const fs::path file = store / FolderLock::lockFileName;
        fs::create_directories(store);
        fs::permissions(store, fs::perms(0777), fs::perm_options::replace);
        korvala::platform::files::writeAtomically(store / "mine", "kept");
        for (int pid = 0; pid < 32; ++pid) {
            for (int n = 0; n < 4; ++n) {
                fs::create_directory(store / (std::string(FolderLock::lockFileName) + ".aside-" +
                                              std::to_string(pid) + "-" + std::to_string(n)));
            }
        }
        c.place(file);
        // Their process holds the lock of what they planted, where it is a file.
        const int theirs = ::open(file.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
        if (theirs >= 0) {
            ASSERT_EQ(::flock(theirs, LOCK_EX | LOCK_NB), 0);
        }
        {
            Start learner(store);
            EXPECT_EQ(learner.started(), 'h');
            EXPECT_TRUE(learner.holdsAfterLooking());
            const Start second(store);
            EXPECT_EQ(second.started(), 'o');
        }
        if (theirs >= 0)
            ::close(theirs);
        EXPECT_EQ(korvala::platform::files::readFile(store / "mine"), "kept");
    }
}

// A mount that forces modes and owners (every file 0755 and one user's, not the learner's): the
// lock still keeps a second start out, and is taken again once its holder goes.
TEST(LockHolders, AMountThatForcesModesAndOwnersStillKeepsOneHolder) {
    const Refusals refusals(nullptr, nullptr, everyFileIsTheMounts);
    korvala::testing::TempDir dir;
    const fs::path store = dir / "korvala";
    const fs::path file = store / FolderLock::lockFileName;
    {
        Start first(store);
        ASSERT_EQ(first.started(), 'h');
        ASSERT_EQ(::chmod(file.c_str(), 0755), 0);  // the mount's mode, whatever was asked
        EXPECT_TRUE(first.holdsAfterLooking());
        ASSERT_EQ(::chmod(file.c_str(), 0755), 0);
        Start second(store);
        EXPECT_EQ(second.started(), 'o');
        EXPECT_EQ(holdersOnceAllHaveLooked({&first, &second}), 1);
    }
    ASSERT_EQ(::chmod(file.c_str(), 0755), 0);
    const Start again(store);
    EXPECT_EQ(again.started(), 'h');
}

// Where no lock file can be made (a full disk, a read-only mount, no quota left) the start runs
// unguarded and says why, never refused; a lock file made before is used all the same.
TEST(LockHolders, WhereNoLockFileCanBeMadeTheStartRunsUnguardedAndSaysWhy) {
    for (const int error : {ENOSPC, EROFS, EDQUOT}) {
        SCOPED_TRACE(std::strerror(error));
        korvala::testing::TempDir dir;
        const fs::path store = dir / "korvala";
        fs::create_directories(store);
        folderError = error;
        {
            const Refusals full(nullptr, folderRefuses);
            const Start start(store);
            EXPECT_EQ(start.started(), 'u');
            const FolderLock lock(store);
            EXPECT_EQ(lock.state(), FolderLock::State::unguarded);
            EXPECT_NE(lock.problem().find(std::strerror(error)), std::string::npos)
                << lock.problem();
        }
        std::optional<FolderLock> before(std::in_place, store);  // before the disk filled up
        ASSERT_EQ(before->state(), FolderLock::State::held);
        before.reset();
        const Refusals full(nullptr, folderRefuses);
        Start first(store);
        EXPECT_EQ(first.started(), 'h');
        {
            const Start second(store);
            EXPECT_EQ(second.started(), 'o');
        }
        // Deleted while nothing can be made: the holder goes on, and a later start runs too.
        fs::remove(store / FolderLock::lockFileName);
        EXPECT_TRUE(first.holdsAfterLooking());
        const Start later(store);
        EXPECT_EQ(later.started(), 'u');
    }
    folderError = 0;
}

// What another user left at the lock's name that cannot be moved or removed (a folder that lets
// nothing of theirs be moved) does not keep the learner out either: the start runs unguarded,
// and says what stands in the way and whose it is.
TEST(LockHolders, WhatCannotBeMovedIsNamedWithItsOwner) {
    const bool asRoot = ::geteuid() == 0;
    forgetPlanted();
    const Refusals refusals(
        nullptr, [](FileLock::Step step) { return step == FileLock::Step::moving ? EPERM : 0; },
        asRoot ? nullptr : plantedAreStrangers);
    korvala::testing::TempDir dir;
    const fs::path store = dir / "korvala";
    const fs::path file = store / FolderLock::lockFileName;
    fs::create_directories(file / "inside");
    plant(file / "inside");
    plant(file);
    const FolderLock lock(store);
    EXPECT_EQ(lock.state(), FolderLock::State::unguarded);
    EXPECT_NE(lock.problem().find("a folder that belongs to "), std::string::npos)
        << lock.problem();
    EXPECT_NE(lock.problem().find("user " + std::to_string(stranger())), std::string::npos)
        << lock.problem();
    EXPECT_NE(lock.problem().find(std::strerror(EPERM)), std::string::npos) << lock.problem();
    forgetPlanted();
}
