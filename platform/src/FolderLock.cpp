#include "korvala/platform/FolderLock.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "korvala/platform/Files.hpp"

namespace korvala::platform {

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
    lock_ = FileLock(fd_, lockFileName, (folder / lockFileName).string());
    state_ = lock_.state();
    problem_ = lock_.problem();
}

FolderLock::Place FolderLock::place() const noexcept {
    if (fd_ < 0)
        return Place::same;
    struct stat status {};
    if (::stat(path_.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
        return Place::missing;
    return status.st_dev == device_ && status.st_ino == inode_ ? Place::same : Place::replaced;
}

FolderLock::LockFile FolderLock::keepLockFile() {
    if (state_ != State::held || lock_.standsInPlace())
        return LockFile::inPlace;
    FileLock again(fd_, lockFileName, (path_ / lockFileName).string());
    if (again.state() == State::heldByOther)
        return LockFile::takenByOther;
    if (again.state() == State::held)
        lock_ = std::move(again);
    // Where the new file cannot be had, the old descriptor's lock is all there is: kept.
    return LockFile::retaken;
}

FolderLock::~FolderLock() {
    if (fd_ >= 0)
        ::close(fd_);
}

}  // namespace korvala::platform
