// The engine cases through a real Syncthing, where one is installed: two instances on this
// machine's loopback, each with its own home, sharing one folder between them. Discovery,
// relays, NAT traversal, upgrades and usage reporting are off; the test starts and stops them.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <thread>

#include "EngineCases.hpp"

extern char** environ;

namespace korvala::userdata::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::optional<fs::path> syncthingProgram() {
    const char* path = std::getenv("PATH");
    std::string rest = path ? path : "/usr/bin:/bin";
    while (!rest.empty()) {
        const auto colon = rest.find(':');
        const fs::path candidate = fs::path(rest.substr(0, colon)) / "syncthing";
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        if (colon == std::string::npos)
            break;
        rest = rest.substr(colon + 1);
    }
    return std::nullopt;
}

// A loopback port nobody listens on now.
int freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(fd);
    return ntohs(address.sin_port);
}

// Runs a program to its end and returns what it printed.
std::string output(const std::vector<std::string>& arguments) {
    std::string command;
    for (const auto& a : arguments)
        command += "'" + a + "' ";
    std::string out;
    if (FILE* pipe = ::popen((command + "2>&1").c_str(), "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe))
            out += buffer;
        ::pclose(pipe);
    }
    return out;
}

class Syncthing : public Engine {
  public:
    explicit Syncthing(fs::path program) : program_(std::move(program)) {
        for (int i = 0; i < 2; ++i) {
            node_[i].home = root_ / ("home-" + std::to_string(i));
            node_[i].folder = root_ / ("folder-" + std::to_string(i));
            fs::create_directories(node_[i].folder / ".stfolder");
            const std::string printed =
                output({program_.string(), "generate", "--home=" + node_[i].home.string(),
                        "--no-default-folder", "--skip-port-probing"});
            const auto at = printed.find("Device ID: ");
            if (at != std::string::npos)
                node_[i].device = printed.substr(at + 11, 63);
        }
        // The ports are free when picked, but nothing holds them until the engine binds them: a
        // test running beside this one can take one first, and the engine then exits. Both start
        // again on new ports until both listen.
        for (int attempt = 0; attempt < 5 && !listening(); ++attempt) {
            stop();
            for (auto& n : node_) {
                n.port = freePort();
                n.gui = freePort();
            }
            for (int i = 0; i < 2; ++i)
                writeConfig(i);
            for (int i = 0; i < 2; ++i)
                spawn(i);
        }
    }

    ~Syncthing() override {
        stop();
        platform::files::removeQuietly(root_);
    }

    bool started() const {
        return node_[0].pid > 0 && node_[1].pid > 0 && !node_[1].device.empty();
    }

    std::vector<fs::path> folders() const override { return {node_[0].folder, node_[1].folder}; }

    // Waits until both folders hold the same journals, and still do a moment later.
    bool carry() override {
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        std::optional<std::map<std::string, std::string>> last;
        while (std::chrono::steady_clock::now() < deadline && running()) {
            const auto a = journals(node_[0].folder), b = journals(node_[1].folder);
            if (a == b && last && *last == a)
                return true;
            last = a == b ? std::optional(a) : std::nullopt;
            std::this_thread::sleep_for(a == b ? 1200ms : 100ms);
        }
        return false;
    }

    // Both engines stopped where they stand, as computers that are apart; they carry on where
    // they were.
    void pause() override {
        for (auto& n : node_) {
            if (n.pid > 0)
                ::kill(n.pid, SIGSTOP);
        }
    }
    void resume() override {
        for (auto& n : node_) {
            if (n.pid > 0)
                ::kill(n.pid, SIGCONT);
        }
    }

  private:
    void spawn(int i) {
        auto& n = node_[i];
        const std::vector<std::string> args{program_.string(),
                                            "serve",
                                            "--home=" + n.home.string(),
                                            "--no-browser",
                                            "--no-restart",
                                            "--no-upgrade",
                                            "--logfile=" + (n.home / "log").string()};
        std::vector<char*> argv;
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::setenv("STNOUPGRADE", "1", 1);
        ::setenv("STNODEFAULTFOLDER", "1", 1);
        if (::posix_spawn(&n.pid, program_.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
            n.pid = 0;
    }

    void stop() {
        resume();
        for (auto& n : node_) {
            if (n.pid > 0)
                ::kill(n.pid, SIGTERM);
        }
        for (auto& n : node_) {
            if (n.pid <= 0)
                continue;
            int status = 0;
            const auto deadline = std::chrono::steady_clock::now() + 5s;
            while (::waitpid(n.pid, &status, WNOHANG) == 0) {
                if (std::chrono::steady_clock::now() > deadline) {
                    ::kill(n.pid, SIGKILL);
                    ::waitpid(n.pid, &status, 0);
                    break;
                }
                std::this_thread::sleep_for(20ms);
            }
            n.pid = 0;
        }
    }

    // Both engines run and listen on their ports (within 20 s); false once one has exited.
    bool listening() {
        if (node_[0].port == 0)
            return false;  // not started yet
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < deadline) {
            if (!running())
                return false;
            bool all = true;
            for (const auto& n : node_)
                all = all && listens(n.port) && listens(n.gui);
            if (all)
                return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }

    bool running() {
        for (auto& n : node_) {
            int status = 0;
            if (n.pid <= 0 || ::waitpid(n.pid, &status, WNOHANG) != 0) {
                n.pid = 0;
                return false;
            }
        }
        return true;
    }

    static bool listens(int port) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        return ok;
    }

    struct Node {
        fs::path home, folder;
        std::string device;
        int port = 0, gui = 0;
        pid_t pid = 0;
    };

    static std::map<std::string, std::string> journals(const fs::path& folder) {
        std::map<std::string, std::string> out;
        for (const auto& name : journalNames(folder)) {
            try {
                out[name] = platform::files::readFile(folder / name);
            } catch (const std::exception&) {
                // Replaced while read: the next look sees it.
            }
        }
        return out;
    }

    void writeConfig(int i) {
        const Node& n = node_[i];
        std::string devices;
        for (const auto& other : node_) {
            devices += "    <device id=\"" + other.device +
                       "\" name=\"n\" compression=\"metadata\" introducer=\"false\">"
                       "<address>tcp://127.0.0.1:" +
                       std::to_string(other.port) + "</address></device>\n";
        }
        const std::string config =
            "<configuration version=\"36\">\n"
            "  <folder id=\"korvala\" label=\"korvala\" path=\"" +
            n.folder.string() +
            "\" type=\"sendreceive\" rescanIntervalS=\"1\" fsWatcherEnabled=\"false\" "
            "ignorePerms=\"false\" autoNormalize=\"true\">\n"
            "    <filesystemType>basic</filesystemType>\n"
            "    <device id=\"" +
            node_[0].device + "\"></device>\n    <device id=\"" + node_[1].device +
            "\"></device>\n"
            "    <minDiskFree unit=\"%\">0</minDiskFree>\n"
            "    <maxConflicts>10</maxConflicts>\n"
            "  </folder>\n" +
            devices +
            "  <gui enabled=\"true\" tls=\"false\"><address>127.0.0.1:" + std::to_string(n.gui) +
            "</address></gui>\n"
            "  <options>\n"
            "    <listenAddress>tcp://127.0.0.1:" +
            std::to_string(n.port) +
            "</listenAddress>\n"
            "    <globalAnnounceEnabled>false</globalAnnounceEnabled>\n"
            "    <localAnnounceEnabled>false</localAnnounceEnabled>\n"
            "    <relaysEnabled>false</relaysEnabled>\n"
            "    <natEnabled>false</natEnabled>\n"
            "    <urAccepted>-1</urAccepted>\n"
            "    <urSeen>3</urSeen>\n"
            "    <autoUpgradeIntervalH>0</autoUpgradeIntervalH>\n"
            "    <startBrowser>false</startBrowser>\n"
            "    <crashReportingEnabled>false</crashReportingEnabled>\n"
            "    <reconnectionIntervalS>1</reconnectionIntervalS>\n"
            "    <announceLANAddresses>false</announceLANAddresses>\n"
            "  </options>\n"
            "</configuration>\n";
        platform::files::writeAtomically(n.home / "config.xml", config);
    }

    fs::path program_;
    fs::path root_ = platform::files::makeTemporaryDirectory("korvala-syncthing");
    Node node_[2];
};

// The real engine, or nothing when none is installed; one that is installed but does not come
// up is a failure.
std::unique_ptr<Syncthing> startSyncthing() {
    const auto program = syncthingProgram();
    if (!program)
        return nullptr;
    auto engine = std::make_unique<Syncthing>(*program);
    if (!engine->started()) {
        ADD_FAILURE() << "Syncthing is installed but did not start";
        return nullptr;
    }
    return engine;
}

TEST(Syncthing, ACopiedStoreKeepsBothComputersSaves) {
    auto engine = startSyncthing();
    if (!engine)
        GTEST_SKIP() << "Syncthing is not installed here";
    copiedStoreCase(*engine);
}

TEST(Syncthing, TwoMachinesUnderOneNameLoseNothingToConflictCopies) {
    auto engine = startSyncthing();
    if (!engine)
        GTEST_SKIP() << "Syncthing is not installed here";
    sharedNameCase(*engine);
}

TEST(Syncthing, ADamagedCopyCarriedBackIsRepairedByItsOwner) {
    auto engine = startSyncthing();
    if (!engine)
        GTEST_SKIP() << "Syncthing is not installed here";
    damagedCopyCase(*engine);
}

TEST(Syncthing, ADamagedConflictCopyIsRemovedByItsOwnerAndSkippedQuietlyByOthers) {
    auto engine = startSyncthing();
    if (!engine)
        GTEST_SKIP() << "Syncthing is not installed here";
    damagedConflictCopyCase(*engine);
}

}  // namespace
}  // namespace korvala::userdata::testing
