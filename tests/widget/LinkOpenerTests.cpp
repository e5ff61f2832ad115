// A click on a widget reaches Korvala: through the running one's instance channel, else by
// starting the korvala program beside the host, and through the desktop's URL handler only when
// neither is there. The channel is a real one on a private socket; the program a small script
// that writes down what it was started with.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>
#include <optional>
#include <ostream>
#include <vector>

#include "korvala/ui/commands/InstanceChannel.hpp"
#include "korvala/widget/KorvalaLinkOpener.hpp"

namespace korvala::widget {
namespace {

using Route = KorvalaLinkOpener::Route;

enum class Program { none, runnable, notRunnable };

struct Case {
    const char* name;
    bool korvalaRuns;
    Program program;
    const char* url;
    Route expected;
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

// The script stands for korvala: it writes its arguments, one a line, into "started".
void placeProgram(const QString& folder, Program program) {
    if (program == Program::none)
        return;
    QFile file(QDir(folder).filePath(QStringLiteral("korvala")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(
        "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$(dirname \"$0\")/"
        "started.part\" && mv \"$(dirname \"$0\")/started.part\" \"$(dirname \"$0\")/"
        "started\"\n");
    file.close();
    QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner;
    if (program == Program::runnable)
        permissions |= QFile::ExeOwner;
    ASSERT_TRUE(file.setPermissions(permissions));
}

QByteArray waitForFile(const QString& path) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 30000) {  // a started program may be slow to come on a loaded machine
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            return file.readAll();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return {};
}

class LinkOpener : public ::testing::TestWithParam<Case> {};

TEST_P(LinkOpener, TakesTheFirstWayThatIsThere) {
    const Case& c = GetParam();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    placeProgram(folder.path(), c.program);
    const QString socket = folder.filePath(QStringLiteral("instance"));

    // The running Korvala answers on a thread of its own, as another process would: a send
    // waits for the instance's answer.
    QThread instance;
    instance.start();
    auto* channel = new ui::InstanceChannel(socket);
    channel->moveToThread(&instance);
    const auto stop = qScopeGuard([&] {
        QMetaObject::invokeMethod(
            channel, [channel] { delete channel; }, Qt::BlockingQueuedConnection);
        instance.quit();
        instance.wait();
    });
    std::vector<ui::InstanceRequest> received;
    QObject guard;
    QObject::connect(channel, &ui::InstanceChannel::received, &guard,
                     [&](const ui::InstanceRequest& request) { received.push_back(request); });
    if (c.korvalaRuns) {
        bool listening = false;
        QMetaObject::invokeMethod(
            channel, [&] { listening = channel->listen(); }, Qt::BlockingQueuedConnection);
        ASSERT_TRUE(listening);
    }

    auto routes = KorvalaLinkOpener::standardRoutes(socket);
    std::vector<QUrl> desktop;
    routes.openWithDesktop = [&](const QUrl& url) {
        desktop.push_back(url);
        return true;
    };
    KorvalaLinkOpener opener(folder.path(), routes);
    const QUrl url(QString::fromLatin1(c.url));
    ASSERT_TRUE(opener.open(url));
    EXPECT_EQ(opener.lastRoute(), c.expected);

    const QString started = folder.filePath(QStringLiteral("started"));
    if (c.expected == Route::running) {
        QElapsedTimer clock;
        clock.start();
        while (received.empty() && clock.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        ASSERT_EQ(received.size(), 1U);
        EXPECT_EQ(received[0], (ui::InstanceRequest{ui::InstanceRequest::Url{url.toString()}}));
    } else {
        QCoreApplication::processEvents();
        EXPECT_TRUE(received.empty());
    }
    if (c.expected == Route::started)
        EXPECT_EQ(waitForFile(started), url.toEncoded() + '\n');
    else
        EXPECT_FALSE(QFile::exists(started));
    EXPECT_EQ(desktop, c.expected == Route::desktop ? std::vector<QUrl>{url} : std::vector<QUrl>{});
}

INSTANTIATE_TEST_SUITE_P(
    Ways, LinkOpener,
    ::testing::Values(
        Case{"RunningKorvalaTakesIt", true, Program::runnable, "korvala://sign/3", Route::running},
        Case{"KorvalaBesideIsStarted", false, Program::runnable, "korvala://sign/3",
             Route::started},
        // A link whose text a shell would act on still arrives as one plain argument.
        Case{"StartedWithOneArgument", false, Program::runnable, "korvala://search/a%20b;touch%20x",
             Route::started},
        Case{"DesktopWhenNeitherIsThere", false, Program::none, "korvala://sign/3", Route::desktop},
        Case{"AFileThatCannotRunIsNoProgram", false, Program::notRunnable, "korvala://sign/3",
             Route::desktop},
        Case{"OtherLinksGoToTheDesktop", true, Program::runnable, "https://korvala.nz/",
             Route::desktop}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LinkOpener, FailsWhenNoWayTakesIt) {
    QTemporaryDir folder;
    auto routes = KorvalaLinkOpener::standardRoutes(folder.filePath(QStringLiteral("instance")));
    routes.openWithDesktop = [](const QUrl&) { return false; };
    KorvalaLinkOpener opener(folder.path(), routes);
    EXPECT_FALSE(opener.open(QUrl(QStringLiteral("korvala://sign/3"))));
    EXPECT_EQ(opener.lastRoute(), Route::none);
}

}  // namespace
}  // namespace korvala::widget
