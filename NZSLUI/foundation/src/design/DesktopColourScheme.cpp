#include "korvala/ui/design/DesktopColourScheme.hpp"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusReply>
#include <QDBusVariant>
#include <QStandardPaths>
#include <QStringList>

#include "korvala/ui/design/Appearance.hpp"
#include "korvala/ui/design/ControlEdges.hpp"
#include "korvala/ui/design/DesktopMotion.hpp"

namespace korvala::ui {

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearance = QStringLiteral("org.freedesktop.appearance");
const QString colourSchemeKey = QStringLiteral("color-scheme");

// The setting's value out of a reply or a signal: ReadOne and SettingChanged hand a variant
// holding the number, the older Read one more variant around it.
std::optional<DesktopColourPreference> preferenceIn(QVariant value) {
    for (int depth = 0; depth < 3 && value.metaType() == QMetaType::fromType<QDBusVariant>();
         ++depth)
        value = value.value<QDBusVariant>().variant();
    bool number = false;
    const unsigned scheme = value.toUInt(&number);
    if (!number)
        return std::nullopt;
    return colourPreferenceOf(scheme);
}

}  // namespace

// Listens on the bus for the portal's changes; the slot takes the whole message, whose sender
// is checked: only the portal's own word counts, a change sent by any other peer on the bus is
// ignored.
class DesktopColourScheme::PortalListener final : public QObject {
    Q_OBJECT
  public:
    PortalListener(DesktopColourScheme& owner, QDBusConnection bus)
        : QObject(&owner), owner_(owner), bus_(std::move(bus)) {
        bus_.connect(QString(), portalPath, settingsInterface, QStringLiteral("SettingChanged"),
                     this, SLOT(settingChanged(QDBusMessage)));
        ask(QStringLiteral("ReadOne"));
    }
    ~PortalListener() override {
        bus_.disconnect(QString(), portalPath, settingsInterface, QStringLiteral("SettingChanged"),
                        this, SLOT(settingChanged(QDBusMessage)));
    }

  public slots:
    void settingChanged(const QDBusMessage& message) {
        const auto arguments = message.arguments();
        if (arguments.size() != 3 || arguments[0].toString() != appearance ||
            arguments[1].toString() != colourSchemeKey || !fromThePortal(message))
            return;
        owner_.portalSaid(preferenceIn(arguments[2]).value_or(DesktopColourPreference::none));
    }

  private:
    bool fromThePortal(const QDBusMessage& message) const {
        if (!bus_.interface())
            return false;
        const QDBusReply<QString> owner = bus_.interface()->serviceOwner(portalService);
        return owner.isValid() && owner.value() == message.service();
    }

    // ReadOne came with version 2 of the interface; an older portal knows only Read.
    void ask(const QString& method) {
        QDBusMessage call =
            QDBusMessage::createMethodCall(portalService, portalPath, settingsInterface, method);
        call << appearance << colourSchemeKey;
        auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this,
                [this, method](QDBusPendingCallWatcher* finished) {
                    finished->deleteLater();
                    const QDBusMessage reply = finished->reply();
                    if (reply.type() == QDBusMessage::ErrorMessage) {
                        if (method == QStringLiteral("ReadOne") &&
                            reply.errorName() ==
                                QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod")) {
                            ask(QStringLiteral("Read"));
                            return;
                        }
                        owner_.portalSaid(std::nullopt);
                        return;
                    }
                    owner_.portalSaid(reply.arguments().isEmpty()
                                          ? std::nullopt
                                          : preferenceIn(reply.arguments().front()));
                });
    }

    DesktopColourScheme& owner_;
    QDBusConnection bus_;
};

DesktopColourPreference colourPreferenceOf(unsigned value) {
    switch (value) {
        case 1:
            return DesktopColourPreference::dark;
        case 2:
            return DesktopColourPreference::light;
        default:
            return DesktopColourPreference::none;
    }
}

std::optional<DesktopColourPreference> kdeColourPreference(const QString& configHome) {
    const auto value = kdeGlobalsValue(configHome, QStringLiteral("Colors:Window"),
                                       QStringLiteral("BackgroundNormal"));
    if (!value)
        return std::nullopt;
    const QStringList parts = value->split(QLatin1Char(','));
    if (parts.size() < 3)
        return std::nullopt;
    int channels[3] = {};
    for (int i = 0; i < 3; ++i) {
        bool number = false;
        channels[i] = parts[i].trimmed().toInt(&number);
        if (!number || channels[i] < 0 || channels[i] > 255)
            return std::nullopt;
    }
    QPalette window;
    window.setColor(QPalette::Window, QColor(channels[0], channels[1], channels[2]));
    return colourScheme(window) == ColourScheme::dark ? DesktopColourPreference::dark
                                                      : DesktopColourPreference::light;
}

