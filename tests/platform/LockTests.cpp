#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "OtherUser.hpp"
#include "TempDir.hpp"
#include "korvala/platform/FileLock.hpp"
#include "korvala/platform/FolderLock.hpp"

namespace fs = std::filesystem;
using korvala::platform::FileLock;
using korvala::platform::FolderLock;
using korvala::testing::kOtherUser;
using State = FileLock::State;

namespace {

// A process of another user's that does something (takes a lock, keeps a descriptor) and keeps
// it until the holder goes. `done()` is what its body said: 'y' for done, anything else not.
class OthersHold {
  public:
    explicit OthersHold(std::function<bool()> body) {
        if (::pipe(said_) != 0 || ::pipe(release_) != 0)
            return;
        thread_ = std::thread([this, body = std::move(body)] {
            korvala::testing::runAsOtherUser([&] {
                const char done = body() ? 'y' : 'n';
                [[maybe_unused]] const auto written = ::write(said_[1], &done, 1);
                char byte;
                [[maybe_unused]] const auto read = ::read(release_[0], &byte, 1);
                return 0;
            });
            const char gone = 'x';  // should it never have said anything
            [[maybe_unused]] const auto written = ::write(said_[1], &gone, 1);
        });
        [[maybe_unused]] const auto read = ::read(said_[0], &done_, 1);
    }
    ~OthersHold() {
        [[maybe_unused]] const auto written = ::write(release_[1], "x", 1);
        if (thread_.joinable())
            thread_.join();
        for (const int fd : {said_[0], said_[1], release_[0], release_[1]})
            ::close(fd);
    }
    OthersHold(const OthersHold&) = delete;
    OthersHold& operator=(const OthersHold&) = delete;

    bool done() const { return done_ == 'y'; }

  private:
    int said_[2] = {-1, -1};
    int release_[2] = {-1, -1};
    char done_ = 0;
    std::thread thread_;
};

// A byte-range lock of the descriptor's own on the whole of `fd`.
bool lockRange(int fd) {
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    return ::fcntl(fd, F_OFD_SETLK, &whole) == 0;
}

struct Refusal {
    explicit Refusal(int (*refuse)(FileLock::Method)) { FileLock::refusal = refuse; }
    ~Refusal() { FileLock::refusal = nullptr; }
    Refusal(const Refusal&) = delete;
    Refusal& operator=(const Refusal&) = delete;
};

int refuseFlockEinval(FileLock::Method m) {
    return m == FileLock::Method::flock ? EINVAL : 0;
}
int refuseFlockEnolck(FileLock::Method m) {
    return m == FileLock::Method::flock ? ENOLCK : 0;
}
int refuseFlockEopnotsupp(FileLock::Method m) {
    return m == FileLock::Method::flock ? EOPNOTSUPP : 0;
}
int refuseEverything(FileLock::Method m) {
    return m == FileLock::Method::flock ? EOPNOTSUPP : ENOLCK;
}

int openFolder(const fs::path& folder) {
    return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

}  // namespace

TEST(FolderLock, OneHolderPerFolderWhateverStandsInIt) {
    korvala::testing::TempDir dir;
    const fs::path store = dir / "data" / "korvala";
    const mode_t previous = ::umask(0);
    std::optional<FolderLock> first(std::in_place, store);
    ::umask(previous);
    ASSERT_EQ(first->state(), State::held) << first->problem();
    EXPECT_EQ(fs::status(store).permissions(), fs::perms(0700));
    // The lock is a file of the user's alone inside the folder, never the folder itself.
    const fs::path file = store / FolderLock::lockFileName;
    ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(file)));
    EXPECT_EQ(fs::status(file).permissions(), fs::perms(0600));
    const int folder = openFolder(store);
    EXPECT_EQ(::flock(folder, LOCK_EX | LOCK_NB), 0);
    ::close(folder);
    EXPECT_EQ(FolderLock(store).state(), State::heldByOther);
    first.reset();
    EXPECT_EQ(FolderLock(store).state(), State::held);

    // A folder of ours that others may open or write in is narrowed first.
    for (const unsigned open : {0777u, 0755u, 0711u}) {
        fs::permissions(store, fs::perms(open), fs::perm_options::replace);
        EXPECT_EQ(FolderLock(store).state(), State::held);
        EXPECT_EQ(fs::status(store).permissions(), fs::perms(0700));
    }

    // The data moved to a bigger disk and linked back: the link is followed, and the lock is
    // in the folder it leads to, whichever way it is reached.
    fs::create_directories(dir / "disk");
    fs::rename(store, dir / "disk" / "korvala");
    fs::create_symlink(dir / "disk" / "korvala", store);
    fs::permissions(dir / "disk" / "korvala", fs::perms(0755), fs::perm_options::replace);
    first.emplace(store);
    EXPECT_EQ(first->state(), State::held) << first->problem();
    EXPECT_EQ(fs::status(dir / "disk" / "korvala").permissions(), fs::perms(0700));
    EXPECT_EQ(FolderLock(dir / "disk" / "korvala").state(), State::heldByOther);
    first.reset();

    // A link that leads nowhere is not the folder.
    fs::create_symlink(dir / "nowhere", dir / "dangling");
    const FolderLock dangling(dir / "dangling");
    EXPECT_EQ(dangling.state(), State::unavailable);
    EXPECT_NE(dangling.problem().find((dir / "dangling").string()), std::string::npos);
}

