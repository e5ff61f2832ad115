#include "PeerPrograms.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace korvala::testing {

namespace {

pid_t spawn(std::vector<std::string> arguments, const std::vector<std::string>& extraEnvironment,
            posix_spawn_file_actions_t* actions) {
    std::vector<char*> argv;
    for (auto& a : arguments)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> entries;
    for (char** e = environ; *e; ++e)
        entries.emplace_back(*e);
    entries.insert(entries.end(), extraEnvironment.begin(), extraEnvironment.end());
    std::vector<char*> envp;
    for (auto& e : entries)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawnp(&pid, argv[0], actions, nullptr, argv.data(), envp.data()) != 0)
        return -1;
    return pid;
}

/// The peak resident memory of the running process `pid`, in MB (0 when unknown).
double peakResidentMB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
    }
    return 0;
}

double seconds(const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

/// What a peer that has ended used: its peak, its CPU time (user and system) and its run.
PeerPlayback measured(double peakMB, const rusage& usage,
                      std::chrono::steady_clock::duration elapsed) {
    PeerPlayback peer;
    peer.peakMB = peakMB;
    peer.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    peer.seconds = std::chrono::duration<double>(elapsed).count();
    return peer;
}

}  // namespace

PrivateXServer::PrivateXServer() {
    // With a display named, Xvfb takes that one or ends at once when another server holds it
    // (its lock file says so); with none it would take the first free one, :0 included.
    constexpr int kFirst = 1, kLast = 200;
    for (int number = kFirst; number <= kLast && display_.empty(); ++number) {
        int pipe[2];
        if (::pipe(pipe) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addclose(&actions, pipe[0]);
        // Xvfb writes the display it took to this descriptor once it is ready for clients.
        const pid_t pid =
            spawn({"Xvfb", std::string(":").append(std::to_string(number)), "-displayfd",
                   std::to_string(pipe[1]), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"},
                  {}, &actions);
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipe[1]);
        std::string written;
        char c;
        while (pid > 0 && ::read(pipe[0], &c, 1) == 1 && c != '\n')
            written.push_back(c);
        ::close(pipe[0]);
        if (pid <= 0)
            return;  // no Xvfb
        if (written == std::to_string(number)) {
            pid_ = pid;
            display_ = std::string(":").append(written);
            watch();
        } else {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
    }
}

void PrivateXServer::watch() {
    // The watcher holds the read end of a pipe whose only write end is this process's: when
    // this process is gone, however it went, the read sees the end and the watcher stops the
    // server. It is forked from a process that may run threads, so it makes only calls that
    // are safe there, and it keeps none of this process's other descriptors open.
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0)
        return;
    const pid_t server = pid_;
    const pid_t watcher = ::fork();
    if (watcher == 0) {
        const auto read = static_cast<unsigned>(pipe[0]);
        if (read > 0)
            ::close_range(0, read - 1, 0);
        ::close_range(read + 1, ~0u, 0);
        char c;
        while (::read(static_cast<int>(read), &c, 1) < 0 && errno == EINTR) {
        }
        // The server is this watcher's sibling: until the watcher has ended, the process that
        // started them both has not reaped it, so the id is still the server's.
        ::kill(server, SIGTERM);
        ::_exit(0);
    }
    ::close(pipe[0]);
    if (watcher < 0) {
        ::close(pipe[1]);
        return;
    }
    watcher_ = watcher;
    guard_ = pipe[1];
}

PrivateXServer::~PrivateXServer() {
    if (guard_ >= 0) {
        ::close(guard_);  // the watcher stops the server, and ends
        ::waitpid(watcher_, nullptr, 0);
    }
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
}

std::optional<PeerPlayback> playWithMpv(const std::filesystem::path& file, int width, int height,
                                        std::chrono::seconds span, const std::string& display) {
    if (display.empty())
        return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // Software decoding and scaling into a plain X window, as the sign page decodes and scales.
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid =
        spawn({"mpv", "--no-config", "--really-quiet", "--vo=x11", "--hwdec=no", "--no-audio",
               "--geometry=" + std::to_string(width) + "x" + std::to_string(height),
               "--loop-file=inf", file.string()},
              {"DISPLAY=" + display}, &actions);
    posix_spawn_file_actions_destroy(&actions);
    if (pid <= 0)
        return std::nullopt;
    std::this_thread::sleep_for(span);
    int status = 0;
    rusage usage{};
    // Still playing, as it should be, or gone early because it could not play the file.
    const bool played = ::wait4(pid, &status, WNOHANG, &usage) == 0;
    // Its own peak, read while it runs: the one the kernel reports at its end also counts this
    // process's, whose memory the player shared until it started the program.
    const double peakMB = played ? peakResidentMB(pid) : 0;
    if (played) {
        ::kill(pid, SIGTERM);
        if (::wait4(pid, &status, 0, &usage) != pid)
            return std::nullopt;
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    if (!played)
        return std::nullopt;
    return measured(peakMB, usage, elapsed);
}

std::optional<PeerPlayback> keyWithFfmpeg(const std::filesystem::path& file,
                                          std::array<int, 3> keyColour, int frameRate) {
    char colour[8];
    std::snprintf(colour, sizeof colour, "%02X%02X%02X", keyColour[0] & 0xFF, keyColour[1] & 0xFF,
                  keyColour[2] & 0xFF);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const std::string gop = std::to_string(frameRate);
    const auto start = std::chrono::steady_clock::now();
    // The output goes nowhere: the encoding is what is measured, not the disk.
    const pid_t pid = spawn(
        {"ffmpeg",
         "-nostdin",
         "-hide_banner",
         "-re",
         "-i",
         file.string(),
         "-an",
         "-vf",
         std::string("chromakey=color=0x") + colour + ":similarity=0.1:blend=0.05,format=yuva420p",
         "-c:v",
         "libvpx-vp9",
         "-deadline",
         "realtime",
         "-cpu-used",
         "8",
         "-crf",
         "28",
         "-b:v",
         "0",
         "-lag-in-frames",
         "0",
         "-auto-alt-ref",
         "0",
         "-row-mt",
         "1",
         "-threads",
         "1",
         "-g",
         gop,
         "-f",
         "webm",
         "-y",
         "/dev/null"},
        {}, &actions);
    posix_spawn_file_actions_destroy(&actions);
    if (pid <= 0)
        return std::nullopt;
    // Its peak is read while it runs (see above), until it has ended.
    double peakMB = 0;
    int status = 0;
    rusage usage{};
    pid_t ended = 0;
    while ((ended = ::wait4(pid, &status, WNOHANG, &usage)) == 0) {
        peakMB = std::max(peakMB, peakResidentMB(pid));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    if (ended != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return measured(peakMB, usage, elapsed);
}

}  // namespace korvala::testing
