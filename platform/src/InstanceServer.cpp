#include "korvala/platform/InstanceServer.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "korvala/platform/FileLock.hpp"
#include "korvala/platform/Log.hpp"
#include "korvala/platform/LogOnce.hpp"

namespace korvala::platform {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

std::string lastError() {
    return std::strerror(errno);
}

constexpr std::string_view kCategory = "korvala.instance";

// Whether the process at the other end of a connected socket is this user's: the kernel's
// word, taken when the peer connected or listened, whatever became of the path since.
bool peerIsUser(int fd, uid_t& peer) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 ||
        size != sizeof credentials) {
        peer = static_cast<uid_t>(-1);
        return false;
    }
    peer = credentials.uid;
    return credentials.uid == ::getuid();
}

// Fills in an address for `path`; false when the path does not fit one.
bool addressFor(const fs::path& path, sockaddr_un& address) {
    const std::string& name = path.native();
    if (name.empty() || name.size() >= sizeof address.sun_path)
        return false;
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name.data(), name.size());
    return true;
}

struct Identity {
    dev_t device = 0;
    ino_t inode = 0;
    friend bool operator==(const Identity&, const Identity&) = default;
};

bool identityAt(const fs::path& path, Identity& identity) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0)
        return false;
    identity = {status.st_dev, status.st_ino};
    return true;
}

// Removes whatever stands at `path` (a socket file, a link, a folder); holding the lock, it
// was left by a server that has gone, or put there by mistake.
void clearPath(const fs::path& path) {
    if (::unlink(path.c_str()) == 0 || errno == ENOENT)
        return;
    std::error_code ec;
    fs::remove_all(path, ec);
}

