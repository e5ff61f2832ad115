// The korvala program across processes: one instance per store. A start with a link while an
// instance runs hands the link over and exits 0, and the running instance shows it; a plain
// start asks the instance to come forward; an instance that was killed leaves a socket file that
// does not stop the next start from serving.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>

#include "TempDir.hpp"
#include "korvala/platform/Files.hpp"
#include "korvala/platform/FolderLock.hpp"
#include "korvala/ui/commands/KorvalaAppDelegate.hpp"
#include "korvala/userdata/UserDataStore.hpp"

namespace {

namespace fs = std::filesystem;

class SingleInstanceTest : public ::testing::Test {
  protected:
    SingleInstanceTest() {
        for (const char* folder : {"home", "run", "config", "data", "group"})
            fs::create_directories(dir / folder);
        fs::permissions(dir / "run", fs::perms::owner_all, fs::perm_options::replace);
    }
    ~SingleInstanceTest() override {
        for (auto& process : processes_) {
            process->kill();
            process->waitForFinished(5000);
        }
    }

    QProcess& start(const QStringList& arguments, std::function<void()> inChild = {},
                    const std::function<void(QProcessEnvironment&)>& adjust = {}) {
        auto process = std::make_unique<QProcess>();
        if (inChild)
            process->setChildProcessModifier(inChild);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        const auto at = [this](const char* folder) {
            return QString::fromStdString((dir / folder).string());
        };
        environment.insert("HOME", at("home"));
        environment.insert("XDG_RUNTIME_DIR", at("run"));
        environment.insert("XDG_CONFIG_HOME", at("config"));
        environment.insert("XDG_DATA_HOME", at("data"));
        environment.insert("KORVALA_GROUP_CONTAINER", at("group"));
        environment.insert("KORVALA_RECORDER", "stub");
        // Nothing leaves the machine: the daily requests go to a closed local port.
        environment.insert("KORVALA_DAILY_SERVICE", "http://127.0.0.1:9");
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        environment.insert("KORVALA_TRACE_NAVIGATION", "1");
        if (adjust)
            adjust(environment);
        process->setProcessEnvironment(environment);
        process->setProcessChannelMode(QProcess::SeparateChannels);
        process->start(QStringLiteral(KORVALA_EXECUTABLE), arguments);
        EXPECT_TRUE(process->waitForStarted(10000));
        processes_.push_back(std::move(process));
        return *processes_.back();
    }

    // Reads the process's standard error until `line` has come, or gives up after 20 s. A
    // process that has ended may still have its last words buffered: they are read first.
    static bool waitForLine(QProcess& process, const QByteArray& line, QByteArray& seen) {
        QElapsedTimer clock;
        clock.start();
        while (!seen.contains(line)) {
            if (clock.elapsed() > 20000 || process.state() == QProcess::NotRunning) {
                seen += process.readAllStandardError();
                return seen.contains(line);
            }
            process.waitForReadyRead(200);
            seen += process.readAllStandardError();
        }
        return true;
    }

    static int finish(QProcess& process) {
        EXPECT_TRUE(process.waitForFinished(20000));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        return process.exitCode();
    }

    fs::path socket() const { return dir / "run" / "korvala-instance"; }
    fs::path userData() const { return dir / "data" / "korvala" / "userdata.sqlite"; }

    // The signs in the history as the main file alone holds them, without its log.
    std::vector<std::int64_t> historyInMainFileAlone() const {
        const auto copy = dir / "main-file-alone.sqlite";
        for (const char* side : {"", "-wal", "-shm"})
            fs::remove(copy.string() + side);
        std::error_code ec;
        fs::copy_file(userData(), copy, ec);
        if (ec)
            return {};
        std::vector<std::int64_t> signs;
        korvala::userdata::UserDataStore store(copy);
        for (const auto& view : store.recentlyViewed(0))
            signs.push_back(view.signID);
        return signs;
    }

    // How many of `processes` are still running once the others have ended.
    static int stillRunning(const std::vector<QProcess*>& processes) {
        int running = 0;
        for (auto* process : processes)
            running += process->state() == QProcess::Running;
        return running;
    }

