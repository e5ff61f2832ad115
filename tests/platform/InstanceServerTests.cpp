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

#include "LogRecorder.hpp"
#include "OtherUser.hpp"
#include "TempDir.hpp"
#include "korvala/platform/FolderLock.hpp"

namespace fs = std::filesystem;
using korvala::platform::FolderLock;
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

    // A folder of ours that others may open (and so lock) or write in is narrowed first.
    for (const unsigned open : {0777u, 0755u, 0711u}) {
        fs::permissions(store, fs::perms(open), fs::perm_options::replace);
        EXPECT_EQ(FolderLock(store).state(), FolderLock::State::held);
        EXPECT_EQ(fs::status(store).permissions(), fs::perms(0700));
    }

    // The data moved to a bigger disk and linked back: the link is followed, and the lock is
    // on the folder it leads to, whichever way it is reached.
    fs::create_directories(dir / "disk");
    fs::rename(store, dir / "disk" / "korvala");
    fs::create_symlink(dir / "disk" / "korvala", store);
    fs::permissions(dir / "disk" / "korvala", fs::perms(0755), fs::perm_options::replace);
    first.emplace(store);
    EXPECT_EQ(first->state(), FolderLock::State::held) << first->problem();
    EXPECT_EQ(fs::status(dir / "disk" / "korvala").permissions(), fs::perms(0700));
    EXPECT_EQ(FolderLock(dir / "disk" / "korvala").state(), FolderLock::State::heldByOther);
    first.reset();

    // A link that leads nowhere is not the folder.
    fs::create_symlink(dir / "nowhere", dir / "dangling");
    const FolderLock dangling(dir / "dangling");
    EXPECT_EQ(dangling.state(), FolderLock::State::unavailable);
    EXPECT_NE(dangling.problem().find((dir / "dangling").string()), std::string::npos);
}

