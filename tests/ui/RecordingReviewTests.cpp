// The review of a session's recordings and the share menu of a recording: what the list and the
// side-by-side page show, what happens when the clip's file has gone, and what each share
// entry writes, asks or puts on the clipboard. Every state is saved to the screenshot tour.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QGuiApplication>
#include <QMimeData>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include "PrivateBus.hpp"
#include "RecordingFakes.hpp"
#include "ScreenTour.hpp"
#include "TempDir.hpp"
#include "korvala/platform/Files.hpp"
#include "korvala/ui/practice/RecordingReviewScreen.hpp"
#include "korvala/ui/practice/RecordingShareMenu.hpp"

using namespace korvala;
using namespace std::chrono_literals;
namespace kt = korvala::testing;
using Recording = ui::PracticeModel::SessionRecording;

namespace {

// Plays the desktop's part for the share menu: chosen and fileManagerAnswers script the answers,
// while shown, opened and told keep what was asked for. The functions from services() hold a
// pointer to this object, so it has to outlive the menus and screens built with them.
struct Sharing {
    QString chosen;
    std::vector<QUrl> shown;
    std::vector<QUrl> opened;
    std::vector<QString> told;
    bool fileManagerAnswers = true;

    ui::RecordingShareMenu::Services services() {
        ui::RecordingShareMenu::Services s;
        s.askFile = [this](QWidget*, const QString&) { return chosen; };
        // The answer is given before this returns, so a test can look at the fallback straight
        // after triggering the entry, with no event loop to run.
        s.showItem = [this](const QUrl& file, std::function<void(bool)> done) {
            shown.push_back(file);
            done(fileManagerAnswers);
        };
        s.openFolder = [this](const QUrl& folder) { opened.push_back(folder); };
        s.tell = [this](QWidget*, const QString& text, const QString&) { told.push_back(text); };
        return s;
    }
};

// The video address is built from both numbers, so items 2/2 and 2/10 get different ones
// (ex2-2.mp4 and ex2-10.mp4) and a test can tell which recording a page was opened for.
practice::PracticeItem item(std::int64_t signID, std::int64_t order, std::string reference) {
    practice::PracticeItem made;
    made.id = {signID, order};
    made.signID = signID;
    made.reference = std::move(reference);
    made.videoURL = "https://media.example.test/ex" + std::to_string(signID) + "-" +
                    std::to_string(order) + ".mp4";
    return made;
}

// GoogleTest makes a new fixture for each test, so the folder and the log of requests start out
// empty. Members are initialised in the order they are declared: folder has to stay ahead of the
// path built from it.
struct Review : ::testing::Test {
    kt::TempDir folder;
    // A scratch folder whose path a URL would escape.
    std::filesystem::path scratch = folder / "Practice Recordings %20 #1";
    Sharing sharing;

