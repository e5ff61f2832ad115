#pragma once
// Whether the desktop asks for dark windows, as the desktop publishes it: the XDG desktop
// portal's appearance setting ("org.freedesktop.appearance" "color-scheme", read over the
// session bus and followed while the program runs), else, on KDE, the window colour of the
// colour scheme in kdeglobals. The application's palette turns dark with it; where the desktop
// says nothing, the palette stays the one the style gave.
#include <QObject>
#include <QPalette>
#include <QString>
#include <optional>

class QApplication;

namespace korvala::ui {

enum class DesktopColourPreference { none, dark, light };

/// The portal's "color-scheme" value: 1 prefers dark, 2 prefers light, anything else (0
/// included) states no preference.
DesktopColourPreference colourPreferenceOf(unsigned value);

/// KDE's colour scheme, from the [Colors:Window] BackgroundNormal entry of kdeglobals in
/// `configHome`: dark for a dark window colour; none without the file or the entry.
std::optional<DesktopColourPreference> kdeColourPreference(const QString& configHome);

/// The palette given to a dark desktop whose style hands out a light one: every role a screen
/// reads, text at least 4.5:1 against its grounds.
QPalette desktopDarkPalette();

/// Follows the desktop's preference on an application's palette. Main thread only; it lives as
/// long as the application or its owner.
class DesktopColourScheme : public QObject {
    Q_OBJECT
  public:
    struct Sources {
        /// The bus the portal answers on; empty: the session bus.
        QString busAddress;
        /// The desktop's names, as XDG_CURRENT_DESKTOP gives them ("KDE", "ubuntu:GNOME").
        QString currentDesktop;
        /// The folder of the user's configuration files (XDG_CONFIG_HOME, else ~/.config).
        QString configHome;

        static Sources ofThisMachine();
    };

    /// Asks the portal at once (without waiting for its answer) and listens for its changes;
    /// the palette `application` has now is the one kept for a light or silent desktop.
    DesktopColourScheme(QApplication& application, Sources sources, QObject* parent = nullptr);
    ~DesktopColourScheme() override;

    DesktopColourPreference preference() const noexcept { return preference_; }
    /// Whether the portal has answered (with a value or with an error).
    bool portalAnswered() const noexcept { return answered_; }

  private:
    class PortalListener;
    void portalSaid(std::optional<DesktopColourPreference> preference);
    void apply(DesktopColourPreference preference);

    Sources sources_;
    QPalette styleOwn_;
    QString connectionName_;
    PortalListener* listener_ = nullptr;
    DesktopColourPreference preference_ = DesktopColourPreference::none;
    bool answered_ = false;
    bool darkApplied_ = false;
};

/// Makes the application follow this machine's desktop, once per application.
void followDesktopColourScheme(QApplication& application);

}  // namespace korvala::ui
