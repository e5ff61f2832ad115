/*
 * Finds the interface's resource folder and reads its JSON text tables into memory, so that
 * looking up a text touches no file. The candidate folders are tried in order and the first that
 * holds the bundle wins; without one, an empty bundle answers each key with the key itself.
 * Constructing a bundle loads its tables into two maps, one for plain texts and one for plural
 * forms. The free functions at the end go through one shared bundle, made on first use.
 */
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
    // An empty result makes candidateFolders leave out both folders derived from the executable.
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
    // A non-empty variable replaces the share folder instead of joining it; the embedded resources
    // and the executable's folder still follow as later choices.
    if (const char* env = std::getenv("KORVALA_RESOURCES"); env && *env) {
        candidates << QString::fromLocal8Bit(env);
    } else if (!exeDir.isEmpty()) {
        // An executable in /usr/bin gives /usr/share/korvala.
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
        // Only the folder's existence counts: one without any tables still ends the search.
        if (QFileInfo(folder).isDir())
            return ModuleBundle(folder);
    }
    return std::nullopt;
}

const ModuleBundle& ModuleBundle::shared() {
    // The static is initialised once even when threads race here, and the locale is read at that
    // moment, so a later change of the default locale leaves these texts as they are.
    static const ModuleBundle bundle = [] {
        if (auto found = find(candidateFolders()))
            return *found;
        std::fprintf(stderr, "unable to find bundle named NZSLUI_NZSLUI; showing English texts\n");
        return fallback();
    }();
    return bundle;
}

void ModuleBundle::loadStrings() {
    loadStrings(QLocale().name());
}

void ModuleBundle::loadStrings(const QString& localeName) {
    strings_.clear();
    pluralForms_.clear();
    if (folder_.isEmpty())
        return;
    // The table of the locale (its full name, else its language), with the English table
    // beneath it for the entries it lacks. The English table holds the plural forms of the
    // English keys, so a locale without a table of its own (the C locale among them) still
    // counts correctly, and quietly shows the English texts.
    QStringList names;
    // "mi_NZ" gives "mi"; a name without an underscore gives itself.
    const QString language = localeName.section(QLatin1Char('_'), 0, 0);
    for (const QString& name : {localeName, language})
        if (!name.isEmpty() && name != QStringLiteral("en") && !names.contains(name) &&
            QFileInfo::exists(folder_ + QStringLiteral("/strings/") + name +
                              QStringLiteral(".json"))) {
            names << name;
            break;
        }
    names << QStringLiteral("en");
    for (const QString& name : names) {
        QFile file(folder_ + QStringLiteral("/strings/") + name + QStringLiteral(".json"));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        // A file that does not parse yields an empty object, so it adds nothing and the next table
        // fills the gap.
        const auto object = QJsonDocument::fromJson(file.readAll()).object();
        for (auto it = object.begin(); it != object.end(); ++it) {
            // Looking in both maps keeps a key in one of them at most.
            if (strings_.contains(it.key()) || pluralForms_.contains(it.key()))
                continue;  // the locale's own entry stands
            if (it.value().isString()) {
                strings_.insert(it.key(), it.value().toString());
            } else if (it.value().isObject()) {
                QHash<QString, QString> forms;
                const auto formObject = it.value().toObject();
                for (auto form = formObject.begin(); form != formObject.end(); ++form)
                    if (form.value().isString())
                        forms.insert(form.key(), form.value().toString());
                // The forms of a key come from one table as a set; a category missing here is not
                // filled from the English table but falls to "other" in pluralForm.
                pluralForms_.insert(it.key(), forms);
            }
        }
    }
}

std::optional<QString> ModuleBundle::pluralForm(const QString& key, const QString& category) const {
    const auto found = pluralForms_.find(key);
    if (found == pluralForms_.end())
        return std::nullopt;
    if (auto form = found->find(category); form != found->end())
        return *form;
    if (auto other = found->find(QStringLiteral("other")); other != found->end())
        return *other;
    return std::nullopt;
}

// A key that has only plural forms is not in this map, so it too comes back unchanged.
QString ModuleBundle::localised(const QString& key) const {
    return strings_.value(key, key);
}

// Empty for a missing file, a directory, or a path with ".." anywhere in it, even inside a file
// name.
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
