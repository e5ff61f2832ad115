/*
 * Drives the settings window through its own widgets, with clicks and typed keys, and reads the
 * results back from in-memory defaults, an in-memory secret store and a list of recorded sync
 * calls. SettingsRig holds those stores and one AppContext, so windows made from the same rig
 * share state and a later window opens on what an earlier one saved. After saving a key or posting
 * a sync event, a test runs the ManualExecutor's pending work before it looks at the window. The
 * test of a folder that cannot be written builds its own context, because it needs a SyncMonitor
 * over a backend that posts events on demand.
 */
#include <gtest/gtest.h>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <sstream>

#include "Palettes.hpp"
#include "ScreenTour.hpp"
#include "ShellTestContext.hpp"
#include "TempDir.hpp"
#include "korvala/ui/app/AppContext.hpp"
#include "korvala/ui/practice/PracticeModel.hpp"
#include "korvala/ui/shell/DictionaryDataSection.hpp"
#include "korvala/ui/shell/KorvalaSettings.hpp"
#include "korvala/userdata/SyncFolderBackend.hpp"

namespace korvala::ui {
namespace {

namespace kt = korvala::testing;

// Taken from the backend's constant, so the rig's hook writes the same key that the backend names.
const std::string folderKey(userdata::SyncFolderBackend::folderKey);
// Spelled out here, so that renaming the key in the preferences makes the toggle test fail.
const std::string keepsKey = "practice.keepsRecordings";

// Members are destroyed in reverse order, so app goes before the executor, the stores and the
// directory it was built on. The windows from make() carry callbacks that capture this: declare
// the rig before them, and do not copy or move it while one is alive.
struct SettingsRig {
    kt::TempDir dir;
    ManualExecutor mainThread;
    std::shared_ptr<platform::MemoryDefaults> defaults =
        std::make_shared<platform::MemoryDefaults>();
    std::shared_ptr<platform::MemorySecretStore> secrets =
        std::make_shared<platform::MemorySecretStore>();
    std::unique_ptr<AppContext> app;
    // One entry for each call of the hook, in order: a path when a folder is chosen, nullopt when
    // syncing is stopped.
    std::vector<std::optional<std::filesystem::path>> syncCalls;
    // The answer of the folder dialog. It starts as nullopt, which stands for a cancelled dialog,
    // and stays in force until a test changes it.
    std::optional<std::filesystem::path> nextChoice;

    // With withSecrets false the store still exists in the rig but is not handed to the context.
    explicit SettingsRig(bool withSecrets = true) {
        auto services = kt::requiredShellServices(dir.path());
        services.defaults = defaults;
        if (withSecrets)
            services.secrets = secrets;
        // The rig keeps its own shared pointers to defaults and secrets, so a test can still read
        // and change them after services has been moved away.
        app = std::make_unique<AppContext>(std::move(services), mainThread, 0);
    }