    korvala::testing::TempDir dir{"korvala-instance"};
    std::vector<std::unique_ptr<QProcess>> processes_;
};

TEST_F(SingleInstanceTest, ALinkGivenToASecondStartIsShownByTheRunningInstance) {
    QProcess& first = start({});
    QByteArray firstSaid;
    ASSERT_TRUE(waitForLine(first, "korvala: ready", firstSaid)) << firstSaid.toStdString();
    EXPECT_TRUE(fs::exists(socket()));

    QProcess& second = start({"korvala://sign/3700"});
    EXPECT_EQ(finish(second), 0);
    EXPECT_FALSE(second.readAllStandardError().contains("korvala: ready"));
    EXPECT_TRUE(waitForLine(first, "korvala: showing sign 3700", firstSaid))
        << firstSaid.toStdString();

    // A plain start while one runs asks it forward and ends.
    QProcess& third = start({});
    EXPECT_EQ(finish(third), 0);
    EXPECT_EQ(first.state(), QProcess::Running);
}

// The learner's data moved to a bigger disk and linked back, its folder left open to others by
// an older build: the program starts on it and narrows it. Renamed while the instance runs and a
// copy put back (a restore from a backup), the instance holds the copy too, says so, and a later
// start still hands over to it rather than run beside it.
TEST_F(SingleInstanceTest, TheDataFolderIsFollowedThroughALinkAndHeldWhenReplaced) {
    const fs::path folder = userData().parent_path();
    fs::create_directories(dir / "disk" / "korvala");
    fs::permissions(dir / "disk" / "korvala", fs::perms(0755), fs::perm_options::replace);
    fs::create_symlink(dir / "disk" / "korvala", folder);
    QProcess& first = start({});
    QByteArray firstSaid;
    ASSERT_TRUE(waitForLine(first, "korvala: ready", firstSaid)) << firstSaid.toStdString();
    EXPECT_EQ(fs::status(dir / "disk" / "korvala").permissions(), fs::perms(0700));
    QProcess& second = start({"korvala://sign/42"});
    EXPECT_EQ(finish(second), 0) << second.readAllStandardError().toStdString();
    EXPECT_TRUE(waitForLine(first, "korvala: showing sign 42", firstSaid));

    fs::rename(dir / "disk" / "korvala", dir / "disk" / "korvala.moved");
    fs::create_directories(dir / "disk" / "korvala");
    std::error_code ec;  // the copy of the store, when the instance has made one by now
    fs::copy_file(dir / "disk" / "korvala.moved" / "userdata.sqlite",
                  dir / "disk" / "korvala" / "userdata.sqlite", ec);
    const auto told =
        korvala::ui::KorvalaAppDelegate::movedMessage(QString::fromStdString(folder.string()))
            .toUtf8();
    EXPECT_TRUE(waitForLine(first, told, firstSaid)) << firstSaid.toStdString();
    // With the channel gone too, only the store's lock keeps a second instance out.
    fs::remove(socket().string() + ".lock");
    fs::remove(socket());
    QProcess& third = start({"korvala://sign/43"});
    QByteArray thirdSaid;
    waitForLine(third, "korvala: said in a", thirdSaid);
    EXPECT_FALSE(thirdSaid.contains("korvala: ready")) << thirdSaid.toStdString();
    EXPECT_TRUE(thirdSaid.contains("korvala: said in a") ||
                firstSaid.contains("korvala: showing sign 43") ||
                waitForLine(first, "korvala: showing sign 43", firstSaid))
        << thirdSaid.toStdString();
    EXPECT_EQ(first.state(), QProcess::Running);
}

TEST_F(SingleInstanceTest, AKilledInstancesSocketDoesNotBlockTheNextStart) {
    QProcess& first = start({});
    QByteArray firstSaid;
    ASSERT_TRUE(waitForLine(first, "korvala: ready", firstSaid)) << firstSaid.toStdString();
    ::kill(static_cast<pid_t>(first.processId()), SIGKILL);
    first.waitForFinished(10000);
    ASSERT_TRUE(fs::exists(socket()));  // left behind

    QProcess& next = start({"korvala://sign/42"});
    QByteArray nextSaid;
    EXPECT_TRUE(waitForLine(next, "korvala: ready", nextSaid)) << nextSaid.toStdString();
    EXPECT_TRUE(nextSaid.contains("korvala: showing sign 42")) << nextSaid.toStdString();
    EXPECT_EQ(next.state(), QProcess::Running);

    // It serves: the next link goes to it.
    QProcess& later = start({"korvala://sign/43"});
    EXPECT_EQ(finish(later), 0);
    EXPECT_TRUE(waitForLine(next, "korvala: showing sign 43", nextSaid)) << nextSaid.toStdString();
}

}  // namespace

