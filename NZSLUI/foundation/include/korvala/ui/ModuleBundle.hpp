#pragma once
// The interface module's resource bundle, "NZSLUI_NZSLUI.bundle": the string tables from which
// every interface text is localised (keyed by its English text) and resource files such as the
// diagram pictures. A copy is compiled into the program; a folder of that name beside the
// program's installed resources, or beside the executable, overrides it.
#include <QHash>
#include <QString>
#include <QStringList>
#include <optional>

namespace korvala::ui {

class ModuleBundle {
  public:
    static inline const char* kName = "NZSLUI_NZSLUI.bundle";

    /// The bundle of this process, found on first use (thread-safe) and then kept. When no
    /// candidate holds one, the bundle falls back to the English keys and the fault is reported
    /// once on standard error: the widget process must never fail towards its host.
    static const ModuleBundle& shared();

    /// The candidate folders in search order: the main resources folder (`KORVALA_RESOURCES`,
    /// else `<exe>/../share/korvala`), the compiled-in resources, the executable's own folder.
    static QStringList candidateFolders();

    /// The first candidate whose "NZSLUI_NZSLUI.bundle" folder opens; nothing when none does.
    static std::optional<ModuleBundle> find(const QStringList& candidates);

    /// The bundle that has no resources: every text is its own key.
    static ModuleBundle fallback();

    const QString& folder() const noexcept { return folder_; }
    bool isFallback() const noexcept { return folder_.isEmpty(); }

    /// The text for `key` in the default table of the current locale; the key itself when
    /// there is no translation.
    QString localised(const QString& key) const;

    /// The form of a count key ("%lld seconds") for an ICU plural category ("one", "few",
    /// "other"), falling back to "other"; nothing when the table has no forms for the key.
    std::optional<QString> pluralForm(const QString& key, const QString& category) const;

    /// Loads the tables of another locale ("mi_NZ", "C"); the bundle loads the current one.
    void loadStrings(const QString& localeName);

    /// The full path of a resource file inside the bundle ("diagrams/x.png"), or an empty text
    /// when the bundle has no such file.
    QString resourcePath(const QString& relative) const;

  private:
    explicit ModuleBundle(QString folder);
    void loadStrings();

    QString folder_;
    QHash<QString, QString> strings_;
    QHash<QString, QHash<QString, QString>> pluralForms_;
};

/// The localised text for an English key, from the shared bundle.
QString localised(const char* englishKey);
QString localised(const QString& englishKey);

}  // namespace korvala::ui
