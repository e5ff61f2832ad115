#include "korvala/platform/FileLock.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <utility>

namespace korvala::platform {

std::atomic<int (*)(FileLock::Method)> FileLock::refusal{nullptr};
std::atomic<int (*)(FileLock::Step)> FileLock::folderRefusal{nullptr};
std::atomic<uid_t (*)(const struct stat&)> FileLock::ownerSeen{nullptr};

namespace {

int refusedBeforeAsking(FileLock::Method method) {
    const auto refuse = FileLock::refusal.load();
    return refuse ? refuse(method) : 0;
}

int refusedByFolder(FileLock::Step step) {
    const auto refuse = FileLock::folderRefusal.load();
    return refuse ? refuse(step) : 0;
}

uid_t ownerOf(const struct stat& status) {
    const auto seen = FileLock::ownerSeen.load();
    return seen ? seen(status) : status.st_uid;
}

bool isHeldElsewhere(int error) {
    return error == EWOULDBLOCK || error == EAGAIN || error == EACCES;
}

// The errors with which a file system says it keeps no flock (as opposed to a held one).
bool refusesFlock(int error) {
    return error == EINVAL || error == ENOLCK || error == EOPNOTSUPP || error == ENOTSUP;
}

// The errors with which a file system says it keeps no hard links.
bool refusesLinks(int error) {
    return error == EPERM || error == EOPNOTSUPP || error == ENOTSUP || error == EMLINK;
}

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::string whyNot(int error) {
    return std::string(" (") + std::strerror(error) + ")";
}

// A name nobody can guess ahead of this call, so nobody can have put anything there.
std::string unguessable(const std::string& name, const char* kind) {
    unsigned char bytes[12];
    std::size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n > 0) {
            got += static_cast<std::size_t>(n);
        } else if (errno != EINTR) {
            std::random_device device;
            for (auto& byte : bytes)
                byte = static_cast<unsigned char>(device());
            break;
        }
    }
    std::string text = name + kind;
    char hex[3];
    for (const unsigned char byte : bytes) {
        std::snprintf(hex, sizeof hex, "%02x", byte);
        text += hex;
    }
    return text;
}

// A file of the user's alone, made under an unguessable name in the folder, or why not.
struct Made {
    int fd = -1;
    std::string name;
    int error = 0;
};

Made makeUnderTemporaryName(int folderFd, const std::string& name) {
    if (const int error = refusedByFolder(FileLock::Step::making))
        return {-1, {}, error};
    for (int attempt = 0; attempt < 8; ++attempt) {
        std::string temporary = unguessable(name, ".new-");
        const int fd = ::openat(folderFd, temporary.c_str(),
                                O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::fchmod(fd, 0600);  // whatever the umask
            return {fd, std::move(temporary), 0};
        }
        if (errno != EEXIST)
            return {-1, {}, errno};
    }
    return {-1, {}, EEXIST};
}

