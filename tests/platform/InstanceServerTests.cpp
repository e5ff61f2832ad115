#include "korvala/platform/InstanceServer.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "LogRecorder.hpp"
#include "OtherUser.hpp"
#include "TempDir.hpp"
#include "korvala/platform/FileLock.hpp"

namespace fs = std::filesystem;
using korvala::platform::InstanceServer;
using Outcome = InstanceServer::Delivery::Outcome;
using Clock = std::chrono::steady_clock;

namespace {

// Takes lines that start with '{', as themselves.
InstanceServer::Request braces(std::string_view line) {
    if (line.empty() || line.front() != '{')
        return {};
    return std::string(line);
}

std::vector<std::string> linesOf(const std::vector<InstanceServer::Request>& requests) {
    std::vector<std::string> lines;
    for (const auto& request : requests)
        lines.push_back(std::any_cast<std::string>(request));
    return lines;
}

// A connection to `socket`, blocking, or -1.
int connectTo(const fs::path& socket) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Waits for the server to queue a request; the requests taken.
std::vector<std::string> awaitRequests(InstanceServer& server, int timeoutMs = 5000) {
    pollfd entry{server.readyFd(), POLLIN, 0};
    if (::poll(&entry, 1, timeoutMs) != 1)
        return {};
    return linesOf(server.takeRequests());
}

class Environment {
  public:
    Environment(const char* name, const std::optional<std::string>& value) : name_(name) {
        if (const char* old = std::getenv(name))
            saved_ = old;
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    ~Environment() {
        if (saved_)
            ::setenv(name_, saved_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

  private:
    const char* name_;
    std::optional<std::string> saved_;
};

}  // namespace

TEST(InstanceServer, ALineIsAnsweredAtOnceAndQueuedForTheOwner) {
    korvala::testing::TempDir dir;
    InstanceServer server(dir / "instance", braces);
    ASSERT_EQ(server.claim(), InstanceServer::Claim::serving);
    EXPECT_TRUE(server.isListening());
    EXPECT_EQ(fs::status(dir / "instance").permissions() & fs::perms(077), fs::perms::none);

    EXPECT_EQ(InstanceServer::deliver("{\"url\":\"x\"}\n", dir / "instance", 2000).outcome,
              Outcome::delivered);
    EXPECT_EQ(awaitRequests(server), std::vector<std::string>{"{\"url\":\"x\"}"});
    const auto refused = InstanceServer::deliver("nonsense\n", dir / "instance", 2000);
    EXPECT_EQ(refused.outcome, Outcome::refused);
    EXPECT_EQ(refused.error, InstanceServer::notARequestMessage());
    EXPECT_TRUE(server.takeRequests().empty());

    InstanceServer second(dir / "instance", braces);
    EXPECT_EQ(second.claim(), InstanceServer::Claim::heldByOther);
    EXPECT_FALSE(second.holdsLock());
    EXPECT_EQ(InstanceServer::deliver("{}\n", dir / "nobody", 500).outcome, Outcome::noServer);
}

// One client that streams without ever ending its line is cut off the moment it passes the
// cap, the server reads it a bounded slice at a time, and other clients are answered meanwhile.
TEST(InstanceServer, AClientStreamingWithoutANewlineIsCutOffAtTheCapAndHoldsNobodyUp) {
    korvala::testing::TempDir dir;
    const fs::path socket = dir / "instance";
    InstanceServer server(socket, braces);
    ASSERT_EQ(server.claim(), InstanceServer::Claim::serving);

    constexpr std::size_t streamed = 50u * 1024 * 1024;
    std::size_t sent = 0;
    std::string answer;
    std::thread streamer([&] {
        const int fd = connectTo(socket);
        if (fd < 0)
            return;
        const std::string block(256 * 1024, 'a');
        while (sent < streamed) {
            const ssize_t n = ::send(fd, block.data(), block.size(), MSG_NOSIGNAL);
            if (n <= 0)
                break;
            sent += static_cast<std::size_t>(n);
        }
        char buffer[256];
        ssize_t n;
        while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
            answer.append(buffer, static_cast<std::size_t>(n));
        ::close(fd);
    });
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(
            InstanceServer::deliver("{\"n\":" + std::to_string(i) + "}\n", socket, 2000).outcome,
            Outcome::delivered)
            << i;
    }
    streamer.join();
    // What the kernel buffers on either side may go in after the cap; nothing like 50 MB.
    EXPECT_LT(sent, InstanceServer::maxLineLength + 4u * 1024 * 1024);
    EXPECT_EQ(answer, "{\"error\":\"" + InstanceServer::tooLongMessage() + "\"}\n");
    EXPECT_GT(server.largestSlice(), 0u);
    EXPECT_LE(server.largestSlice(), InstanceServer::sliceBytes);
    EXPECT_EQ(server.takeRequests().size(), 5u);
}

TEST(InstanceServer, AQuietConnectionIsDroppedAtItsOwnDeadline) {
    korvala::testing::TempDir dir;
    InstanceServer server(dir / "instance", braces);
    ASSERT_EQ(server.claim(), InstanceServer::Claim::serving);
    // Half a second apart, so that one check a second could not drop both on time.
    const int early = connectTo(dir / "instance");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const auto lateStart = Clock::now();
    const int late = connectTo(dir / "instance");
    ASSERT_GE(early, 0);
    ASSERT_GE(late, 0);
    char byte;
    pollfd entry{late, POLLIN, 0};
    ASSERT_EQ(::poll(&entry, 1, 5000), 1);
    EXPECT_EQ(::recv(late, &byte, 1, 0), 0);  // closed without an answer
    const auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - lateStart).count();
    EXPECT_GE(took, InstanceServer::readDeadlineMs - 50);
    EXPECT_LT(took, InstanceServer::readDeadlineMs + 400);
    ::close(early);
    ::close(late);
}

// Whatever stands where the socket or its lock goes, in the user's own folder, is left over
// from an earlier run or put there by mistake: the server replaces it, from the start or while
// it serves, as it replaces a lost socket file.
TEST(InstanceServer, WhatStandsWhereTheSocketOrItsLockGoesIsReplaced) {
    struct Case {
        const char* name;
        void (*place)(const fs::path& socket, const fs::path& lock, const fs::path& dir);
    };
    const Case cases[] = {
        {"a folder at the socket",
         [](const fs::path& socket, const fs::path&, const fs::path&) {
             fs::create_directories(socket / "inside");
         }},
        {"a link at the lock",
         [](const fs::path&, const fs::path& lock, const fs::path& dir) {
             fs::create_symlink(dir / "elsewhere", lock);
         }},
        {"a folder at the lock", [](const fs::path&, const fs::path& lock,
                                    const fs::path&) { fs::create_directories(lock); }},
        {"a read-only file at the lock",
         [](const fs::path&, const fs::path& lock, const fs::path&) {
             korvala::platform::files::writeAtomically(lock, "");
             fs::permissions(lock, fs::perms::owner_read, fs::perm_options::replace);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        korvala::testing::TempDir dir;
        const fs::path socket = dir / "instance";
        c.place(socket, socket.string() + ".lock", dir.path());
        InstanceServer server(socket, braces);
        if (::getuid() == 0 && std::string_view(c.name) == "a read-only file at the lock") {
            EXPECT_EQ(server.claim(), InstanceServer::Claim::serving);  // root may write it
        } else {
            ASSERT_EQ(server.claim(), InstanceServer::Claim::serving);
        }
        EXPECT_EQ(InstanceServer::deliver("{}\n", socket, 2000).outcome, Outcome::delivered);
        EXPECT_FALSE(fs::exists(dir / "elsewhere"));  // a link is never followed
    }

    // A folder put where the socket was, while it serves.
    korvala::testing::TempDir dir;
    const fs::path socket = dir / "instance";
    InstanceServer server(socket, braces);
    ASSERT_EQ(server.claim(), InstanceServer::Claim::serving);
    fs::remove(socket);
    fs::create_directories(socket / "inside");
    const auto start = Clock::now();
    while (!fs::is_socket(fs::symlink_status(socket)) &&
           Clock::now() - start < std::chrono::seconds(5))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(InstanceServer::deliver("{}\n", socket, 2000).outcome, Outcome::delivered);
}

// A lock file removed while a server holds it lets a second server take a new one; the first
// then lets the socket go rather than take it back, so the two never take turns at it.
TEST(InstanceServer, AServerWhoseLockWasTakenOverLetsTheSocketGo) {
    korvala::testing::TempDir dir;
    const fs::path socket = dir / "instance";
    InstanceServer first(socket, braces);
    ASSERT_EQ(first.claim(), InstanceServer::Claim::serving);
    fs::remove(first.lockPath());
    InstanceServer second(socket, braces);
    ASSERT_EQ(second.claim(), InstanceServer::Claim::serving);
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    EXPECT_FALSE(first.isListening());
    EXPECT_TRUE(second.isListening());
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(InstanceServer::deliver("{}\n", socket, 2000).outcome, Outcome::delivered);
        EXPECT_EQ(awaitRequests(second, 2000).size(), 1u) << i;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    EXPECT_TRUE(first.takeRequests().empty());
}

TEST(InstanceServer, TheRuntimeFolderIsUsedOnlyWhenItIsTheUsersOwnAndPrivate) {
    korvala::testing::TempDir dir;
    const Environment temporary("TMPDIR", dir.path().string());
    const fs::path runtime = dir / "run";
    fs::create_directories(runtime);
    const fs::path fallback = dir / ("korvala-" + std::to_string(::getuid()));
    struct Case {
        unsigned mode;
        bool used;
    };
    for (const Case c : {Case{0700, true}, Case{01777, false}, Case{0755, false}, Case{0770, false},
                         Case{0711, false}}) {
        SCOPED_TRACE(c.mode);
        ::chmod(runtime.c_str(), c.mode);
        const Environment variable("XDG_RUNTIME_DIR", runtime.string());
        const auto found = InstanceServer::runtimeFolder();
        EXPECT_EQ(found.path, c.used ? runtime : fallback) << found.problem;
        EXPECT_EQ(InstanceServer::defaultSocketPath(),
                  c.used ? runtime / "korvala-instance" : fallback / "instance");
    }
    ::chmod(runtime.c_str(), 0700);
    {
        const Environment relative("XDG_RUNTIME_DIR", "run");
        EXPECT_EQ(InstanceServer::runtimeFolder().path, fallback);
    }
    if (::getuid() == 0) {
        ASSERT_EQ(::chown(runtime.c_str(), 65534, 65534), 0);
        const Environment variable("XDG_RUNTIME_DIR", runtime.string());
        EXPECT_EQ(InstanceServer::runtimeFolder().path, fallback);
    }
    // The fallback itself, made private, narrowed when open, refused when a link.
    const Environment none("XDG_RUNTIME_DIR", std::nullopt);
    EXPECT_EQ(fs::status(fallback).permissions(), fs::perms(0700));
    ::chmod(fallback.c_str(), 0777);
    EXPECT_EQ(InstanceServer::runtimeFolder().path, fallback);
    EXPECT_EQ(fs::status(fallback).permissions(), fs::perms(0700));
    fs::remove(fallback);
    fs::create_symlink(runtime, fallback);
    const auto found = InstanceServer::runtimeFolder();
    EXPECT_TRUE(found.path.empty());
    EXPECT_NE(found.problem.find(fallback.string()), std::string::npos) << found.problem;
    EXPECT_TRUE(InstanceServer::defaultSocketPath().empty());
}

// Past the queue's bound (in count or in bytes) a request is answered with an error and not
// taken, so a flood neither takes the memory nor holds back what comes after it.
TEST(InstanceServer, TheQueueIsBoundedInCountAndBytes) {
    korvala::testing::TempDir dir;
    const fs::path socket = dir / "instance";
    InstanceServer server(socket, braces);
    ASSERT_EQ(server.claim(), InstanceServer::Claim::serving);
    for (std::size_t i = 0; i < InstanceServer::maxQueuedRequests; ++i)
        ASSERT_EQ(InstanceServer::deliver("{}\n", socket, 2000).outcome, Outcome::delivered) << i;
    auto refused = InstanceServer::deliver("{\"url\":\"x\"}\n", socket, 2000);
    EXPECT_EQ(refused.outcome, Outcome::refused);
    EXPECT_EQ(refused.error, InstanceServer::busyMessage());
    EXPECT_EQ(server.takeRequests().size(), InstanceServer::maxQueuedRequests);

    const std::string large = "{" + std::string(InstanceServer::maxLineLength - 1, 'a') + "\n";
    const std::size_t fit = InstanceServer::maxQueuedBytes / InstanceServer::maxLineLength;
    for (std::size_t i = 0; i < fit; ++i)
        ASSERT_EQ(InstanceServer::deliver(large, socket, 2000).outcome, Outcome::delivered) << i;
    refused = InstanceServer::deliver(large, socket, 2000);
    EXPECT_EQ(refused.outcome, Outcome::refused);
    EXPECT_EQ(refused.error, InstanceServer::busyMessage());
    EXPECT_EQ(InstanceServer::deliver("{}\n", socket, 2000).outcome, Outcome::refused);
    EXPECT_EQ(server.takeRequests().size(), fit);
    // Taken, the queue has room again at once.
    EXPECT_EQ(InstanceServer::deliver("{\"url\":\"x\"}\n", socket, 2000).outcome,
              Outcome::delivered);
    EXPECT_EQ(awaitRequests(server), std::vector<std::string>{"{\"url\":\"x\"}"});
}

namespace {

std::atomic<int> pollsToFail{0};

int failingPoll(pollfd* entries, nfds_t count, int timeoutMs) {
    if (pollsToFail.fetch_sub(1) > 0) {
        errno = ENOMEM;
        return -1;
    }
    return ::poll(entries, count, timeoutMs);
}

}  // namespace

// A wait that fails (out of kernel memory for a moment) does not end the server's thread: a
// server that still says it listens would leave every later start waiting for an answer.
TEST(InstanceServer, AFailedWaitIsLoggedAndTheServerKeepsServing) {
    korvala::testing::LogRecorder log;
    korvala::testing::TempDir dir;
    const fs::path socket = dir / "instance";
    pollsToFail = 5;
    InstanceServer::waitForEvents = failingPoll;
    {
        InstanceServer server(socket, braces);
        ASSERT_EQ(server.claim(), InstanceServer::Claim::serving);
        EXPECT_EQ(InstanceServer::deliver("{}\n", socket, 3000).outcome, Outcome::delivered);
        EXPECT_EQ(awaitRequests(server), std::vector<std::string>{"{}"});
        EXPECT_TRUE(server.isListening());
    }
    InstanceServer::waitForEvents = nullptr;
    const auto said = log.in("korvala.instance");
    ASSERT_EQ(said.size(), 1u);  // once for the run of failures
    EXPECT_NE(said[0].message.find(std::strerror(ENOMEM)), std::string::npos) << said[0].message;
}

// Both ends speak only to a process of the same user, whatever stands at the path: a socket
// another user put where the learner's instance listens gets nothing, and a connection of
// another user's to the instance is closed unread.
TEST(InstanceServer, NeitherEndSpeaksToAnotherUser) {
    if (!korvala::testing::canActAsOtherUser())
        GTEST_SKIP() << "only root can run a part of the test as another user";
    korvala::testing::TempDir dir;
    fs::permissions(dir.path(), fs::perms(0777), fs::perm_options::replace);
    const fs::path theirs = dir / "theirs";
    korvala::testing::StrangersSocket stranger(theirs);
    ASSERT_TRUE(stranger.ready());
    const auto delivery = InstanceServer::deliver("{\"url\":\"x\"}\n", theirs, 2000);
    EXPECT_EQ(delivery.outcome, Outcome::untrusted);
    EXPECT_NE(delivery.error.find(theirs.string()), std::string::npos) << delivery.error;
    EXPECT_FALSE(stranger.wasSpokenTo());

    korvala::testing::LogRecorder log;
    const fs::path ours = dir / "ours";
    InstanceServer server(ours, braces);
    ASSERT_EQ(server.claim(), InstanceServer::Claim::serving);
    ::chmod(ours.c_str(), 0777);  // as if the file's own guard had gone
    const int theirAttempt = korvala::testing::runAsOtherUser([&] {
        const int fd = connectTo(ours);
        if (fd < 0)
            return 2;
        const char line[] = "{\"url\":\"x\"}\n";
        [[maybe_unused]] auto s = ::send(fd, line, sizeof line - 1, MSG_NOSIGNAL);
        pollfd entry{fd, POLLIN, 0};
        char buffer[64];
        if (::poll(&entry, 1, 3000) != 1)
            return 3;
        // Closed without an answer (reset, since the line was left unread).
        return ::recv(fd, buffer, sizeof buffer, 0) <= 0 ? 0 : 1;
    });
    EXPECT_EQ(theirAttempt, 0);
    EXPECT_TRUE(server.takeRequests().empty());
    EXPECT_EQ(InstanceServer::deliver("{}\n", ours, 2000).outcome, Outcome::delivered);
    EXPECT_EQ(log.in("korvala.instance").size(), 1u);
}

namespace {

std::atomic<int> failedPolls{0};

int alwaysFailingPoll(pollfd*, nfds_t, int) {
    ++failedPolls;
    errno = ENOMEM;
    return -1;
}

int refuseFlock(korvala::platform::FileLock::Method method) {
    return method == korvala::platform::FileLock::Method::flock ? ENOLCK : 0;
}

// A server of another program's at `socket`: answers each connection's first line with
// `answer` and closes it, for as long as it lives.
class ForeignServer {
  public:
    ForeignServer(const fs::path& socket, std::string answer) : answer_(std::move(answer)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        listening_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                     ::listen(fd_, 8) == 0;
        if (::pipe(stop_) != 0)
            listening_ = false;
        thread_ = std::thread([this] { serve(); });
    }
    ~ForeignServer() {
        [[maybe_unused]] const auto written = ::write(stop_[1], "x", 1);
        thread_.join();
        for (const int fd : {fd_, stop_[0], stop_[1]})
            ::close(fd);
    }
    bool listening() const { return listening_; }

  private:
    void serve() {
        for (;;) {
            pollfd entries[2] = {{fd_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
            if (::poll(entries, 2, -1) < 0 || entries[1].revents != 0)
                return;
            const int client = ::accept(fd_, nullptr, nullptr);
            if (client < 0)
                continue;
            char buffer[256];
            [[maybe_unused]] const auto read = ::recv(client, buffer, sizeof buffer, 0);
            [[maybe_unused]] const auto sent =
                ::send(client, answer_.data(), answer_.size(), MSG_NOSIGNAL);
            ::close(client);
        }
    }

    std::string answer_;
    int fd_ = -1;
    int stop_[2] = {-1, -1};
    bool listening_ = false;
    std::thread thread_;
};

}  // namespace

// A wait that fails at once, every time (out of kernel memory), does not spin: after each
// failure the thread rests on a wait of its own, and still stops when asked.
TEST(InstanceServer, AWaitThatKeepsFailingDoesNotSpin) {
    korvala::testing::LogRecorder log;
    korvala::testing::TempDir dir;
    failedPolls = 0;
    InstanceServer::waitForEvents = alwaysFailingPoll;
    const auto start = Clock::now();
    {
        InstanceServer server(dir / "instance", braces);
        ASSERT_EQ(server.claim(), InstanceServer::Claim::serving);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    const auto elapsed = Clock::now() - start;
    InstanceServer::waitForEvents = nullptr;
    // One try per rest of 100 ms at the most; a machine under load only makes it fewer.
    const auto rests = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count() / 100;
    EXPECT_GE(failedPolls.load(), 1);
    EXPECT_LE(failedPolls.load(), rests + 1);
    EXPECT_EQ(log.in("korvala.instance").size(), 1u);
}

// Where the file system refuses flock, the channel's lock is a byte-range lock on the same
// file: the first server serves, and a second is told another holds it.
TEST(InstanceServer, WhereFlockIsRefusedTheChannelIsStillServedByOne) {
    korvala::testing::TempDir dir;
    korvala::platform::FileLock::refusal = refuseFlock;
    {
        InstanceServer first(dir / "instance", braces);
        EXPECT_EQ(first.claim(), InstanceServer::Claim::serving);
        InstanceServer second(dir / "instance", braces);
        EXPECT_EQ(second.claim(), InstanceServer::Claim::heldByOther);
        EXPECT_EQ(InstanceServer::deliver("{}\n", dir / "instance", 2000).outcome,
                  Outcome::delivered);
    }
    korvala::platform::FileLock::refusal = nullptr;
}

// Only the protocol's answers count: another program's line, however it looks, is no answer,
// and its text is never passed on; a server of ours' own refusals are.
TEST(InstanceServer, AnAnswerThatIsNotTheProtocolsIsNoAnswer) {
    const std::string escapes = std::string(4000, 'x') + "\x1b]0;owned\x07\x1b[2J";
    struct Case {
        const char* name;
        std::string answer;
        Outcome outcome;
        std::string error;
    };
    const Case cases[] = {
        {"garbage", "\x01\x02 not json at all\n", Outcome::noAnswer, ""},
        {"another object", "{\"hello\":1}\n", Outcome::noAnswer, ""},
        {"a list", "[true]\n", Outcome::noAnswer, ""},
        {"ok false", "{\"ok\":false}\n", Outcome::noAnswer, ""},
        {"an error of its own", nlohmann::json({{"error", escapes}}).dump() + "\n",
         Outcome::noAnswer, ""},
        {"a busy server of ours",
         nlohmann::json({{"error", InstanceServer::busyMessage()}}).dump() + "\n", Outcome::refused,
         InstanceServer::busyMessage()},
        {"ok", "{\"ok\":true}\n", Outcome::delivered, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        korvala::testing::TempDir dir;
        const ForeignServer server(dir / "instance", c.answer);
        ASSERT_TRUE(server.listening());
        const auto delivery = InstanceServer::deliver("{}\n", dir / "instance", 2000);
        EXPECT_EQ(delivery.outcome, c.outcome);
        EXPECT_EQ(delivery.error, c.error);
    }
}
