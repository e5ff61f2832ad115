// The saved recordings screen over a real folder of kept files and the main dictionary fixture,
// with inline work applied on a manual main thread: what it lists and looks up, what each way
// of deleting removes (and what it leaves alone), and what a recording's page shows. Every
// state is saved to the screenshot tour.
#include <gtest/gtest.h>

#include <QMenu>
#include <QTest>
#include <functional>

#include "DictionaryFixtures.hpp"
#include "Palettes.hpp"
#include "RecordingFakes.hpp"
#include "ScreenTour.hpp"
#include "TempDir.hpp"
#include "korvala/ui/practice/SavedRecordingsScreen.hpp"

using namespace korvala;
using namespace std::chrono_literals;
namespace kt = korvala::testing;
using Item = media::SavedRecordings::Item;

namespace {

constexpr std::int64_t day = 1767225600;  // 2026-01-01 00:00 UTC

// The model and the screen get pointers to these members and are made inside the test bodies, so
// they are gone before the fixture is. Nothing here creates the recordings folder; it appears with
// the first file a test writes.
struct Kept : ::testing::Test {
    kt::TempDir folder;
    // The group container's path may hold a space and characters a URL escapes.
    std::filesystem::path recordings = folder / "group container %41" / "Recordings";
    std::shared_ptr<data::DictionaryStore> store = kt::openFixtureStore(folder.path());
    ui::DictionaryHandle dictionary{store};
    ui::ManualExecutor mainThread;
    ui::Worker inline_{0};
    bool containerKnown = true;

