#include "korvala/ui/commands/InstanceChannel.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <cerrno>
#include <cstring>

namespace korvala::ui {

QByteArray InstanceRequest::encoded() const {
    QJsonObject object;
    if (const auto* lookUp = std::get_if<LookUp>(&value))
        object.insert(QStringLiteral("lookUp"), lookUp->text);
    else
        object.insert(QStringLiteral("url"), std::get<Url>(value).url);
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

std::optional<InstanceRequest> InstanceRequest::decode(const QByteArray& line) {
    QJsonParseError error{};
    const auto document = QJsonDocument::fromJson(line, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const auto object = document.object();
    if (object.size() != 1)
        return std::nullopt;
    if (const auto text = object.value(QStringLiteral("lookUp")); text.isString())
        return InstanceRequest{LookUp{text.toString()}};
    if (const auto url = object.value(QStringLiteral("url")); url.isString())
        return InstanceRequest{Url{url.toString()}};
    return std::nullopt;
}

std::optional<InstanceRequest> InstanceRequest::fromArguments(
    const QStringList& arguments, const std::function<QString()>& selection) {
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (argument == QLatin1String("--look-up")) {
            if (i + 1 >= arguments.size())
                return std::nullopt;
            return InstanceRequest{LookUp{arguments[i + 1]}};
        }
        if (argument == QLatin1String("--look-up-selection"))
            return InstanceRequest{LookUp{selection ? selection() : QString()}};
        if (argument == QLatin1String("--"))
            continue;
        if (!argument.startsWith(QLatin1Char('-')))
            return InstanceRequest{Url{argument}};
    }
    return std::nullopt;
}

namespace {

// Fills in an address for `path`; false when the path does not fit one.
bool addressFor(const QString& path, sockaddr_un& address) {
    const QByteArray name = QFile::encodeName(path);
    if (name.isEmpty() || static_cast<std::size_t>(name.size()) >= sizeof address.sun_path)
        return false;
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name.constData(), static_cast<std::size_t>(name.size()));
    return true;
}

QString lastError() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Waits until `fd` is ready for `events` or `deadline` passes; false on the deadline.
bool await(int fd, short events, const QElapsedTimer& clock, int timeoutMs) {
    for (;;) {
        const qint64 left = timeoutMs - clock.elapsed();
        if (left <= 0)
            return false;
        pollfd entry{fd, events, 0};
        const int n = ::poll(&entry, 1, static_cast<int>(left));
        if (n > 0)
            return true;
        if (n < 0 && errno != EINTR)
            return false;
    }
}

QByteArray answerLine(const QString& error) {
    QJsonObject object;
    if (error.isEmpty())
        object.insert(QStringLiteral("ok"), true);
    else
        object.insert(QStringLiteral("error"), error);
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

}  // namespace

struct InstanceChannel::Connection {
    int fd = -1;
    QSocketNotifier* notifier = nullptr;
    QElapsedTimer age;
    QByteArray line;
    bool overlong = false;  // past the longest line: read on to its end, then refused

    ~Connection() {
        // It may be dropped from its own notifier's signal: the notifier goes later.
        notifier->setEnabled(false);
        notifier->deleteLater();
        ::close(fd);
    }
};

QString InstanceChannel::tooLongMessage() {
    return QStringLiteral("the request is too long: Korvala takes at most 1 MB");
}

InstanceChannel::RuntimeFolder InstanceChannel::runtimeFolder() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir())
        return {runtime, {}};
    // Without a runtime folder, a folder of our own that only this user may enter. Someone
    // else may have made it first, or put a link there: then it is not used at all.
    const QString folder =
        QDir::tempPath() + QStringLiteral("/korvala-%1").arg(static_cast<qulonglong>(::getuid()));
    const QByteArray name = QFile::encodeName(folder);
    if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST)
        return {{}, QStringLiteral("%1 cannot be made: %2").arg(folder, lastError())};
    const int fd = ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ELOOP || errno == ENOTDIR)
            return {{}, QStringLiteral("%1 is not a folder of its own").arg(folder)};
        return {{}, QStringLiteral("%1 cannot be opened: %2").arg(folder, lastError())};
    }
    struct stat status {};
    QString problem;
    if (::fstat(fd, &status) != 0)
        problem = QStringLiteral("%1 cannot be checked: %2").arg(folder, lastError());
    else if (status.st_uid != ::getuid())
        problem = QStringLiteral("%1 belongs to another user").arg(folder);
    else if ((status.st_mode & 077) != 0 && ::fchmod(fd, 0700) != 0)
        problem = QStringLiteral("%1 cannot be made private: %2").arg(folder, lastError());
    ::close(fd);
    if (!problem.isEmpty())
        return {{}, problem};
    return {folder, {}};
}

QString InstanceChannel::defaultSocketPath() {
    const RuntimeFolder folder = runtimeFolder();
    if (folder.path.isEmpty())
        return {};
    if (folder.path == qEnvironmentVariable("XDG_RUNTIME_DIR"))
        return folder.path + QStringLiteral("/korvala-instance");
    return folder.path + QStringLiteral("/instance");
}

