#include "korvala/ui/commands/KorvalaAppDelegate.hpp"

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QThread>

namespace korvala::ui {

KorvalaAppDelegate::KorvalaAppDelegate(QString socketPath, QObject* parent)
    : QObject(parent), channel_(std::move(socketPath)) {
    connect(&channel_, &InstanceChannel::received, this,
            [this](const InstanceRequest& request) { handle(request); });
}

QString KorvalaAppDelegate::primarySelection() {
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app)
        return {};
    QClipboard* clipboard = QGuiApplication::clipboard();
    // Desktops without a primary selection have only the clipboard to offer.
    return clipboard->supportsSelection() ? clipboard->text(QClipboard::Selection)
                                          : clipboard->text();
}

KorvalaAppDelegate::Launch KorvalaAppDelegate::launch(const QStringList& arguments) {
    using Outcome = InstanceChannel::Delivery::Outcome;
    failure_.clear();
    const auto request = InstanceRequest::fromArguments(arguments, selection);
    // A plain start asks a running instance to show its main window.
    const InstanceRequest handOver = request.value_or(InstanceRequest{InstanceRequest::Url{}});
    const QString& socket = channel_.socketPath();
    if (socket.isEmpty()) {
        failure_ = QStringLiteral("no private folder for the instance channel: ") +
                   InstanceChannel::runtimeFolder().problem;
        if (request)
            handle(*request);
        return Launch::alone;
    }
    // An instance that is still starting answers once its window is up; a first start may copy
    // the dictionary in first.
    constexpr int startingInstanceMs = 30000;
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        const auto delivery = InstanceChannel::deliver(handOver, socket);
        if (delivery.outcome == Outcome::delivered)
            return Launch::handedOver;
        if (delivery.outcome == Outcome::refused) {
            failure_ = delivery.error;
            return Launch::failed;
        }
        switch (channel_.claim()) {
            case InstanceChannel::Claim::serving:
                if (request)
                    handle(*request);
                return Launch::serving;
            case InstanceChannel::Claim::unserved:
            case InstanceChannel::Claim::noChannel:
                failure_ = QStringLiteral("the instance channel cannot be served at ") + socket;
                if (request)
                    handle(*request);
                return Launch::alone;
            case InstanceChannel::Claim::heldByOther:
                break;  // another start is becoming the instance: hand over to it
        }
        if (clock.elapsed() > startingInstanceMs) {
            failure_ = QStringLiteral("another Korvala is running but does not answer");
            return Launch::failed;
        }
        QThread::msleep(50);
    }
}

std::optional<QString> KorvalaAppDelegate::handle(const InstanceRequest& request) {
    if (const auto* lookUp = std::get_if<InstanceRequest::LookUp>(&request.value)) {
        auto message = services_.lookUp(lookUp->text);
        // The look-up came from a desktop action or another start: nobody else will say it.
        if (message && tell)
            tell(*message);
        return message;
    }
    if (openURL)
        openURL(std::get<InstanceRequest::Url>(request.value).url);
    return std::nullopt;
}

}  // namespace korvala::ui
