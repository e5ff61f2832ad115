#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "OtherUser.hpp"
#include "korvala/platform/Defaults.hpp"
#include "korvala/platform/FileLock.hpp"
#include "korvala/platform/FolderLock.hpp"
#include "korvala/platform/WriteStop.hpp"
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

namespace {

using Outcome = InstanceChannel::Delivery::Outcome;

InstanceRequest lookUpOf(qsizetype bytes) {
    // The encoded line is the text plus {"lookUp":""} and the newline.
    const qsizetype frame = InstanceRequest{InstanceRequest::LookUp{}}.encoded().size();
    return InstanceRequest{InstanceRequest::LookUp{QString(bytes - frame, QLatin1Char('a'))}};
}

// A connection that is made and then says nothing.
int hangingConnection(const QString& socket) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(socket);
    std::memcpy(address.sun_path, name.constData(), static_cast<std::size_t>(name.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

TEST(InstanceChannel, RequestsUpToOneMegabyteAreTakenALongerOneIsAnsweredWithAnError) {
    QTemporaryDir folder;
    const QString socket = folder.filePath(QStringLiteral("instance"));
    Instance first(socket);
    ASSERT_EQ(first.line(), "ready");

    auto delivery = InstanceChannel::deliver(lookUpOf(InstanceChannel::maxLineLength + 1), socket);
    EXPECT_EQ(delivery.outcome, Outcome::delivered);  // the line, newline left out, is at the cap
    EXPECT_TRUE(first.line().startsWith("search aaaa"));

    delivery = InstanceChannel::deliver(lookUpOf(InstanceChannel::maxLineLength + 2), socket);
    EXPECT_EQ(delivery.outcome, Outcome::refused);
    EXPECT_EQ(delivery.error, InstanceChannel::tooLongMessage());
    delivery = InstanceChannel::deliver(lookUpOf(3 * InstanceChannel::maxLineLength), socket);
    EXPECT_EQ(delivery.outcome, Outcome::refused);
    EXPECT_EQ(first.line(1000), "");  // neither was handled

    // A start with such a request ends there, with the instance's reason (a selection can be
    // that long; a command-line argument cannot).
    KorvalaAppDelegate sender(socket);
    sender.selection = [] { return QString(2 * InstanceChannel::maxLineLength, QLatin1Char('b')); };
    EXPECT_EQ(sender.launch({"--look-up-selection"}), KorvalaAppDelegate::Launch::failed);
    EXPECT_EQ(sender.failure(), InstanceChannel::tooLongMessage());
    EXPECT_FALSE(sender.channel().holdsLock());
    EXPECT_EQ(first.process().state(), QProcess::Running);
}

TEST(InstanceChannel, TheInstanceOutlastsThousandsOfConnectionsThatNeverSpeak) {
    QTemporaryDir folder;
    const QString socket = folder.filePath(QStringLiteral("instance"));
    // The instance gets few descriptors; this side holds far more connections than that.
    QProcess probe;
    probe.setChildProcessModifier([] {
        const rlimit few{256, 256};
        ::setrlimit(RLIMIT_NOFILE, &few);
    });
    probe.start(QStringLiteral(KORVALA_INSTANCE_PROBE), {QStringLiteral("serve"), socket});
    ASSERT_TRUE(probe.waitForReadyRead(10000));
    ASSERT_EQ(probe.readLine(), "ready\n");

    // This side needs room for them all.
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_cur < 2100 && limit.rlim_max >= 2100) {
        limit.rlim_cur = 2100;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    const std::size_t wanted = limit.rlim_cur >= 2100 ? 2000 : limit.rlim_cur - 100;
    std::vector<int> hanging;
    QElapsedTimer clock;
    clock.start();
    while (hanging.size() < wanted && clock.elapsed() < 20000) {
        const int fd = hangingConnection(socket);
        if (fd >= 0)
            hanging.push_back(fd);
        else
            QThread::msleep(1);  // the instance's queue is full for a moment
    }
    EXPECT_EQ(hanging.size(), wanted);
    EXPECT_EQ(InstanceChannel::deliver(InstanceRequest{InstanceRequest::Url{"korvala://sign/42"}},
                                       socket, 5000)
                  .outcome,
              Outcome::delivered);
    ASSERT_TRUE(probe.waitForReadyRead(30000));
    EXPECT_EQ(probe.readLine(), "url korvala://sign/42\n");
    for (const int fd : hanging)
        ::close(fd);
    EXPECT_EQ(probe.state(), QProcess::Running);
    probe.kill();
    probe.waitForFinished(5000);
}

TEST(InstanceChannel, ALostSocketFileIsMadeAgain) {
    QTemporaryDir folder;
    const QString socket = folder.filePath(QStringLiteral("instance"));
    Instance first(socket);
    ASSERT_EQ(first.line(), "ready");
    ASSERT_TRUE(QFile::remove(socket));
    QElapsedTimer clock;
    clock.start();
    while (!QFile::exists(socket) && clock.elapsed() < 30000)
        QThread::msleep(20);
    EXPECT_EQ(send(socket, {"korvala://sign/7"}), 0);
    EXPECT_EQ(first.line(), "url korvala://sign/7");
}

TEST(InstanceChannel, OnlyTheHolderOfTheLockServes) {
    QTemporaryDir folder;
    const QString socket = folder.filePath(QStringLiteral("instance"));
    InstanceChannel first(socket);
    ASSERT_EQ(first.claim(), InstanceChannel::Claim::serving);
    InstanceChannel second(socket);
    EXPECT_EQ(second.claim(), InstanceChannel::Claim::heldByOther);
    EXPECT_FALSE(second.holdsLock());
    EXPECT_TRUE(QFile::exists(socket));  // the holder's socket was not touched
    EXPECT_FALSE(QFile::permissions(first.lockPath()) &
                 (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther));
}

TEST(InstanceChannel, WithoutARuntimeFolderOnlyAPrivateFolderOfTheUsersOwnIsUsed) {
    QTemporaryDir temporary;
    const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray savedTemporary = qgetenv("TMPDIR");
    qunsetenv("XDG_RUNTIME_DIR");
    qputenv("TMPDIR", QFile::encodeName(temporary.path()));
    const QString folder =
        temporary.filePath(QStringLiteral("korvala-%1").arg(static_cast<qulonglong>(::getuid())));
    const QByteArray name = QFile::encodeName(folder);

    // Made private when missing, and narrowed when the user's own but open to others.
    auto found = InstanceChannel::runtimeFolder();
    EXPECT_EQ(found.path, folder) << found.problem.toStdString();
    EXPECT_EQ(InstanceChannel::defaultSocketPath(), folder + QStringLiteral("/instance"));
    ASSERT_EQ(::chmod(name.constData(), 0777), 0);
    EXPECT_EQ(InstanceChannel::runtimeFolder().path, folder);
    struct stat status {};
    ASSERT_EQ(::stat(name.constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);

    // A link put there by someone else, or a folder of another user: refused, with the reason.
    ASSERT_EQ(::rmdir(name.constData()), 0);
    QDir().mkpath(temporary.filePath(QStringLiteral("elsewhere")));
    ASSERT_EQ(
        ::symlink(QFile::encodeName(temporary.filePath(QStringLiteral("elsewhere"))).constData(),
                  name.constData()),
        0);
    found = InstanceChannel::runtimeFolder();
    EXPECT_TRUE(found.path.isEmpty());
    EXPECT_TRUE(found.problem.contains(folder)) << found.problem.toStdString();
    EXPECT_TRUE(InstanceChannel::defaultSocketPath().isEmpty());
    KorvalaAppDelegate delegate;
    EXPECT_EQ(delegate.launch({}), KorvalaAppDelegate::Launch::alone);
    EXPECT_TRUE(delegate.failure().contains(folder));
    if (::getuid() == 0) {
        ASSERT_EQ(::unlink(name.constData()), 0);
        ASSERT_EQ(::mkdir(name.constData(), 0700), 0);
        ASSERT_EQ(::chown(name.constData(), 65534, 65534), 0);
        found = InstanceChannel::runtimeFolder();
        EXPECT_TRUE(found.path.isEmpty());
        EXPECT_TRUE(found.problem.contains(QStringLiteral("another user")))
            << found.problem.toStdString();
    }
    qputenv("XDG_RUNTIME_DIR", savedRuntime);
    qputenv("TMPDIR", savedTemporary);
    if (savedRuntime.isNull())
        qunsetenv("XDG_RUNTIME_DIR");
    if (savedTemporary.isNull())
        qunsetenv("TMPDIR");
}

namespace {

// A look-up whose encoded line is `bytes` long, told apart by its number.
InstanceRequest numberedLookUp(int number, qsizetype bytes) {
    const QString mark = QString::number(number) + QLatin1Char(' ');
    const qsizetype frame = InstanceRequest{InstanceRequest::LookUp{mark}}.encoded().size();
    return InstanceRequest{
        InstanceRequest::LookUp{mark + QString(bytes - frame, QLatin1Char('a'))}};
}

// Runs the event loop until `done` or `timeoutMs` has passed.
template <typename Done>
bool spinUntil(Done done, int timeoutMs = 5000) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < timeoutMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(5);
    }
    return done();
}

using korvala::platform::FileLock;
using korvala::platform::FolderLock;

// The file systems' refusals: of flock alone (some FUSE and SMB mounts), and of every lock.
int flockRefuses(FileLock::Method method) {
    return method == FileLock::Method::flock ? ENOLCK : 0;
}
int everythingRefuses(FileLock::Method method) {
    return method == FileLock::Method::flock ? EOPNOTSUPP : ENOLCK;
}

struct Refusal {
    explicit Refusal(int (*refuse)(FileLock::Method)) { FileLock::refusal = refuse; }
    ~Refusal() { FileLock::refusal = nullptr; }
    Refusal(const Refusal&) = delete;
    Refusal& operator=(const Refusal&) = delete;
};

// A program of the learner's own at `socket` that answers every connection with `answer`.
class ForeignAnswerer {
  public:
    ForeignAnswerer(const QString& socket, QByteArray answer) : answer_(std::move(answer)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray path = QFile::encodeName(socket);
        std::strncpy(address.sun_path, path.constData(), sizeof address.sun_path - 1);
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        listening_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                     ::listen(fd_, 8) == 0;
        thread_ = std::thread([this] {
            while (!stop_) {
                const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
                if (client < 0) {
                    QThread::msleep(5);
                    continue;
                }
                [[maybe_unused]] const auto sent =
                    ::send(client, answer_.constData(), answer_.size(), MSG_NOSIGNAL);
                ::close(client);
            }
        });
    }
    ~ForeignAnswerer() {
        stop_ = true;
        thread_.join();
        ::close(fd_);
    }
    bool listening() const { return listening_; }

  private:
    QByteArray answer_;
    int fd_ = -1;
    bool listening_ = false;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace

// A flood of megabyte look-ups while the instance is busy takes no more than the queue's bound
// (the rest are told the instance is busy), costs one look-up when the instance gets to them
// (each replaces the one before it), and a link sent after it is passed on at the next turn.
TEST(InstanceChannel, AFloodOfLookUpsIsBoundedAndHoldsNoLinkBack) {
    QTemporaryDir folder;
    const QString socket = folder.filePath(QStringLiteral("instance"));
    InstanceChannel channel(socket);
    ASSERT_EQ(channel.claim(), InstanceChannel::Claim::serving);
    std::vector<InstanceRequest> received;
    QObject::connect(&channel, &InstanceChannel::received,
                     [&](const InstanceRequest& request) { received.push_back(request); });

    constexpr int flood = 100;
    int delivered = 0;
    int lastDelivered = -1;
    std::vector<QString> errors;
    std::thread sender([&] {  // the event loop is not running meanwhile
        for (int i = 0; i < flood; ++i) {
            const auto delivery =
                InstanceChannel::deliver(numberedLookUp(i, InstanceChannel::maxLineLength), socket);
            if (delivery.outcome == Outcome::delivered) {
                ++delivered;
                lastDelivered = i;
            } else {
                errors.push_back(delivery.error);
            }
        }
    });
    sender.join();
    EXPECT_EQ(static_cast<std::size_t>(delivered),
              korvala::platform::InstanceServer::maxQueuedBytes /
                  korvala::platform::InstanceServer::maxLineLength);
    ASSERT_EQ(errors.size(), static_cast<std::size_t>(flood - delivered));
    EXPECT_EQ(errors.front(),
              QString::fromStdString(korvala::platform::InstanceServer::busyMessage()));

    ASSERT_TRUE(spinUntil([&] { return !received.empty(); }));
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0], numberedLookUp(lastDelivered, InstanceChannel::maxLineLength));

    received.clear();
    const InstanceRequest link{InstanceRequest::Url{"korvala://sign/42"}};
    ASSERT_EQ(InstanceChannel::deliver(link, socket).outcome, Outcome::delivered);
    ASSERT_TRUE(spinUntil([&] { return !received.empty(); }));
    EXPECT_EQ(received, std::vector<InstanceRequest>{link});
}

// The learner's data moved to a bigger disk and linked back: the start follows the link and
// holds the folder it leads to.
TEST(KorvalaAppDelegate, AStoreFolderLinkedFromElsewhereIsHeldWhereItLeads) {
    QTemporaryDir folder;
    const std::filesystem::path root = folder.path().toStdString();
    std::filesystem::create_directories(root / "disk" / "korvala");
    std::filesystem::create_symlink(root / "disk" / "korvala", root / "korvala");
    KorvalaAppDelegate delegate(folder.filePath(QStringLiteral("instance")), root / "korvala");
    EXPECT_EQ(delegate.launch({}), KorvalaAppDelegate::Launch::serving)
        << delegate.failure().toStdString();
    EXPECT_EQ(korvala::platform::FolderLock(root / "disk" / "korvala").state(),
              korvala::platform::FolderLock::State::heldByOther);
}

// Where the file system keeps no lock at all, the learner still gets their own data, and is told
// that a second window on it cannot be prevented.
TEST(KorvalaAppDelegate, WhereNoLockCanBeHadTheStartRunsAndSaysSo) {
    QTemporaryDir folder;
    const std::filesystem::path store = folder.filePath(QStringLiteral("korvala")).toStdString();
    const Refusal refusal(everythingRefuses);
    KorvalaAppDelegate delegate(folder.filePath(QStringLiteral("instance")), store);
    std::vector<QString> told;
    delegate.tell = [&](const QString& text) { told.push_back(text); };
    const auto launch = delegate.launch({});
    EXPECT_EQ(launch, KorvalaAppDelegate::Launch::serving) << delegate.failure().toStdString();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_TRUE(told[0].startsWith(QStringLiteral("The saved data in %1 cannot be locked (")
                                       .arg(QString::fromStdString(store.string()))))
        << told[0].toStdString();
    EXPECT_TRUE(told[0].contains(QString::fromUtf8(std::strerror(ENOLCK))))
        << told[0].toStdString();
}

// Where no lock file can be made at all (a full disk), the learner still gets their own data,
// and is told once why a second window cannot be prevented.
TEST(KorvalaAppDelegate, WhereNoLockFileCanBeMadeTheStartRunsAndSaysWhy) {
    QTemporaryDir folder;
    const std::filesystem::path store = folder.filePath(QStringLiteral("korvala")).toStdString();
    std::filesystem::create_directories(store);
    FileLock::folderRefusal = [](FileLock::Step) { return ENOSPC; };
    KorvalaAppDelegate delegate(folder.filePath(QStringLiteral("instance")), store);
    std::vector<QString> told;
    delegate.tell = [&](const QString& text) { told.push_back(text); };
    const auto launch = delegate.launch({});
    FileLock::folderRefusal = nullptr;
    EXPECT_EQ(launch, KorvalaAppDelegate::Launch::serving) << delegate.failure().toStdString();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_TRUE(told[0].contains(QString::fromUtf8(std::strerror(ENOSPC))))
        << told[0].toStdString();
}

// The lock file renamed away while the instance runs, and another start of the learner's (a
// process of its own that reached no channel) takes the store: at its next look the instance
// stops every write at once and says so once, on the lasting banner that offers to quit.
TEST(KorvalaAppDelegate, AnInstanceThatLostTheStoreStopsWritingAndSaysSo) {
    QTemporaryDir folder;
    const std::filesystem::path root = folder.path().toStdString();
    const std::filesystem::path store = root / "korvala";
    KorvalaAppDelegate delegate(folder.filePath(QStringLiteral("instance")), store);
    std::vector<QString> lost;
    std::vector<QString> told;
    delegate.lose = [&](const QString& text) { lost.push_back(text); };
    delegate.tell = [&](const QString& text) { told.push_back(text); };
    ASSERT_EQ(delegate.launch({}), KorvalaAppDelegate::Launch::serving);
    std::filesystem::rename(store / FolderLock::lockFileName, root / "away.lock");

    int said[2];
    int release[2];
    ASSERT_EQ(::pipe(said), 0);
    ASSERT_EQ(::pipe(release), 0);
    const pid_t other = ::fork();
    if (other == 0) {
        const FolderLock theirs(store);
        const char state = theirs.state() == FolderLock::State::held ? 'h' : 'n';
        [[maybe_unused]] const auto written = ::write(said[1], &state, 1);
        char byte;
        [[maybe_unused]] const auto read = ::read(release[0], &byte, 1);
        ::_exit(0);
    }
    char state = 0;
    ASSERT_EQ(::read(said[0], &state, 1), 1);
    ASSERT_EQ(state, 'h');

    delegate.checkStoreFolder();
    EXPECT_TRUE(korvala::platform::writes::stopped());
    EXPECT_EQ(lost, std::vector<QString>{
                        KorvalaAppDelegate::lostMessage(QString::fromStdString(store.string()))});
    korvala::platform::FileDefaults defaults(root / "defaults.json");
    defaults.set("placement", 1);
    EXPECT_FALSE(std::filesystem::exists(root / "defaults.json"));
    delegate.checkStoreFolder();
    EXPECT_EQ(lost.size(), 1u);
    EXPECT_TRUE(told.empty());

    korvala::platform::writes::resumeForTests();
    [[maybe_unused]] const auto written = ::write(release[1], "x", 1);
    int status = 0;
    ::waitpid(other, &status, 0);
    for (const int fd : {said[0], said[1], release[0], release[1]})
        ::close(fd);
}

// The data folder renamed while the instance runs and a copy put back in its place (a restore
// from a backup): the instance holds the new folder too, so no second instance gets in, keeps
// holding the one it writes into, and tells the learner once.
TEST(KorvalaAppDelegate, AStoreFolderReplacedWhileRunningIsHeldAndTheLearnerTold) {
    QTemporaryDir folder;
    const std::filesystem::path root = folder.path().toStdString();
    const std::filesystem::path store = root / "korvala";
    KorvalaAppDelegate delegate(folder.filePath(QStringLiteral("instance")), store);
    std::vector<QString> told;
    delegate.tell = [&](const QString& text) { told.push_back(text); };
    ASSERT_EQ(delegate.launch({}), KorvalaAppDelegate::Launch::serving);
    std::filesystem::rename(store, root / "korvala.moved");
    std::filesystem::create_directories(store);
    ASSERT_TRUE(spinUntil([&] { return !told.empty(); }));  // the instance's own upkeep
    EXPECT_EQ(told, std::vector<QString>{
                        KorvalaAppDelegate::movedMessage(QString::fromStdString(store.string()))});
    using State = korvala::platform::FolderLock::State;
    EXPECT_EQ(korvala::platform::FolderLock(store).state(), State::heldByOther);
    EXPECT_EQ(korvala::platform::FolderLock(root / "korvala.moved").state(), State::heldByOther);
    delegate.checkStoreFolder();
    EXPECT_EQ(told.size(), 1u);
}

// Another user's socket where the learner's instance would listen (a runtime folder swapped
// after it was checked): the start tells it nothing and runs itself rather than end as if it
// had handed over.
TEST(KorvalaAppDelegate, AStartHandsNothingToAnotherUsersSocket) {
    if (!korvala::testing::canActAsOtherUser())
        GTEST_SKIP() << "only root can run a part of the test as another user";
    QTemporaryDir folder;
    ASSERT_EQ(::chmod(QFile::encodeName(folder.path()).constData(), 0777), 0);
    const QString socket = folder.filePath(QStringLiteral("instance"));
    korvala::testing::StrangersSocket stranger(socket.toStdString());
    ASSERT_TRUE(stranger.ready());
    KorvalaAppDelegate delegate(socket, folder.filePath(QStringLiteral("korvala")).toStdString());
    std::vector<QString> urls;
    delegate.openURL = [&](const QString& url) { urls.push_back(url); };
    EXPECT_EQ(delegate.launch({"korvala://sign/42"}), KorvalaAppDelegate::Launch::alone);
    EXPECT_TRUE(delegate.failure().contains(QStringLiteral("another user")))
        << delegate.failure().toStdString();
    EXPECT_EQ(urls, std::vector<QString>{"korvala://sign/42"});
    EXPECT_FALSE(stranger.wasSpokenTo());
}

// Where every flock is refused, the instance still serves the channel (by a byte-range lock),
// so a link from the desktop reaches its window and a second start hands over.
TEST(KorvalaAppDelegate, WhereFlockIsRefusedLinksReachTheRunningInstance) {
    QTemporaryDir folder;
    const Refusal refusal(flockRefuses);
    const QString socket = folder.filePath(QStringLiteral("instance"));
    const std::filesystem::path store = folder.filePath(QStringLiteral("korvala")).toStdString();
    KorvalaAppDelegate running(socket, store);
    std::vector<QString> urls;
    running.openURL = [&](const QString& url) { urls.push_back(url); };
    ASSERT_EQ(running.launch({}), KorvalaAppDelegate::Launch::serving)
        << running.failure().toStdString();
    EXPECT_TRUE(running.failure().isEmpty()) << running.failure().toStdString();
    KorvalaAppDelegate second(socket, store);
    EXPECT_EQ(second.launch({"korvala://sign/42"}), KorvalaAppDelegate::Launch::handedOver)
        << second.failure().toStdString();
    ASSERT_TRUE(spinUntil([&] { return !urls.empty(); }));
    EXPECT_EQ(urls, std::vector<QString>{"korvala://sign/42"});
}

// A start asks the running instance before it looks at any lock: with the data folder swapped
// in place a moment ago (a restore from a backup), or the lock file removed, it hands over,
// and there are never two instances on one folder.
TEST(KorvalaAppDelegate, AStartRightAfterTheFolderOrItsLockFileWentHandsOver) {
    for (auto* refuse : {static_cast<int (*)(FileLock::Method)>(nullptr), flockRefuses}) {
        QTemporaryDir folder;
        const Refusal refusal(refuse);
        const QString socket = folder.filePath(QStringLiteral("instance"));
        const std::filesystem::path root = folder.path().toStdString();
        const std::filesystem::path store = root / "korvala";
        KorvalaAppDelegate running(socket, store);
        ASSERT_EQ(running.launch({}), KorvalaAppDelegate::Launch::serving);

        std::filesystem::rename(store, root / "korvala.old");
        std::filesystem::create_directories(store);  // the restored copy
        KorvalaAppDelegate atOnce(socket, store);
        EXPECT_EQ(atOnce.launch({"korvala://sign/1"}), KorvalaAppDelegate::Launch::handedOver)
            << atOnce.failure().toStdString();
        std::filesystem::remove_all(store);
        std::filesystem::rename(root / "korvala.old", store);

        std::filesystem::remove(store / FolderLock::lockFileName);
        KorvalaAppDelegate afterRemoval(socket, store);
        EXPECT_EQ(afterRemoval.launch({"korvala://sign/2"}),
                  KorvalaAppDelegate::Launch::handedOver);
        running.checkStoreFolder();  // the instance's own upkeep makes the file anew
        EXPECT_EQ(FolderLock(store).state(), FolderLock::State::heldByOther);
    }
}

// The folder swapped again and again tells the learner once, on the lasting banner; the
// folder put back is simply the instance's own again, without a word.
TEST(KorvalaAppDelegate, SwappingTheFolderTellsOnceAndPuttingItBackIsSilent) {
    QTemporaryDir folder;
    const std::filesystem::path root = folder.path().toStdString();
    const std::filesystem::path store = root / "korvala";
    KorvalaAppDelegate delegate(folder.filePath(QStringLiteral("instance")), store);
    std::vector<QString> told;
    std::vector<QString> warned;
    delegate.tell = [&](const QString& text) { told.push_back(text); };
    delegate.warn = [&](const QString& text) { warned.push_back(text); };
    ASSERT_EQ(delegate.launch({}), KorvalaAppDelegate::Launch::serving);

    // Put back: the held folder is the instance's own, and no other is held.
    std::filesystem::rename(store, root / "korvala.held");
    std::filesystem::create_directories(store);
    delegate.checkStoreFolder();
    EXPECT_EQ(FolderLock(store).state(), FolderLock::State::heldByOther);
    std::filesystem::rename(store, root / "korvala.copy");
    std::filesystem::rename(root / "korvala.held", store);
    delegate.checkStoreFolder();
    EXPECT_EQ(FolderLock(store).state(), FolderLock::State::heldByOther);
    EXPECT_EQ(FolderLock(root / "korvala.copy").state(), FolderLock::State::held);

    for (int round = 0; round < 6; ++round) {
        std::filesystem::rename(store, root / "korvala.held");
        std::filesystem::rename(root / "korvala.copy", store);
        delegate.checkStoreFolder();
        EXPECT_EQ(FolderLock(store).state(), FolderLock::State::heldByOther) << round;
        std::filesystem::rename(store, root / "korvala.copy");
        std::filesystem::rename(root / "korvala.held", store);
        delegate.checkStoreFolder();
    }
    EXPECT_EQ(warned, std::vector<QString>{KorvalaAppDelegate::movedMessage(
                          QString::fromStdString(store.string()))});
    EXPECT_TRUE(told.empty());
}

// Another program of the learner's own on the instance socket, answering garbage or a text of
// its own: the start runs on its own, the link is shown, and the program's text never is.
TEST(KorvalaAppDelegate, AStartAnsweredOutsideTheProtocolRunsOnItsOwn) {
    const QByteArray escapes = QByteArray(4000, 'x') + "\\u001b]0;owned\\u0007\\u001b[2J";
    for (const QByteArray& answer :
         {QByteArray("\x01garbage that is no answer\n"), "{\"error\":\"" + escapes + "\"}\n"}) {
        QTemporaryDir folder;
        const QString socket = folder.filePath(QStringLiteral("instance"));
        const ForeignAnswerer other(socket, answer);
        ASSERT_TRUE(other.listening());
        KorvalaAppDelegate delegate(socket,
                                    folder.filePath(QStringLiteral("korvala")).toStdString());
        std::vector<QString> urls;
        delegate.openURL = [&](const QString& url) { urls.push_back(url); };
        const auto launch = delegate.launch({"korvala://sign/42"});
        EXPECT_NE(launch, KorvalaAppDelegate::Launch::failed) << delegate.failure().toStdString();
        EXPECT_NE(launch, KorvalaAppDelegate::Launch::handedOver);
        EXPECT_EQ(urls, std::vector<QString>{"korvala://sign/42"});
        EXPECT_FALSE(delegate.failure().contains(QStringLiteral("xxxx")));
        EXPECT_FALSE(delegate.failure().contains(QStringLiteral("owned")));
    }
}
