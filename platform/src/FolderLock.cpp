#include "korvala/platform/FolderLock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "korvala/platform/Files.hpp"

namespace korvala::platform {

int (*FolderLock::refusal)(bool onFolder) = nullptr;

namespace {

// The error the file system gives for a lock on `onFolder`'s kind of object, or 0 to go on.
int refusedBeforeAsking(bool onFolder) {
    return FolderLock::refusal ? FolderLock::refusal(onFolder) : 0;
}

bool isHeldElsewhere(int error) {
    return error == EWOULDBLOCK || error == EAGAIN || error == EACCES;
}

// A byte-range lock on the whole of `fd`, one of this descriptor's own (so that two in one
// process exclude each other too), or a process's where the kernel has no such locks.
int lockWholeFile(int fd) {
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    int result;
    while ((result = ::fcntl(fd, F_OFD_SETLK, &whole)) != 0 && errno == EINTR) {
    }
    if (result != 0 && errno == EINVAL) {
        whole.l_pid = 0;
        while ((result = ::fcntl(fd, F_SETLK, &whole)) != 0 && errno == EINTR) {
        }
    }
    return result == 0 ? 0 : errno;
}

// Whether the lock on the folder is held, as the kernel lists its locks, by processes of other
// users alone: a descriptor another user opened while an older build left the folder open to
// them keeps its lock after the folder is narrowed. A holder that cannot be told counts as ours.
bool heldOnlyByOtherUsers(dev_t device, ino_t inode) {
    char place[64];
    std::snprintf(place, sizeof place, "%02x:%02x:%lu", ::major(device), ::minor(device),
                  static_cast<unsigned long>(inode));
    std::ifstream locks("/proc/locks");
    bool any = false;
    for (std::string line; std::getline(locks, line);) {
        std::istringstream fields(line);
        std::string number, kind, advisory, mode, where;
        long pid = 0;
        fields >> number >> kind;
        if (kind == "->")
            continue;  // waiting for the lock, not holding it
        fields >> advisory >> mode >> pid >> where;
        if (kind != "FLOCK" || where != place)
            continue;
        struct stat holder {};
        const std::string process = "/proc/" + std::to_string(pid);
        if (pid <= 0 || ::stat(process.c_str(), &holder) != 0 || holder.st_uid == ::getuid())
            return false;
        any = true;
    }
    return any;
}

}  // namespace

FolderLock::FolderLock(const std::filesystem::path& folder) : path_(folder) {
    struct stat there {};
    if (::lstat(folder.c_str(), &there) != 0) {
        try {
            files::createPrivateDirectories(folder);
        } catch (const std::filesystem::filesystem_error& e) {
            problem_ = e.what();
            return;
        }
    }
    files::OwnFolder opened = files::openOwnFolder(folder);
    if (opened.fd < 0) {
        problem_ = std::move(opened.problem);
        return;
    }
    fd_ = opened.fd;
    struct stat status {};
    if (::fstat(fd_, &status) == 0) {
        device_ = status.st_dev;
        inode_ = status.st_ino;
    }
    int error = refusedBeforeAsking(true);
    if (error == 0) {
        while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            if (errno != EINTR) {
                error = errno;
                break;
            }
        }
    }
    if (error == 0)
        keepOutFallbackHolder();
    else if (error == EWOULDBLOCK && !heldOnlyByOtherUsers(device_, inode_))
        state_ = State::heldByOther;
    else
        lockFallbackFile(error);
}

// An instance that took the file's lock while the folder's was not to be had (another user
// held it) may still run: the file's lock, where there is one, decides then.
void FolderLock::keepOutFallbackHolder() {
    state_ = State::held;
    const int fd = ::openat(fd_, fallbackFileName, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat status {};
    const bool isFile = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
    const int error = isFile ? lockWholeFile(fd) : 0;
    if (isFile && error == 0) {
        fileFd_ = fd;
        return;
    }
    ::close(fd);
    if (isFile && isHeldElsewhere(error)) {
        ::flock(fd_, LOCK_UN);
        state_ = State::heldByOther;
    }
}

// Whatever stands at the file's name other than a file of the user's is a leftover: the folder
// is the user's alone.
void FolderLock::lockFallbackFile(int folderError) {
    const auto unguarded = [&](int error) {
        state_ = State::unguarded;
        problem_ = path_.string() + " cannot be locked (" + std::strerror(folderError) +
                   "), nor can the file " + fallbackFileName + " inside it (" +
                   std::strerror(error) + ")";
    };
    for (int attempt = 0; attempt < 2 && fileFd_ < 0; ++attempt) {
        const int fd = ::openat(fd_, fallbackFileName,
                                O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
        struct stat status {};
        if (fd >= 0 && ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
            status.st_uid == ::getuid()) {
            if ((status.st_mode & 077) != 0)
                ::fchmod(fd, 0600);
            fileFd_ = fd;
            break;
        }
        const int error = fd >= 0 ? EEXIST : errno;
        if (fd >= 0)
            ::close(fd);
        if (attempt == 1 || ::unlinkat(fd_, fallbackFileName, 0) != 0) {
            unguarded(error);
            return;
        }
    }
    int error = refusedBeforeAsking(false);
    if (error == 0)
        error = lockWholeFile(fileFd_);
    if (error == 0)
        state_ = State::held;
    else if (isHeldElsewhere(error))
        state_ = State::heldByOther;
    else
        unguarded(error);
}

FolderLock::Place FolderLock::place() const noexcept {
    if (fd_ < 0)
        return Place::same;
    struct stat status {};
    if (::stat(path_.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
        return Place::missing;
    return status.st_dev == device_ && status.st_ino == inode_ ? Place::same : Place::replaced;
}

FolderLock::~FolderLock() {
    if (fileFd_ >= 0)
        ::close(fileFd_);
    if (fd_ >= 0)
        ::close(fd_);
}

}  // namespace korvala::platform
