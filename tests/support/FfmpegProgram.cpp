/*
 * Spawns ffmpeg as a child process, waits for it to end and adds up the processor time it used.
 */
#include "FfmpegProgram.hpp"

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

extern char** environ;

namespace korvala::testing {

std::optional<double> runFfmpeg(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {"ffmpeg", "-nostdin", "-loglevel", "error", "-y"});
    std::vector<char*> argv;
    for (auto& a : arguments)
        argv.push_back(a.data());
    // The spawn call needs a null-terminated array. Its pointers refer into `arguments`, which
    // must not change from here on.
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawnp(&pid, "ffmpeg", nullptr, nullptr, argv.data(), environ) != 0)
        return std::nullopt;
    int status = 0;
    rusage usage{};
    if (::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    // For example, 2 s and 500000 µs give 2.5.
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

}  // namespace korvala::testing
