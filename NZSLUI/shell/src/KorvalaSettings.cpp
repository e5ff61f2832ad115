/*
 * Lays out the Settings window as a column of sections at a fixed width, its height following what
 * the sections need. Practice and sync keep no copy of their values: the widgets show what the
 * preferences and the stored defaults say, and are read again on a change signal or after a change
 * made here. The API key goes another way: reading, saving and removing it are background tasks
 * whose results all end in showKeyState, which sets the key's widgets. Services passed in by the
 * application choose the folder and store it; without the storing one, the folder is shown but
 * cannot be changed.
 */
#include "korvala/ui/shell/KorvalaSettings.hpp"

#include <QCheckBox>
#include <QEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "korvala/platform/SecretMemory.hpp"
#include "korvala/platform/Text.hpp"
#include "korvala/ui/ModuleBundle.hpp"
#include "korvala/ui/app/AppContext.hpp"
#include "korvala/ui/design/SectionLabel.hpp"
#include "korvala/ui/saved/SavedSignsContent.hpp"
#include "korvala/ui/shell/DictionaryDataSection.hpp"
#include "korvala/userdata/SyncFolderBackend.hpp"

namespace korvala::ui {

namespace {

// Reading, saving and removing the key all run under this one name, so a single isRunning question
// covers all three.
constexpr const char* keyTask = "key";

// The colour is given as a palette role, not a fixed colour, so the note follows the palette when
// it changes.
QLabel* footer(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

// Returns the section's widget and hands its layout back through body, to which the caller adds
// its rows below the header. The widget owns that layout, so the caller must not delete it.
QWidget* section(const QString& header, QWidget* parent, QVBoxLayout*& body) {
    auto* widget = new QWidget(parent);
    body = new QVBoxLayout(widget);
    body->setContentsMargins(0, 0, 0, 0);
    body->addWidget(sectionLabel(localised(header.toUtf8().constData()), widget));
    return widget;
}

// A cancelled dialog gives an empty string, which becomes no value, so callers can tell it from a
// chosen folder.
std::optional<std::filesystem::path> desktopFolderDialog(QWidget* parent) {
    const QString chosen = QFileDialog::getExistingDirectory(parent, localised("Choose Folder…"));
    if (chosen.isEmpty())
        return std::nullopt;
    return std::filesystem::path(chosen.toStdString());
}

}  // namespace

KorvalaSettings::KorvalaSettings(AppContext& app, Services services, QWidget* parent)
    : QWidget(parent),
      app_(app),
      services_(std::move(services)),
      tasks_(app.mainThread(), app.workers().general) {
    setWindowTitle(localised("Settings"));
    // With this fallback chooseFolder() can call the service without testing it. The storing
    // service has no fallback: its absence is what disables the sync buttons.
    if (!services_.chooseFolder)
        services_.chooseFolder = desktopFolderDialog;
    // Must come before scoringSection(), which looks at keys_ to decide whether the key field can
    // be used. Without a secrets store keys_ stays empty and every key method returns at once.
    if (app.secrets())
        keys_ = practice::APIKeyStore::standard(app.secrets());

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(20);
    layout->addWidget(practiceSection());
    layout->addWidget(syncSection());
    layout->addWidget(scoringSection());
    dictionaryData_ = new DictionaryDataSection(app.updater(), this);
    layout->addWidget(dictionaryData_);

    setFixedWidth(fixedWidth);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Only now do the widgets exist that these two calls fill in: refreshSync writes to the sync
    // labels and buttons, and readKey's result goes to the scoring ones.
    refreshSync();
    readKey();
    fitHeight();
}

KorvalaSettings::~KorvalaSettings() = default;

bool KorvalaSettings::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    // A row shown or hidden (the key's Remove button, the update status) changes the height
    // the sections need: the window follows it.
    if (event->type() == QEvent::LayoutRequest)
        fitHeight();
    return handled;
}

// Wrapped text makes the height depend on the width, so the layout is asked for its height at the
// fixed width when it can answer that, and for its size hint otherwise.
void KorvalaSettings::fitHeight() {
    if (!layout())
        return;
    // Brings the layout up to date first, so that the height asked for below counts rows just
    // shown or hidden.
    layout()->activate();
    const int height = layout()->hasHeightForWidth() ? layout()->heightForWidth(fixedWidth)
                                                     : layout()->sizeHint().height();
    // A height that is already right is left alone: contents needing 480 in a window 480 high set
    // nothing, so following a layout request does not itself ask for another change.
    if (height > 0 && height != this->height())
        setFixedHeight(height);
}

// Practice ------------------------------------------------------------------------------------

QWidget* KorvalaSettings::practiceSection() {
    QVBoxLayout* body = nullptr;
    QWidget* widget = section(QStringLiteral("Practice"), this, body);
    PracticePreferences& preferences = app_.practicePreferences();
    keepRecordings_ = new QCheckBox(localised("Keep recordings after a session"), widget);
    keepRecordings_->setChecked(preferences.keepsRecordings());
    body->addWidget(keepRecordings_);
    body->addWidget(footer(localised("Recordings never leave this computer."), widget));
    // Only the learner's own change is written; a change made elsewhere (the practice page)
    // is shown without being written back.
    connect(keepRecordings_, &QCheckBox::clicked, this,
            [&preferences](bool keeps) { preferences.setKeepsRecordings(keeps); });
    // setChecked does not emit clicked, so showing a change from elsewhere cannot run the handler
    // above.
    connect(&preferences, &PracticePreferences::keepsRecordingsChanged, this, [this](bool keeps) {
        if (keepRecordings_->isChecked() != keeps)
            keepRecordings_->setChecked(keeps);
    });
    return widget;
}

// Sync ----------------------------------------------------------------------------------------

QWidget* KorvalaSettings::syncSection() {
    QVBoxLayout* body = nullptr;
    QWidget* widget = section(QStringLiteral("Sync"), this, body);
    folder_ = new QLabel(widget);
    folder_->setTextFormat(Qt::PlainText);
    folder_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    folder_->setWordWrap(true);
    body->addWidget(folder_);
    syncProblem_ = new QLabel(widget);
    syncProblem_->setWordWrap(true);
    syncProblem_->setTextFormat(Qt::PlainText);
    syncProblem_->setVisible(false);
    body->addWidget(syncProblem_);
    connect(&app_.syncStatus(), &SyncStatusModel::statusChanged, this,
            &KorvalaSettings::refreshSync);
    auto* buttons = new QHBoxLayout;
    chooseFolder_ = new QPushButton(localised("Choose Folder…"), widget);
    stopSyncing_ = new QPushButton(localised("Stop Syncing"), widget);
    buttons->addWidget(chooseFolder_);
    buttons->addWidget(stopSyncing_);
    buttons->addStretch();
    body->addLayout(buttons);
    body->addWidget(
        footer(localised("Korvala keeps your saved signs, lists and history in step through this "
                         "folder. A file-sync program such as Syncthing or Nextcloud carries it "
                         "between your computers."),
               widget));
    connect(chooseFolder_, &QPushButton::clicked, this, &KorvalaSettings::chooseFolder);
    connect(stopSyncing_, &QPushButton::clicked, this, &KorvalaSettings::stopSyncing);
    return widget;
}

// A missing entry and an empty one both mean that no folder is set. The value is read from the
// defaults on each call, so it is as fresh as what was last stored.
std::optional<std::filesystem::path> KorvalaSettings::syncFolder() const {
    const auto folder =
        app_.defaults()->string(std::string(userdata::SyncFolderBackend::folderKey));
    if (!folder || folder->empty())
        return std::nullopt;
    return std::filesystem::path(*folder);
}

void KorvalaSettings::refreshSync() {
    const auto folder = syncFolder();
    // A folder's name may hold anything; it is shown as plain text, broken anywhere it must.
    QString shown = folder ? QString::fromStdString(folder->string()) : localised("None");
    // A zero-width space after each slash gives the label places to wrap: "/srv/signs" gets two.
    // The tooltip and the accessible name below take the path without them.
    if (folder)
        shown.replace(QLatin1Char('/'), QStringLiteral("/\u200B"));
    folder_->setText(shown);
    folder_->setToolTip(folder ? QString::fromStdString(folder->string()) : QString());
    folder_->setAccessibleName(folder ? QString::fromStdString(folder->string())
                                      : localised("None"));
    // The same words as the Saved screen's note, for the states that keep saves here.
    const auto status = app_.syncStatus().status();
    // Not being signed in gives no note here, whatever syncNoteContent would say for it.
    const auto problem = status.kind() == userdata::SyncStatus::Case::notSignedIn
                             ? std::nullopt
                             : syncNoteContent(status);
    syncProblem_->setText(problem ? problem->text : QString());
    // A note needs a folder as well as a problem: with no folder set, the label stays hidden even
    // if the status has words for it.
    syncProblem_->setVisible(folder && problem);
    const bool canChange = static_cast<bool>(services_.setSyncFolder);
    chooseFolder_->setEnabled(canChange);
    stopSyncing_->setEnabled(canChange && folder.has_value());
}

void KorvalaSettings::chooseFolder() {
    if (!services_.setSyncFolder)
        return;
    const auto chosen = services_.chooseFolder(this);
    if (!chosen || chosen->empty())
        return;
    // Stored as a full path, so it does not depend on the directory the program was started in:
    // "signs/../lists" chosen from /srv becomes "/srv/lists". The tidying works on the text alone
    // and does not resolve symbolic links.
    services_.setSyncFolder(std::filesystem::absolute(*chosen).lexically_normal());
    // What is shown is what the application stored, not what was asked.
    refreshSync();
}

void KorvalaSettings::stopSyncing() {
    if (!services_.setSyncFolder)
        return;
    // No value is how the service is told to drop the folder; an empty path is not used for that.
    services_.setSyncFolder(std::nullopt);
    refreshSync();
}

// Scoring -------------------------------------------------------------------------------------

QWidget* KorvalaSettings::scoringSection() {
    QVBoxLayout* body = nullptr;
    QWidget* widget = section(QStringLiteral("Scoring"), this, body);
    auto* row = new QHBoxLayout;
    auto* label = new QLabel(localised("Your API key"), widget);
    keyField_ = new QLineEdit(widget);
    keyField_->setEchoMode(QLineEdit::Password);
    keyField_->setAccessibleName(localised("Your API key"));
    label->setBuddy(keyField_);
    saveKey_ = new QPushButton(localised("Save"), widget);
    removeKey_ = new QPushButton(localised("Remove"), widget);
    row->addWidget(label);
    row->addWidget(keyField_, 1);
    row->addWidget(saveKey_);
    row->addWidget(removeKey_);
    body->addLayout(row);
    keyProblem_ = new QLabel(widget);
    keyProblem_->setWordWrap(true);
    keyProblem_->setVisible(false);
    body->addWidget(keyProblem_);
    body->addWidget(footer(localised("Used to score written answers with the remote language "
                                     "model. Kept in your keyring, never in a file."),
                           widget));
    // Remove stays hidden until readKey reports a stored key, and Save stays off until something
    // is typed.
    removeKey_->setVisible(false);
    saveKey_->setEnabled(false);
    const bool available = keys_.has_value();
    keyField_->setEnabled(available);
    // White space alone would remove the stored key: Save waits for a real key.
    connect(keyField_, &QLineEdit::textChanged, this, [this](const QString& text) {
        // While a key task runs, typing cannot turn Save back on; showKeyState decides again from
        // the field's text when the task ends.
        saveKey_->setEnabled(keys_ && !text.trimmed().isEmpty() && !tasks_.isRunning(keyTask));
    });
    // Return goes by the button's state, so it cannot start a save that the button would refuse.
    connect(keyField_, &QLineEdit::returnPressed, this, [this] {
        if (saveKey_->isEnabled())
            saveKey();
    });
    connect(saveKey_, &QPushButton::clicked, this, &KorvalaSettings::saveKey);
    connect(removeKey_, &QPushButton::clicked, this, &KorvalaSettings::removeKey);
    return widget;
}

// Ends each key task: it turns Remove back on after saveKey or removeKey turned it off, and judges
// Save by the text now in the field. An empty problem hides the message left by an earlier
// failure.
void KorvalaSettings::showKeyState(bool hasKey, const QString& problem) {
    hasKey_ = hasKey;
    removeKey_->setVisible(hasKey);
    removeKey_->setEnabled(true);
    keyProblem_->setText(problem);
    keyProblem_->setVisible(!problem.isEmpty());
    saveKey_->setEnabled(keys_ && !keyField_->text().trimmed().isEmpty());
}

void KorvalaSettings::readKey() {
    if (!keys_)
        return;
    // The keyring may block (it can ask to be unlocked): it is asked on a worker, and only
    // whether a key is there comes back.
    auto keys = *keys_;
    tasks_.run(
        keyTask, [keys] { return keys.hasKey(); },
        [this](bool hasKey) { showKeyState(hasKey, {}); });
}

void KorvalaSettings::saveKey() {
    if (!keys_)
        return;
    std::string key = keyField_->text().toStdString();
    // The window's own copy of the text is wiped on this early way out too.
    if (platform::text::trimWhitespaceAndNewlines(key).empty()) {
        platform::wipeSecret(key);
        return;
    }
    // Both buttons are off until the result arrives, so a second save or a removal cannot be
    // started from them meanwhile.
    saveKey_->setEnabled(false);
    removeKey_->setEnabled(false);
    auto keys = *keys_;
    // Shared rather than captured by value: if the task object is copied, the copies still point
    // to one string, and the wipe after saving reaches it.
    auto secret = std::make_shared<std::string>(std::move(key));
    tasks_.run(
        keyTask,
        [keys, secret]() mutable {
            const bool saved = keys.save(*secret);
            platform::wipeSecret(*secret);
            // Whether a key is there is asked apart from whether the save worked. A refused save
            // over an older key gives false and true: the message shows and Remove stays.
            return std::pair{saved, keys.hasKey()};
        },
        [this](std::pair<bool, bool> result) {
            const auto [saved, hasKey] = result;
            // Saved: the field is emptied, so the key is never on screen again. Refused: it
            // stays, so the learner can try again.
            if (saved)
                keyField_->clear();
            // Called after the field is emptied, so a saved key leaves Save off, while a refused
            // one, still in the field, turns it on again.
            showKeyState(hasKey,
                         saved ? QString() : localised("Your keyring did not take the key."));
        });
}

// Leaves the field alone: text typed but not saved is still there afterwards, and Save comes back
// on for it.
void KorvalaSettings::removeKey() {
    if (!keys_)
        return;
    saveKey_->setEnabled(false);
    removeKey_->setEnabled(false);
    auto keys = *keys_;
    tasks_.run(
        keyTask,
        [keys]() mutable {
            const bool removed = keys.delete_();
            // A removal that worked normally gives true and false, which hides Remove and shows no
            // message; a refusal with the key still there gives false and true, which keeps Remove
            // for another try.
            return std::pair{removed, keys.hasKey()};
        },
        [this](std::pair<bool, bool> result) {
            const auto [removed, hasKey] = result;
            showKeyState(hasKey,
                         removed ? QString() : localised("Your keyring did not give up the key."));
        });
}

}  // namespace korvala::ui
