#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <csignal>

#include "korvala/ui/commands/InstanceChannel.hpp"
#include "korvala/ui/commands/KorvalaAppDelegate.hpp"
#include "korvala/ui/navigation/Router.hpp"

using namespace korvala::ui;

namespace {

// A serving probe process: the running instance, as far as the channel is concerned.
class Instance {
  public:
    explicit Instance(const QString& socket) {
        process_.setProgram(QStringLiteral(KORVALA_INSTANCE_PROBE));
        process_.setArguments({QStringLiteral("serve"), socket});
        process_.start();
    }
    ~Instance() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
    /// The next line it prints, or an empty text when none comes in time.
    QString line(int timeoutMs = 10000) {
        while (!process_.canReadLine()) {
            if (!process_.waitForReadyRead(timeoutMs))
                return {};
        }
        return QString::fromUtf8(process_.readLine()).chopped(1);
    }
    void kill() {
        process_.kill();
        process_.waitForFinished(5000);
    }
    QProcess& process() { return process_; }

  private:
    QProcess process_;
};

int send(const QString& socket, const QStringList& args) {
    QProcess sender;
    sender.start(QStringLiteral(KORVALA_INSTANCE_PROBE),
                 QStringList{QStringLiteral("send"), socket} + args);
    if (!sender.waitForFinished(10000))
        return -1;
    return sender.exitCode();
}

}  // namespace

TEST(InstanceRequest, LinesAndCommandLines) {
    const InstanceRequest lookUp{InstanceRequest::LookUp{"  Hello, world\n"}};
    const InstanceRequest url{InstanceRequest::Url{"korvala://sign/42"}};
    for (const auto& request : {lookUp, url}) {
        auto line = request.encoded();
        ASSERT_TRUE(line.endsWith('\n'));
        EXPECT_EQ(line.count('\n'), 1);  // the text's own newline is escaped
        line.chop(1);
        EXPECT_EQ(InstanceRequest::decode(line), request);
    }
    for (const char* bad : {"", "nonsense", "[]", "{\"lookUp\": 4}", "{\"open\": \"x\"}",
                            "{\"lookUp\": \"a\", \"url\": \"b\"}"})
        EXPECT_FALSE(InstanceRequest::decode(bad)) << bad;

    EXPECT_EQ(InstanceRequest::fromArguments({"--look-up", "tree"}),
              (InstanceRequest{InstanceRequest::LookUp{"tree"}}));
    EXPECT_EQ(InstanceRequest::fromArguments({"--look-up-selection"}, [] { return "leaf"; }),
              (InstanceRequest{InstanceRequest::LookUp{"leaf"}}));
    EXPECT_EQ(InstanceRequest::fromArguments({"korvala://sign/42"}), url);
    EXPECT_FALSE(InstanceRequest::fromArguments({}));
    EXPECT_FALSE(InstanceRequest::fromArguments({"--look-up"}));
}

TEST(InstanceChannel, ASecondProcessHandsItsRequestsToTheRunningOne) {
    QTemporaryDir folder;
    const QString socket = folder.filePath(QStringLiteral("instance"));
    Instance first(socket);
    ASSERT_EQ(first.line(), "ready");

    EXPECT_EQ(send(socket, {"--look-up", "  Hello, world\n"}), 0);
    EXPECT_EQ(first.line(), "search Hello, world bestMatch=1");

    EXPECT_EQ(send(socket, {"korvala://sign/42"}), 0);
    EXPECT_EQ(first.line(), "url korvala://sign/42");
    EXPECT_EQ(first.line(1000), "");  // it arrived once

    EXPECT_EQ(send(socket, {"--look-up", "..."}), 0);
    EXPECT_EQ(first.line(), "error Select a word to look up in Korvala.");

    // A second instance finds the first serving and does not take over.
    Instance second(socket);
    EXPECT_EQ(second.line(), "busy");
}

TEST(InstanceChannel, AStaleSocketOfAKilledInstanceDoesNotStopTheNextOne) {
    QTemporaryDir folder;
    const QString socket = folder.filePath(QStringLiteral("instance"));
    {
        Instance killed(socket);
        ASSERT_EQ(killed.line(), "ready");
        killed.kill();
    }
    ASSERT_TRUE(QFile::exists(socket));  // left behind
    Instance next(socket);
    ASSERT_EQ(next.line(), "ready");
    EXPECT_EQ(send(socket, {"--look-up", "tree"}), 0);
    EXPECT_EQ(next.line(), "search tree bestMatch=1");
}

TEST(InstanceChannel, SendingWithNoInstanceFails) {
    QTemporaryDir folder;
    EXPECT_EQ(send(folder.filePath(QStringLiteral("instance")), {"--look-up", "tree"}), 1);
}

TEST(InstanceChannel, TheSocketIsTheUsersAlone) {
    QTemporaryDir folder;
    const QString socket = folder.filePath(QStringLiteral("instance"));
    InstanceChannel channel(socket);
    ASSERT_TRUE(channel.listen());
    const auto permissions = QFile::permissions(socket);
    EXPECT_FALSE(permissions &
                 (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther));
}

TEST(KorvalaAppDelegate, AStartWithNoInstanceServesAndHandlesItsOwnRequest) {
    QTemporaryDir folder;
    KorvalaAppDelegate delegate(folder.filePath(QStringLiteral("instance")));
    Router router(false);
    delegate.services().setRouter(&router);
    std::vector<QString> urls;
    delegate.openURL = [&](const QString& url) { urls.push_back(url); };
    delegate.selection = [] { return QStringLiteral("\n  leaf.\n"); };
    EXPECT_EQ(delegate.launch({"--look-up-selection"}), KorvalaAppDelegate::Launch::serving);
    EXPECT_EQ(router.mac().searchTerm(), "leaf");
    EXPECT_TRUE(router.mac().showsBestMatch());
    EXPECT_EQ(delegate.handle(InstanceRequest{InstanceRequest::Url{"korvala://sign/4"}}),
              std::nullopt);
    EXPECT_EQ(urls, std::vector<QString>{"korvala://sign/4"});
    EXPECT_EQ(delegate.handle(InstanceRequest{InstanceRequest::LookUp{"  "}}),
              KorvalaServices::noTextMessage());
}

// `korvala --look-up "   "`, or the desktop action over a blank selection, is told why nothing
// happened, whether this start handles it or the running instance does.
TEST(KorvalaAppDelegate, ALookUpWithNothingToLookUpIsSaidToTheLearner) {
    QTemporaryDir folder;
    KorvalaAppDelegate delegate(folder.filePath(QStringLiteral("instance")));
    Router router(false);
    delegate.services().setRouter(&router);
    std::vector<QString> told;
    delegate.tell = [&](const QString& text) { told.push_back(text); };
    EXPECT_EQ(delegate.launch({"--look-up", "   "}), KorvalaAppDelegate::Launch::serving);
    EXPECT_EQ(told, std::vector<QString>{"Select a word to look up in Korvala."});
    EXPECT_TRUE(router.mac().searchTerm().empty());
    delegate.handle(InstanceRequest{InstanceRequest::LookUp{"leaf"}});
    EXPECT_EQ(told.size(), 1u);
    delegate.handle(InstanceRequest{InstanceRequest::LookUp{"\n\u2026\n"}});
    EXPECT_EQ(told.size(), 2u);
}
