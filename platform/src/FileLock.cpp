#include "korvala/platform/FileLock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

namespace korvala::platform {

int (*FileLock::refusal)(Method method) = nullptr;

namespace {

int refusedBeforeAsking(FileLock::Method method) {
    return FileLock::refusal ? FileLock::refusal(method) : 0;
}

bool isHeldElsewhere(int error) {
    return error == EWOULDBLOCK || error == EAGAIN || error == EACCES;
}

// The errors with which a file system says it keeps no flock (as opposed to a held one).
bool refusesFlock(int error) {
    return error == EINVAL || error == ENOLCK || error == EOPNOTSUPP || error == ENOTSUP;
}

// A file that can stand for the lock: a regular file of ours, with no other name, that no
// other user may open (so no other user can hold a descriptor of it).
bool isOurs(const struct stat& status) {
    return S_ISREG(status.st_mode) && status.st_uid == ::geteuid() && status.st_nlink == 1 &&
           (status.st_mode & 077) == 0;
}

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Moves what stands at `name` (judged to be `judged`) out of the way, and removes it when it
// can: the folder is the user's, so it is a leftover. Should another start of ours have put its
// own lock file there meanwhile, that one is put back.
void moveAside(int folderFd, const std::string& name, const struct stat& judged) {
    // A name no other start of ours picks at the same moment: this process's and a count.
    static std::atomic<unsigned> count{0};
    char suffix[48];
    std::snprintf(suffix, sizeof suffix, ".aside-%ld-%u", static_cast<long>(::getpid()),
                  count.fetch_add(1));
    const std::string aside = name + suffix;
    if (::renameat(folderFd, name.c_str(), folderFd, aside.c_str()) != 0)
        return;
    struct stat moved {};
    if (::fstatat(folderFd, aside.c_str(), &moved, AT_SYMLINK_NOFOLLOW) == 0 &&
        !sameFile(moved, judged)) {
        if (::renameat2(folderFd, aside.c_str(), folderFd, name.c_str(), RENAME_NOREPLACE) == 0 ||
            errno != EINVAL || ::linkat(folderFd, aside.c_str(), folderFd, name.c_str(), 0) != 0)
            return;
    }
    if (::unlinkat(folderFd, aside.c_str(), 0) != 0)
        ::unlinkat(folderFd, aside.c_str(), AT_REMOVEDIR);  // an empty folder; a full one stays
}

// A lock on the whole of `fd`: its flock, or where the file system keeps none, a byte-range
// lock of the descriptor's own (so that two in one process exclude each other too), or of the
// process's where the kernel has no such locks. 0, or why not, with `flockError` set to the
// flock's refusal when the byte-range lock was tried.
int lockWhole(int fd, bool wait, int& flockError) {
    flockError = 0;
    int error = refusedBeforeAsking(FileLock::Method::flock);
    if (error == 0) {
        while (::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB)) != 0) {
            if (errno != EINTR) {
                error = errno;
                break;
            }
        }
    }
    if (!refusesFlock(error))
        return error;
    flockError = error;
    error = refusedBeforeAsking(FileLock::Method::byteRange);
    if (error != 0)
        return error;
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    int result;
    while ((result = ::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &whole)) != 0 &&
           errno == EINTR) {
    }
    if (result != 0 && errno == EINVAL) {
        whole.l_pid = 0;
        while ((result = ::fcntl(fd, wait ? F_SETLKW : F_SETLK, &whole)) != 0 && errno == EINTR) {
        }
    }
    return result == 0 ? 0 : errno;
}

}  // namespace

FileLock::FileLock(int folderFd, const std::string& name, const std::string& shown, Wait wait)
    : name_(name) {
    const auto fail = [&](State state, const std::string& why) {
        state_ = state;
        problem_ = shown + why;
    };
    folderFd_ = ::fcntl(folderFd, F_DUPFD_CLOEXEC, 0);
    if (folderFd_ < 0) {
        fail(State::unavailable, std::string(" cannot be opened: ") + std::strerror(errno));
        return;
    }
    // A few turns: a leftover moved aside, a file of ours given back its mode, a file another
    // start of ours moved aside at the same moment; more would be a fault of the folder's, and
    // is said as one.
    for (int turn = 0; turn < 4; ++turn) {
        struct stat there {};
        if (::fstatat(folderFd_, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
            (!S_ISREG(there.st_mode) || !isOurs(there))) {
            moveAside(folderFd_, name, there);
            continue;  // judged again: the name may have been taken meanwhile
        }
        const int fd = ::openat(folderFd_, name.c_str(),
                                O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == ELOOP || errno == EISDIR || errno == ENXIO || errno == EEXIST)
                continue;  // something else was put there between the look and the open
            // A file of ours that we may not write (an older build's, or a narrow umask's).
            if (errno == EACCES && ::fchmodat(folderFd_, name.c_str(), 0600, 0) == 0)
                continue;
            fail(State::unavailable, std::string(" cannot be opened: ") + std::strerror(errno));
            return;
        }
        struct stat status {};
        if (::fstat(fd, &status) != 0 || !isOurs(status)) {
            ::close(fd);
            if (::fstatat(folderFd_, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
                sameFile(there, status))
                moveAside(folderFd_, name, status);
            continue;
        }
        // A file made under a narrow umask is still ours to read and write.
        if ((status.st_mode & 0600) != 0600)
            ::fchmod(fd, 0600);
        int flockError = 0;
        const int error = lockWhole(fd, wait == Wait::untilFree, flockError);
        if (error != 0 && isHeldElsewhere(error)) {
            ::close(fd);
            state_ = State::heldByOther;
            return;
        }
        // Locked, but perhaps a file that was moved aside meanwhile: only the one at the name
        // keeps others out.
        fd_ = fd;
        if (error == 0 && !standsInPlace()) {
            ::close(std::exchange(fd_, -1));
            continue;
        }
        if (error == 0) {
            state_ = State::held;
            return;
        }
        fail(State::unguarded,
             std::string(" cannot be locked (") + std::strerror(flockError ? flockError : error) +
                 (flockError ? std::string("), nor by a byte-range lock (") + std::strerror(error)
                             : std::string()) +
                 ")");
        return;
    }
    fail(State::unavailable, " keeps being replaced");
}

bool FileLock::standsInPlace() const noexcept {
    if (fd_ < 0 || folderFd_ < 0)
        return false;
    struct stat there {};
    struct stat held {};
    return ::fstatat(folderFd_, name_.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
           ::fstat(fd_, &held) == 0 && sameFile(there, held);
}

void FileLock::release() noexcept {
    if (fd_ >= 0)
        ::close(fd_);
    if (folderFd_ >= 0)
        ::close(folderFd_);
    fd_ = -1;
    folderFd_ = -1;
}

FileLock::~FileLock() {
    release();
}

FileLock::FileLock(FileLock&& other) noexcept
    : folderFd_(std::exchange(other.folderFd_, -1)),
      fd_(std::exchange(other.fd_, -1)),
      name_(std::move(other.name_)),
      state_(std::exchange(other.state_, State::unavailable)),
      problem_(std::move(other.problem_)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
    if (this != &other) {
        release();
        folderFd_ = std::exchange(other.folderFd_, -1);
        fd_ = std::exchange(other.fd_, -1);
        name_ = std::move(other.name_);
        state_ = std::exchange(other.state_, State::unavailable);
        problem_ = std::move(other.problem_);
    }
    return *this;
}

}  // namespace korvala::platform