    // Stands in for the application's restart of the sync backend: it writes the key.
    KorvalaSettings::Services services(bool canSync = true) {
        KorvalaSettings::Services s;
        // With canSync false the hook is left empty, and the window then disables both folder
        // buttons, even when a folder is stored.
        if (canSync)
            s.setSyncFolder = [this](const std::optional<std::filesystem::path>& folder) {
                syncCalls.push_back(folder);
                if (folder)
                    defaults->set(folderKey, folder->string());
                else
                    defaults->remove(folderKey);
            };
        // Reads nextChoice at the time of the call, not when the window is made, so a test can
        // change the answer between two clicks.
        s.chooseFolder = [this](QWidget*) { return nextChoice; };
        return s;
    }
    // Shows a new window over the shared app, then drains the executor and Qt's events, so that
    // the caller gets it with its posted work and layout done.
    std::unique_ptr<KorvalaSettings> make(bool canSync = true) {
        auto settings = std::make_unique<KorvalaSettings>(*app, services(canSync));
        settings->show();
        mainThread.runPending();
        QApplication::processEvents();
        return settings;
    }
    // Reads through a fresh APIKeyStore over the rig's secrets and not through the window, so it
    // tells what was really stored.
    std::optional<std::string> storedKey() {
        return practice::APIKeyStore::standard(secrets).key();
    }
};

// Leaves out labels that are hidden inside the widget. isVisibleTo asks whether a label would show
// if the widget did, so the widget itself need not be on screen.
QStringList labelTexts(const QWidget& widget) {
    QStringList texts;
    for (auto* label : widget.findChildren<QLabel*>())
        if (label->isVisibleTo(&widget))
            texts << label->text();
    return texts;
}

TEST(KorvalaSettings, HoldsItsFourSectionsInOrderAt460WideAndAsTallAsThey) {
    SettingsRig rig;
    auto settings = rig.make();
    const QStringList texts = labelTexts(*settings);
    // Below zero, so that a first header at y 0 would still count as lower than the one before it.
    int previous = -1;
    for (const char* header : {"PRACTICE", "SYNC", "SCORING", "DICTIONARY DATA"}) {
        const auto labels = settings->findChildren<QLabel*>();
        auto found = std::find_if(labels.begin(), labels.end(),
                                  [&](QLabel* l) { return l->text() == header; });
        // Must stop the test here, since the iterator is dereferenced just below.
        ASSERT_NE(found, labels.end()) << header;
        // Mapped to the window's coordinates, because a label's own y counts from its parent and
        // could not be compared across sections.
        const int y = (*found)->mapTo(settings.get(), QPoint()).y();
        EXPECT_GT(y, previous) << header;
        previous = y;
    }
    for (const char* text :
         {"Recordings never leave this computer.", "None", "Your API key",
          "Korvala keeps your saved signs, lists and history in step through this folder. A "
          "file-sync program such as Syncthing or Nextcloud carries it between your computers.",
          "Used to score written answers with the remote language model. Kept in your keyring, "
          "never in a file."})
        EXPECT_TRUE(texts.contains(QString::fromUtf8(text))) << text;
    EXPECT_EQ(settings->keepRecordingsToggle()->text(), "Keep recordings after a session");
    EXPECT_EQ(settings->chooseFolderButton()->text(), QString::fromUtf8("Choose Folder…"));
    EXPECT_EQ(settings->stopSyncingButton()->text(), "Stop Syncing");
    EXPECT_EQ(settings->apiKeyField()->echoMode(), QLineEdit::Password);

    EXPECT_EQ(settings->width(), KorvalaSettings::fixedWidth);
    EXPECT_EQ(settings->minimumWidth(), settings->maximumWidth());
    // Exactly as tall as the sections: the last one ends at the bottom margin.
    const auto* last = settings->dictionaryData();
    // The lower edge of the last section, in window coordinates. With a bottom margin of 20, say,
    // a window 600 high must have it at 580: a gap and a cut-off section both fail.
    const int bottom = last->mapTo(settings.get(), QPoint(0, last->height())).y();
    EXPECT_EQ(settings->height() - bottom, settings->layout()->contentsMargins().bottom());
    EXPECT_EQ(settings->minimumHeight(), settings->maximumHeight());
    EXPECT_FALSE(kt::saveScreen(*settings, "settings-no-key-no-folder").isEmpty());
}

TEST(KorvalaSettings, TheToggleWritesOnChangeAndALivePracticeModelSeesIt) {
    SettingsRig rig;
    Workers workers(0);
    // Built on the same preferences object as the settings window, so a change made on either side
    // has to reach the other without a reload.
    PracticeModel practice({}, rig.app->practicePreferences(), rig.mainThread, workers.dictionary,
                           workers.general);
    auto settings = rig.make();
    EXPECT_FALSE(settings->keepRecordingsToggle()->isChecked());
    EXPECT_EQ(rig.defaults->boolean(keepsKey), std::nullopt);  // showing writes nothing

    QTest::mouseClick(settings->keepRecordingsToggle(), Qt::LeftButton);
    EXPECT_EQ(rig.defaults->boolean(keepsKey), true);
    // The session running now keeps its clips at the end: the model reads the same object.
    EXPECT_TRUE(practice.keepsRecordings());

    // Turned off on the practice page while Settings is open: the toggle follows.
    practice.setKeepsRecordings(false);
    EXPECT_FALSE(settings->keepRecordingsToggle()->isChecked());
    EXPECT_EQ(rig.defaults->boolean(keepsKey), false);

    // Set on the preferences directly, past both the window and the model: the new window must
    // read the value as it opens, and the old one must follow while open.
    rig.app->practicePreferences().setKeepsRecordings(true);
    auto another = rig.make();
    EXPECT_TRUE(another->keepRecordingsToggle()->isChecked());
    EXPECT_TRUE(settings->keepRecordingsToggle()->isChecked());
}

TEST(KorvalaSettings, SyncChoosesAndStopsTheFolderThroughTheApplication) {
    SettingsRig rig;
    auto settings = rig.make();
    EXPECT_EQ(settings->syncFolderLabel()->text(), "None");
    EXPECT_TRUE(settings->chooseFolderButton()->isEnabled());
    EXPECT_FALSE(settings->stopSyncingButton()->isEnabled());

    // Cancelling the dialog changes nothing.
    QTest::mouseClick(settings->chooseFolderButton(), Qt::LeftButton);
    EXPECT_TRUE(rig.syncCalls.empty());

    // The folder is named but not created here, and the space in its name must come through
    // unchanged.
    const auto folder = rig.dir / "Sync Folder";
    rig.nextChoice = folder;
    QTest::mouseClick(settings->chooseFolderButton(), Qt::LeftButton);
    ASSERT_EQ(rig.syncCalls.size(), 1u);
    EXPECT_EQ(rig.syncCalls[0], folder);
    EXPECT_EQ(settings->syncFolder(), folder);
    // The label may hold zero-width spaces (U+200B), which let a long path wrap. text() returns a
    // copy, so taking them out for the comparison leaves the label as it is.
    EXPECT_EQ(settings->syncFolderLabel()->text().remove(QChar(0x200B)),
              QString::fromStdString(folder.string()));
    EXPECT_TRUE(settings->stopSyncingButton()->isEnabled());
    settings->resize(settings->size());
    EXPECT_FALSE(kt::saveScreen(*settings, "settings-folder").isEmpty());

    QTest::mouseClick(settings->stopSyncingButton(), Qt::LeftButton);
    ASSERT_EQ(rig.syncCalls.size(), 2u);
    // Stopping goes through the same hook as choosing, with nullopt in place of a path, and the
    // rig's hook then removes the stored key.
    EXPECT_EQ(rig.syncCalls[1], std::nullopt);
    EXPECT_EQ(settings->syncFolderLabel()->text(), "None");
    EXPECT_FALSE(settings->stopSyncingButton()->isEnabled());

    // Without the application's hook there is nothing the buttons could start.
    rig.defaults->set(folderKey, "/srv/sync");
    auto unhooked = rig.make(false);
    EXPECT_EQ(unhooked->syncFolderLabel()->text().remove(QChar(0x200B)), "/srv/sync");
    EXPECT_FALSE(unhooked->chooseFolderButton()->isEnabled());
    EXPECT_FALSE(unhooked->stopSyncingButton()->isEnabled());
}

// Posts the events a sync folder that cannot be written gives.
struct RefusingBackend : userdata::SyncBackend {
    // Available throughout, so the messages in the test come from the posted events and not from
    // the account.
    userdata::AccountStatus accountStatus() override { return userdata::AccountStatus::available; }
    // A failed export. The error carries a technical reason and a text for the learner; the test
    // expects the sentence in the window without the reason.
    void refuse() {
        post({userdata::SyncEvent::exportType, userdata::currentInstant(),
              userdata::SyncError("cannot write: Read-only file system",
                                  std::string(userdata::SyncFolderBackend::cannotWriteText))});
    }
    // A failed import, the other direction, with its own text for the learner.
    void lackRoom() {
        post({userdata::SyncEvent::importType, userdata::currentInstant(),
              userdata::SyncError("journal not merged: 4096 bytes free",
                                  std::string(userdata::SyncFolderBackend::noRoomText))});
    }
    // An export without an error, which has to take an earlier message down.
    void succeed() {
        post({userdata::SyncEvent::exportType, userdata::currentInstant(), std::nullopt});
    }
};

TEST(KorvalaSettings, TheSyncSectionSaysWhenTheFolderCannotBeWritten) {
    kt::TempDir dir;
    ManualExecutor mainThread;
    auto defaults = std::make_shared<platform::MemoryDefaults>();
    // Stored before the window is made, so that it opens with a folder already chosen.
    defaults->set(folderKey, "/srv/sync");
    auto backend = std::make_shared<RefusingBackend>();
    auto services = kt::requiredShellServices(dir.path());
    services.defaults = defaults;
    std::ostringstream console;
    // The monitor writes into a string stream here. The stream is declared before app, which
    // receives the monitor, and so outlives it.
    services.sync = std::make_shared<userdata::SyncMonitor>("c", backend, &console);
    // Observation has to start before the backend posts its first event.
    services.sync->startObservingSyncEvents();
    AppContext app(std::move(services), mainThread, 0);
    KorvalaSettings settings(app);
    settings.show();
    EXPECT_FALSE(settings.syncProblemLabel()->isVisible());

    backend->refuse();
    mainThread.runPending();
    EXPECT_TRUE(settings.syncProblemLabel()->isVisible());
    EXPECT_EQ(settings.syncProblemLabel()->text(),
              "Your sync folder cannot be written to, so new saves stay on this computer.");
    // Lets the layout react to the new text before it is measured: heightForWidth is the height
    // the wrapped sentence needs at the label's present width.
    QApplication::processEvents();
    EXPECT_GE(settings.syncProblemLabel()->height(),
              settings.syncProblemLabel()->heightForWidth(settings.syncProblemLabel()->width()))
        << "the window grows to hold the whole sentence";
    EXPECT_FALSE(kt::saveScreen(settings, "settings-folder-read-only").isEmpty());
    settings.setPalette(kt::darkPalette());
    EXPECT_FALSE(kt::saveScreen(settings, "settings-folder-read-only-dark").isEmpty());

    backend->succeed();
    mainThread.runPending();
    EXPECT_FALSE(settings.syncProblemLabel()->isVisible());

    // A disk too full to bring changes in is said here too.
    backend->lackRoom();
    mainThread.runPending();
    EXPECT_TRUE(settings.syncProblemLabel()->isVisible());
    EXPECT_EQ(settings.syncProblemLabel()->text(),
              "This computer's disk is nearly full, so changes from your other computers are not "
              "brought in.");
}

TEST(KorvalaSettings, TheKeyIsSavedToTheKeyringClearedAndNeverShown) {
    SettingsRig rig;
    auto settings = rig.make();
    auto* field = settings->apiKeyField();
    EXPECT_FALSE(settings->removeKeyButton()->isVisibleTo(settings.get()));
    EXPECT_FALSE(settings->saveKeyButton()->isEnabled());

    // White space alone is no key (saving it would delete the stored one).
    QTest::keyClicks(field, "   ");
    EXPECT_FALSE(settings->saveKeyButton()->isEnabled());
    field->clear();

    // The blanks around the key are typed on purpose: the stored key must come back without them.
    QTest::keyClicks(field, " sk-test-123 ");
    EXPECT_TRUE(settings->saveKeyButton()->isEnabled());
    QTest::mouseClick(settings->saveKeyButton(), Qt::LeftButton);
    rig.mainThread.runPending();
    EXPECT_EQ(rig.storedKey(), "sk-test-123");
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_TRUE(settings->removeKeyButton()->isVisibleTo(settings.get()));
    EXPECT_TRUE(settings->hasStoredKey());
    EXPECT_FALSE(kt::saveScreen(*settings, "settings-key-stored").isEmpty());
    settings->setAutoFillBackground(true);
    settings->setPalette(kt::darkPalette());
    EXPECT_FALSE(kt::saveScreen(*settings, "settings-key-stored-dark").isEmpty());

    // A window opened later knows a key is there but never shows it.
    auto later = rig.make();
    EXPECT_TRUE(later->removeKeyButton()->isVisibleTo(later.get()));
    EXPECT_TRUE(later->apiKeyField()->text().isEmpty());

    // Removed from the first window while the later one is still open.
    QTest::mouseClick(settings->removeKeyButton(), Qt::LeftButton);
    rig.mainThread.runPending();
    EXPECT_EQ(rig.storedKey(), std::nullopt);
    EXPECT_FALSE(settings->removeKeyButton()->isVisibleTo(settings.get()));
}

TEST(KorvalaSettings, AKeyringThatRefusesIsSaidSoAndTheTypedKeyStays) {
    SettingsRig rig;
    // Stored before the window is made, so there is an older key for the failed save to leave in
    // place.
    practice::APIKeyStore::standard(rig.secrets).save("old-key");
    auto settings = rig.make();
    EXPECT_TRUE(settings->removeKeyButton()->isVisibleTo(settings.get()));
    rig.secrets->setFailsSaves(true);
    QTest::keyClicks(settings->apiKeyField(), "new-key");
    // Return saves just as the button does. The refused save must change neither the stored key
    // nor the typed text, and Remove stays because the old key is still there.
    QTest::keyClick(settings->apiKeyField(), Qt::Key_Return);
    rig.mainThread.runPending();
    EXPECT_EQ(rig.storedKey(), "old-key");
    EXPECT_EQ(settings->apiKeyField()->text(), "new-key");
    EXPECT_TRUE(settings->keyProblemLabel()->isVisibleTo(settings.get()));
    EXPECT_FALSE(settings->keyProblemLabel()->text().isEmpty());
    EXPECT_TRUE(settings->removeKeyButton()->isVisibleTo(settings.get()));

    // With no keyring at all the field cannot be used.
    SettingsRig bare(false);
    auto without = bare.make();
    EXPECT_FALSE(without->apiKeyField()->isEnabled());
    EXPECT_FALSE(without->saveKeyButton()->isEnabled());
}

}  // namespace
}  // namespace korvala::ui