// Whatever stands at the lock file's name other than a regular file of ours is taken out of the
// way and made anew; what it pointed at is left alone. A regular file of ours, whatever its mode
// or its other names, is simply taken and given 0600.
TEST(FileLock, WhatStandsAtItsNameOtherThanAFileOfOursIsMovedAside) {
    struct Case {
        const char* name;
        void (*place)(const fs::path& lock, const fs::path& dir);
        nlink_t links;  // the names of the file held
    };
    const Case cases[] = {
        {"a link to a file",
         [](const fs::path& lock, const fs::path& dir) {
             fs::create_symlink(dir / "target", lock);
         },
         1},
        {"a dangling link",
         [](const fs::path& lock, const fs::path& dir) {
             fs::create_symlink(dir / "nowhere", lock);
         },
         1},
        {"a folder with files in it",
         [](const fs::path& lock, const fs::path&) { fs::create_directories(lock / "inside"); }, 1},
        {"a file of ours with a second name",
         [](const fs::path& lock, const fs::path& dir) {
             fs::create_hard_link(dir / "target", lock);
         },
         2},
        {"a file of ours others may open",
         [](const fs::path& lock, const fs::path&) {
             korvala::platform::files::writeAtomically(lock, "");
             fs::permissions(lock, fs::perms(0666), fs::perm_options::replace);
         },
         1},
        {"a FIFO",
         [](const fs::path& lock, const fs::path&) { ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0); },
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        korvala::testing::TempDir dir;
        const fs::path folder = dir / "folder";
        fs::create_directories(folder);
        korvala::platform::files::writeAtomically(dir / "target", "kept");
        const fs::path lock = folder / "the.lock";
        c.place(lock, dir.path());
        const int fd = openFolder(folder);
        {
            const FileLock held(fd, "the.lock", lock.string());
            ASSERT_EQ(held.state(), State::held) << held.problem();
            struct stat status {};
            ASSERT_EQ(::lstat(lock.c_str(), &status), 0);
            EXPECT_TRUE(S_ISREG(status.st_mode));
            EXPECT_EQ(status.st_nlink, c.links);
            EXPECT_EQ(status.st_mode & 07777, 0600u);
            EXPECT_EQ(FileLock(fd, "the.lock", lock.string()).state(), State::heldByOther);
        }
        ::close(fd);
        EXPECT_EQ(korvala::platform::files::readFile(dir / "target"), "kept");
        EXPECT_FALSE(fs::exists(dir / "nowhere"));
    }
}

