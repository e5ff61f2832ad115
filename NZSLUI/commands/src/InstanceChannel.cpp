#include "korvala/ui/commands/InstanceChannel.hpp"

#include <unistd.h>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QUrl>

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

QString InstanceChannel::defaultSocketPath() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir())
        return runtime + QStringLiteral("/korvala-instance");
    // Without a runtime folder, a folder of our own that only this user may enter.
    const QString folder =
        QDir::tempPath() + QStringLiteral("/korvala-%1").arg(static_cast<qulonglong>(::getuid()));
    QDir().mkpath(folder);
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return folder + QStringLiteral("/instance");
}

InstanceChannel::InstanceChannel(QString socketPath, QObject* parent)
    : QObject(parent), socketPath_(std::move(socketPath)) {}

InstanceChannel::~InstanceChannel() {
    if (server_)
        server_->close();
}

bool InstanceChannel::isListening() const {
    return server_ && server_->isListening();
}

bool InstanceChannel::listen() {
    if (isListening())
        return true;
    {
        // Someone answering means a live instance; a file nobody answers on was left behind.
        QLocalSocket probe;
        probe.connectToServer(socketPath_);
        if (probe.waitForConnected(500)) {
            probe.disconnectFromServer();
            return false;
        }
    }
    QLocalServer::removeServer(socketPath_);
    delete server_;
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_, &QLocalServer::newConnection, this, &InstanceChannel::accept);
    if (!server_->listen(socketPath_)) {
        delete server_;
        server_ = nullptr;
        return false;
    }
    return true;
}

void InstanceChannel::accept() {
    while (auto* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        readFrom(socket);
    }
}

void InstanceChannel::readFrom(QLocalSocket* socket) {
    while (socket->canReadLine()) {
        QByteArray line = socket->readLine(maxLineLength + 1);
        if (!line.endsWith('\n')) {
            socket->abort();
            return;
        }
        line.chop(1);
        if (auto request = InstanceRequest::decode(line))
            emit received(*request);
    }
    if (socket->bytesAvailable() > maxLineLength)
        socket->abort();
}

bool InstanceChannel::send(const InstanceRequest& request, const QString& socketPath,
                           int timeoutMs) {
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    const QByteArray line = request.encoded();
    if (socket.write(line) != line.size())
        return false;
    if (!socket.waitForBytesWritten(timeoutMs) && socket.bytesToWrite() > 0)
        return false;
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(timeoutMs);
    return true;
}

}  // namespace korvala::ui
