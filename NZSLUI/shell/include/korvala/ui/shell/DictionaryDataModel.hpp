#pragma once
// What the dictionary data section shows, read from its updater each time: the installed
// version's date, the check button's label and whether it can be pressed, and the status row.
// It keeps no state of its own, so every section over one updater shows the same check.
#include <QObject>
#include <QString>
#include <optional>
#include <string_view>

#include "korvala/ui/app/DictionaryUpdater.hpp"

namespace korvala::ui {

class DictionaryDataModel : public QObject {
    Q_OBJECT
  public:
    struct StatusRow {
        QString text;             ///< localised, or the failure's message verbatim
        std::string_view symbol;  ///< "checkmark.circle", "checkmark.circle.fill", ...
        bool footnote = false;    ///< a failure's message is set in the footnote font
        QString details = {};     ///< a failure's technical detail, behind a disclosure
        friend bool operator==(const StatusRow&, const StatusRow&) = default;
    };

    /// `updater` must outlive the model.
    explicit DictionaryDataModel(DictionaryUpdater& updater, QObject* parent = nullptr);

    DictionaryUpdater& updater() const noexcept { return updater_; }

    static QString header();
    static QString footer();
    static QString versionLabel();
    /// The installed release's date (day, full month name, year in the learner's locale), or
    /// "Unknown".
    QString versionText() const;
    /// "Check for updates", or the running phase's text.
    QString buttonText() const;
    /// The spinner beside the phase's text, while a check runs.
    bool showsProgress() const;
    /// Not while a check runs, nor before a dictionary version is known.
    bool buttonEnabled() const;
    std::optional<StatusRow> statusRow() const;

    /// The button's action: starts a check and does not wait for it.
    void check();

  signals:
    /// The updater's status or installed version changed.
    void changed();

  private:
    DictionaryUpdater& updater_;
};

}  // namespace korvala::ui