    ui::RecordingScreenServices services() {
        ui::RecordingScreenServices s;
        s.makeVideo = kt::StandInVideo::factory();
        s.sharing = sharing.services();
        return s;
    }
    // With onDisk false the recording names a file that was never written. Its sentence and length
    // are the same as for a real clip, so the missing file is the one difference the screen can
    // notice.
    Recording recording(std::int64_t order, std::string reference, std::chrono::nanoseconds length,
                        bool onDisk = true) {
        const auto file = scratch / ("sentence-" + std::to_string(order) + ".mov");
        if (onDisk)
            kt::writeFile(file, "movie " + std::to_string(order));
        return {platform::Uuid::random(), item(2, order, std::move(reference)), {file, length}};
    }
    void save(QWidget& widget, const std::string& name) {
        // Qt sets WA_Resized once a widget has been given a size explicitly. The default therefore
        // applies to a screen no test has sized, and a size set beforehand, such as 560 by 1180,
        // is kept for the picture.
        if (!widget.testAttribute(Qt::WA_Resized))
            widget.resize(560, 720);
        widget.show();
        // Lets the pending layout and show events run before the picture is taken.
        QCoreApplication::processEvents();
        EXPECT_FALSE(kt::saveScreen(widget, name).isEmpty()) << name;
    }
};

TEST(RecordingReviewTexts, TheLengthCountsWholeSecondsWithTheRightPlural) {
    struct Row {
        std::chrono::nanoseconds length;
        const char* text;
    };
    // The length is cut down to whole seconds, not rounded: 4900 ms reads 4 and 999 ms reads 0.
    // The plural goes with the number shown, so 1200 ms takes the singular and zero takes the
    // plural.
    for (const Row& row : {Row{4900ms, "4 seconds"}, Row{999ms, "0 seconds"},
                           Row{1200ms, "1 second"}, Row{2s, "2 seconds"}, Row{61s, "61 seconds"}})
        EXPECT_EQ(ui::clipLengthText(row.length, "en_NZ"), QString::fromUtf8(row.text))
            << row.length.count();
}

TEST_F(Review, ListsTheRecordingsInTheOrderGiven) {
    const std::string long_ =
        "The sentence is long enough that a narrow row must wrap it over several lines, "
        "and nothing of it may be cut off at the end of the row.";
    // Order 10 is put before order 2 on purpose: a screen that sorted its recordings by number
    // would swap the rows.
    ui::RecordingReviewScreen screen(
        {recording(10, "I drink tea in the morning.", 4900ms), recording(2, long_, 1s)},
        services());
    EXPECT_EQ(screen.title(), "Your recordings");
    ASSERT_EQ(screen.rows().size(), 2U);
    EXPECT_EQ(screen.rows()[0]->sentenceLabel()->text(), "I drink tea in the morning.");
    EXPECT_EQ(screen.rows()[0]->detailLabel()->text(), "4 seconds");
    EXPECT_EQ(screen.rows()[1]->sentenceLabel()->text(), QString::fromStdString(long_));
    EXPECT_EQ(screen.rows()[1]->detailLabel()->text(), "1 second");
    EXPECT_EQ(screen.comparison(), nullptr);
    save(screen, "recording-review");

    // A long sentence keeps its whole height in a narrow row.
    screen.resize(260, 720);
    // The label's new width and height come from the layout, which has to react to the resize
    // before they are read.
    QCoreApplication::processEvents();
    QLabel* sentence = screen.rows()[1]->sentenceLabel();
    EXPECT_TRUE(sentence->wordWrap());
    // heightForWidth() is the height the wrapped text needs at the label's present width; a
    // smaller label would cut lines off. The next check asks for more than three lines of text,
    // which proves that the row was narrow enough to wrap and that this one did not pass on a
    // single line.
    EXPECT_GE(sentence->height(), sentence->heightForWidth(sentence->width()));
    EXPECT_GT(sentence->height(), 3 * sentence->fontMetrics().height());

    ui::RecordingReviewScreen empty({}, services());
    EXPECT_EQ(empty.title(), "Your recordings");
    EXPECT_TRUE(empty.rows().empty());
}

TEST_F(Review, ARowOpensTheClipBesideTheDictionarysVideo) {
    Recording clip = recording(10, "I drink tea in the morning.", 3s);
    // The clip under test is the second row, so a page that opened the first recording whatever
    // was clicked would show the wrong video and sentence.
    ui::RecordingReviewScreen screen({recording(2, "Tea or coffee?", 2s), clip}, services());
    save(screen, "recording-review-list");
    QTest::mouseClick(screen.rows()[1], Qt::LeftButton);
    ui::RecordingComparisonView* page = screen.comparison();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(screen.title(), "Side by side");
    EXPECT_EQ(kt::StandInVideo::urlOf(page->dictionaryVideo()), clip.item.videoURL);
    EXPECT_EQ(kt::StandInVideo::urlOf(page->learnerVideo()), clip.clip.url.string())
        << "found despite the escapes";
    EXPECT_EQ(page->goneNotice(), nullptr);
    ASSERT_NE(page->shareButton(), nullptr);
    EXPECT_EQ(page->shareButton()->text(), "Share your recording");
    EXPECT_EQ(page->shareButton()->shareMenu()->file(), clip.clip.url);
    EXPECT_EQ(page->translationLabel()->text(), "I drink tea in the morning.");
    screen.resize(560, 1180);
    save(screen, "recording-review-side-by-side");

    // Going back ends the comparison, so page must not be used from here on.
    QTest::keyClick(screen.backButton(), Qt::Key_Escape);
    EXPECT_EQ(screen.comparison(), nullptr);
    EXPECT_EQ(screen.title(), "Your recordings");
    EXPECT_TRUE(screen.rows()[1]->hasFocus()) << "the keyboard returns to the row it left";
}

TEST_F(Review, AClipWhoseFileHasGoneIsNeitherPlayedNorShared) {
    Recording gone = recording(2, "Tea or coffee?", 2s, /*onDisk=*/false);
    ui::RecordingReviewScreen screen({gone}, services());
    // open() leads to the same page as a click on the row and returns it.
    ui::RecordingComparisonView* page = screen.open(0);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(kt::StandInVideo::urlOf(page->dictionaryVideo()), gone.item.videoURL)
        << "the dictionary still shows";
    // A page has either the learner's player and share button or the notice in their place. Both
    // sets are checked, so that a dead player cannot stay beside the notice.
    EXPECT_EQ(page->learnerVideo(), nullptr);
    EXPECT_EQ(page->shareButton(), nullptr);
    ASSERT_NE(page->goneNotice(), nullptr);
    EXPECT_EQ(page->goneNotice()->titleLabel()->text(), "That recording is gone");
    EXPECT_EQ(page->goneNotice()->descriptionLabel()->text(),
              "The device reclaimed the space it was using.");
    EXPECT_EQ(page->goneNotice()->icon(), "video.slash");
    EXPECT_EQ(page->translationLabel()->text(), "Tea or coffee?");
    save(screen, "recording-review-clip-gone");
}

TEST_F(Review, SaveACopyWritesTheWholeFileOrNothing) {
    const auto clip = scratch / "take.mov";
    // Long enough that a copy stopped partway would differ from the original when the two are
    // compared.
    kt::writeFile(clip, std::string(200000, 'm'));
    const auto target = folder / "Saved copies" / "my take.mov";
    std::filesystem::create_directories(target.parent_path());
    // One menu serves the whole test. It is made while the clip exists, so the later failures show
    // that the file is looked at when saving, not when the menu is built.
    ui::RecordingShareMenu menu(clip, sharing.services());
    EXPECT_EQ(menu.saveCopyAction()->text(), "Save a Copy\u2026");
    EXPECT_EQ(menu.showInFilesAction()->text(), "Show in Files");
    EXPECT_EQ(menu.copyAction()->text(), "Copy");

    // An empty answer from the file dialog means the learner cancelled. saveCopy() then returns
    // false without a message, since nothing went wrong.
    sharing.chosen.clear();
    EXPECT_FALSE(menu.saveCopy()) << "asked and cancelled";
    EXPECT_FALSE(std::filesystem::exists(target));

    // The target already holds a shorter file, so this save has to replace it completely.
    kt::writeFile(target, "an older file");
    sharing.chosen = QString::fromStdString(target.string());
    EXPECT_TRUE(menu.saveCopy());
    EXPECT_EQ(platform::files::readFile(target), std::string(200000, 'm'));
    // The distance from the first directory entry to the end iterator is the number of entries.
    // One means the copy stands alone in its folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(target.parent_path()),
                            std::filesystem::directory_iterator()),
              1)
        << "no temporary left beside the copy";
    // Covers both steps so far: neither cancelling nor a successful save tells the learner
    // anything.
    EXPECT_TRUE(sharing.told.empty());

    // The clip has gone since the page was built: the learner is told, the old copy stays.
    kt::writeFile(target, "an older file");
    // sharing.chosen still names the target, so the missing source is all that differs from the
    // save that worked. The old file must survive, which means the target may not be emptied
    // before the clip has been read.
    std::filesystem::remove(clip);
    EXPECT_FALSE(menu.saveCopy());
    ASSERT_EQ(sharing.told.size(), 1U);
    EXPECT_EQ(sharing.told[0], "The copy could not be saved.");
    EXPECT_EQ(platform::files::readFile(target), "an older file");

    // A place that cannot take a file: a folder is there.
    kt::writeFile(clip, "movie");
    sharing.chosen = QString::fromStdString(target.parent_path().string());
    EXPECT_FALSE(menu.saveCopy());
    // The count goes from one to two: each failed save gives a message of its own.
    EXPECT_EQ(sharing.told.size(), 2U);
}

