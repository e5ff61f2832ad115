#pragma once
// A session bus of the test's own, so that no desktop service is disturbed and fakes of them
// can take their well-known names: a dbus-daemon that lives as long as the object.
#include <QDeadlineTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <filesystem>

namespace korvala::testing {

struct PrivateBus {
    QProcess daemon;
    /// Empty when no bus could be started (no dbus-daemon).
    QString address;
    /// The bus listens in `folder`.
    explicit PrivateBus(const std::filesystem::path& folder) {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (program.isEmpty())
            return;
        daemon.start(program, {"--session", "--nofork", "--nopidfile", "--print-address=1",
                               "--address=unix:dir=" + QString::fromStdString(folder.string())});
        // A whole line, however long a loaded machine takes to start the daemon: a bus given up
        // on too soon skips the tests that need it.
        const QDeadlineTimer deadline(30000);
        while (!daemon.canReadLine() &&
               daemon.waitForReadyRead(static_cast<int>(deadline.remainingTime()))) {
        }
        if (daemon.canReadLine())
            address = QString::fromUtf8(daemon.readLine()).trimmed();
    }
    ~PrivateBus() {
        daemon.kill();
        daemon.waitForFinished();
    }
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;
};

}  // namespace korvala::testing