void dropTemporary(int folderFd, Made& made) {
    if (made.fd < 0)
        return;
    ::close(std::exchange(made.fd, -1));
    ::unlinkat(folderFd, made.name.c_str(), 0);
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

std::string cannotBeLocked(int flockError, int error) {
    return std::string(" cannot be locked (") + std::strerror(flockError ? flockError : error) +
           (flockError ? std::string("), nor by a byte-range lock (") + std::strerror(error)
                       : std::string()) +
           ")";
}

// What stands at a name, and whose it is, as a sentence's object.
std::string described(const struct stat& status) {
    const char* kind = S_ISDIR(status.st_mode)   ? "a folder"
                       : S_ISLNK(status.st_mode) ? "a link"
                       : S_ISREG(status.st_mode) ? "a file"
                                                 : "a special file";
    const uid_t owner = ownerOf(status);
    if (owner == ::geteuid())
        return std::string(kind) + " of the user's own";
    std::string whose = "user " + std::to_string(owner);
    struct passwd entry {};
    struct passwd* found = nullptr;
    char buffer[1024];
    if (::getpwuid_r(owner, &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_name)
        whose = std::string(found->pw_name) + " (" + whose + ")";
    return std::string(kind) + " that belongs to " + whose;
}

// Takes what stands at `name` (looked at as `seen`) out of the way: moved to an unguessable
// name, then removed where it can be (a folder with things in it stays aside). Should a start
// of ours have linked its own file there meanwhile, that one is put back at once. 0, or why it
// could not be.
int clearAway(int folderFd, const std::string& name, const struct stat& seen) {
    if (const int error = refusedByFolder(FileLock::Step::moving))
        return error;
    std::string aside;
    bool moved = false;
    int error = 0;
    for (int attempt = 0; attempt < 8 && !moved; ++attempt) {
        aside = unguessable(name, ".aside-");
        if (::renameat2(folderFd, name.c_str(), folderFd, aside.c_str(), RENAME_NOREPLACE) == 0) {
            moved = true;
        } else if (errno == EINVAL &&
                   ::renameat(folderFd, name.c_str(), folderFd, aside.c_str()) == 0) {
            moved = true;  // no RENAME_NOREPLACE here: the name is fresh all the same
        } else if (errno == ENOENT) {
            return 0;  // gone already
        } else if (errno != EEXIST && errno != ENOTEMPTY) {
            error = errno;
            break;
        }
    }
    if (!moved) {
        // Where it cannot be moved it may still be removed (a file on a folder that refuses
        // renames): only when it is still what was looked at.
        struct stat there {};
        if (!S_ISDIR(seen.st_mode) &&
            ::fstatat(folderFd, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
            sameFile(there, seen) && ::unlinkat(folderFd, name.c_str(), 0) == 0)
            return 0;
        return error ? error : EEXIST;
    }
    struct stat taken {};
    if (::fstatat(folderFd, aside.c_str(), &taken, AT_SYMLINK_NOFOLLOW) == 0 &&
        !sameFile(taken, seen)) {
        if (::renameat2(folderFd, aside.c_str(), folderFd, name.c_str(), RENAME_NOREPLACE) != 0 &&
            errno == EINVAL)
            ::linkat(folderFd, aside.c_str(), folderFd, name.c_str(), 0);
        return 0;
    }
    if (::unlinkat(folderFd, aside.c_str(), 0) != 0)
        ::unlinkat(folderFd, aside.c_str(), AT_REMOVEDIR);
    return 0;
}

}  // namespace

FileLock::FileLock(int folderFd, const std::string& name, const std::string& shown, Wait wait)
    : name_(name), shown_(shown) {
    folderFd_ = ::fcntl(folderFd, F_DUPFD_CLOEXEC, 0);
    if (folderFd_ < 0) {
        state_ = State::unguarded;
        problem_ = shown_ + " cannot be opened" + whyNot(errno);
        return;
    }
    take(wait == Wait::untilFree);
}

void FileLock::take(bool wait) {
    const auto unguarded = [&](const std::string& why) {
        state_ = State::unguarded;
        problem_ = shown_ + why;
    };
    const char* name = name_.c_str();
    // Each turn either ends, or finds that a start of ours changed the name meanwhile, or has
    // taken something that was not ours out of the way; in a folder of the user's own nobody
    // else can put anything back, so a few turns end it.
    for (int turn = 0; turn < 16; ++turn) {
        struct stat there {};
        bool taken = ::fstatat(folderFd_, name, &there, AT_SYMLINK_NOFOLLOW) == 0;
        if (!taken && errno != ENOENT) {
            unguarded(" cannot be looked at" + whyNot(errno));
            return;
        }
        const bool plainlyOurs = taken && S_ISREG(there.st_mode) && ownerOf(there) == ::geteuid();
        if (!plainlyOurs) {
            Made made = makeUnderTemporaryName(folderFd_, name_);
            if (made.fd < 0) {
                unguarded(" cannot be made" + whyNot(made.error));
                if (taken)
                    problem_ += ", and " + described(there) + " stands there";
                return;
            }
            struct stat own {};
            ::fstat(made.fd, &own);
            if (taken) {
                dropTemporary(folderFd_, made);
                if (S_ISREG(there.st_mode) && ownerOf(there) == ownerOf(own)) {
                    // A file of ours on a mount that gives every file one owner: used below.
                } else if (const int error = clearAway(folderFd_, name_, there)) {
                    unguarded(" cannot be made: " + described(there) +
                              " stands there and cannot be moved" + whyNot(error));
                    return;
                } else {
                    continue;
                }
            } else {
                // Nothing at the name: the file appears there already locked.
                int flockError = 0;
                const int lockError = lockWhole(made.fd, false, flockError);
                int linkError = refusedByFolder(Step::linking);
                if (linkError == 0 &&
                    ::linkat(folderFd_, made.name.c_str(), folderFd_, name, 0) != 0)
                    linkError = errno;
                if (linkError == 0) {
                    ::unlinkat(folderFd_, made.name.c_str(), 0);
                    fd_ = std::exchange(made.fd, -1);
                    if (lockError == 0) {
                        state_ = State::held;
                        return;
                    }
                    unguarded(cannotBeLocked(flockError, lockError));
                    return;
                }
                dropTemporary(folderFd_, made);
                if (linkError == EEXIST)
                    continue;  // another start was first: what it put there is looked at
                if (!refusesLinks(linkError)) {
                    unguarded(" cannot be made" + whyNot(linkError));
                    return;
                }
                // No hard links here: made at the name itself and locked at once.
                const int fd = ::openat(folderFd_, name,
                                        O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
                if (fd < 0) {
                    if (errno == EEXIST)
                        continue;
                    unguarded(" cannot be made" + whyNot(errno));
                    return;
                }
                if (::fstat(fd, &there) != 0) {
                    ::close(fd);
                    unguarded(" cannot be looked at" + whyNot(errno));
                    return;
                }
                if (settle(fd, wait))
                    return;
                continue;
            }
        }
        // A regular file of ours: its lock is asked before anything else is judged.
        int fd = ::openat(folderFd_, name, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0 && (errno == EACCES || errno == EPERM))
            fd = ::openat(folderFd_, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            if (errno == ENOENT || errno == ELOOP || errno == EISDIR || errno == ENXIO)
                continue;  // something else was put there between the look and the open
            unguarded(" cannot be opened" + whyNot(errno));
            return;
        }
        struct stat opened {};
        if (::fstat(fd, &opened) != 0 || !sameFile(opened, there)) {
            ::close(fd);
            continue;
        }
        if (settle(fd, wait))
            return;
    }
    unguarded(" keeps being replaced");
}

bool FileLock::settle(int fd, bool wait) {
    int flockError = 0;
    const int error = lockWhole(fd, wait, flockError);
    if (error != 0 && isHeldElsewhere(error)) {
        // Another holder's: left exactly as it is.
        ::close(fd);
        state_ = State::heldByOther;
        return true;
    }
    fd_ = fd;
    // Locked, but perhaps a file that was moved away meanwhile: only the one at the name keeps
    // others out.
    if (error == 0 && !standsInPlace()) {
        ::close(std::exchange(fd_, -1));
        return false;
    }
    // Ours now, whatever mode it was left with: no other user can have it open, since only files
    // made here, always 0600, stand at the name.
    struct stat held {};
    if (::fstat(fd_, &held) == 0 && (held.st_mode & 07777) != 0600)
        ::fchmod(fd_, 0600);
    if (error == 0) {
        state_ = State::held;
    } else {
        state_ = State::unguarded;
        problem_ = shown_ + cannotBeLocked(flockError, error);
    }
    return true;
}

bool FileLock::standsInPlace() const noexcept {
    if (fd_ < 0 || folderFd_ < 0)
        return false;
    struct stat there {};
    struct stat held {};
    return ::fstatat(folderFd_, name_.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
           ::fstat(fd_, &held) == 0 && sameFile(there, held);
}

FileLock::Kept FileLock::keep() {
    if (lost_)
        return Kept::lost;
    if (state_ != State::held)
        return Kept::inPlace;
    struct stat held {};
    if (standsInPlace()) {
        if (::fstat(fd_, &held) == 0 && (held.st_mode & 07777) != 0600)
            ::fchmod(fd_, 0600);
        return Kept::inPlace;
    }
    FileLock again(folderFd_, name_, shown_);
    switch (again.state()) {
        case State::held:
            *this = std::move(again);
            return Kept::relinked;
        case State::heldByOther:
            // Put back meanwhile (a rename back): this lock's own file is still the one.
            if (standsInPlace())
                return Kept::inPlace;
            lost_ = true;
            return Kept::lost;
        case State::unguarded:
        case State::unavailable:
            break;
    }
    problem_ = again.problem();
    return Kept::missing;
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
      shown_(std::move(other.shown_)),
      state_(std::exchange(other.state_, State::unavailable)),
      lost_(std::exchange(other.lost_, false)),
      problem_(std::move(other.problem_)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
    if (this != &other) {
        release();
        folderFd_ = std::exchange(other.folderFd_, -1);
        fd_ = std::exchange(other.fd_, -1);
        name_ = std::move(other.name_);
        shown_ = std::move(other.shown_);
        state_ = std::exchange(other.state_, State::unavailable);
        lost_ = std::exchange(other.lost_, false);
        problem_ = std::move(other.problem_);
    }
    return *this;
}

}  // namespace korvala::platform