namespace {

TEST_F(SingleInstanceTest, TheEndOfASessionQuitsCleanlyAndTheMainFileHoldsWhatWasSaved) {
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(::strsignal(signal));
        for (const char* side : {"", "-wal", "-shm"})
            fs::remove(userData().string() + side);
        QProcess& korvala = start({"korvala://sign/3700"});
        QByteArray said;
        ASSERT_TRUE(waitForLine(korvala, "korvala: ready", said)) << said.toStdString();
        // The sign page records the visit; it reaches the main file itself at once.
        QElapsedTimer clock;
        clock.start();
        while (historyInMainFileAlone() != std::vector<std::int64_t>{3700} &&
               clock.elapsed() < 20000)
            QThread::msleep(100);
        ASSERT_EQ(historyInMainFileAlone(), std::vector<std::int64_t>{3700});

        ::kill(static_cast<pid_t>(korvala.processId()), signal);
        EXPECT_EQ(finish(korvala), 0);
        // Closed, not killed: the log was folded in and removed.
        EXPECT_FALSE(fs::exists(userData().string() + "-wal"));
        EXPECT_EQ(historyInMainFileAlone(), std::vector<std::int64_t>{3700});
    }
}

TEST_F(SingleInstanceTest, OfThreeStartsAtOnceExactlyOneIsTheInstance) {
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        std::vector<QProcess*> starts;
        for (int i = 0; i < 3; ++i)
            starts.push_back(&start({}));
        QElapsedTimer clock;
        clock.start();
        // Two hand over to the one that took the lock and end.
        while (stillRunning(starts) > 1 && clock.elapsed() < 40000) {
            for (auto* process : starts)
                process->waitForFinished(50);
        }
        ASSERT_EQ(stillRunning(starts), 1);
        for (auto* process : starts) {
            if (process->state() == QProcess::NotRunning) {
                EXPECT_EQ(process->exitStatus(), QProcess::NormalExit);
                const QByteArray said = process->readAllStandardError();
                EXPECT_EQ(process->exitCode(), 0) << said.toStdString();
                EXPECT_FALSE(said.contains("korvala: ready")) << said.toStdString();
            }
        }
        for (auto* process : starts) {
            if (process->state() == QProcess::Running) {
                QByteArray said;
                EXPECT_TRUE(waitForLine(*process, "korvala: ready", said)) << said.toStdString();
                ::kill(static_cast<pid_t>(process->processId()), SIGTERM);
                EXPECT_EQ(finish(*process), 0);
            }
        }
    }
}

TEST_F(SingleInstanceTest, TheInstanceOutlastsMoreHungConnectionsThanItHasDescriptors) {
    QProcess& first = start({}, [] {
        const rlimit usual{1024, 1024};
        ::setrlimit(RLIMIT_NOFILE, &usual);
    });
    QByteArray firstSaid;
    ASSERT_TRUE(waitForLine(first, "korvala: ready", firstSaid)) << firstSaid.toStdString();

    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_cur < 2100 && limit.rlim_max >= 2100) {
        limit.rlim_cur = 2100;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    if (limit.rlim_cur < 2100)
        GTEST_SKIP() << "this side cannot hold 2,000 connections";
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket().c_str(), sizeof address.sun_path - 1);
    std::vector<int> hanging;
    QElapsedTimer clock;
    clock.start();
    while (hanging.size() < 2000 && clock.elapsed() < 30000) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            hanging.push_back(fd);
        } else {
            ::close(fd);
            QThread::msleep(1);
        }
    }
    EXPECT_EQ(hanging.size(), 2000u);

    // Still the instance, still reachable while they hang on.
    QProcess& next = start({"korvala://sign/42"});
    EXPECT_EQ(finish(next), 0) << next.readAllStandardError().toStdString();
    EXPECT_TRUE(waitForLine(first, "korvala: showing sign 42", firstSaid))
        << firstSaid.toStdString();
    for (const int fd : hanging)
        ::close(fd);
    EXPECT_TRUE(fs::exists(socket()));
    EXPECT_EQ(first.state(), QProcess::Running);
}

