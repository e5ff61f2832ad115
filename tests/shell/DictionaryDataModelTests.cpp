/*
 * Checks how the dictionary's version, update button, progress and final status reach the user,
 * and how long technical details are laid out. Models and a section watch one DictionaryUpdater,
 * whose refresh is replaced by a scripted one that stops before each phase. The test thread hands
 * out permits, runs the event loop until the new state arrives, then compares what is shown. The
 * fixture supplies a real database file and an open store, which a test must pass to adopt()
 * before the updater knows a version.
 */
#include <gtest/gtest.h>
#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <semaphore>
#include <stdexcept>

#include "DictionaryFixtures.hpp"
#include "ScreenTexts.hpp"
#include "ScreenTour.hpp"
#include "TempDir.hpp"
#include "korvala/platform/HttpClient.hpp"
#include "korvala/ui/shell/DictionaryDataModel.hpp"
#include "korvala/ui/shell/DictionaryDataSection.hpp"
#include "korvala/ui/views/DetailsDisclosure.hpp"

namespace korvala::ui {
namespace {

namespace kt = korvala::testing;
using Phase = data::DataRefresh::Phase;
using Row = DictionaryDataModel::StatusRow;

// A refresh that reports its phases one at a time, each when the test lets it, and then ends
// with the outcome the test chose.
struct SteppedRefresh {
    // Starts empty, so a refresh stops at its first acquire. A full run uses four permits: one for
    // each of the three phases and one for the ending.
    std::counting_semaphore<16> gate{0};
    // Must be set before a refresh reaches its end, since calling an empty std::function throws.
    // It may return a release, return nullopt or throw.
    std::function<std::optional<data::DictionaryRelease>()> outcome;

