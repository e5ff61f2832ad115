#include "korvala/ui/commands/InstanceChannel.hpp"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>
#include <algorithm>
#include <any>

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

std::filesystem::path pathOf(const QString& path) {
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

QString textOf(const std::filesystem::path& path) {
    return QFile::decodeName(QByteArray::fromStdString(path.native()));
}

}  // namespace

QString InstanceChannel::tooLongMessage() {
    return QString::fromStdString(platform::InstanceServer::tooLongMessage());
}

InstanceChannel::RuntimeFolder InstanceChannel::runtimeFolder() {
    const auto folder = platform::InstanceServer::runtimeFolder();
    return {textOf(folder.path), QString::fromStdString(folder.problem)};
}

QString InstanceChannel::defaultSocketPath() {
    return textOf(platform::InstanceServer::defaultSocketPath());
}

InstanceChannel::InstanceChannel(QString socketPath, QObject* parent)
    : QObject(parent),
      socketPath_(std::move(socketPath)),
      server_(std::make_unique<platform::InstanceServer>(
          pathOf(socketPath_), [](std::string_view line) -> platform::InstanceServer::Request {
              auto request = InstanceRequest::decode(
                  QByteArray::fromRawData(line.data(), static_cast<qsizetype>(line.size())));
              if (!request)
                  return {};
              return std::move(*request);
          })) {
    // The server reads on its own thread; the event loop only hears of requests it answered.
    ready_ = new QSocketNotifier(server_->readyFd(), QSocketNotifier::Read, this);
    connect(ready_, &QSocketNotifier::activated, this, &InstanceChannel::takeRequests);
}

// The notifier goes before the server whose descriptor it watches.
InstanceChannel::~InstanceChannel() {
    delete ready_;
}

QString InstanceChannel::lockPath() const {
    return textOf(server_->lockPath());
}

bool InstanceChannel::isListening() const {
    return server_->isListening();
}

bool InstanceChannel::listen() {
    return claim() == Claim::serving;
}

InstanceChannel::Claim InstanceChannel::claim() {
    return server_->claim();
}

// Of the look-ups that came together only the last is shown (each replaces the one before it
// that is not shown yet), so a flood of them costs one, and a link among them is not held back.
void InstanceChannel::takeRequests() {
    auto requests = server_->takeRequests();
    const auto isLookUp = [](const platform::InstanceServer::Request& request) {
        const auto* taken = std::any_cast<InstanceRequest>(&request);
        return taken && std::holds_alternative<InstanceRequest::LookUp>(taken->value);
    };
    const auto last = std::find_if(requests.rbegin(), requests.rend(), isLookUp);
    const auto* lastLookUp = last == requests.rend() ? nullptr : &*last;
    for (const auto& taken : requests) {
        const auto* request = std::any_cast<InstanceRequest>(&taken);
        if (request && (!isLookUp(taken) || &taken == lastLookUp))
            emit received(*request);
    }
}

InstanceChannel::Delivery InstanceChannel::deliver(const InstanceRequest& request,
                                                   const QString& socketPath, int timeoutMs) {
    using Outcome = platform::InstanceServer::Delivery::Outcome;
    const auto delivery = platform::InstanceServer::deliver(request.encoded().toStdString(),
                                                            pathOf(socketPath), timeoutMs);
    switch (delivery.outcome) {
        case Outcome::delivered:
            return {Delivery::Outcome::delivered, {}};
        case Outcome::noServer:
            return {Delivery::Outcome::noInstance, {}};
        case Outcome::refused:
            return {Delivery::Outcome::refused, QString::fromStdString(delivery.error)};
        case Outcome::untrusted:
            return {Delivery::Outcome::untrusted, QString::fromStdString(delivery.error)};
        case Outcome::noAnswer:
            break;
    }
    return {Delivery::Outcome::noAnswer, {}};
}

bool InstanceChannel::send(const InstanceRequest& request, const QString& socketPath,
                           int timeoutMs) {
    return deliver(request, socketPath, timeoutMs).outcome == Delivery::Outcome::delivered;
}

}  // namespace korvala::ui
