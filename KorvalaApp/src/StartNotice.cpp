#include "korvala/app/StartNotice.hpp"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QMessageBox>
#include <QVariantMap>
#include <iostream>

namespace korvala::app {

namespace {

// The notification service answers at once when there is one; a desktop without it must not
// hold the start up.
constexpr int kNotifyTimeoutMs = 1000;

bool notify(const QString& text) {
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    auto call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.Notifications"),
                                               QStringLiteral("/org/freedesktop/Notifications"),
                                               QStringLiteral("org.freedesktop.Notifications"),
                                               QStringLiteral("Notify"));
    call << QStringLiteral("Korvala") << 0u << QStringLiteral("korvala")
         << QStringLiteral("Korvala") << text << QStringList() << QVariantMap() << -1;
    const auto reply = bus.call(call, QDBus::Block, kNotifyTimeoutMs);
    return reply.type() == QDBusMessage::ReplyMessage;
}

}  // namespace

NoticeShown tellAtStart(const QString& text) {
    std::cerr << "korvala: " << text.toStdString() << std::endl;
    const bool traced = !qEnvironmentVariableIsEmpty("KORVALA_TRACE_NAVIGATION");
    if (notify(text)) {
        if (traced)
            std::cerr << "korvala: said in a notification" << std::endl;
        return NoticeShown::notification;
    }
    if (traced)
        std::cerr << "korvala: said in a window" << std::endl;
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Korvala"), text, QMessageBox::Ok);
    box.exec();
    return NoticeShown::window;
}

}  // namespace korvala::app
