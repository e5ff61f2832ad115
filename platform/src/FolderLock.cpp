/*
 * Holds a lock file inside a folder through one descriptor of that folder, open for the object's
 * life. The constructor creates the folder if absent, opens it, notes its device and inode, then
 * locks; a failure leaves its text in problem_. Afterwards place() compares the path with the
 * noted folder, and keepLockFile() has the lock check its own file.
 */
#include "korvala/platform/FolderLock.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "korvala/platform/Files.hpp"

namespace korvala::platform {

FolderLock::FolderLock(const std::filesystem::path& folder) : path_(folder) {
    struct stat there {};
    // lstat looks at a link itself, so a dangling link counts as present and no folder is created
    // for it.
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
    lock_ = FileLock(fd_, lockFileName, (folder / lockFileName).string());
    state_ = lock_.state();
    problem_ = lock_.problem();
}

FolderLock::Place FolderLock::place() const noexcept {
    // No folder was opened, so there is nothing to compare with.
    if (fd_ < 0)
        return Place::same;
    struct stat status {};
    if (::stat(path_.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
        return Place::missing;
    return status.st_dev == device_ && status.st_ino == inode_ ? Place::same : Place::replaced;
}

FolderLock::LockFile FolderLock::keepLockFile() {
    if (state_ != State::held)
        return LockFile::inPlace;
    switch (lock_.keep()) {
        case FileLock::Kept::inPlace:
            return LockFile::inPlace;
        case FileLock::Kept::relinked:
            return LockFile::retaken;
        case FileLock::Kept::missing:
            problem_ = lock_.problem();
            return LockFile::missing;
        case FileLock::Kept::lost:
            break;
    }
    return LockFile::takenByOther;
}

FolderLock::~FolderLock() {
    if (fd_ >= 0)
        ::close(fd_);
}

}  // namespace korvala::platform
