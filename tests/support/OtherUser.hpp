#pragma once
// Runs a piece of a test as another local user ("nobody"), for the cases that only another
// user's process shows: a folder or socket it could open or serve. Only root can become another
// user; elsewhere the caller skips.
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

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

}  // namespace korvala::testing