struct Descriptor {
    int fd = -1;
    explicit Descriptor(int f) : fd(f) {}
    ~Descriptor() {
        if (fd >= 0)
            ::close(fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
};

// The lock at `path`, taken without waiting, in the folder it names (the runtime folder, whose
// owner was judged when it was chosen; a test's own elsewhere).
FileLock takeLock(const fs::path& path) {
    const fs::path parent = path.has_parent_path() ? path.parent_path() : fs::path(".");
    const Descriptor folder{::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (folder.fd < 0)
        return {};
    return FileLock(folder.fd, path.filename().string(), path.string());
}

std::string answerLine(const std::string& error) {
    nlohmann::json object = nlohmann::json::object();
    if (error.empty())
        object["ok"] = true;
    else
        object["error"] = error;
    return object.dump() + '\n';
}

// Waits until `fd` is ready for `events` or `deadline` passes; false on the deadline.
bool await(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return false;
        pollfd entry{fd, events, 0};
        const int n = ::poll(&entry, 1, static_cast<int>(left));
        if (n > 0)
            return true;
        if (n < 0 && errno != EINTR)
            return false;
    }
}

// What an answer line says. Only the protocol's answers count, and of an error only the texts a
// server of ours gives are shown: anything else (another program on the socket, a garbled
// line, a text of any length and content) is no answer at all.
InstanceServer::Delivery answerOf(std::string_view line) {
    using Outcome = InstanceServer::Delivery::Outcome;
    const auto object = nlohmann::json::parse(line, nullptr, false);
    if (!object.is_object())
        return {Outcome::noAnswer, {}};
    if (const auto ok = object.find("ok");
        ok != object.end() && ok->is_boolean() && ok->get<bool>())
        return {Outcome::delivered, {}};
    const auto error = object.find("error");
    if (error == object.end() || !error->is_string())
        return {Outcome::noAnswer, {}};
    const auto& text = error->get_ref<const std::string&>();
    for (const std::string& known :
         {InstanceServer::tooLongMessage(), InstanceServer::notARequestMessage(),
          InstanceServer::busyMessage()}) {
        if (text == known)
            return {Outcome::refused, known};
    }
    return {Outcome::noAnswer, {}};
}

}  // namespace

std::string InstanceServer::tooLongMessage() {
    return "the request is too long: Korvala takes at most 1 MB";
}

std::string InstanceServer::notARequestMessage() {
    return "not a Korvala request";
}

std::string InstanceServer::busyMessage() {
    return "Korvala is busy with earlier requests: try again in a moment";
}

int (*InstanceServer::waitForEvents)(pollfd* entries, nfds_t count, int timeoutMs) = nullptr;

InstanceServer::RuntimeFolder InstanceServer::runtimeFolder() {
    // The desktop's runtime folder, when it is what the base-directory rules promise: the
    // user's own, and nobody else's to enter.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime && fs::path(runtime).is_absolute()) {
        const Descriptor fd{::open(runtime, O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
        struct stat status {};
        if (fd.fd >= 0 && ::fstat(fd.fd, &status) == 0 && status.st_uid == ::getuid() &&
            (status.st_mode & 07777) == 0700)
            return {runtime, {}};
    }
    // Otherwise a folder of our own that only this user may enter. Someone else may have made
    // it first, or put a link there: then it is not used at all.
    const fs::path folder = fs::temp_directory_path() / ("korvala-" + std::to_string(::getuid()));
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return {{}, folder.string() + " cannot be made: " + lastError()};
    const Descriptor fd{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
    if (fd.fd < 0) {
        if (errno == ELOOP || errno == ENOTDIR)
            return {{}, folder.string() + " is not a folder of its own"};
        return {{}, folder.string() + " cannot be opened: " + lastError()};
    }
    struct stat status {};
    if (::fstat(fd.fd, &status) != 0)
        return {{}, folder.string() + " cannot be checked: " + lastError()};
    if (status.st_uid != ::getuid())
        return {{}, folder.string() + " belongs to another user"};
    if ((status.st_mode & 07777) != 0700 && ::fchmod(fd.fd, 0700) != 0)
        return {{}, folder.string() + " cannot be made private: " + lastError()};
    return {folder, {}};
}

fs::path InstanceServer::defaultSocketPath() {
    const RuntimeFolder folder = runtimeFolder();
    if (folder.path.empty())
        return {};
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && folder.path == fs::path(runtime))
        return folder.path / "korvala-instance";
    return folder.path / "instance";
}

// The server's side: the listening socket and the connections, all on the server's thread once
// it runs.
struct InstanceServer::Loop {
    struct Connection {
        int fd = -1;
        Clock::time_point deadline;
        std::string line;
        ~Connection() { ::close(fd); }
    };

    InstanceServer& owner;
    int stopFd = -1;
    int listenFd = -1;
    Identity socketIdentity;
    std::atomic<bool> listening{false};
    bool acceptPaused = false;
    std::vector<std::unique_ptr<Connection>> pending;
    std::mutex queueMutex;
    std::vector<Request> queue;
    std::size_t queuedBytes = 0;
    LogOnce strangers;
    std::mutex stopMutex;
    std::condition_variable stopWake;
    bool stopping = false;
    std::thread thread;

    explicit Loop(InstanceServer& o) : owner(o) {
        stopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    }
    ~Loop() {
        pending.clear();
        closeSocket();
        if (stopFd >= 0)
            ::close(stopFd);
    }

    bool bindSocket() {
        closeSocket();
        sockaddr_un address{};
        if (!addressFor(owner.socketPath_, address))
            return false;
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return false;
        clearPath(owner.socketPath_);
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            ::chmod(address.sun_path, 0600) != 0 || ::listen(fd, maxPendingConnections) != 0 ||
            !identityAt(owner.socketPath_, socketIdentity)) {
            ::close(fd);
            return false;
        }
        listenFd = fd;
        listening = true;
        acceptPaused = false;
        return true;
    }

    void closeSocket() {
        if (listenFd >= 0)
            ::close(listenFd);
        listenFd = -1;
        listening = false;
    }

    // The socket goes with the server; only its own file, never one a later server made.
    void removeSocketFile() {
        Identity there;
        if (listenFd >= 0 && identityAt(owner.socketPath_, there) && there == socketIdentity)
            ::unlink(owner.socketPath_.c_str());
    }

    void run() {
        auto upkeepDue = Clock::now() + std::chrono::seconds(1);
        std::vector<pollfd> entries;
        std::vector<int> ready;
        for (;;) {
            entries.clear();
            entries.push_back({stopFd, POLLIN, 0});
            const bool watchListen = listenFd >= 0 && !acceptPaused;
            if (watchListen)
                entries.push_back({listenFd, POLLIN, 0});
            auto wake = upkeepDue;
            for (const auto& connection : pending) {
                entries.push_back({connection->fd, POLLIN, 0});
                wake = std::min(wake, connection->deadline);
            }
            const auto wait =
                std::chrono::duration_cast<std::chrono::milliseconds>(wake - Clock::now()).count();
            const int timeout = static_cast<int>(std::clamp<long long>(wait + 1, 0, 1000));
            const int n = waitForEvents ? waitForEvents(entries.data(), entries.size(), timeout)
                                        : ::poll(entries.data(), entries.size(), timeout);
            if (n < 0 && errno != EINTR) {
                // Returning would leave a socket that takes connections nobody answers.
                if (!waitAfterFailedPoll(errno))
                    return;
                continue;
            }
            pollFailures.forget();
            if (entries[0].revents != 0)
                return;
            ready.clear();
            const std::size_t first = watchListen ? 2 : 1;
            for (std::size_t i = first; i < entries.size(); ++i) {
                if (entries[i].revents != 0)
                    ready.push_back(entries[i].fd);
            }
            for (const int fd : ready)
                readSlice(fd);
            dropExpired();
            if (watchListen && (entries[1].revents & (POLLIN | POLLERR | POLLHUP)) != 0)
                acceptSome();
            if (Clock::now() >= upkeepDue) {
                keepUp();
                upkeepDue = Clock::now() + std::chrono::seconds(1);
            }
        }
    }

    // Says why once for a run of failures, and waits a moment for the stop or the next try;
    // false when the server is to stop.
    LogOnce pollFailures;
    bool waitAfterFailedPoll(int error) {
        if (pollFailures.first("poll")) {
            log::warning(kCategory, std::string("the instance channel cannot wait for requests (") +
                                        std::strerror(error) + "); it keeps trying");
        }
        // Not with the call that just failed (it may fail again at once, and the thread would
        // spin): a plain wait that only the stop ends early.
        std::unique_lock lock(stopMutex);
        return !stopWake.wait_for(lock, std::chrono::milliseconds(100),
                                  [this] { return stopping; });
    }

    void dropExpired() {
        const auto now = Clock::now();
        std::erase_if(pending, [now](const auto& c) { return c->deadline <= now; });
    }

    // Puts the socket back when its file went or the socket failed, as long as this process
    // still holds the lock at its path: a lock file removed and taken by another server means
    // that one serves now, and the two never take the socket from each other in turn.
    void keepUp() {
        Identity there;
        const bool inPlace =
            listenFd >= 0 && identityAt(owner.socketPath_, there) && there == socketIdentity;
        if (inPlace) {
            acceptPaused = false;  // after running out of descriptors a moment ago
            return;
        }
        if (!owner.lock_.standsInPlace()) {
            FileLock again = takeLock(owner.lockPath());
            if (again.state() != FileLock::State::held &&
                again.state() != FileLock::State::unguarded) {
                closeSocket();
                return;
            }
            owner.lock_ = std::move(again);
        }
        bindSocket();
    }

    void acceptSome() {
        for (int taken = 0; taken < maxPendingConnections && listenFd >= 0; ++taken) {
            if (static_cast<int>(pending.size()) >= maxPendingConnections)
                pending.erase(pending.begin());
            const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd >= 0 && !isFromUser(fd))
                continue;
            if (fd >= 0) {
                auto connection = std::make_unique<Connection>();
                connection->fd = fd;
                connection->deadline = Clock::now() + std::chrono::milliseconds(readDeadlineMs);
                pending.push_back(std::move(connection));
                continue;
            }
            switch (errno) {
                case EAGAIN:
#if EAGAIN != EWOULDBLOCK
                case EWOULDBLOCK:
#endif
                    return;
                case EINTR:
                case ECONNABORTED:
                case EPROTO:
                    continue;
                case EMFILE:
                case ENFILE:
                case ENOBUFS:
                case ENOMEM:
                    // Out of descriptors: make room if a waiting connection can go, else stop
                    // accepting until the upkeep (rather than spin).
                    if (!pending.empty()) {
                        pending.erase(pending.begin());
                        continue;
                    }
                    acceptPaused = true;
                    return;
                default:
                    bindSocket();  // the socket itself failed: serve a new one
                    return;
            }
        }
    }