QPalette desktopDarkPalette() {
    QPalette palette;
    const QColor text(240, 240, 240);
    const QColor dimmed(128, 128, 128);
    palette.setColor(QPalette::Window, QColor(30, 30, 30));
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, QColor(22, 22, 22));
    palette.setColor(QPalette::AlternateBase, QColor(38, 38, 38));
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::PlaceholderText, QColor(150, 150, 150));
    palette.setColor(QPalette::Button, QColor(50, 50, 50));
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::BrightText, QColor(255, 110, 110));
    palette.setColor(QPalette::Light, QColor(75, 75, 75));
    palette.setColor(QPalette::Midlight, QColor(62, 62, 62));
    palette.setColor(QPalette::Mid, QColor(44, 44, 44));
    palette.setColor(QPalette::Dark, QColor(18, 18, 18));
    palette.setColor(QPalette::Shadow, QColor(0, 0, 0));
    // Light enough to stand 10:1 from its black text, so that the keyboard's ring on a
    // selected row can stand 3:1 from both the selection and the text.
    palette.setColor(QPalette::Highlight, QColor(110, 185, 255));
    palette.setColor(QPalette::HighlightedText, Qt::black);
    palette.setColor(QPalette::Link, QColor(110, 180, 255));
    palette.setColor(QPalette::LinkVisited, QColor(190, 160, 255));
    palette.setColor(QPalette::ToolTipBase, QColor(50, 50, 50));
    palette.setColor(QPalette::ToolTipText, text);
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, dimmed);
    palette.setColor(QPalette::Disabled, QPalette::Highlight, QColor(70, 70, 70));
    return palette;
}

DesktopColourScheme::Sources DesktopColourScheme::Sources::ofThisMachine() {
    Sources sources;
    sources.currentDesktop = qEnvironmentVariable("XDG_CURRENT_DESKTOP");
    sources.configHome = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return sources;
}

DesktopColourScheme::DesktopColourScheme(QApplication& application, Sources sources,
                                         QObject* parent)
    : QObject(parent), sources_(std::move(sources)), styleOwn_(application.palette()) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!sources_.busAddress.isEmpty()) {
        connectionName_ = QStringLiteral("korvala-desktop-colour-scheme-%1")
                              .arg(reinterpret_cast<quintptr>(this), 0, 16);
        bus = QDBusConnection::connectToBus(sources_.busAddress, connectionName_);
    }
    if (bus.isConnected())
        listener_ = new PortalListener(*this, bus);
    else
        portalSaid(std::nullopt);
}

DesktopColourScheme::~DesktopColourScheme() {
    delete listener_;
    listener_ = nullptr;
    if (!connectionName_.isEmpty())
        QDBusConnection::disconnectFromBus(connectionName_);
}

void DesktopColourScheme::portalSaid(std::optional<DesktopColourPreference> preference) {
    answered_ = true;
    // Without the portal's word, KDE's own colour scheme is the desktop's setting there.
    if (!preference &&
        sources_.currentDesktop.split(QLatin1Char(':')).contains(QStringLiteral("KDE")))
        preference = kdeColourPreference(sources_.configHome);
    apply(preference.value_or(DesktopColourPreference::none));
}

void DesktopColourScheme::apply(DesktopColourPreference preference) {
    preference_ = preference;
    // A style that is dark already is the desktop's own dark look, and stays.
    const bool dark = preference == DesktopColourPreference::dark &&
                      colourScheme(styleOwn_) == ColourScheme::light;
    if (dark && !darkApplied_) {
        darkApplied_ = true;
        QApplication::setPalette(desktopDarkPalette());
    } else if (!dark && darkApplied_) {
        darkApplied_ = false;
        QApplication::setPalette(styleOwn_);
    }
}

void followDesktopColourScheme(QApplication& application) {
    static const QString name = QStringLiteral("korvala-desktop-colour-scheme");
    if (application.findChild<DesktopColourScheme*>(name, Qt::FindDirectChildrenOnly))
        return;
    // The style first: the palette the follower keeps as the style's own is then its.
    installControlEdges(application);
    auto* follower =
        new DesktopColourScheme(application, DesktopColourScheme::Sources::ofThisMachine());
    follower->setParent(&application);
    follower->setObjectName(name);
}

}  // namespace korvala::ui

#include "DesktopColourScheme.moc"
