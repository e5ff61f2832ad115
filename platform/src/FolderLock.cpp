#include "korvala/platform/FolderLock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "korvala/platform/Files.hpp"

namespace korvala::platform {

FolderLock::FolderLock(const std::filesystem::path& folder) {
    try {
        files::createPrivateDirectories(folder);
    } catch (const std::filesystem::filesystem_error& e) {
        problem_ = e.what();
        return;
    }
    fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd_ < 0) {
        problem_ = folder.string() + " cannot be opened: " + std::strerror(errno);
        return;
    }
    struct stat status {};
    if (::fstat(fd_, &status) != 0) {
        problem_ = folder.string() + " cannot be checked: " + std::strerror(errno);
        return;
    }
    if (status.st_uid != ::getuid()) {
        problem_ = folder.string() + " belongs to another user";
        return;
    }
    int locked;
    while ((locked = ::flock(fd_, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (locked == 0) {
        state_ = State::held;
    } else if (errno == EWOULDBLOCK) {
        state_ = State::heldByOther;
    } else {
        problem_ = folder.string() + " cannot be locked: " + std::strerror(errno);
    }
}

FolderLock::~FolderLock() {
    if (fd_ >= 0)
        ::close(fd_);
}

}  // namespace korvala::platform
