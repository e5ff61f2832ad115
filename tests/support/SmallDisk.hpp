#pragma once
// Runs a piece of a test on a small disk of its own: a tmpfs mounted over a folder in a mount
// namespace of a child process alone, so nothing outside (this process included) sees it. The
// child reports one line of text back.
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

/// Makes `dir` a tmpfs of `size` (such as "1m" or "64k") seen by this process alone. False when
/// the system does not allow it. Call it only in a child process.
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
