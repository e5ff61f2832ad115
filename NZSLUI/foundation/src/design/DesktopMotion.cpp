#include "korvala/ui/design/DesktopMotion.hpp"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTextStream>

namespace korvala::ui {

std::optional<QString> kdeGlobalsValue(const QString& configHome, const QString& group,
                                       const QString& key) {
    if (configHome.isEmpty())
        return std::nullopt;
    QFile file(QDir(configHome).filePath(QStringLiteral("kdeglobals")));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return std::nullopt;
    QTextStream in(&file);
    const QString header = QLatin1Char('[') + group + QLatin1Char(']');
    bool inGroup = false;
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inGroup = line == header;
            continue;
        }
        if (!inGroup)
            continue;
        const auto equals = line.indexOf(QLatin1Char('='));
        if (equals >= 0 && line.left(equals).trimmed() == key)
            return line.mid(equals + 1).trimmed();
    }
    return std::nullopt;
}

namespace {

// KDE: AnimationDurationFactor in the [KDE] group of kdeglobals; 0 turns animations off.
std::optional<bool> kdeReducesMotion(const QString& configHome) {
    const auto value = kdeGlobalsValue(configHome, QStringLiteral("KDE"),
                                       QStringLiteral("AnimationDurationFactor"));
    if (!value)
        return std::nullopt;
    bool number = false;
    const double factor = value->toDouble(&number);
    if (!number)
        return std::nullopt;
    return factor == 0.0;
}

std::optional<bool> gnomeReducesMotion(const DesktopMotionSources& sources) {
    if (!sources.gnomeAnimations)
        return std::nullopt;
    const auto value = sources.gnomeAnimations();
    if (!value)
        return std::nullopt;
    const QString answer = value->trimmed();
    if (answer == QStringLiteral("false"))
        return true;
    if (answer == QStringLiteral("true"))
        return false;
    return std::nullopt;
}

}  // namespace

DesktopMotionSources DesktopMotionSources::ofThisMachine() {
    DesktopMotionSources sources;
    sources.currentDesktop = qEnvironmentVariable("XDG_CURRENT_DESKTOP");
    sources.configHome = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    sources.gnomeAnimations = []() -> std::optional<QString> {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("gsettings"));
        if (program.isEmpty())
            return std::nullopt;
        QProcess gsettings;
        gsettings.setProcessChannelMode(QProcess::SeparateChannels);
        gsettings.start(program,
                        {QStringLiteral("get"), QStringLiteral("org.gnome.desktop.interface"),
                         QStringLiteral("enable-animations")});
        if (!gsettings.waitForFinished(2000) || gsettings.exitStatus() != QProcess::NormalExit ||
            gsettings.exitCode() != 0) {
            gsettings.kill();
            gsettings.waitForFinished(500);
            return std::nullopt;
        }
        return QString::fromUtf8(gsettings.readAllStandardOutput());
    };
    return sources;
}

std::optional<bool> desktopReducesMotion(const DesktopMotionSources& sources) {
    const bool kde = sources.currentDesktop.split(QLatin1Char(':')).contains(QStringLiteral("KDE"));
    if (kde) {
        if (const auto reduces = kdeReducesMotion(sources.configHome))
            return reduces;
        return gnomeReducesMotion(sources);
    }
    if (const auto reduces = gnomeReducesMotion(sources))
        return reduces;
    return kdeReducesMotion(sources.configHome);
}

bool desktopReducesMotion() {
    static const bool reduces =
        desktopReducesMotion(DesktopMotionSources::ofThisMachine()).value_or(false);
    return reduces;
}

}  // namespace korvala::ui
