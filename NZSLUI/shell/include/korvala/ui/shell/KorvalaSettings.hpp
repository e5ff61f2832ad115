#pragma once
// The content of the Settings window, 460 wide and as tall as its sections: "Practice" (keeping
// recordings, through the one shared practice preferences object, so that a running practice
// session and this window never disagree), "Sync" (the folder the learner's data is kept in
// step through), "Scoring" (the learner's own API key, kept in the keyring and never shown),
// and the dictionary data section over the application's updater.
#include <QWidget>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "korvala/practice/APIKeyStore.hpp"
#include "korvala/ui/threads/BackgroundTasks.hpp"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace korvala::ui {

class AppContext;
class DictionaryDataSection;

class KorvalaSettings : public QWidget {
    Q_OBJECT
  public:
    static constexpr int fixedWidth = 460;

    struct Services {
        /// Sets the sync folder, or with none stops syncing: writes "sync.folder" and restarts
        /// the sync backend. The application supplies it; without it the sync buttons are off.
        std::function<void(const std::optional<std::filesystem::path>& folder)> setSyncFolder;
        /// Asks the learner for a folder; none when they cancel. Empty: the desktop's dialog.
        std::function<std::optional<std::filesystem::path>(QWidget* parent)> chooseFolder;
    };

    /// `app` must outlive the settings.
    explicit KorvalaSettings(AppContext& app, Services services = {}, QWidget* parent = nullptr);
    ~KorvalaSettings() override;

    QCheckBox* keepRecordingsToggle() const noexcept { return keepRecordings_; }
    QLabel* syncFolderLabel() const noexcept { return folder_; }
    /// Names what keeps this computer's saves from the folder (full, cannot be written);
    /// hidden otherwise.
    QLabel* syncProblemLabel() const noexcept { return syncProblem_; }
    QPushButton* chooseFolderButton() const noexcept { return chooseFolder_; }
    QPushButton* stopSyncingButton() const noexcept { return stopSyncing_; }
    QLineEdit* apiKeyField() const noexcept { return keyField_; }
    QPushButton* saveKeyButton() const noexcept { return saveKey_; }
    QPushButton* removeKeyButton() const noexcept { return removeKey_; }
    /// Says so when the keyring would not take or give up the key; hidden otherwise.
    QLabel* keyProblemLabel() const noexcept { return keyProblem_; }
    DictionaryDataSection* dictionaryData() const noexcept { return dictionaryData_; }

    /// The folder syncing goes through, from "sync.folder"; none while not syncing.
    std::optional<std::filesystem::path> syncFolder() const;
    /// Whether a key is stored, as last read from the keyring.
    bool hasStoredKey() const noexcept { return hasKey_; }

  protected:
    bool event(QEvent* event) override;

  private:
    QWidget* practiceSection();
    QWidget* syncSection();
    QWidget* scoringSection();
    void refreshSync();
    void chooseFolder();
    void stopSyncing();
    void readKey();
    void saveKey();
    void removeKey();
    void showKeyState(bool hasKey, const QString& problem);
    void fitHeight();

    AppContext& app_;
    Services services_;
    std::optional<practice::APIKeyStore> keys_;
    BackgroundTasks tasks_;
    QCheckBox* keepRecordings_ = nullptr;
    QLabel* folder_ = nullptr;
    QLabel* syncProblem_ = nullptr;
    QPushButton* chooseFolder_ = nullptr;
    QPushButton* stopSyncing_ = nullptr;
    QLineEdit* keyField_ = nullptr;
    QPushButton* saveKey_ = nullptr;
    QPushButton* removeKey_ = nullptr;
    QLabel* keyProblem_ = nullptr;
    DictionaryDataSection* dictionaryData_ = nullptr;
    bool hasKey_ = false;
};

}  // namespace korvala::ui
