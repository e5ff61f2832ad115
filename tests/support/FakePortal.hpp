/*
 * Registers a virtual object on a bus connection of its own, so that calls to the portal's path
 * arrive in `handleMessage` as raw messages and are told apart there by interface, member and
 * arguments. The held scheme is shared by both directions: `handleMessage` puts it in replies, and
 * `change` updates it before sending the signal. A test should check `registered()` first, since
 * the constructor reports a failed setup there and does not throw.
 */
#pragma once
// The desktop portal's Settings interface as a test needs it, on a bus the test owns: it answers
// "org.freedesktop.appearance" "color-scheme" with the value it holds (through ReadOne, or only
// through the older Read), announces a change with SettingChanged, and counts the questions.
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QString>

namespace korvala::testing {

class FakePortal final : public QDBusVirtualObject {
  public:
    static constexpr const char* service = "org.freedesktop.portal.Desktop";
    static constexpr const char* path = "/org/freedesktop/portal/desktop";
    static constexpr const char* interface = "org.freedesktop.portal.Settings";

    /// Takes the portal's name on a connection of its own to `address`.
    FakePortal(const QString& address, unsigned scheme, bool knowsReadOne = true)
        : connection_(QDBusConnection::connectToBus(address, QStringLiteral("fake-portal"))),
          scheme_(scheme),
          knowsReadOne_(knowsReadOne) {
        // The object goes up before the name is claimed, so a client that sees the service appear
        // finds the path already answering. The chain stops at the first step that fails and
        // leaves `registered_` false.
        registered_ = connection_.isConnected() &&
                      connection_.registerVirtualObject(QString::fromLatin1(path), this) &&
                      connection_.registerService(QString::fromLatin1(service));
    }
    ~FakePortal() override {
        connection_.unregisterService(QString::fromLatin1(service));
        connection_.unregisterObject(QString::fromLatin1(path));
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-portal"));
    }
    FakePortal(const FakePortal&) = delete;
    FakePortal& operator=(const FakePortal&) = delete;

    bool registered() const { return registered_; }
    int questions() const { return questions_; }

    /// Holds `scheme` from now on and tells the bus.
    void change(unsigned scheme) {
        // Stored before the signal goes out, so a client that reacts by asking again gets the new
        // value.
        scheme_ = scheme;
        QDBusMessage signal =
            QDBusMessage::createSignal(QString::fromLatin1(path), QString::fromLatin1(interface),
                                       QStringLiteral("SettingChanged"));
        // The signal carries namespace, key and value; the `QDBusVariant` makes the third argument
        // a D-Bus variant, not a bare unsigned integer.
        signal << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme")
               << QVariant::fromValue(QDBusVariant(QVariant(scheme_)));
        connection_.send(signal);
    }

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        // Returning false leaves the message to Qt D-Bus as unhandled, and it is not counted as a
        // question.
        if (message.interface() != QString::fromLatin1(interface))
            return false;
        // Counted before the arguments are examined, so calls that end in an error count too. A
        // client that tries ReadOne, is refused and falls back to Read adds two.
        ++questions_;
        const auto arguments = message.arguments();
        const bool asked = arguments.size() == 2 &&
                           arguments[0].toString() == "org.freedesktop.appearance" &&
                           arguments[1].toString() == "color-scheme";
        // ReadOne wraps the value in one variant: scheme 1 is sent as variant(uint 1).
        if (message.member() == "ReadOne" && knowsReadOne_ && asked) {
            connection.send(
                message.createReply(QVariant::fromValue(QDBusVariant(QVariant(scheme_)))));
        } else if (message.member() == "Read" && asked) {
            // The older Read wraps it twice, as variant(variant(uint 1)), so a client has to
            // unwrap one more layer than with ReadOne.
            const QDBusVariant inner{QVariant(scheme_)};
            connection.send(
                message.createReply(QVariant::fromValue(QDBusVariant(QVariant::fromValue(inner)))));
        } else if (message.member() == "ReadOne" || message.member() == "Read") {
            // With `knowsReadOne_` false, ReadOne for the colour scheme ends here as an unknown
            // method, which is how a client can tell that it must use Read.
            connection.send(message.createErrorReply(
                message.member() == "ReadOne" ? "org.freedesktop.DBus.Error.UnknownMethod"
                                              : "org.freedesktop.portal.Error.NotFound",
                "no such setting"));
        } else {
            return false;
        }
        return true;
    }

  private:
    QDBusConnection connection_;
    unsigned scheme_;
    bool knowsReadOne_;
    bool registered_ = false;
    int questions_ = 0;
};

}  // namespace korvala::testing