TEST_F(Review, ShowInFilesAsksTheFileManagerAndElseOpensTheFolder) {
    const auto clip = scratch / "take one.mov";
    kt::writeFile(clip, "movie");
    ui::RecordingShareMenu menu(clip, sharing.services());
    menu.showInFilesAction()->trigger();
    ASSERT_EQ(sharing.shown.size(), 1U);
    EXPECT_EQ(sharing.shown[0].scheme(), "file");
    // toLocalFile() undoes the escapes, so getting the same path back shows that the spaces, the
    // "%20" and the "#" of the folder were all escaped properly.
    EXPECT_EQ(sharing.shown[0].toLocalFile().toStdString(), clip.string());
    EXPECT_TRUE(sharing.opened.empty()) << "the file manager answered";

    // The fake reads this flag when it is called, so changing it works on the menu already built.
    sharing.fileManagerAnswers = false;
    menu.showInFiles();
    ASSERT_EQ(sharing.opened.size(), 1U);
    // What is opened is the folder that holds the clip, not the clip, which would start a player.
    EXPECT_EQ(sharing.opened[0].toLocalFile().toStdString(), scratch.string());
}

// Answers every call on its path and remembers it, as a file manager would.
class FakeFileManager final : public QDBusVirtualObject {
  public:
    // Kept in order of arrival, each message whole, so the test can check its interface, signature
    // and arguments.
    std::vector<QDBusMessage> calls;
    QString introspect(const QString&) const override { return {}; }
    // The call is stored before the reply goes out, so it is on record by the time the asking side
    // hears back. The empty reply is what ends the caller's wait, and returning true tells Qt that
    // the message was dealt with; false would make Qt send an error.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        calls.push_back(message);
        connection.send(message.createReply());
        return true;
    }
};

