/*
 * Builds the About screen over temporary dictionary folders and checks what it shows and how long
 * it lives. The updater gets a refresh that reports no release, so a check for updates ends with
 * nothing newer. One test reads the screen with no dictionary in place, one installs a fixture and
 * compares the symbols before and after a palette change, and the last drives the sheet through
 * the router's flag alone.
 */
#include <gtest/gtest.h>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include "DictionaryFixtures.hpp"
#include "Palettes.hpp"
#include "ScreenTour.hpp"
#include "TempDir.hpp"
#include "korvala/data/Attribution.hpp"
#include "korvala/ui/design/SymbolIcon.hpp"
#include "korvala/ui/shell/AboutScreen.hpp"
#include "korvala/ui/shell/DictionaryDataSection.hpp"

namespace korvala::ui {
namespace {

namespace kt = korvala::testing;

DictionaryUpdater::Refresh noRefresh() {
    return [](auto&&...) -> std::optional<data::DictionaryRelease> { return std::nullopt; };
}

// The search goes through nested children and takes hidden labels too, so finding a text here
// shows that it exists, not that it is on view.
QStringList labelTexts(const QWidget& widget) {
    QStringList texts;
    for (auto* label : widget.findChildren<QLabel*>())
        texts << label->text();
    return texts;
}

TEST(AboutScreen, ShowsTheDesktopFeatureRowsCreditsAndTheDataSection) {
    kt::TempDir dir;
    // The folder is still empty: with no dictionary adopted, the version reads "Unknown" and the
    // check button stays disabled.
    DictionaryUpdater updater(data::DatabaseLocation(dir.path()), noRefresh());
    AboutScreen about(updater);
    EXPECT_EQ(about.windowTitle(), "About");
    const QStringList texts = labelTexts(about);
    for (const char* title :
         {"Sign of the Day widget", "Name the Sign widget", "Share a sign",
          "Kept in step through a sync folder", "The challenge on the web",
          "MORE WAYS TO USE KORVALA", "THE DICTIONARY", "LICENCE", "DIAGRAMS", "DICTIONARY DATA",
          "Dictionary version", "Unknown", "Free, with no ads, in-app purchases or subscriptions."})
        EXPECT_TRUE(texts.contains(title)) << title;
    // The rows that name facilities this desktop lacks are left out.
    for (const char* gone : {"Search from your Home Screen", "Control Centre", "Siri and Shortcuts",
                             "Synced with iCloud", "Handoff"})
        EXPECT_FALSE(texts.contains(gone)) << gone;
    EXPECT_TRUE(texts.contains(QString::fromStdString(data::Attribution::workTitle())));
    const auto rows = aboutFeatureRows();
    // Fatal on a mismatch, because the rows are indexed up to 4 below.
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_TRUE(rows[2].detail.contains("www.nzsl.nz"));
    EXPECT_FALSE(rows[2].detail.contains("%@"));
    EXPECT_FALSE(rows[4].detail.contains("%@"));
    for (const auto& row : rows)
        EXPECT_FALSE(symbolIcon(row.symbol).isNull()) << row.title.toStdString();
    auto* check = about.dictionaryData()->checkButton();
    EXPECT_EQ(check->text(), "Check for updates");
    EXPECT_FALSE(check->isEnabled());  // no version known yet
    // The screen itself is never shown here, so isVisible() would be false whatever the spinner's
    // state; isVisibleTo asks whether it would show along with the screen.
    EXPECT_FALSE(about.dictionaryData()->spinner()->isVisibleTo(&about));
    about.resize(520, 1000);
    EXPECT_FALSE(kt::saveScreen(about, "about").isEmpty());
}

TEST(AboutScreen, ItsSymbolsAreDrawnAgainForADarkPalette) {
    kt::TempDir dir;
    const data::DatabaseLocation location(dir.path());
    kt::buildFixtureDatabase(kt::mainDictionaryFixture, location.databaseURL());
    const auto store = data::DictionaryStore::openingExistingAt(location);
    DictionaryUpdater updater(location, noRefresh());
    // Adopting the store comes before the click: click() does nothing on a disabled button, and
    // the button is disabled while no version is known.
    updater.adopt(*store);
    AboutScreen about(updater);
    about.dictionaryData()->checkButton()->click();  // nothing newer: a status row with a symbol
    QElapsedTimer timer;
    timer.start();
    // The work finishes through the event loop, so events are pumped until it ends; the ten-second
    // limit turns a hang into the failure below.
    while (updater.isWorking() && timer.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_FALSE(updater.isWorking());
    std::vector<std::pair<QString, QLabel*>> symbols{
        {"status", about.dictionaryData()->statusIcon()}};
    for (const auto& row : aboutFeatureRows())
        for (auto* widget : about.findChildren<QWidget*>())
            if (widget->accessibleName() == row.title)
                symbols.emplace_back(row.title, widget->findChild<QLabel*>());
    // One symbol per feature row plus the status icon: five rows give six. A row not found by its
    // accessible name, or found twice, changes the count.
    ASSERT_EQ(symbols.size(), aboutFeatureRows().size() + 1);
    // The pixmap is fetched on each call, so the same label pointers show the redrawn symbol after
    // the palette changes.
    const auto ink = [](QLabel* label) {
        return kt::inkLightness(QIcon(label->pixmap()), label->pixmap().width());
    };
    for (const auto& [name, label] : symbols) {
        ASSERT_TRUE(label) << name.toStdString();
        EXPECT_LT(ink(label).first, 140) << name.toStdString();
    }
    about.setPalette(kt::darkPalette());
    for (const auto& [name, label] : symbols)
        EXPECT_GT(ink(label).second, 180) << name.toStdString();
}

TEST(AboutScreen, OpensWithTheFlagAndDoneLowersIt) {
    kt::TempDir dir;
    DictionaryUpdater updater(data::DatabaseLocation(dir.path()), noRefresh());
    Router router(false);
    QWidget window;
    window.show();
    bindAboutSheet(router, updater, &window);
    // Searched afresh on each call, since a closed screen is deleted and a kept pointer would
    // dangle.
    auto sheets = [&] { return window.findChildren<AboutScreen*>(); };
    EXPECT_TRUE(sheets().isEmpty());
    router.setShowingAbout(true);
    ASSERT_EQ(sheets().size(), 1);
    EXPECT_TRUE(sheets().front()->isVisible());
    EXPECT_EQ(sheets().front()->windowModality(), Qt::WindowModal);
    QTest::mouseClick(sheets().front()->doneButton(), Qt::LeftButton);
    // Deferred deletions are delivered here at once; until then the closed screen would still be
    // found among the window's children.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(router.isShowingAbout());
    EXPECT_TRUE(sheets().isEmpty());
    // Opening again makes a new screen; lowering the flag from outside closes it.
    router.setShowingAbout(true);
    ASSERT_EQ(sheets().size(), 1);
    router.setShowingAbout(false);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(sheets().isEmpty());
}

}  // namespace
}  // namespace korvala::ui