// Where flock is refused (NFS, some FUSE and SMB mounts), a byte-range lock on the same file
// stands in, and excludes a second holder in the same process too; where both are refused the
// file is the user's to use, unguarded, and the lock says why.
TEST(FileLock, WhereFlockIsRefusedAByteRangeLockStandsIn) {
    for (auto* refuse : {refuseFlockEinval, refuseFlockEnolck, refuseFlockEopnotsupp}) {
        korvala::testing::TempDir dir;
        const Refusal refusal(refuse);
        const int fd = openFolder(dir.path());
        std::optional<FileLock> first(std::in_place, fd, "the.lock", "the lock");
        ASSERT_EQ(first->state(), State::held) << first->problem();
        EXPECT_EQ(FileLock(fd, "the.lock", "the lock").state(), State::heldByOther);
        // The byte-range lock is what holds: another descriptor's is refused.
        const int other = ::openat(fd, "the.lock", O_RDWR | O_CLOEXEC);
        EXPECT_FALSE(lockRange(other));
        ::close(other);
        first.reset();
        EXPECT_EQ(FileLock(fd, "the.lock", "the lock").state(), State::held);
        ::close(fd);
    }
    korvala::testing::TempDir dir;
    const Refusal refusal(refuseEverything);
    const int fd = openFolder(dir.path());
    const FileLock unguarded(fd, "the.lock", "the lock");
    ::close(fd);
    EXPECT_EQ(unguarded.state(), State::unguarded);
    EXPECT_GE(unguarded.fd(), 0);
    EXPECT_EQ(unguarded.problem(), std::string("the lock cannot be locked (") +
                                       std::strerror(EOPNOTSUPP) + "), nor by a byte-range lock (" +
                                       std::strerror(ENOLCK) + ")");
}

// A writer that waits for the lock gets it once the holder lets go, by either way.
TEST(FileLock, AWaitingHolderGetsItWhenTheFirstLetsGo) {
    for (auto* refuse : {static_cast<int (*)(FileLock::Method)>(nullptr), refuseFlockEnolck}) {
        korvala::testing::TempDir dir;
        const Refusal refusal(refuse);
        const int fd = openFolder(dir.path());
        std::optional<FileLock> first(std::in_place, fd, "the.lock", "the lock");
        ASSERT_EQ(first->state(), State::held);
        std::atomic<bool> released{false};
        std::atomic<bool> heldAfterRelease{false};
        std::thread waiter([&] {
            const FileLock second(fd, "the.lock", "the lock", FileLock::Wait::untilFree);
            heldAfterRelease = second.state() == State::held && released;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        released = true;
        first.reset();
        waiter.join();
        EXPECT_TRUE(heldAfterRelease);
        ::close(fd);
    }
}

// Another local user can neither keep the learner out nor let a second instance in, whatever an
// older build or they left in the folder.
TEST(FolderLock, AnotherUserCanNeitherKeepTheLearnerOutNorLetASecondIn) {
    if (!korvala::testing::canActAsOtherUser())
        GTEST_SKIP() << "only root can run a part of the test as another user";
    korvala::testing::TempDir dir;
    fs::permissions(dir.path(), fs::perms(0755), fs::perm_options::replace);
    const fs::path store = dir / "korvala";
    const fs::path file = store / FolderLock::lockFileName;

    {
        // They opened the folder while an older build left it 0755 and keep the descriptor in
        // a process that did not take its lock (a shell's `exec 3<folder; flock -n 3`).
        fs::create_directories(store);
        fs::permissions(store, fs::perms(0755), fs::perm_options::replace);
        const OthersHold descriptor([&] {
            const int fd = openFolder(store);
            if (fd < 0)
                return false;
            const pid_t locker = ::fork();
            if (locker == 0)
                ::_exit(::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : 1);
            int status = 0;
            ::waitpid(locker, &status, 0);
            return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        });
        ASSERT_TRUE(descriptor.done());
        std::optional<FolderLock> ours(std::in_place, store);
        EXPECT_EQ(ours->state(), State::held) << ours->problem();
        EXPECT_EQ(FolderLock(store).state(), State::heldByOther);
        ours.reset();
        EXPECT_EQ(FolderLock(store).state(), State::held);
    }
    fs::remove_all(store);

    // In a folder formerly 0777: their 0666 file at the lock's name, with a byte-range lock
    // they hold; then their folder.
    const std::function<void()> leftovers[] = {
        [&] {
            korvala::platform::files::writeAtomically(file, "");
            ASSERT_EQ(::chown(file.c_str(), kOtherUser, kOtherUser), 0);
        },
    };
    for (const auto& leave : leftovers) {
        fs::create_directories(store);
        fs::permissions(store, fs::perms(0777), fs::perm_options::replace);
        leave();
        fs::permissions(file, fs::perms(0666), fs::perm_options::replace);
        const OthersHold range([&] {
            const int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
            return fd >= 0 && lockRange(fd);
        });
        ASSERT_TRUE(range.done());
        for (auto* refuse : {refuseFlockEnolck, static_cast<int (*)(FileLock::Method)>(nullptr)}) {
            const Refusal refusal(refuse);
            std::optional<FolderLock> ours(std::in_place, store);
            EXPECT_EQ(ours->state(), State::held) << ours->problem();
            EXPECT_EQ(FolderLock(store).state(), State::heldByOther);
            ours.reset();
        }
        fs::remove_all(store);
    }

    fs::create_directories(file / "inside");
    fs::permissions(store, fs::perms(0777), fs::perm_options::replace);
    ASSERT_EQ(::chown(file.c_str(), kOtherUser, kOtherUser), 0);
    ASSERT_EQ(::chown((file / "inside").c_str(), kOtherUser, kOtherUser), 0);
    std::optional<FolderLock> ours(std::in_place, store);
    EXPECT_EQ(ours->state(), State::held) << ours->problem();
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file)));
    EXPECT_EQ(FolderLock(store).state(), State::heldByOther);
    ours.reset();

    // A folder, or a link in its place, of another user's is refused, and the start says so.
    ASSERT_EQ(::chown(store.c_str(), kOtherUser, kOtherUser), 0);
    const FolderLock theirs(store);
    EXPECT_EQ(theirs.state(), State::unavailable);
    EXPECT_EQ(theirs.problem(), store.string() + " belongs to another user");
    fs::create_directories(dir / "mine");
    fs::create_symlink(dir / "mine", dir / "link");
    ASSERT_EQ(::lchown((dir / "link").c_str(), kOtherUser, kOtherUser), 0);
    const FolderLock throughTheirLink(dir / "link");
    EXPECT_EQ(throughTheirLink.state(), State::unavailable);
    EXPECT_EQ(throughTheirLink.problem(),
              (dir / "link").string() + " is a link that belongs to another user");
}