    // Everything the list knows of a recording comes from its file: keep(2, 10, day) writes
    // 2-10-1767225600.mov, that is the sign, the sentence's order and the second it was recorded.
    // The content is filler that only gives the file its size.
    std::filesystem::path keep(std::int64_t signID, std::int64_t order, std::int64_t seconds,
                               std::size_t bytes = 1000) {
        const auto file = recordings / (std::to_string(signID) + "-" + std::to_string(order) + "-" +
                                        std::to_string(seconds) + ".mov");
        kt::writeFile(file, std::string(bytes, 'm'));
        return file;
    }
    ui::SavedRecordingsModel::Services modelServices() {
        ui::SavedRecordingsModel::Services s;
        // The flag is read whenever the model asks for the store, so a test can take the container
        // away or bring it back after the model has been built.
        s.openStore = [this]() -> std::optional<media::SavedRecordings> {
            if (!containerKnown)
                return std::nullopt;
            return media::SavedRecordings(recordings);
        };
        s.dictionary = &dictionary;
        // Work posted to this executor waits until a test calls runPending(). That makes the state
        // between asking and answering visible, and the number it returns counts the lookups.
        s.mainThread = &mainThread;
        s.dictionaryWorker = &inline_;
        return s;
    }
    ui::SavedRecordingsScreen::Services screenServices() {
        ui::SavedRecordingsScreen::Services s;
        s.recordings = modelServices();
        s.views.makeVideo = kt::StandInVideo::factory();
        // An empty answer counts as a cancelled dialog, so no test here can stop at a real file
        // chooser.
        s.views.sharing.askFile = [](QWidget*, const QString&) { return QString(); };
        return s;
    }
    // Gives the texts in row order, so one comparison checks both the content and the sorting.
    std::vector<QString> sentences(const ui::SavedRecordingsScreen& screen) {
        std::vector<QString> texts;
        for (auto* row : screen.rows())
            texts.push_back(row->sentenceLabel()->text());
        return texts;
    }
    void save(QWidget& widget, const std::string& name) {
        widget.resize(560, 640);
        QCoreApplication::processEvents();
        EXPECT_FALSE(kt::saveScreen(widget, name).isEmpty()) << name;
    }
};

TEST(SavedRecordingsTexts, DatesAndTheFooterFollowTheLocale) {
    // Midnight UTC falls on different days by zone: it is 13:00 on 1 January in Auckland and still
    // 16:00 on 31 December in Los Angeles. The two dates below thus depend on the zone being used,
    // not just on the locale's format.
    const auto instant = std::chrono::system_clock::time_point(std::chrono::seconds(day));
    EXPECT_EQ(ui::recordingDateText(instant, "en_NZ", "Pacific/Auckland"), "1 Jan 2026");
    EXPECT_EQ(ui::recordingDateText(instant, "en_US", "America/Los_Angeles"), "Dec 31, 2025");
    EXPECT_EQ(ui::recordingsFooterText(0, "en_NZ"),
              "Zero KB on this device. They are never sent anywhere.");
    EXPECT_EQ(ui::recordingsFooterText(1500000, "en_NZ"),
              "1.5 MB on this device. They are never sent anywhere.");
}

TEST_F(Kept, LoadsNewestFirstAndLooksUpEachSentenceOnce) {
    // The sizes of these files add up to 11,000 bytes, while each stray file below holds 50,000,
    // so a single one counted by mistake would show in the total.
    keep(2, 10, day + 30, 2000);
    keep(2, 2, day + 20, 3000);   // another sentence of the same sign
    keep(2, 10, day + 10, 4000);  // the same sentence again
    keep(3, 1, day + 5);          // its example has no translation
    keep(99, 1, day + 1);         // a sign the dictionary does not have
    // Files that are not kept recordings are neither listed nor counted.
    kt::writeFile(recordings / "notes.txt", std::string(50000, 'm'));
    // This name lacks the third part, the time. The next one has three parts, but they are not
    // numbers. Each fails a different step of reading the name.
    kt::writeFile(recordings / "2-10.mov", std::string(50000, 'm'));
    kt::writeFile(recordings / "a-b-c.mov", std::string(50000, 'm'));

    ui::SavedRecordingsModel model(modelServices());
    model.load();
    ASSERT_EQ(model.items().size(), 5U);
    // Newest first: the recording of day + 30 leads, and the one of day + 1, for sign 99, comes
    // last.
    EXPECT_EQ(model.items()[0].recorded.time_since_epoch(), std::chrono::seconds(day + 30));
    EXPECT_EQ(model.items()[4].signID, 99);
    EXPECT_EQ(model.bytes(), 2000 + 3000 + 4000 + 1000 + 1000);
    // The rows are there before any sentence is known, because the answers are still waiting on
    // the manual executor.
    EXPECT_TRUE(model.isLookingUp());

    // One query per sentence still unknown: the repeat of 2/10 is found before its turn.
    EXPECT_EQ(mainThread.runPending(), 4);
    // Five recordings needed four lookups: 2/10, 2/2, 3/1 and 99/1. Finding nothing also counts as
    // an answer, so two unknown sentences do not leave the model looking up for ever.
    EXPECT_FALSE(model.isLookingUp());
    const auto& items = model.items();
    EXPECT_EQ(model.sentence(items[0]), "I drink tea in the morning.");
    EXPECT_EQ(model.sentence(items[1]), "Tea or coffee?");
    EXPECT_EQ(model.sentence(items[2]), "I drink tea in the morning.");
    // An example without a translation and a sign that is missing altogether look the same to the
    // caller: no sentence.
    EXPECT_EQ(model.sentence(items[3]), std::nullopt);
    EXPECT_EQ(model.sentence(items[4]), std::nullopt);

    // Coming back asks only for the sentences still missing.
    model.load();
    // The two are 3/1 and 99/1. A sentence that was found is remembered, a failed lookup is not,
    // so it gets another chance on the next load.
    EXPECT_EQ(mainThread.runPending(), 2);
}

TEST_F(Kept, WithoutAStoreOrADictionaryItStaysQuiet) {
    keep(2, 10, day);
    containerKnown = false;
    ui::SavedRecordingsModel model(modelServices());
    model.load();
    EXPECT_TRUE(model.items().empty()) << "no container: nothing changes";
    // Without a store both ways of deleting must do nothing; the file checked below is the one
    // written at the start.
    model.remove({});
    model.removeAll();
    EXPECT_TRUE(std::filesystem::exists(recordings / ("2-10-" + std::to_string(day) + ".mov")));

    containerKnown = true;
    // The handle stays in place and only loses its store, so the model keeps the connection
    // through which it hears of a new one.
    dictionary.set(nullptr);
    model.load();
    ASSERT_EQ(model.items().size(), 1U);
    EXPECT_EQ(mainThread.runPending(), 0) << "no dictionary: no lookups";
    EXPECT_EQ(model.sentence(model.items()[0]), std::nullopt);

    // A dictionary that arrives looks the sentences up.
    dictionary.set(store);
    mainThread.runPending();
    // load() was not called again: setting the store was enough to start the lookup, and running
    // the pending work delivered it.
    EXPECT_EQ(model.sentence(model.items()[0]), "I drink tea in the morning.");
}

TEST_F(Kept, DeletingTakesOnlyRecordings) {
    keep(2, 10, day + 2, 2000);
    keep(2, 2, day + 1, 3000);
    kt::writeFile(recordings / "notes.txt", std::string(10, 'm'));
    ui::SavedRecordingsModel model(modelServices());
    model.load();
    mainThread.runPending();

    // The list is newest first, so this is 2/10 with its 2000 bytes. The older 2/2 with 3000 bytes
    // has to remain.
    model.remove({model.items()[0]});
    ASSERT_EQ(model.items().size(), 1U);
    EXPECT_EQ(model.items()[0].displayOrder, 2);
    EXPECT_EQ(model.bytes(), 3000) << "read afresh from the folder";

    // Written after the model last read the folder, so its list does not hold this file. That the
    // list is empty after removeAll() shows that deleting goes by what is in the folder.
    keep(3, 2, day + 3);
    model.removeAll();
    EXPECT_TRUE(model.items().empty());
    EXPECT_EQ(model.bytes(), 0);
    EXPECT_TRUE(std::filesystem::exists(recordings / "notes.txt"))
        << "a file that is not a recording is not the learner's to lose here";

    std::filesystem::remove(recordings / "notes.txt");
    // Now the folder holds nothing but a recording. Together with the step before this shows the
    // rule: the folder is removed once it is empty, and stays as long as a foreign file is in it.
    keep(2, 2, day + 4);
    model.removeAll();
    EXPECT_FALSE(std::filesystem::exists(recordings)) << "an emptied folder goes with them";
    // The item is made by hand, with a path to no file: a sentence is found by sign and order
    // alone. No pending work was run, so the answer comes from memory.
    EXPECT_EQ(model.sentence({recordings / "x", 2, 2, {}}), "Tea or coffee?")
        << "translations found stay known";
}

TEST_F(Kept, TheFirstVisitWithNothingKeptShowsTheEmptyState) {
    ui::SavedRecordingsScreen screen(screenServices());
    // Showing the screen is what makes it load; the test never calls load(). It also has to come
    // before the checks below, as a child of a hidden window does not count as visible.
    screen.show();
    mainThread.runPending();
    EXPECT_EQ(screen.title(), "Saved recordings");
    EXPECT_TRUE(screen.emptyState()->isVisible());
    EXPECT_FALSE(screen.deleteAllButton()->isVisible());
    EXPECT_EQ(screen.emptyState()->titleLabel()->text(), "Nothing kept yet");
    EXPECT_EQ(screen.emptyState()->descriptionLabel()->text(),
              "Recordings you keep after a practice session appear here.");
    EXPECT_EQ(screen.emptyState()->icon(), "video");
    save(screen, "saved-recordings-empty");
}

TEST_F(Kept, ListsTheKeptRecordingsAndOpensEach) {
    // The times lie days apart, so the order of the rows is settled, and the three sizes add up to
    // the 2,000,000 bytes of the footer.
    const auto first = keep(2, 10, day + 3 * 86400, 1500000);
    keep(2, 2, day + 86400, 300000);
    keep(3, 1, day, 200000);
    ui::SavedRecordingsScreen screen(screenServices());
    screen.show();
    mainThread.runPending();
    ASSERT_EQ(screen.rows().size(), 3U);
    EXPECT_EQ(sentences(screen),
              (std::vector<QString>{"I drink tea in the morning.", "Tea or coffee?",
                                    "A sentence this dictionary no longer has"}));
    // The expected date uses the same default locale and zone as the row, so the test passes on a
    // machine in any zone.
    EXPECT_EQ(screen.rows()[0]->detailLabel()->text(),
              ui::recordingDateText(
                  std::chrono::system_clock::time_point(std::chrono::seconds(day + 3 * 86400))));
    EXPECT_EQ(screen.footer()->text(), ui::recordingsFooterText(2000000));
    EXPECT_TRUE(screen.deleteAllButton()->isVisible());
    EXPECT_EQ(screen.deleteAllButton()->text(), "Delete all recordings");
    save(screen, "saved-recordings");

    QTest::mouseClick(screen.rows()[0], Qt::LeftButton);
    ui::SavedRecordingView* page = screen.recordingView();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(screen.title(), page->title());
    // The folder's name holds "%41", which would turn into "A" if the path were decoded like a
    // URL. The player has to get it unchanged.
    EXPECT_EQ(kt::StandInVideo::urlOf(page->video()), first.string());
    ASSERT_NE(page->shareButton(), nullptr);
    EXPECT_EQ(page->shareButton()->text(), "Share this recording");
    ASSERT_NE(page->translationLabel(), nullptr);
    EXPECT_EQ(page->translationLabel()->text(), "I drink tea in the morning.");
    save(screen, "saved-recording");

    // The first page is closed before the next one opens, and page is fetched again below because
    // the old pointer is of no more use. Row 2 is the oldest recording, 3/1, whose example has no
    // translation.
    screen.back();
    screen.open(2);
    page = screen.recordingView();
    EXPECT_NE(page->video(), nullptr) << "an untranslated recording still plays";
    EXPECT_EQ(page->translationLabel(), nullptr) << "and has no translation block";
}

TEST_F(Kept, ItsIconsAreDrawnAgainForADarkPalette) {
    keep(2, 10, day);
    ui::SavedRecordingsScreen screen(screenServices());
    screen.show();
    mainThread.runPending();
    ASSERT_EQ(screen.rows().size(), 1U);
    ASSERT_EQ(screen.rows()[0]->actions().size(), 1);
    // The rows stay alive while a page is open, so the list's delete icon and the page's icons can
    // be checked side by side.
    ASSERT_NE(screen.open(0), nullptr);
    ASSERT_NE(screen.recordingView()->shareButton(), nullptr);
    // These are functions, not icons: each call fetches the icon the widget has at that moment.
    // Stored icons would still be the old ones after the palette changes.
    const std::pair<const char*, std::function<QIcon()>> icons[] = {
        {"delete", [&] { return screen.rows()[0]->actions()[0]->icon(); }},
        {"back", [&] { return screen.backButton()->icon(); }},
        {"share", [&] { return screen.recordingView()->shareButton()->icon(); }},
    };
    for (const auto& [name, icon] : icons)
        EXPECT_LT(kt::inkLightness(icon()).first, 140) << name;
    // The palette is set on the screen alone, and the row, the back button and the share button
    // have to pick it up as its descendants.
    screen.setPalette(kt::darkPalette());
    for (const auto& [name, icon] : icons)
        EXPECT_GT(kt::inkLightness(icon()).second, 180) << name;
}

TEST_F(Kept, AFileDeletedByOtherMeansOpensAsGoneAndLeavesTheList) {
    const auto file = keep(2, 10, day);
    keep(2, 2, day - 10);
    ui::SavedRecordingsScreen screen(screenServices());
    screen.show();
    mainThread.runPending();
    // The list was read while the file existed, so its row is still there to be opened.
    std::filesystem::remove(file);
    ui::SavedRecordingView* page = screen.open(0);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->video(), nullptr);
    EXPECT_EQ(page->shareButton(), nullptr);
    ASSERT_NE(page->goneNotice(), nullptr);
    EXPECT_EQ(page->goneNotice()->titleLabel()->text(), "That recording is gone");
    EXPECT_EQ(page->goneNotice()->descriptionLabel()->text(),
              "The file is no longer on this device.");
    save(screen, "saved-recording-gone");