    // The returned function captures this object by pointer, so the object must outlive any
    // updater that may still run it. It blocks its thread, so it must not run on the thread that
    // releases the gate.
    DictionaryUpdater::Refresh function() {
        return [this](const data::DatabaseLocation&, std::int64_t,
                      const std::function<void(const Phase&)>& progress) {
            data::DictionaryRelease next{"v20250301", 20250301, {}, "https://x.invalid/nzsl.db", 0};
            for (const Phase& phase :
                 {Phase::downloading(next), Phase::validating(), Phase::installing()}) {
                gate.acquire();
                progress(phase);
            }
            // Holds the run in its installing phase, so that label can be checked before the
            // outcome replaces it.
            gate.acquire();
            return outcome();
        };
    }
};

// Runs the main thread's events until `done` holds (or a generous limit passes).
template <typename Done>
void runUntil(Done done) {
    // Reaching the limit reports no failure here; the expectations after the call have to catch a
    // state that never came.
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

class DictionaryDataModelTest : public ::testing::Test {
  protected:
    // The version is written before the store opens the file. 20241105 is the number the tests
    // expect to see as 5 November 2024.
    void SetUp() override {
        const auto file = location.databaseURL();
        kt::buildFixtureDatabase(kt::mainDictionaryFixture, file);
        platform::sql::Database::open(file, platform::sql::OpenMode::readWrite)
            ->execute("PRAGMA user_version = 20241105");
        store = data::DictionaryStore::openingExistingAt(location);
    }

    // Declaration order matters: location is built from dir's path, and the store is destroyed
    // before the directory object.
    kt::TempDir dir;
    data::DatabaseLocation location{dir.path()};
    std::shared_ptr<data::DictionaryStore> store;
    SteppedRefresh refresh;
};

// The file does carry a version, but adopt() is never called, so the updater has none to show or
// compare.
TEST_F(DictionaryDataModelTest, UnknownVersionShowsUnknownAndCannotCheck) {
    DictionaryUpdater updater(location, refresh.function());
    DictionaryDataModel model(updater);
    EXPECT_EQ(model.versionText(), "Unknown");
    EXPECT_EQ(model.buttonText(), "Check for updates");
    EXPECT_FALSE(model.buttonEnabled());
    EXPECT_FALSE(model.showsProgress());
    EXPECT_FALSE(model.statusRow());
    EXPECT_EQ(model.header(), "Dictionary data");
    EXPECT_EQ(model.versionLabel(), "Dictionary version");
}

TEST_F(DictionaryDataModelTest, AdoptedVersionShowsItsCalendarDate) {
    DictionaryUpdater updater(location, refresh.function());
    DictionaryDataModel model(updater);
    int changes = 0;
    QObject::connect(&model, &DictionaryDataModel::changed, [&] { ++changes; });
    updater.adopt(*store);
    EXPECT_EQ(changes, 1);
    // Looking for the parts separately leaves the order of day, month and year open.
    const QString text = model.versionText();
    EXPECT_TRUE(text.contains("November")) << text.toStdString();
    EXPECT_TRUE(text.contains("2024")) << text.toStdString();
    EXPECT_TRUE(text.contains("5")) << text.toStdString();
    EXPECT_TRUE(model.buttonEnabled());
}

struct Outcome {
    const char* name;
    std::function<std::optional<data::DictionaryRelease>()> result;
    std::optional<Row> row;
};

TEST_F(DictionaryDataModelTest, TwoSectionsFollowOneCheckThroughItsPhasesToEachEnd) {
    const std::vector<Outcome> outcomes = {
        {"nothing newer", [] { return std::nullopt; },
         Row{"This is the latest dictionary.", "checkmark.circle", false}},
        {"installed",
         [] {
             return data::DictionaryRelease{"v20250301", 20250301, {}, "https://x.invalid", 0};
         },
         Row{"Updated. New signs are available now.", "checkmark.circle.fill", false}},
        {"failed",
         []() -> std::optional<data::DictionaryRelease> {
             throw platform::HttpError(platform::HttpError::Kind::connectionLost,
                                       "Recv failure: Connection reset by peer", 56);
         },
         Row{"Korvala could not reach the dictionary server. Check the connection and try "
             "again.",
             "exclamationmark.triangle", true, "Recv failure: Connection reset by peer"}},
    };
    for (const auto& outcome : outcomes) {
        SCOPED_TRACE(outcome.name);
        refresh.outcome = outcome.result;
        // Supplies the fixture's own store when the updater asks for one, because the scripted
        // refresh installs no file.
        DictionaryUpdater updater(location, refresh.function(),
                                  [this](const data::DatabaseLocation&) { return store; });
        updater.adopt(*store);
        DictionaryDataModel about(updater);
        DictionaryDataModel settings(updater);
        auto expectBoth = [&](const QString& button, bool enabled, std::optional<Row> row) {
            for (auto* model : {&about, &settings}) {
                EXPECT_EQ(model->buttonText(), button);
                EXPECT_EQ(model->buttonEnabled(), enabled);
                EXPECT_EQ(model->showsProgress(), updater.isWorking());
                EXPECT_EQ(model->statusRow(), row);
            }
        };
        about.check();
        expectBoth("Checking…", false, std::nullopt);
        settings.check();  // a second check while one runs changes nothing
        // Each permit allows exactly one phase, so the label cannot run ahead of the checks. The
        // wait is on settings although about started the run, which shows that both follow the
        // updater.
        for (const char* text : {"Downloading…", "Checking the download…", "Installing…"}) {
            refresh.gate.release();
            runUntil([&] { return settings.buttonText() == text; });
            expectBoth(text, false, std::nullopt);
        }
        // The fourth permit lets the outcome happen and leaves the gate empty for the next round.
        refresh.gate.release();
        runUntil([&] { return !updater.isWorking(); });
        expectBoth("Check for updates", true, outcome.row);

        // The detail waits behind a closed "Details" disclosure; without one there is none.
        DictionaryDataSection section(updater);
        // This section is created after the run has ended, so it must read the result from the
        // updater's present state. It has to be shown, as isVisible() is false for children of a
        // hidden window.
        section.show();
        QCoreApplication::processEvents();
        auto* details = section.statusDetails();
        const QString detail = outcome.row ? outcome.row->details : QString();
        EXPECT_EQ(details->isVisible(), !detail.isEmpty());
        EXPECT_FALSE(details->text()->isVisible());
        if (!detail.isEmpty()) {
            EXPECT_EQ(details->button()->text(), "Details");
            EXPECT_FALSE(section.statusText()->text().contains(detail));
            QTest::mouseClick(details->button(), Qt::LeftButton);
            EXPECT_TRUE(details->text()->isVisible());
            EXPECT_EQ(details->text()->toPlainText(), detail);
        }
    }
}

TEST(DetailsDisclosure, ALongAddressBreaksWithinItsWidth) {
    QWidget host;
    auto* layout = new QVBoxLayout(&host);
    auto* details = new DetailsDisclosure(&host);
    layout->addWidget(details);
    layout->addStretch(1);
    details->setDetails(QStringLiteral(
        "Request to https://dictionary.example.test/korvala/releases/latest-release-of-the-"
        "dictionary failed: Failed to connect to dictionary.example.test port 443 after 0 ms"));
    host.resize(320, 400);
    host.show();
    details->setOpen(true);
    QApplication::processEvents();
    korvala::testing::settleLayouts(host);
    EXPECT_TRUE(details->text()->isVisible());
    EXPECT_LE(details->text()->width(), 320);
    // The width check alone would pass for text cut off on one line; a height above three font
    // heights shows that it wrapped.
    EXPECT_GT(details->text()->height(), 3 * details->fontMetrics().height());
    for (const std::string& cut : korvala::testing::cutTexts(host))
        ADD_FAILURE() << cut;
    EXPECT_FALSE(korvala::testing::saveScreen(host, "details-long-address").isEmpty());
}

}  // namespace
}  // namespace korvala::ui