TEST_F(Review, TheFileManagerIsAskedOverTheSessionBus) {
    korvala::testing::PrivateBus bus(folder.path());
    if (bus.address.isEmpty())
        GTEST_SKIP() << "no dbus-daemon to run a private bus";
    // Both ends live in this process but have connections of their own, so the messages really
    // pass through the bus daemon.
    QDBusConnection service = QDBusConnection::connectToBus(bus.address, "file-manager");
    QDBusConnection client = QDBusConnection::connectToBus(bus.address, "korvala");
    ASSERT_TRUE(service.isConnected() && client.isConnected());
    const QUrl file = ui::recordingURL(scratch / "take one.mov");

    // Empty until the callback runs, which keeps "no answer yet" apart from the answer false.
    std::optional<bool> shown;
    ui::askFileManagerToShow(client, file, [&](bool answered) { shown = answered; });
    // qWaitFor() runs the event loop, which the reply needs in order to arrive. It has to be an
    // ASSERT, because the next line reads the value.
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.has_value(); }, 30000));
    EXPECT_FALSE(*shown) << "no file manager on the bus: the caller opens the folder instead";

    FakeFileManager manager;
    ASSERT_TRUE(service.registerService("org.freedesktop.FileManager1"));
    ASSERT_TRUE(service.registerVirtualObject("/org/freedesktop/FileManager1", &manager));
    // Without the reset the wait below would end at once on the answer from the first call.
    shown.reset();
    ui::askFileManagerToShow(client, file, [&](bool answered) { shown = answered; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.has_value(); }, 30000));
    EXPECT_TRUE(*shown);
    ASSERT_EQ(manager.calls.size(), 1U);
    const QDBusMessage& call = manager.calls[0];
    EXPECT_EQ(call.interface(), "org.freedesktop.FileManager1");
    EXPECT_EQ(call.member(), "ShowItems");
    // D-Bus notation for an array of strings followed by one string: the files to show, then the
    // startup id.
    EXPECT_EQ(call.signature(), "ass");
    ASSERT_EQ(call.arguments().size(), 2);
    EXPECT_EQ(call.arguments()[0].toStringList(), QStringList{file.toString(QUrl::FullyEncoded)});
    EXPECT_TRUE(call.arguments()[0].toStringList()[0].contains("take%20one.mov"));
    EXPECT_EQ(call.arguments()[1].toString(), "") << "no startup notification of our own";

    // The connection holds a pointer to manager, a local of this test, so the object is
    // unregistered before it goes out of scope. Qt keeps named connections until they are dropped
    // by name, hence the two calls that follow.
    service.unregisterObject("/org/freedesktop/FileManager1");
    QDBusConnection::disconnectFromBus("file-manager");
    QDBusConnection::disconnectFromBus("korvala");

    shown.reset();
    ui::askFileManagerToShow(QDBusConnection("not connected"), file,
                             [&](bool answered) { shown = answered; });
    // There is no wait here: the callback has to run before askFileManagerToShow() returns. An
    // optional that is still empty does not equal false, so a missing answer fails too.
    EXPECT_EQ(shown, false) << "without a bus the answer comes at once";
}

TEST_F(Review, CopyPutsTheFilesURLOnTheClipboard) {
    const auto clip = scratch / "take one.mov";
    kt::writeFile(clip, "movie");
    ui::RecordingShareMenu menu(clip, sharing.services());
    EXPECT_FALSE(kt::saveScreen(menu, "recording-share-menu").isEmpty());
    menu.copyAction()->trigger();
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    // Pasting into a file manager uses the URL list, pasting into a text field uses the text, so
    // both forms are checked.
    ASSERT_EQ(data->urls().size(), 1);
    EXPECT_EQ(data->urls()[0].toLocalFile().toStdString(), clip.string());
    EXPECT_TRUE(data->text().startsWith("file:///")) << data->text().toStdString();
    EXPECT_FALSE(data->text().contains(' ')) << "the text is the escaped URL";
    // The round trip is strict because the folder's name holds a literal "%20": its percent sign
    // has to be written as "%25", giving "%2520", or reading the URL back would turn it into a
    // space.
    EXPECT_EQ(QUrl(data->text()).toLocalFile().toStdString(), clip.string());
}

}  // namespace