    // A connection of another user's (the socket is the user's alone, but its folder may not
    // be) is closed unread.
    bool isFromUser(int fd) {
        uid_t peer = 0;
        if (peerIsUser(fd, peer))
            return true;
        ::close(fd);
        if (strangers.first("another user")) {
            log::warning(kCategory, "the instance channel refused a connection of another user (" +
                                        std::to_string(peer) + ")");
        }
        return false;
    }

    bool queueIsFull(std::size_t bytes) {
        std::lock_guard lock(queueMutex);
        return queue.size() >= maxQueuedRequests || queuedBytes + bytes > maxQueuedBytes;
    }

    void finish(std::vector<std::unique_ptr<Connection>>::iterator it, const std::string& answer,
                Request request = {}) {
        const int fd = (*it)->fd;
        const bool queueIt = request.has_value();
        bool answered = false;
        {
            // Held across the answer (a send that never blocks), so that whoever has the
            // answer finds the request already queued.
            std::lock_guard lock(queueMutex);
            answered = !answer.empty() &&
                       ::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT) ==
                           static_cast<ssize_t>(answer.size());
            // A sender that gave up waiting (it tries again) is gone by now, and its request
            // is not handled twice.
            if (queueIt && answered) {
                queue.push_back(std::move(request));
                queuedBytes += (*it)->line.size();
            }
        }
        if (queueIt && answered) {
            const std::uint64_t one = 1;
            [[maybe_unused]] const auto written = ::write(owner.readyFd_, &one, sizeof one);
        }
        pending.erase(it);
    }

    // Reads at most one slice from the connection on `fd`, and answers it once its line is
    // whole or too long.
    void readSlice(int fd) {
        const auto it = std::find_if(pending.begin(), pending.end(),
                                     [fd](const auto& c) { return c->fd == fd; });
        if (it == pending.end())
            return;
        Connection& connection = **it;
        char buffer[sliceBytes];
        std::size_t read = 0;
        while (read < sliceBytes) {
            const ssize_t n = ::recv(fd, buffer, sliceBytes - read, 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                break;  // more later, within the deadline
            if (n <= 0) {
                finish(it, {});  // gone, or failed, before a whole line
                noteSlice(read);
                return;
            }
            read += static_cast<std::size_t>(n);
            const char* end =
                static_cast<const char*>(std::memchr(buffer, '\n', static_cast<std::size_t>(n)));
            const std::size_t taken =
                end ? static_cast<std::size_t>(end - buffer) : static_cast<std::size_t>(n);
            if (connection.line.size() + taken > maxLineLength) {
                noteSlice(read);
                finish(it, answerLine(tooLongMessage()));
                return;
            }
            connection.line.append(buffer, taken);
            if (end) {
                noteSlice(read);
                // Answered before it is handled: what the owner then does may take a while,
                // and the sender only needs to know the request arrived.
                if (queueIsFull(connection.line.size())) {
                    finish(it, answerLine(busyMessage()));
                    return;
                }
                Request request = owner.parse_ ? owner.parse_(connection.line) : Request();
                const bool accepted = request.has_value();
                finish(it, answerLine(accepted ? std::string() : notARequestMessage()),
                       std::move(request));
                return;
            }
        }
        noteSlice(read);
    }

    void noteSlice(std::size_t bytes) {
        auto largest = owner.largestSlice_.load();
        while (bytes > largest && !owner.largestSlice_.compare_exchange_weak(largest, bytes)) {
        }
    }
};