// The lock file removed or replaced while it is held: the holder sees it and takes the one at
// the name, so a later start is kept out again; one another holder took first is lost.
TEST(FolderLock, ALockFileRemovedOrReplacedWhileHeldIsTakenAgain) {
    korvala::testing::TempDir dir;
    const fs::path store = dir / "korvala";
    const fs::path file = store / FolderLock::lockFileName;
    FolderLock lock(store);
    ASSERT_EQ(lock.state(), State::held);
    EXPECT_EQ(lock.keepLockFile(), FolderLock::LockFile::inPlace);

    fs::remove(file);
    EXPECT_EQ(lock.keepLockFile(), FolderLock::LockFile::retaken);
    EXPECT_EQ(FolderLock(store).state(), State::heldByOther);
    EXPECT_EQ(lock.keepLockFile(), FolderLock::LockFile::inPlace);

    korvala::platform::files::writeAtomically(dir / "other.lock", "");
    fs::permissions(dir / "other.lock", fs::perms(0600), fs::perm_options::replace);
    fs::rename(dir / "other.lock", file);
    EXPECT_EQ(lock.keepLockFile(), FolderLock::LockFile::retaken);
    EXPECT_EQ(FolderLock(store).state(), State::heldByOther);

    fs::remove(file);
    const FolderLock second(store);  // a start that got in before the holder looked
    ASSERT_EQ(second.state(), State::held);
    EXPECT_EQ(lock.keepLockFile(), FolderLock::LockFile::takenByOther);
}

// A folder renamed while it is held and another put in its place (a restore from a backup) is
// told apart from the one held; a link to the same folder is not.
TEST(FolderLock, AFolderPutInThePlaceOfTheHeldOneIsSeen) {
    korvala::testing::TempDir dir;
    const fs::path store = dir / "korvala";
    const FolderLock lock(store);
    ASSERT_EQ(lock.state(), State::held);
    EXPECT_EQ(lock.place(), FolderLock::Place::same);
    fs::rename(store, dir / "moved");
    EXPECT_EQ(lock.place(), FolderLock::Place::missing);
    fs::create_symlink(dir / "moved", store);
    EXPECT_EQ(lock.place(), FolderLock::Place::same);
    fs::remove(store);
    fs::create_directories(store);
    EXPECT_EQ(lock.place(), FolderLock::Place::replaced);
}