InstanceChannel::InstanceChannel(QString socketPath, QObject* parent)
    : QObject(parent), socketPath_(std::move(socketPath)) {}

InstanceChannel::~InstanceChannel() {
    pending_.clear();
    if (listenFd_ >= 0) {
        // The socket file goes with the instance; the lock is let go last, so the next
        // instance never finds a socket nobody is about to remove.
        struct stat status {};
        const QByteArray name = QFile::encodeName(socketPath_);
        if (::lstat(name.constData(), &status) == 0 &&
            static_cast<unsigned long long>(status.st_ino) == socketInode_)
            ::unlink(name.constData());
    }
    closeSocket();
    if (lockFd_ >= 0)
        ::close(lockFd_);
}

QString InstanceChannel::lockPath() const {
    return socketPath_.isEmpty() ? QString() : socketPath_ + QStringLiteral(".lock");
}

bool InstanceChannel::isListening() const {
    return listenFd_ >= 0;
}

bool InstanceChannel::listen() {
    return claim() == Claim::serving;
}

InstanceChannel::Claim InstanceChannel::claim() {
    if (isListening())
        return Claim::serving;
    if (socketPath_.isEmpty())
        return Claim::noChannel;
    if (lockFd_ < 0) {
        const QByteArray name = QFile::encodeName(lockPath());
        const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0)
            return Claim::noChannel;
        int locked;
        while ((locked = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
        }
        if (locked != 0) {
            ::close(fd);
            return Claim::heldByOther;
        }
        lockFd_ = fd;
    }
    if (!upkeep_) {
        // Puts the socket back when its file went or the socket failed, and drops connections
        // that have been quiet too long.
        upkeep_ = new QTimer(this);
        upkeep_->setInterval(1000);
        connect(upkeep_, &QTimer::timeout, this, &InstanceChannel::keepUp);
        upkeep_->start();
    }
    return bindSocket() ? Claim::serving : Claim::unserved;
}

bool InstanceChannel::bindSocket() {
    closeSocket();
    sockaddr_un address{};
    if (!addressFor(socketPath_, address))
        return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // Holding the lock, whatever is at the path was left by an instance that has gone.
    ::unlink(address.sun_path);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::chmod(address.sun_path, 0600) != 0 || ::listen(fd, maxPendingConnections) != 0) {
        ::close(fd);
        return false;
    }
    struct stat status {};
    if (::lstat(address.sun_path, &status) != 0) {
        ::close(fd);
        return false;
    }
    socketInode_ = static_cast<unsigned long long>(status.st_ino);
    socketDevice_ = static_cast<unsigned long long>(status.st_dev);
    listenFd_ = fd;
    listenNotifier_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(listenNotifier_, &QSocketNotifier::activated, this, &InstanceChannel::acceptPending);
    return true;
}

void InstanceChannel::closeSocket() {
    delete listenNotifier_;
    listenNotifier_ = nullptr;
    if (listenFd_ >= 0)
        ::close(listenFd_);
    listenFd_ = -1;
}

void InstanceChannel::keepUp() {
    for (auto it = pending_.begin(); it != pending_.end();) {
        if ((*it)->age.elapsed() > readDeadlineMs)
            it = pending_.erase(it);
        else
            ++it;
    }
    if (lockFd_ < 0)
        return;
    struct stat status {};
    const QByteArray name = QFile::encodeName(socketPath_);
    const bool inPlace = listenFd_ >= 0 && ::lstat(name.constData(), &status) == 0 &&
                         static_cast<unsigned long long>(status.st_ino) == socketInode_ &&
                         static_cast<unsigned long long>(status.st_dev) == socketDevice_;
    if (!inPlace)
        bindSocket();
    else if (!listenNotifier_->isEnabled())
        listenNotifier_->setEnabled(true);  // after running out of descriptors a moment ago
}

void InstanceChannel::dropOldest() {
    if (!pending_.empty())
        pending_.erase(pending_.begin());
}

void InstanceChannel::acceptPending() {
    for (;;) {
        if (listenFd_ < 0)
            return;
        if (static_cast<int>(pending_.size()) >= maxPendingConnections)
            dropOldest();
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            switch (errno) {
                case EAGAIN:
#if EAGAIN != EWOULDBLOCK
                case EWOULDBLOCK:
#endif
                    return;
                case EINTR:
                case ECONNABORTED:
                case EPROTO:
                    continue;
                case EMFILE:
                case ENFILE:
                case ENOBUFS:
                case ENOMEM:
                    // Out of descriptors: make room if a waiting connection can go, else wait
                    // a moment (the upkeep turns the notifier back on) rather than spin.
                    if (!pending_.empty()) {
                        dropOldest();
                        continue;
                    }
                    listenNotifier_->setEnabled(false);
                    return;
                default:
                    // The socket itself failed: serve a new one.
                    bindSocket();
                    return;
            }
        }
        auto connection = std::make_unique<Connection>();
        connection->fd = fd;
        connection->age.start();
        connection->notifier = new QSocketNotifier(fd, QSocketNotifier::Read);
        connect(connection->notifier, &QSocketNotifier::activated, this,
                [this, fd] { readFrom(fd); });
        pending_.push_back(std::move(connection));
        readFrom(fd);
    }
}

