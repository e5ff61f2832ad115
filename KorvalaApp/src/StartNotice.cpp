#include "korvala/app/StartNotice.hpp"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QEvent>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QVariantMap>
#include <iostream>

#include "korvala/app/CompositionRoot.hpp"
#include "korvala/ui/ModuleBundle.hpp"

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

// Notes a quit under way: the windows it closes are closed by no one's choice. A quit that a
// window refuses is over by the next turn of the loop.
class QuitWatch final : public QObject {
  public:
    using QObject::QObject;
    bool quitting() const { return quitting_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == qApp && event->type() == QEvent::Quit) {
            quitting_ = true;
            QTimer::singleShot(0, this, [this] { quitting_ = false; });
        }
        return false;
    }

  private:
    bool quitting_ = false;
};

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

bool askToTryAgainAtStart(const QString& text) {
    std::cerr << "korvala: " << text.toStdString() << std::endl;
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Korvala"), text);
    auto* again = box.addButton(ui::localised("Try again"), QMessageBox::AcceptRole);
    auto* quit = box.addButton(ui::localised("Quit"), QMessageBox::RejectRole);
    box.setDefaultButton(again);
    box.setEscapeButton(quit);
    box.exec();
    return box.clickedButton() == again;
}

void showUserDataNotice(QWidget& parent, const Composition& app) {
    if (!app.userDataNotice)
        return;
    auto* box =
        new QMessageBox(QMessageBox::Warning, QStringLiteral("Korvala"),
                        QString::fromStdString(*app.userDataNotice), QMessageBox::Ok, &parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // A quit (the Quit command, an ending signal) closes every window before the loop ends, and
    // the session's end closes them before its signal: neither is the learner closing it.
    auto* quit = new QuitWatch(box);
    qApp->installEventFilter(quit);
    QObject::connect(box, &QMessageBox::finished, box, [&app, quit] {
        if (!quit->quitting() && !qApp->isSavingSession())
            userDataNoticeSeen(app);
    });
    box->open();
}

}  // namespace korvala::app
