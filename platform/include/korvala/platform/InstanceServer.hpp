#pragma once
// The local socket that later starts of the program hand their request to (a look-up or a link),
// and the client side of it. The socket lives in the user's own private runtime folder and is
// open to the user alone. A connection carries one request, a single line ending in a newline;
// the server answers {"ok":true} or {"error":TEXT} and closes.
//
// The server runs on a thread of its own from the moment it serves, so a request is answered
// while the program is still starting or busy, and a client that misbehaves (sends nothing,
// sends without end) never holds up anything else: each connection has its own read deadline,
// is read a bounded slice at a time, and is dropped the moment its line passes the cap. Only
// one process serves a socket path: the holder of the lock (`FileLock`) of "<socket>.lock"
// beside it. Both ends speak only
// to a peer of the same user (the kernel's word for who is at the other end, not the path's).
// Each line is parsed once, on the server's thread, by the owner's parser; the requests taken
// are queued for the owner, which learns of them through `readyFd()`. The queue is bounded in
// count and bytes: past it a request is answered with `busyMessage()` and not taken.
#include <poll.h>

#include <any>
#include <atomic>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "korvala/platform/FileLock.hpp"

namespace korvala::platform {

class InstanceServer {
  public:
    /// The longest request line taken (without its newline).
    static constexpr std::size_t maxLineLength = 1024 * 1024;
    /// Connections that have not yet sent their request; the oldest is dropped for a new one.
    static constexpr int maxPendingConnections = 32;
    /// How long a connection may take to send its request.
    static constexpr int readDeadlineMs = 2000;
    /// The most read from one connection before the others get their turn.
    static constexpr std::size_t sliceBytes = 64 * 1024;
    /// The most requests, and the most bytes of their lines, queued for the owner at once.
    static constexpr std::size_t maxQueuedRequests = 64;
    static constexpr std::size_t maxQueuedBytes = 8 * maxLineLength;

    /// The error a request longer than `maxLineLength` is answered with.
    static std::string tooLongMessage();
    /// The error a line that the parser refuses is answered with.
    static std::string notARequestMessage();
    /// The error a request is answered with while the queue is full.
    static std::string busyMessage();

    /// The folder the socket and its lock live in: "$XDG_RUNTIME_DIR" when it is a folder of
    /// the user's own with mode 0700, otherwise "korvala-<uid>" under the temporary folder,
    /// made 0700 and checked to be a real folder of the user's own. `path` is empty, and
    /// `problem` says why, when no such folder can be had.
    struct RuntimeFolder {
        std::filesystem::path path;
        std::string problem;
    };
    static RuntimeFolder runtimeFolder();
    /// "korvala-instance" in the runtime folder ("instance" in the fallback folder); empty when
    /// there is no private runtime folder.
    static std::filesystem::path defaultSocketPath();

    /// A request as the owner's parser made it of its line; empty for a line that is none.
    using Request = std::any;
    /// Makes the request of a line (without its newline); called on the server's thread.
    using Parse = std::function<Request(std::string_view line)>;
    InstanceServer(std::filesystem::path socketPath, Parse parse);
    ~InstanceServer();
    InstanceServer(const InstanceServer&) = delete;
    InstanceServer& operator=(const InstanceServer&) = delete;

    const std::filesystem::path& socketPath() const noexcept { return socketPath_; }
    /// "<socket>.lock": held by the server for as long as it runs.
    std::filesystem::path lockPath() const;

    enum class Claim {
        serving,      ///< this process holds the lock and serves the socket
        unserved,     ///< this process holds the lock, but the socket cannot be made
        heldByOther,  ///< another live process holds the lock
        noChannel,    ///< no socket path, or the lock cannot be had
    };
    /// Takes the lock and serves the socket. Only the lock's holder ever removes what stands at
    /// the socket path, so a socket left by a server that died is replaced and a live one is not.
    Claim claim();
    bool isListening() const noexcept;
    bool holdsLock() const noexcept { return holdsLock_; }

    /// Readable while taken requests wait for `takeRequests()`.
    int readyFd() const noexcept { return readyFd_; }
    /// The requests answered and not yet taken, oldest first.
    std::vector<Request> takeRequests();

    /// The most bytes read from one connection in one turn of the server, so far.
    std::size_t largestSlice() const noexcept { return largestSlice_.load(); }

    /// What a hand-over came to.
    struct Delivery {
        enum class Outcome {
            delivered,  ///< the server took it
            noServer,   ///< nobody serves the socket
            /// The server refused it with one of its own errors (`tooLongMessage()`,
            /// `notARequestMessage()`, `busyMessage()`), in `error`.
            refused,
            /// Someone took the connection but gave no answer of the protocol's in time: none,
            /// or a line that is not one (never shown: it may be anything).
            noAnswer,
            /// The socket is served by a process of another user: nothing was sent to it, and
            /// `error` says so.
            untrusted,
        };
        Outcome outcome = Outcome::noServer;
        std::string error;
    };
    /// Hands `line` (newline included) to the server at `socketPath` and waits at most
    /// `timeoutMs` in all for its answer.
    static Delivery deliver(std::string_view line, const std::filesystem::path& socketPath,
                            int timeoutMs);

    /// Tests only: when set, the server's thread waits for its descriptors through this
    /// rather than `poll`, so that a test can make the wait fail (after a failure the thread
    /// rests on a plain timed wait, never on this again at once). Set before `claim()`.
    static int (*waitForEvents)(pollfd* entries, nfds_t count, int timeoutMs);

  private:
    struct Loop;
    void stop() noexcept;

    std::filesystem::path socketPath_;
    Parse parse_;
    // Taken by `claim()` before the server's thread runs, renewed by that thread after.
    FileLock lock_;
    std::atomic<bool> holdsLock_{false};
    int readyFd_ = -1;
    std::atomic<std::size_t> largestSlice_{0};
    std::unique_ptr<Loop> loop_;
};

}  // namespace korvala::platform
