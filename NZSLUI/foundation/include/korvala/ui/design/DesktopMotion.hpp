#pragma once
// Whether the desktop asks applications to leave animations out, as the desktop itself keeps
// the setting: GNOME (and the desktops built on its settings) in org.gnome.desktop.interface
// enable-animations, KDE in kdeglobals as [KDE] AnimationDurationFactor=0.
#include <QString>
#include <functional>
#include <optional>

namespace korvala::ui {

/// Where the desktop's setting is read from.
struct DesktopMotionSources {
    /// The desktop's names, as XDG_CURRENT_DESKTOP gives them ("KDE", "ubuntu:GNOME").
    QString currentDesktop;
    /// The folder of the user's configuration files (XDG_CONFIG_HOME, else ~/.config).
    QString configHome;
    /// GNOME's enable-animations as `gsettings get` prints it ("true", "false"); none where
    /// the desktop has no such setting.
    std::function<std::optional<QString>()> gnomeAnimations;

    /// This machine's: its environment, and the gsettings program when there is one.
    static DesktopMotionSources ofThisMachine();
};

/// The value of `key` in the [group] group of KDE's kdeglobals in `configHome`, trimmed; none
/// without the file, the group or the key.
std::optional<QString> kdeGlobalsValue(const QString& configHome, const QString& group,
                                       const QString& key);

/// Whether the desktop reduces motion; none when it publishes no setting. KDE's file is read
/// on a KDE desktop and GNOME's setting elsewhere; the other is the fallback.
std::optional<bool> desktopReducesMotion(const DesktopMotionSources& sources);

/// The running desktop's setting, read once per process; false when it publishes none.
bool desktopReducesMotion();

}  // namespace korvala::ui