    // Going back reads the folder again; that is how the row of the vanished file disappears
    // without anyone deleting it.
    QTest::keyClick(screen.backButton(), Qt::Key_Escape);
    EXPECT_EQ(screen.recordingView(), nullptr);
    EXPECT_EQ(screen.title(), "Saved recordings");
    EXPECT_EQ(sentences(screen), (std::vector<QString>{"Tea or coffee?"}));
}

TEST_F(Kept, ARowIsDeletedAtOnceFromTheKeyboardOrItsMenu) {
    keep(2, 10, day + 2, 2000);
    keep(2, 2, day + 1, 3000);
    keep(3, 2, day, 4000);
    ui::SavedRecordingsScreen screen(screenServices());
    screen.show();
    screen.activateWindow();
    // A widget has focus only in the active window, so the focus check below would fail if the
    // window were not active yet.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&screen));
    mainThread.runPending();

    screen.rows()[0]->setFocus();
    QTest::keyClick(screen.rows()[0], Qt::Key_Delete);
    QCoreApplication::processEvents();
    EXPECT_EQ(sentences(screen), (std::vector<QString>{"Tea or coffee?", "Coffee is good."}));
    // 3000 and 4000 bytes are left after the recording of 2000 has gone.
    EXPECT_EQ(screen.footer()->text(), ui::recordingsFooterText(7000));
    EXPECT_TRUE(screen.rows()[0]->hasFocus()) << "the keyboard stays in the list";

    ASSERT_EQ(screen.rows()[1]->actions().size(), 1);
    QAction* remove = screen.rows()[1]->actions()[0];
    EXPECT_EQ(remove->text(), "Delete");
    // This deletes the second of the two rows left and the call after it the remaining one, so the
    // keyboard, the menu and the direct call have each removed one recording. The action belongs
    // to the row and is not used again.
    remove->trigger();
    screen.deleteRows({0});
    QCoreApplication::processEvents();
    EXPECT_TRUE(screen.rows().empty());
    EXPECT_TRUE(screen.emptyState()->isVisible()) << "the last row leads to the empty state";
}

