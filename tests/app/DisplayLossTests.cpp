// The korvala program on a display server of its own that goes away during a first visit: Qt
// then ends the process with exit(1) from inside its event loop. The process must end soon
// after, and no thread of it may run on into objects the exit destroys, which the sanitizer
// builds report (a use after free, a leak, undefined behaviour).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "TempDir.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// Every process the sanitizers run in prints one of these when it finds a fault.
constexpr const char* kSanitizerReports[] = {"AddressSanitizer", "LeakSanitizer", "ThreadSanitizer",
                                             "runtime error:"};

// An Xvfb on the first display free (it tells which through -displayfd), never one already in use.
class VirtualDisplay {
  public:
    explicit VirtualDisplay(const std::string& program) {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The pipe's writing end as descriptor 3 of Xvfb, without the close-on-exec flag.
        posix_spawn_file_actions_adddup2(&actions, ends[1], 3);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        std::vector<std::string> words{program,       "-displayfd", "3",   "-screen", "0",
                                       "1280x900x24", "-nolisten",  "tcp", "-noreset"};
        std::vector<char*> argv;
        for (auto& word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        const int spawned =
            posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(ends[1]);
        if (spawned != 0) {
            pid_ = -1;
            ::close(ends[0]);
            return;
        }
        // Xvfb writes the display's number once it accepts clients.
        std::string number;
        pollfd watch{ends[0], POLLIN, 0};
        while (number.find('\n') == std::string::npos && ::poll(&watch, 1, 30000) > 0) {
            char bytes[16];
            const ssize_t got = ::read(ends[0], bytes, sizeof bytes);
            if (got <= 0)
                break;
            number.append(bytes, static_cast<std::size_t>(got));
        }
        ::close(ends[0]);
        if (const auto end = number.find('\n'); end != std::string::npos && end > 0)
            name_ = ":" + number.substr(0, end);
    }
    ~VirtualDisplay() { end(); }
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    /// ":N", or empty when the server did not start.
    const std::string& name() const { return name_; }

    /// Ends the server and waits for it: its clients' connections break.
    void end() {
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

  private:
    pid_t pid_ = -1;
    std::string name_;
};

struct Moment {
    const char* name;
    // Whether the display server is ended only once the keyed render is being stored.
    bool stored;
};

// Whether the store of keyed renders in `cache` holds a render, whole or still being written.
bool holdsARender(const fs::path& cache) {
    std::error_code error;
    for (fs::recursive_directory_iterator it(cache / "korvala" / "KeyedVideos", error), end;
         !error && it != end; it.increment(error)) {
        if (it->path().filename().string().find(".webm") != std::string::npos)
            return true;
    }
    return false;
}

TEST(DisplayLoss, TheProgramEndsSoonAndCleanlyWhenTheDisplayServerGoesDuringAFirstVisit) {
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty())
        GTEST_SKIP() << "Xvfb is not installed (scripts/packages.txt lists xvfb)";
    const Moment moments[] = {
        // The sign page has opened and its player is keying the first pass.
        {"as the sign page opens", false},
        // Later: once the first pass is being stored while the loop plays on, or a minute in
        // when a slow (sanitizer) build has not come so far.
        {"later in the first visit", true},
    };
    for (const auto& moment : moments) {
        SCOPED_TRACE(moment.name);
        korvala::testing::TempDir dir{"korvala-display-loss"};
        for (const char* folder : {"home", "run", "config", "data", "cache", "group"})
            fs::create_directories(dir / folder);
        fs::permissions(dir / "run", fs::perms::owner_all, fs::perm_options::replace);
        // Never the learner's display: a server that was given :0 holds it while a second one
        // takes the next free display.
        std::unique_ptr<VirtualDisplay> holdingZero;
        auto display = std::make_unique<VirtualDisplay>(xvfb.toStdString());
        if (display->name() == ":0") {
            holdingZero = std::move(display);
            display = std::make_unique<VirtualDisplay>(xvfb.toStdString());
        }
        ASSERT_FALSE(display->name().empty()) << "Xvfb did not start";
        ASSERT_NE(display->name(), ":0");

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        const auto at = [&dir](const char* folder) {
            return QString::fromStdString((dir / folder).string());
        };
        environment.insert("HOME", at("home"));
        environment.insert("XDG_RUNTIME_DIR", at("run"));
        environment.insert("XDG_CONFIG_HOME", at("config"));
        environment.insert("XDG_DATA_HOME", at("data"));
        // An empty cache: the sign's clip is keyed as on a first visit.
        environment.insert("XDG_CACHE_HOME", at("cache"));
        environment.insert("KORVALA_GROUP_CONTAINER", at("group"));
        environment.insert("KORVALA_RECORDER", "stub");
        environment.insert("KORVALA_DAILY_SERVICE", "http://127.0.0.1:9");
        environment.insert("KORVALA_TRACE_NAVIGATION", "1");
        environment.insert("QT_QPA_PLATFORM", "xcb");
        environment.insert("DISPLAY", QString::fromStdString(display->name()));
        environment.remove("WAYLAND_DISPLAY");
        environment.insert("LSAN_OPTIONS",
                           QStringLiteral("suppressions=%1/tests/sanitizers/lsan.supp")
                               .arg(QStringLiteral(KORVALA_SOURCE_DIR)));
        QProcess korvala;
        korvala.setProcessEnvironment(environment);
        korvala.setProcessChannelMode(QProcess::SeparateChannels);
        korvala.start(QStringLiteral(KORVALA_EXECUTABLE), {QStringLiteral("korvala://sign/3700")});
        ASSERT_TRUE(korvala.waitForStarted(10000));

        QByteArray said;
        QElapsedTimer clock;
        clock.start();
        while (!said.contains("korvala: ready") && korvala.state() == QProcess::Running &&
               clock.elapsed() < 120000) {
            korvala.waitForReadyRead(200);
            said += korvala.readAllStandardError();
        }
        ASSERT_TRUE(said.contains("korvala: showing sign 3700")) << said.toStdString();
        QElapsedTimer visit;
        visit.start();
        while (moment.stored && !holdsARender(dir / "cache") &&
               korvala.state() == QProcess::Running && visit.elapsed() < 60000) {
            korvala.waitForReadyRead(50);
            said += korvala.readAllStandardError();
        }
        ASSERT_EQ(korvala.state(), QProcess::Running) << said.toStdString();

        display->end();
        // A generous watchdog, not a measure: a process that hangs is stopped and fails here.
        const bool ended = korvala.waitForFinished(120000);
        if (!ended) {
            korvala.kill();
            korvala.waitForFinished(5000);
        }
        said += korvala.readAllStandardError();
        EXPECT_TRUE(ended) << "the program went on after its display server ended";
        EXPECT_EQ(korvala.exitStatus(), QProcess::NormalExit) << said.toStdString();
        for (const char* report : kSanitizerReports)
            EXPECT_FALSE(said.contains(report)) << said.toStdString();
    }
}

}  // namespace
