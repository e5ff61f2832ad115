#include "korvala/ui/ModuleBundle.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace korvala::ui {

namespace {
QString executableFolder() {
    // QCoreApplication may not exist yet (the widget commands look texts up early), so ask the
    // kernel for the executable's own path.
    QFileInfo exe(QStringLiteral("/proc/self/exe"));
    return exe.exists() ? QFileInfo(exe.symLinkTarget()).absolutePath() : QString();
}
}  // namespace

ModuleBundle::ModuleBundle(QString folder) : folder_(std::move(folder)) {
    loadStrings();
}

ModuleBundle ModuleBundle::fallback() {
    return ModuleBundle(QString());
}

QStringList ModuleBundle::candidateFolders() {
    QStringList candidates;
    const QString exeDir = executableFolder();
    if (const char* env = std::getenv("KORVALA_RESOURCES"); env && *env) {
        candidates << QString::fromLocal8Bit(env);
    } else if (!exeDir.isEmpty()) {
        candidates << QDir::cleanPath(exeDir + QStringLiteral("/../share/korvala"));
    }
    candidates << QStringLiteral(":/");
    if (!exeDir.isEmpty())
        candidates << exeDir;
    return candidates;
}

std::optional<ModuleBundle> ModuleBundle::find(const QStringList& candidates) {
    for (const QString& candidate : candidates) {
        if (candidate.isEmpty())
            continue;
        QString folder = QDir(candidate).filePath(QString::fromLatin1(kName));
        if (candidate == QStringLiteral(":/"))
            folder = QStringLiteral(":/") + QString::fromLatin1(kName);
        if (QFileInfo(folder).isDir())
            return ModuleBundle(folder);
    }
    return std::nullopt;
}

const ModuleBundle& ModuleBundle::shared() {
    static const ModuleBundle bundle = [] {
        if (auto found = find(candidateFolders()))
            return *found;
        std::fprintf(stderr, "unable to find bundle named NZSLUI_NZSLUI; showing English texts\n");
        return fallback();
    }();
    return bundle;
}

void ModuleBundle::loadStrings() {
    if (folder_.isEmpty())
        return;
    // The default table of the current locale: the full locale name first, then its language.
    const QLocale locale;
    QStringList names{locale.name(), locale.name().section(QLatin1Char('_'), 0, 0)};
    for (const QString& name : names) {
        QFile file(folder_ + QStringLiteral("/strings/") + name + QStringLiteral(".json"));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const auto object = QJsonDocument::fromJson(file.readAll()).object();
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (it.value().isString())
                strings_.insert(it.key(), it.value().toString());
        }
        return;
    }
}

QString ModuleBundle::localised(const QString& key) const {
    return strings_.value(key, key);
}

QString ModuleBundle::resourcePath(const QString& relative) const {
    if (folder_.isEmpty() || relative.contains(QStringLiteral("..")))
        return {};
    const QString path = folder_ + QLatin1Char('/') + relative;
    return QFileInfo(path).isFile() ? path : QString();
}

QString localised(const char* englishKey) {
    return localised(QString::fromUtf8(englishKey));
}
QString localised(const QString& englishKey) {
    return ModuleBundle::shared().localised(englishKey);
}

}  // namespace korvala::ui
