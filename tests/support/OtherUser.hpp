#pragma once
// Runs a piece of a test as another local user ("nobody"), for the cases that only another
// user's process shows: a folder or socket it could open or serve. Only root can become another
// user; elsewhere the caller skips.
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>

namespace korvala::testing {

/// The user the other side runs as.
constexpr uid_t kOtherUser = 65534;

/// Whether this process may run code as `kOtherUser`.
inline bool canActAsOtherUser() {
    return ::getuid() == 0;
}

/// Runs `body` in a child process as `kOtherUser` and returns its result (0–255), or -1 when the
/// child could not become that user or did not end normally. The child only makes system calls
/// and ends with `_exit`: it runs no test assertions and no destructors of the parent's objects.
inline int runAsOtherUser(const std::function<int()>& body) {
    const pid_t child = ::fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        if (::setgid(kOtherUser) != 0 || ::setuid(kOtherUser) != 0)
            ::_exit(255);
        ::_exit(body() & 0xff);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) == 255)
        return -1;
    return WEXITSTATUS(status);
}

/// A socket that `kOtherUser` serves at `path` (in a folder that user may write in) while it
/// lives, answering its first connection {"ok":true} as the learner's instance would.
/// `wasSpokenTo()` says whether that connection sent anything first.
class StrangersSocket {
  public:
    explicit StrangersSocket(std::filesystem::path path) : path_(std::move(path)) {
        if (::pipe(report_) != 0)
            return;
        thread_ = std::thread([this] {
            const int result = runAsOtherUser([this] { return serve(); });
            const char done = static_cast<char>('0' + result);
            [[maybe_unused]] const auto written = ::write(report_[1], &done, 1);
        });
        char ready = 0;
        ready_ = ::read(report_[0], &ready, 1) == 1 && ready == 'r';
    }
    ~StrangersSocket() {
        if (thread_.joinable())
            thread_.join();
        ::close(report_[0]);
        ::close(report_[1]);
    }
    StrangersSocket(const StrangersSocket&) = delete;
    StrangersSocket& operator=(const StrangersSocket&) = delete;

    /// Whether it listens.
    bool ready() const { return ready_; }
    /// Waits for the first connection (or 5 s) and says whether it was sent anything.
    bool wasSpokenTo() {
        if (thread_.joinable())
            thread_.join();
        char done = 0;
        return ::read(report_[0], &done, 1) == 1 && done == '1';
    }

  private:
    int serve() {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::chmod(path_.c_str(), 0777) != 0 || ::listen(fd, 4) != 0)
            return 2;
        const char ready = 'r';
        [[maybe_unused]] const auto written = ::write(report_[1], &ready, 1);
        pollfd entry{fd, POLLIN, 0};
        if (::poll(&entry, 1, 5000) != 1)
            return 3;
        const int client = ::accept(fd, nullptr, nullptr);
        pollfd incoming{client, POLLIN, 0};
        char buffer[64];
        const bool spoken =
            ::poll(&incoming, 1, 1000) == 1 && ::recv(client, buffer, sizeof buffer, 0) > 0;
        const char answer[] = "{\"ok\":true}\n";
        [[maybe_unused]] const auto sent = ::send(client, answer, sizeof answer - 1, MSG_NOSIGNAL);
        return spoken ? 1 : 0;
    }

    std::filesystem::path path_;
    int report_[2] = {-1, -1};
    std::thread thread_;
    bool ready_ = false;
};

}  // namespace korvala::testing