bool InstanceChannel::finish(int fd, const QByteArray& answer) {
    for (auto it = pending_.begin(); it != pending_.end(); ++it) {
        if ((*it)->fd != fd)
            continue;
        const bool answered =
            !answer.isEmpty() &&
            ::send(fd, answer.constData(), static_cast<std::size_t>(answer.size()),
                   MSG_NOSIGNAL | MSG_DONTWAIT) == answer.size();
        pending_.erase(it);
        return answered;
    }
    return false;
}

void InstanceChannel::readFrom(int fd) {
    Connection* connection = nullptr;
    for (const auto& candidate : pending_) {
        if (candidate->fd == fd)
            connection = candidate.get();
    }
    if (!connection)
        return;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return;  // more later, within the deadline
            finish(fd, {});
            return;
        }
        if (n == 0) {
            finish(fd, {});  // gone before a whole line
            return;
        }
        const char* end =
            static_cast<const char*>(std::memchr(buffer, '\n', static_cast<std::size_t>(n)));
        const qsizetype taken = end ? end - buffer : n;
        if (!connection->overlong) {
            if (connection->line.size() + taken > maxLineLength) {
                connection->overlong = true;
                connection->line.clear();
            } else {
                connection->line.append(buffer, taken);
            }
        }
        if (!end)
            continue;
        if (connection->overlong) {
            finish(fd, answerLine(tooLongMessage()));
            return;
        }
        const auto request = InstanceRequest::decode(connection->line);
        // Answered before it is handled: what the instance then does may take a while, and the
        // sender only needs to know the request arrived. A sender that gave up waiting (it
        // tries again) is gone by now, and its request is not handled twice.
        const bool answered =
            finish(fd, answerLine(request ? QString() : QStringLiteral("not a Korvala request")));
        if (request && answered)
            emit received(*request);
        return;
    }
}

InstanceChannel::Delivery InstanceChannel::deliver(const InstanceRequest& request,
                                                   const QString& socketPath, int timeoutMs) {
    using Outcome = Delivery::Outcome;
    sockaddr_un address{};
    if (!addressFor(socketPath, address))
        return {Outcome::noInstance, {}};
    QElapsedTimer clock;
    clock.start();
    const QByteArray line = request.encoded();
    bool connectedOnce = false;
    for (;;) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return {Outcome::noInstance, {}};
        struct Closer {
            int fd;
            ~Closer() { ::close(fd); }
        } closer{fd};
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            if (errno == EAGAIN || errno == EINTR) {
                // The instance's queue of new connections is full: it is busy, not gone.
                connectedOnce = true;
                if (clock.elapsed() >= timeoutMs)
                    return {Outcome::noAnswer, {}};
                QThread::msleep(20);
                continue;
            }
            if (connectedOnce)
                return {Outcome::noAnswer, {}};
            return {Outcome::noInstance, {}};
        }
        connectedOnce = true;
        qsizetype written = 0;
        bool broken = false;
        while (written < line.size()) {
            const ssize_t n = ::send(fd, line.constData() + written,
                                     static_cast<std::size_t>(line.size() - written), MSG_NOSIGNAL);
            if (n >= 0) {
                written += n;
                continue;
            }
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                if (!await(fd, POLLOUT, clock, timeoutMs))
                    return {Outcome::noAnswer, {}};
                continue;
            }
            broken = true;  // the instance closed early; its answer may still be there
            break;
        }
        QByteArray answer;
        while (!answer.contains('\n')) {
            char buffer[4096];
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n > 0) {
                answer.append(buffer, n);
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                if (!await(fd, POLLIN, clock, timeoutMs))
                    return {Outcome::noAnswer, {}};
                continue;
            }
            break;  // closed
        }
        if (!answer.contains('\n')) {
            // Dropped without an answer (the instance was crowded, or closed on a request it
            // could not take): try again while there is time. A request is answered before it
            // is handled, so one without an answer was never handled.
            (void)broken;
            if (clock.elapsed() >= timeoutMs)
                return {Outcome::noAnswer, {}};
            QThread::msleep(20);
            continue;
        }
        const auto object = QJsonDocument::fromJson(answer.left(answer.indexOf('\n'))).object();
        if (object.value(QStringLiteral("ok")).toBool())
            return {Outcome::delivered, {}};
        const QString error = object.value(QStringLiteral("error")).toString();
        return {Outcome::refused, error.isEmpty()
                                      ? QStringLiteral("the running Korvala refused the request")
                                      : error};
    }
}

bool InstanceChannel::send(const InstanceRequest& request, const QString& socketPath,
                           int timeoutMs) {
    return deliver(request, socketPath, timeoutMs).outcome == Delivery::Outcome::delivered;
}

}  // namespace korvala::ui
