#include "korvala/ui/commands/KorvalaAppDelegate.hpp"

#include <QClipboard>
#include <QGuiApplication>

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
    const auto request = InstanceRequest::fromArguments(arguments, selection);
    if (request && InstanceChannel::send(*request, channel_.socketPath()))
        return Launch::handedOver;
    const bool serving = channel_.listen();
    if (request)
        handle(*request);
    return serving ? Launch::serving : Launch::alone;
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
