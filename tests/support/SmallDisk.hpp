#pragma once
// Runs a piece of a test on a small disk of its own: a tmpfs mounted over a folder in a mount
// namespace of a child process alone, so nothing outside (this process included) sees it. The
// child reports one line of text back.
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

namespace korvala::testing {

/// Makes `dir` a tmpfs of `size` (such as "1m" or "64k", or "1m,nr_inodes=32" to bound the
/// number of files too) seen by this process alone. False when the system does not allow it.
/// Call it only in a child process.
inline bool mountSmallFileSystem(const std::filesystem::path& dir, const std::string& size) {
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    if (uid == 0) {
        if (::unshare(CLONE_NEWNS) != 0)
            return false;
    } else {
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
            return false;
        std::ofstream("/proc/self/setgroups") << "deny";
        std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
        std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1";
    }
    return ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           ::mount("tmpfs", dir.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
}

/// A small disk mounted at a folder for every process while it lives, for tests whose process
/// cannot fork safely (one that runs a Qt application). Only root may mount one: `mounted()` says
/// whether it could be had.
class MountedSmallDisk {
  public:
    MountedSmallDisk(std::filesystem::path dir, const std::string& size) : dir_(std::move(dir)) {
        std::filesystem::create_directories(dir_);
        mounted_ = ::geteuid() == 0 &&
                   ::mount("tmpfs", dir_.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
    }
    ~MountedSmallDisk() {
        if (mounted_)
            ::umount2(dir_.c_str(), MNT_DETACH);
    }
    MountedSmallDisk(const MountedSmallDisk&) = delete;
    MountedSmallDisk& operator=(const MountedSmallDisk&) = delete;
    bool mounted() const noexcept { return mounted_; }

  private:
    std::filesystem::path dir_;
    bool mounted_ = false;
};

/// Makes the small disk at `dir` read-only, as a disk mounted so.
inline bool remountReadOnly(const std::filesystem::path& dir) {
    return ::mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

/// Writes zeros into `file` until the disk refuses more.
inline void fillTheDisk(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    const std::string block(4096, '\0');
    while (fd >= 0 && ::write(fd, block.data(), block.size()) > 0) {
    }
    if (fd >= 0)
        ::close(fd);
}

/// Makes empty files in the folder `dir` until the disk refuses another one.
inline void useUpTheFiles(const std::filesystem::path& dir) {
    std::filesystem::create_directories(dir);
    for (int i = 0;; ++i) {
        const int fd =
            ::open((dir / std::to_string(i)).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0)
            return;
        ::close(fd);
    }
}

/// Runs `body` in a child process with `dir` a small disk of `size`; what it returns, or nothing
/// when no small disk can be mounted here.
inline std::optional<std::string> onASmallDisk(const std::filesystem::path& dir,
                                               const std::string& size,
                                               const std::function<std::string()>& body) {
    int report[2];
    if (::pipe(report) != 0)
        return std::nullopt;
    const pid_t child = ::fork();
    if (child < 0)
        return std::nullopt;
    if (child == 0) {
        ::close(report[0]);
        std::string line = "\x01skip";
        if (mountSmallFileSystem(dir, size)) {
            try {
                line = body();
            } catch (const std::exception& e) {
                line = std::string("raw ") + e.what();
            }
        }
        [[maybe_unused]] const auto written = ::write(report[1], line.data(), line.size());
        ::_exit(0);
    }
    ::close(report[1]);
    std::string line;
    char buffer[512];
    for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) > 0;)
        line.append(buffer, static_cast<std::size_t>(n));
    ::close(report[0]);
    ::waitpid(child, nullptr, 0);
    if (line == "\x01skip")
        return std::nullopt;
    return line;
}

}  // namespace korvala::testing