TEST_F(Kept, DeleteAllAsksFirst) {
    keep(2, 10, day + 1);
    keep(2, 2, day);
    ui::SavedRecordingsScreen screen(screenServices());
    screen.show();
    mainThread.runPending();

    // The click returns while the question is still open. A dialog run with exec() would hold the
    // test here until somebody answered it.
    QTest::mouseClick(screen.deleteAllButton(), Qt::LeftButton);
    QMessageBox* box = screen.confirmation();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), "Delete every saved recording?");
    EXPECT_EQ(box->informativeText(), "This cannot be undone.");
    QStringList buttons;
    for (auto* button : box->buttons())
        buttons << button->text();
    EXPECT_TRUE(buttons.contains("Delete them all"));
    EXPECT_TRUE(buttons.contains("Keep them"));
    // Keeping is the default, so pressing Enter without reading deletes nothing.
    EXPECT_EQ(box->defaultButton()->text(), "Keep them");
    QTest::keyClick(box, Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_EQ(screen.confirmation(), nullptr);
    EXPECT_EQ(screen.rows().size(), 2U) << "closing the dialog keeps them";

    // The second round asks through the direct call, which opens the same question and returns its
    // box.
    box = screen.confirmDeleteAll();
    for (auto* button : box->buttons())
        if (button->text() == "Delete them all")
            button->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(screen.confirmation(), nullptr);
    EXPECT_TRUE(screen.rows().empty());
    EXPECT_TRUE(screen.emptyState()->isVisible());
    // Nothing but recordings was in the folder, so it has gone along with them.
    EXPECT_FALSE(std::filesystem::exists(recordings));
}

}  // namespace