// However the channel was tampered with, a second start on the same store never runs beside
// the instance: it hands over, or it says why it cannot where the learner sees it and ends.
TEST_F(SingleInstanceTest, OneInstancePerStoreHoldsWhateverBecameOfTheChannel) {
    const fs::path lock = socket().string() + ".lock";
    const std::pair<const char*, std::function<void()>> before[] = {
        {"a link at the lock", [&] { fs::create_symlink(dir / "elsewhere", lock); }},
        {"a folder at the lock", [&] { fs::create_directories(lock); }},
        {"a read-only file at the lock",
         [&] {
             korvala::platform::files::writeAtomically(lock, "");
             fs::permissions(lock, fs::perms::owner_read, fs::perm_options::replace);
         }},
        {"a folder at the socket", [&] { fs::create_directories(socket() / "inside"); }},
    };
    for (const auto& [what, spoil] : before) {
        SCOPED_TRACE(what);
        fs::remove_all(lock);
        fs::remove_all(socket());
        spoil();
        QProcess& first = start({});
        QByteArray firstSaid;
        ASSERT_TRUE(waitForLine(first, "korvala: ready", firstSaid)) << firstSaid.toStdString();
        QProcess& second = start({"korvala://sign/42"});
        EXPECT_EQ(finish(second), 0) << second.readAllStandardError().toStdString();
        EXPECT_TRUE(waitForLine(first, "korvala: showing sign 42", firstSaid));
        EXPECT_FALSE(fs::exists(dir / "elsewhere"));
        ::kill(static_cast<pid_t>(first.processId()), SIGTERM);
        EXPECT_EQ(finish(first), 0);
    }

    // The lock file removed while the instance runs: the next start still finds it.
    QProcess& first = start({});
    QByteArray firstSaid;
    ASSERT_TRUE(waitForLine(first, "korvala: ready", firstSaid)) << firstSaid.toStdString();
    fs::remove(lock);
    QProcess& second = start({"korvala://sign/43"});
    EXPECT_EQ(finish(second), 0) << second.readAllStandardError().toStdString();
    EXPECT_TRUE(waitForLine(first, "korvala: showing sign 43", firstSaid));
    // Both the socket and its lock gone: no channel, but still no second instance.
    fs::remove(lock);
    fs::remove(socket());
    QProcess& third = start({"korvala://sign/44"});
    QByteArray thirdSaid;
    waitForLine(third, "korvala: said in a", thirdSaid);
    EXPECT_FALSE(thirdSaid.contains("korvala: ready")) << thirdSaid.toStdString();
    EXPECT_TRUE(thirdSaid.contains("korvala: said in a") ||
                firstSaid.contains("korvala: showing sign 44") ||
                waitForLine(first, "korvala: showing sign 44", firstSaid))
        << thirdSaid.toStdString();
    EXPECT_EQ(first.state(), QProcess::Running);
}

// The store's lock file renamed away while the instance runs, and another program of the
// learner's takes the store's lock: the instance says at once, in its lasting sentence, that it
// saves nothing more, and a sign it shows after that is not written into the store's history.
TEST_F(SingleInstanceTest, AnInstanceWhoseStoreAnotherTookSavesNothingMore) {
    QProcess& first = start({});
    QByteArray firstSaid;
    ASSERT_TRUE(waitForLine(first, "korvala: ready", firstSaid)) << firstSaid.toStdString();
    QProcess& before = start({"korvala://sign/3700"});
    EXPECT_EQ(finish(before), 0);
    ASSERT_TRUE(waitForLine(first, "korvala: showing sign 3700", firstSaid));
    // The sign page records the visit: in the store before the lock is lost.
    QElapsedTimer clock;
    clock.start();
    while (historyInMainFileAlone() != std::vector<std::int64_t>{3700} && clock.elapsed() < 20000)
        QThread::msleep(100);
    ASSERT_EQ(historyInMainFileAlone(), std::vector<std::int64_t>{3700});

    const fs::path folder = userData().parent_path();
    fs::rename(folder / korvala::platform::FolderLock::lockFileName, dir / "away.lock");
    int said[2];
    int release[2];
    ASSERT_EQ(::pipe(said), 0);
    ASSERT_EQ(::pipe(release), 0);
    const pid_t other = ::fork();
    if (other == 0) {
        const korvala::platform::FolderLock theirs(folder);
        const char state = theirs.state() == korvala::platform::FolderLock::State::held ? 'h' : 'n';
        [[maybe_unused]] const auto written = ::write(said[1], &state, 1);
        char byte;
        [[maybe_unused]] const auto read = ::read(release[0], &byte, 1);
        ::_exit(0);
    }
    char state = 0;
    ASSERT_EQ(::read(said[0], &state, 1), 1);
    ASSERT_EQ(state, 'h');
    const QByteArray lost =
        korvala::ui::KorvalaAppDelegate::lostMessage(QString::fromStdString(folder.string()))
            .toUtf8();
    EXPECT_TRUE(waitForLine(first, lost, firstSaid)) << firstSaid.toStdString();

    QProcess& after = start({"korvala://sign/101"});
    EXPECT_EQ(finish(after), 0);
    EXPECT_TRUE(waitForLine(first, "korvala: showing sign 101", firstSaid));
    QThread::msleep(1000);  // the page's visit would have been saved by now
    ::kill(static_cast<pid_t>(first.processId()), SIGTERM);
    EXPECT_EQ(finish(first), 0);
    [[maybe_unused]] const auto written = ::write(release[1], "x", 1);
    int status = 0;
    ::waitpid(other, &status, 0);
    for (const int fd : {said[0], said[1], release[0], release[1]})
        ::close(fd);

    std::vector<std::int64_t> signs;
    korvala::userdata::UserDataStore store(userData());
    for (const auto& view : store.recentlyViewed(0))
        signs.push_back(view.signID);
    EXPECT_EQ(signs, std::vector<std::int64_t>{3700});
}

