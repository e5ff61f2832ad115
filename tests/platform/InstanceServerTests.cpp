#include "korvala/platform/InstanceServer.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "TempDir.hpp"
#include "korvala/platform/FolderLock.hpp"

namespace fs = std::filesystem;
using korvala::platform::FolderLock;
using korvala::platform::InstanceServer;
using Outcome = InstanceServer::Delivery::Outcome;
using Clock = std::chrono::steady_clock;

namespace {

// Takes lines that start with '{'.
bool braces(std::string_view line) {
    return !line.empty() && line.front() == '{';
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
    return server.takeRequests();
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

TEST(FolderLock, OneHolderPerFolderWhateverStandsInIt) {
    korvala::testing::TempDir dir;
    const fs::path store = dir / "data" / "korvala";
    const mode_t previous = ::umask(0);
    std::optional<FolderLock> first(std::in_place, store);
    ::umask(previous);
    ASSERT_EQ(first->state(), FolderLock::State::held) << first->problem();
    EXPECT_EQ(fs::status(store).permissions(), fs::perms(0700));
    // Nothing in the folder stands for the lock: no file to remove or replace.
    EXPECT_TRUE(fs::is_empty(store));
    EXPECT_EQ(FolderLock(store).state(), FolderLock::State::heldByOther);
    first.reset();
    EXPECT_EQ(FolderLock(store).state(), FolderLock::State::held);

    // A folder of ours that others may write in is narrowed first.
    fs::permissions(store, fs::perms(0777), fs::perm_options::replace);
    EXPECT_EQ(FolderLock(store).state(), FolderLock::State::held);
    EXPECT_EQ(fs::status(store).permissions(), fs::perms(0700));

    // A link in the folder's place is not the folder.
    fs::create_symlink(store, dir / "link");
    const FolderLock link(dir / "link");
    EXPECT_EQ(link.state(), FolderLock::State::unavailable);
    EXPECT_FALSE(link.problem().empty());
}