// An older Korvala made the folder with the umask (0755): another user could open it and hold
// its lock, and every start of the learner's then said Korvala was already running. Once a start
// has narrowed it, nobody else can open it, and so nobody else can lock it.
TEST(FolderLock, AnotherUserCannotHoldTheLock) {
    if (!korvala::testing::canActAsOtherUser())
        GTEST_SKIP() << "only root can run a part of the test as another user";
    korvala::testing::TempDir dir;
    fs::permissions(dir.path(), fs::perms(0755), fs::perm_options::replace);
    const fs::path store = dir / "korvala";
    fs::create_directories(store);
    fs::permissions(store, fs::perms(0755), fs::perm_options::replace);
    const auto theirLock = [&] {
        return korvala::testing::runAsOtherUser([&] {
            const int fd = ::open(store.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            return fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 1 : 0;
        });
    };
    ASSERT_EQ(theirLock(), 1);  // the old folder: theirs to lock
    {
        const FolderLock ours(store);
        ASSERT_EQ(ours.state(), FolderLock::State::held) << ours.problem();
    }
    EXPECT_EQ(theirLock(), 0);
    EXPECT_EQ(FolderLock(store).state(), FolderLock::State::held);

    // One who opened it while it was open still holds its lock after the narrowing: the file
    // inside, which they cannot reach, stands in, and decides once they let go.
    fs::permissions(store, fs::perms(0755), fs::perm_options::replace);
    int locked[2];
    int release[2];
    ASSERT_EQ(::pipe(locked), 0);
    ASSERT_EQ(::pipe(release), 0);
    std::thread holder([&] {
        korvala::testing::runAsOtherUser([&] {
            const int fd = ::open(store.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            const char said = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 'l' : 'n';
            [[maybe_unused]] const auto written = ::write(locked[1], &said, 1);
            char byte;
            [[maybe_unused]] const auto read = ::read(release[0], &byte, 1);
            return 0;
        });
    });
    char said = 0;
    ASSERT_EQ(::read(locked[0], &said, 1), 1);
    EXPECT_EQ(said, 'l');
    std::optional<FolderLock> first(std::in_place, store);
    EXPECT_EQ(first->state(), FolderLock::State::held) << first->problem();
    EXPECT_EQ(FolderLock(store).state(), FolderLock::State::heldByOther);
    [[maybe_unused]] const auto written = ::write(release[1], "x", 1);
    holder.join();
    EXPECT_EQ(FolderLock(store).state(), FolderLock::State::heldByOther);
    first.reset();
    EXPECT_EQ(FolderLock(store).state(), FolderLock::State::held);
    for (const int fd : {locked[0], locked[1], release[0], release[1]})
        ::close(fd);

    // A folder, or a link in its place, of another user's is refused, and the start says so.
    ASSERT_EQ(::chown(store.c_str(), korvala::testing::kOtherUser, korvala::testing::kOtherUser),
              0);
    const FolderLock theirs(store);
    EXPECT_EQ(theirs.state(), FolderLock::State::unavailable);
    EXPECT_EQ(theirs.problem(), store.string() + " belongs to another user");
    fs::create_directories(dir / "mine");
    fs::create_symlink(dir / "mine", dir / "link");
    ASSERT_EQ(::lchown((dir / "link").c_str(), korvala::testing::kOtherUser,
                       korvala::testing::kOtherUser),
              0);
    const FolderLock throughTheirLink(dir / "link");
    EXPECT_EQ(throughTheirLink.state(), FolderLock::State::unavailable);
    EXPECT_EQ(throughTheirLink.problem(),
              (dir / "link").string() + " is a link that belongs to another user");
}

namespace {

// The file systems' refusals, as a folder or a file on them gives them.
int foldersRefuse(bool onFolder) {
    return onFolder ? EBADF : 0;
}
int everythingRefuses(bool onFolder) {
    return onFolder ? EOPNOTSUPP : ENOLCK;
}

struct Refusal {
    explicit Refusal(int (*refuse)(bool)) { FolderLock::refusal = refuse; }
    ~Refusal() { FolderLock::refusal = nullptr; }
};

}  // namespace

// Where the file system refuses a lock on a folder (NFS keeps byte-range locks only), a lock on
// a file of the user's alone inside it stands in; where it keeps no lock at all, the folder is
// still the user's to use, unguarded, and the lock says why.
TEST(FolderLock, WhereAFolderCannotBeLockedAFileInsideItIs) {
    korvala::testing::TempDir dir;
    const fs::path store = dir / "korvala";
    {
        const Refusal refusal(foldersRefuse);
        std::optional<FolderLock> first(std::in_place, store);
        ASSERT_EQ(first->state(), FolderLock::State::held) << first->problem();
        const fs::path file = store / FolderLock::fallbackFileName;
        ASSERT_TRUE(fs::is_regular_file(file));
        EXPECT_EQ(fs::status(file).permissions(), fs::perms(0600));
        EXPECT_EQ(FolderLock(store).state(), FolderLock::State::heldByOther);
        first.reset();
        // What stands at the file's name other than a file of ours is a leftover.
        fs::remove(file);
        fs::create_symlink(dir / "elsewhere", file);
        first.emplace(store);
        EXPECT_EQ(first->state(), FolderLock::State::held) << first->problem();
        EXPECT_FALSE(fs::exists(dir / "elsewhere"));
        first.reset();
    }
    const Refusal refusal(everythingRefuses);
    const FolderLock unguarded(store);
    EXPECT_EQ(unguarded.state(), FolderLock::State::unguarded);
    EXPECT_NE(unguarded.problem().find(store.string()), std::string::npos);
    EXPECT_NE(unguarded.problem().find(std::strerror(ENOLCK)), std::string::npos)
        << unguarded.problem();
}

// A folder renamed while it is held and another put in its place (a restore from a backup) is
// told apart from the one held; a link to the same folder is not.
TEST(FolderLock, AFolderPutInThePlaceOfTheHeldOneIsSeen) {
    korvala::testing::TempDir dir;
    const fs::path store = dir / "korvala";
    const FolderLock lock(store);
    ASSERT_EQ(lock.state(), FolderLock::State::held);
    EXPECT_EQ(lock.place(), FolderLock::Place::same);
    fs::rename(store, dir / "moved");
    EXPECT_EQ(lock.place(), FolderLock::Place::missing);
    fs::create_symlink(dir / "moved", store);
    EXPECT_EQ(lock.place(), FolderLock::Place::same);
    fs::remove(store);
    fs::create_directories(store);
    EXPECT_EQ(lock.place(), FolderLock::Place::replaced);
}