// Without a runtime folder of the user's own, and with the fallback folder taken by someone
// else, there is no channel at all: the store's lock alone keeps a second start out.
TEST_F(SingleInstanceTest, WithTheFallbackFolderSquattedASecondStartIsRefusedInAWindow) {
    fs::create_directories(dir / "tmp");
    fs::create_directories(dir / "squatter");
    fs::create_symlink(dir / "squatter", dir / "tmp" / ("korvala-" + std::to_string(::getuid())));
    const auto unsafe = [this](QProcessEnvironment& environment) {
        environment.remove("XDG_RUNTIME_DIR");
        environment.insert("TMPDIR", QString::fromStdString((dir / "tmp").string()));
    };
    QProcess& first = start({}, {}, unsafe);
    QByteArray firstSaid;
    ASSERT_TRUE(waitForLine(first, "korvala: ready", firstSaid)) << firstSaid.toStdString();
    QProcess& second = start({"korvala://sign/42"}, {}, unsafe);
    QByteArray secondSaid;
    EXPECT_TRUE(waitForLine(second, "korvala: said in a", secondSaid)) << secondSaid.toStdString();
    EXPECT_FALSE(secondSaid.contains("korvala: ready")) << secondSaid.toStdString();
    EXPECT_TRUE(fs::is_empty(dir / "squatter"));
    EXPECT_EQ(first.state(), QProcess::Running);
}

// A start handed to an instance that is stopped gives up within a few seconds and says so
// where the learner sees it; an ending signal ends a start at once, whatever it is waiting for.
TEST_F(SingleInstanceTest, AStartHandedToAStoppedInstanceGivesUpSoonAndSaysSo) {
    QElapsedTimer clock;
    clock.start();
    QProcess& first = start({});
    QByteArray firstSaid;
    ASSERT_TRUE(waitForLine(first, "korvala: ready", firstSaid)) << firstSaid.toStdString();
    // What a start costs on this machine and build (several seconds under the sanitizers) is
    // allowed on top of the few seconds the second start may wait; a start that waits for the
    // stopped instance's long socket timeout still fails.
    const qint64 startUp = clock.elapsed();
    ::kill(static_cast<pid_t>(first.processId()), SIGSTOP);

    clock.restart();
    QProcess& second = start({"korvala://sign/42"});
    QByteArray secondSaid;
    EXPECT_TRUE(waitForLine(second, "korvala: said in a", secondSaid)) << secondSaid.toStdString();
    EXPECT_LT(clock.elapsed(), 5000 + startUp);
    EXPECT_TRUE(secondSaid.contains(korvala::ui::KorvalaAppDelegate::noAnswerMessage().toUtf8()))
        << secondSaid.toStdString();

    QProcess& third = start({"korvala://sign/43"});
    QThread::msleep(1000);
    clock.restart();
    ::kill(static_cast<pid_t>(third.processId()), SIGTERM);
    EXPECT_TRUE(third.waitForFinished(1500));
    EXPECT_LT(clock.elapsed(), 1500);
    EXPECT_EQ(third.exitStatus(), QProcess::CrashExit);  // ended by the signal itself
    ::kill(static_cast<pid_t>(first.processId()), SIGCONT);
}

}  // namespace