InstanceServer::InstanceServer(fs::path socketPath, Parse parse)
    : socketPath_(std::move(socketPath)), parse_(std::move(parse)) {
    readyFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

InstanceServer::~InstanceServer() {
    stop();
    if (loop_) {
        loop_->removeSocketFile();
        loop_.reset();
    }
    // The lock is let go last, so the next server never finds a socket nobody is about to
    // remove.
    lock_ = FileLock();
    if (readyFd_ >= 0)
        ::close(readyFd_);
}

void InstanceServer::stop() noexcept {
    if (!loop_ || !loop_->thread.joinable())
        return;
    {
        std::lock_guard lock(loop_->stopMutex);
        loop_->stopping = true;
    }
    loop_->stopWake.notify_all();
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(loop_->stopFd, &one, sizeof one);
    loop_->thread.join();
    // Read back, so that a server started again runs until its own stop.
    std::uint64_t count = 0;
    [[maybe_unused]] const auto drained = ::read(loop_->stopFd, &count, sizeof count);
    loop_->stopping = false;
}

fs::path InstanceServer::lockPath() const {
    return socketPath_.empty() ? fs::path() : fs::path(socketPath_.string() + ".lock");
}

bool InstanceServer::isListening() const noexcept {
    return loop_ && loop_->listening.load();
}

InstanceServer::Claim InstanceServer::claim() {
    if (isListening())
        return Claim::serving;
    if (socketPath_.empty() || readyFd_ < 0)
        return Claim::noChannel;
    if (!holdsLock_) {
        // Where the file system keeps no lock at all, the store's lock decides alone.
        FileLock lock = takeLock(lockPath());
        if (lock.state() == FileLock::State::heldByOther)
            return Claim::heldByOther;
        if (lock.state() == FileLock::State::unavailable)
            return Claim::noChannel;
        lock_ = std::move(lock);
        holdsLock_ = true;
    }
    stop();
    if (!loop_)
        loop_ = std::make_unique<Loop>(*this);
    if (loop_->stopFd < 0)
        return Claim::unserved;
    const bool bound = loop_->bindSocket();
    // The thread runs even without a socket: its upkeep makes one once it can.
    loop_->thread = std::thread([loop = loop_.get()] { loop->run(); });
    return bound ? Claim::serving : Claim::unserved;
}

std::vector<InstanceServer::Request> InstanceServer::takeRequests() {
    std::uint64_t count = 0;
    [[maybe_unused]] const auto drained = ::read(readyFd_, &count, sizeof count);
    if (!loop_)
        return {};
    std::lock_guard lock(loop_->queueMutex);
    loop_->queuedBytes = 0;
    return std::exchange(loop_->queue, {});
}

InstanceServer::Delivery InstanceServer::deliver(std::string_view line, const fs::path& socketPath,
                                                 int timeoutMs) {
    using Outcome = Delivery::Outcome;
    sockaddr_un address{};
    if (!addressFor(socketPath, address))
        return {Outcome::noServer, {}};
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    const auto pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); };
    bool connectedOnce = false;
    for (;;) {
        const Descriptor socket{::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)};
        const int fd = socket.fd;
        if (fd < 0)
            return {Outcome::noServer, {}};
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            if (errno == EAGAIN || errno == EINTR) {
                // The server's queue of new connections is full: it is busy, not gone.
                connectedOnce = true;
                if (Clock::now() >= deadline)
                    return {Outcome::noAnswer, {}};
                pause();
                continue;
            }
            return {connectedOnce ? Outcome::noAnswer : Outcome::noServer, {}};
        }
        connectedOnce = true;
        if (uid_t peer = 0; !peerIsUser(fd, peer)) {
            return {Outcome::untrusted,
                    "the Korvala instance channel " + socketPath.string() +
                        " is served by another user, so the request was not handed over"};
        }
        std::size_t written = 0;
        while (written < line.size()) {
            const ssize_t n =
                ::send(fd, line.data() + written, line.size() - written, MSG_NOSIGNAL);
            if (n >= 0) {
                written += static_cast<std::size_t>(n);
                continue;
            }
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                if (!await(fd, POLLOUT, deadline))
                    return {Outcome::noAnswer, {}};
                continue;
            }
            break;  // the server closed early; its answer may still be there
        }
        std::string answer;
        while (answer.find('\n') == std::string::npos) {
            char buffer[4096];
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n > 0) {
                answer.append(buffer, static_cast<std::size_t>(n));
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                if (!await(fd, POLLIN, deadline))
                    return {Outcome::noAnswer, {}};
                continue;
            }
            break;  // closed
        }
        const auto newline = answer.find('\n');
        if (newline == std::string::npos) {
            // Dropped without an answer (the server was crowded): try again while there is
            // time. A request is answered before it is handled, so one without an answer was
            // never handled.
            if (Clock::now() >= deadline)
                return {Outcome::noAnswer, {}};
            pause();
            continue;
        }
        return answerOf(answer.substr(0, newline));
    }
}

}  // namespace korvala::platform
