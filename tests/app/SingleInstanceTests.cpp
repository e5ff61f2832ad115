// The korvala program across processes: one instance per user. A start with a link while an
// instance runs hands the link over and exits 0, and the running instance shows it; a plain
// start asks the instance to come forward; an instance that was killed leaves a socket file that
// does not stop the next start from serving.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <csignal>
#include <filesystem>

#include "TempDir.hpp"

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

    QProcess& start(const QStringList& arguments) {
        auto process = std::make_unique<QProcess>();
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
        process->setProcessEnvironment(environment);
        process->setProcessChannelMode(QProcess::SeparateChannels);
        process->start(QStringLiteral(KORVALA_EXECUTABLE), arguments);
        EXPECT_TRUE(process->waitForStarted(10000));
        processes_.push_back(std::move(process));
        return *processes_.back();
    }

    // Reads the process's standard error until `line` has come, or gives up after 20 s.
    static bool waitForLine(QProcess& process, const QByteArray& line, QByteArray& seen) {
        QElapsedTimer clock;
        clock.start();
        while (!seen.contains(line)) {
            if (clock.elapsed() > 20000 || process.state() == QProcess::NotRunning)
                return seen.contains(line);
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
