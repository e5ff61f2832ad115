// The shared views, icons, appearance and texts every screen stands on. Views are also saved
// to the screenshot tour.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>

#include "MachineZone.hpp"
#include "Palettes.hpp"
#include "ScreenTour.hpp"
#include "TempDir.hpp"
#include "korvala/platform/Files.hpp"
#include "korvala/ui/ModuleBundle.hpp"
#include "korvala/ui/design/Appearance.hpp"
#include "korvala/ui/design/Contrast.hpp"
#include "korvala/ui/design/SymbolIcon.hpp"
#include "korvala/ui/design/SystemSymbol.hpp"
#include "korvala/ui/navigation/MacSidebarItem.hpp"
#include "korvala/ui/practice/SavedRecordingsModel.hpp"
#include "korvala/ui/routes/AppTab.hpp"
#include "korvala/ui/routes/BrowseDestination.hpp"
#include "korvala/ui/text/Texts.hpp"
#include "korvala/ui/views/EmptyStateView.hpp"
#include "korvala/ui/views/Page.hpp"

using namespace korvala;
using namespace std::chrono_literals;
namespace kt = korvala::testing;

namespace {

TEST(EmptyStateView, ShowsOnlyThePartsItHasAndRunsItsActions) {
    ui::EmptyStateView view;
    view.setIcon("hand.wave");
    view.setTitle(QStringLiteral("No favourites yet"));
    view.setDescription(QStringLiteral("Signs you save appear here."));
    int searched = 0;
    // The second action has an empty function, which its button must check for before calling:
    // calling an empty std::function throws.
    view.setActions(
        {{QStringLiteral("Search"), [&] { ++searched; }}, {QStringLiteral("Nothing"), {}}});
    view.resize(360, 280);
    // isVisible() is true only if the parents are shown as well, so the view has to be shown
    // before its parts can be checked.
    view.show();
    EXPECT_TRUE(view.iconLabel()->isVisible());
    EXPECT_FALSE(view.iconLabel()->pixmap().isNull());
    EXPECT_FALSE(view.busyIndicator()->isVisible());
    EXPECT_EQ(view.titleLabel()->text(), QStringLiteral("No favourites yet"));
    ASSERT_EQ(view.actionButtons().size(), 2u);
    EXPECT_EQ(view.actionButtons()[0]->text(), QStringLiteral("Search"));
    view.actionButtons()[0]->click();
    view.actionButtons()[1]->click();  // no action: nothing happens
    EXPECT_EQ(searched, 1);
    EXPECT_FALSE(kt::saveScreen(view, "empty-state").isEmpty());

    // The busy indicator takes the icon's place; the two are not shown together. The icon is only
    // hidden, so it comes back below without being set again.
    view.setBusy(true);
    EXPECT_FALSE(view.iconLabel()->isVisible());
    EXPECT_TRUE(view.busyIndicator()->isVisible());
    // An empty title hides its label, so no blank line is left in the layout, and an empty list
    // takes the old buttons away.
    view.setTitle({});
    view.setActions({});
    EXPECT_FALSE(view.titleLabel()->isVisible());
    EXPECT_TRUE(view.actionButtons().empty());
    view.setBusy(false);
    EXPECT_TRUE(view.iconLabel()->isVisible());
}

TEST(DictionaryLoadingView, IsBusyWithItsOneText) {
    ui::DictionaryLoadingView view;
    view.resize(320, 200);
    view.show();
    EXPECT_TRUE(view.busyIndicator()->isVisible());
    EXPECT_EQ(view.busyIndicator()->minimum(), view.busyIndicator()->maximum());  // indeterminate
    EXPECT_FALSE(view.titleLabel()->isVisible());
    EXPECT_EQ(view.descriptionLabel()->text(), QStringLiteral("Opening the dictionary…"));
    const QString saved = kt::saveScreen(view, "dictionary-loading");
    // The size check below needs a path, so an empty one, which is how saveScreen() reports
    // failure, ends the test here.
    ASSERT_FALSE(saved.isEmpty());
    EXPECT_GT(QFileInfo(saved).size(), 0);
}

TEST(ScreenTour, TakesOnlyPlainNames) {
    QLabel label(QStringLiteral("x"));
    // The name becomes part of a file's path, so separators, parent folders, spaces and the empty
    // name are refused. The refusal is the empty string that every caller in these tests checks
    // for.
    for (const char* bad : {"", "../escape", "a/b", "a b", "..", "x\\y"})
        EXPECT_TRUE(kt::saveScreen(label, bad).isEmpty()) << bad;
}

// Makes the setters a page normally keeps for its subclasses callable from the test; it adds no
// behaviour of its own.
class SamplePage : public ui::Page {
  public:
    using ui::Page::setShowsAbout;
    using ui::Page::setTitle;
    using ui::Page::setToolbarItems;
};

TEST(Page, TellsTheWindowOfRealChangesOnly) {
    SamplePage page;
    int titles = 0, about = 0, items = 0;
    QObject::connect(&page, &ui::Page::titleChanged, [&] { ++titles; });
    QObject::connect(&page, &ui::Page::showsAboutChanged, [&] { ++about; });
    QObject::connect(&page, &ui::Page::toolbarItemsChanged, [&] { ++items; });
    // Each setter is called with a real change and with a value the page already has. The counters
    // must reach one, not two, or the window would rebuild its title or toolbar for nothing.
    page.setTitle(QStringLiteral("Recent"));
    page.setTitle(QStringLiteral("Recent"));
    page.setShowsAbout(false);  // the default
    page.setShowsAbout(true);
    // The page is the action's parent, yet the test may delete it first: Qt takes a deleted child
    // off its parent's list.
    auto* share = new QAction(QStringLiteral("Share"), &page);
    page.setToolbarItems({share});
    page.setToolbarItems({share});
    EXPECT_EQ(titles, 1);
    EXPECT_EQ(about, 1);
    // Counted before the action is deleted, so the test does not fix whether the deletion sends a
    // signal as well.
    EXPECT_EQ(items, 1);
    EXPECT_EQ(page.toolbarItems(), QList<QAction*>{share});
    delete share;  // a deleted item leaves the list
    EXPECT_TRUE(page.toolbarItems().isEmpty());
}

TEST(SymbolIcon, EveryNameResolvesToANonEmptyIcon) {
    for (const auto& entry : ui::symbolIconNames()) {
        const std::string symbol(entry.symbol);
        const QIcon icon = ui::symbolIcon(symbol);
        EXPECT_FALSE(icon.isNull()) << symbol;
        const QImage image = icon.pixmap(24, 24).toImage();
        ASSERT_FALSE(image.isNull()) << symbol;
        // An icon can have a pixmap that is fully transparent. The loops look for one pixel with
        // some alpha and stop as soon as they find it.
        bool inked = false;
        for (int y = 0; y < image.height() && !inked; ++y)
            for (int x = 0; x < image.width() && !inked; ++x)
                inked = qAlpha(image.pixel(x, y)) > 0;
        EXPECT_TRUE(inked) << symbol << " draws nothing";
        // An entry without a theme name is one we draw ourselves. For the others the theme must
        // really have the icon, because a fallback drawing would pass the checks above and hide
        // the gap.
        if (!entry.themeName.empty()) {
            EXPECT_TRUE(QIcon::hasThemeIcon(ui::themeIconName(symbol))) << entry.themeName;
        }
    }
    // The symbols we draw ourselves are the ones without a theme icon, and each is in the table.
    for (const char* drawn : {"hand.raised", "hand.wave", "questionmark.square.dashed",
                              "exclamationmark.triangle", "arrow.up.forward.app", "trophy"}) {
        EXPECT_TRUE(ui::hasSystemSymbol(drawn));
        EXPECT_TRUE(std::any_of(ui::symbolIconNames().begin(), ui::symbolIconNames().end(),
                                [&](const auto& e) { return e.symbol == drawn; }))
            << drawn;
    }
    // The filled name has no drawing of its own and shares that of the plain one, so the two
    // pictures must be equal.
    EXPECT_EQ(ui::drawnSymbolIcon("hand.raised.fill").pixmap(24, 24).toImage(),
              ui::drawnSymbolIcon("hand.raised").pixmap(24, 24).toImage());
    // Every icon on one sheet, for a person to look over.
    QWidget sheet;
    auto* grid = new QGridLayout(&sheet);
    int cell = 0;
    for (const auto& entry : ui::symbolIconNames()) {
        auto* label = new QLabel(&sheet);
        label->setPixmap(ui::symbolIcon(std::string(entry.symbol)).pixmap(32, 32));
        label->setToolTip(QString::fromLatin1(entry.symbol.data(), entry.symbol.size()));
        // Ten icons to a row: cell 23 goes to row 2, column 3.
        grid->addWidget(label, cell / 10, cell % 10);
        ++cell;
    }
    EXPECT_FALSE(kt::saveScreen(sheet, "symbol-icons").isEmpty());
    // A symbol the table does not know still gets a drawn mark.
    EXPECT_TRUE(ui::themeIconName("no.such.symbol").isEmpty());
    EXPECT_FALSE(ui::symbolIcon("no.such.symbol").pixmap(16, 16).isNull());
}

TEST(SymbolIcon, ThemeAndDrawnSymbolsTakeTheColourAskedOnADarkDesktop) {
    // The application's palette is shared by all tests in the process. A failed ASSERT leaves the
    // test early, and the destructor puts the palette back in that case too.
    struct RestoreDesktop {
        QPalette palette = QApplication::palette();
        ~RestoreDesktop() { QApplication::setPalette(palette); }
    } restore;
    QApplication::setPalette(kt::darkPalette());
    const QColor white = ui::primaryTextColour(ui::ColourScheme::dark);
    struct Case {
        const char* symbol;
        QColor asked;  // invalid: none asked
        QColor expected;
    };
    // A theme silhouette, one of our drawings, and a symbol neither knows; asked in a colour,
    // and with none (the dark desktop's primary text).
    const Case cases[] = {
        {"magnifyingglass", QColor(220, 40, 40), QColor(220, 40, 40)},
        {"bookmark.fill", Qt::white, Qt::white},
        {"play.fill", QColor(), white},
        {"trophy", QColor(40, 160, 90), QColor(40, 160, 90)},
        {"hand.wave", QColor(), white},
        {"no.such.symbol", QColor(), white},
    };
    for (const Case& c : cases) {
        // Several sizes, because an icon can be drawn afresh for each one and a colour may be
        // applied at one size but missed at another.
        for (const int side : {16, 24, 48}) {
            const auto inked = kt::inkedPixels(ui::symbolIcon(c.symbol, c.asked), side);
            // The loop below would pass on an empty list without checking anything.
            ASSERT_FALSE(inked.empty()) << c.symbol << " at " << side;
            for (const QColor& pixel : inked) {
                // A channel may be off by 3, which leaves room for the rounding of
                // half-transparent edge pixels: a red asked as 220 may come back as 217 to 223.
                ASSERT_LE(std::abs(pixel.red() - c.expected.red()), 3) << c.symbol;
                ASSERT_LE(std::abs(pixel.green() - c.expected.green()), 3) << c.symbol;
                ASSERT_LE(std::abs(pixel.blue() - c.expected.blue()), 3) << c.symbol;
                // Smooth edges are fainter than the colour asked for, so only the upper limit is
                // checked, with one step for rounding.
                ASSERT_LE(pixel.alpha(), c.expected.alpha() + 1) << c.symbol;
            }
        }
    }
    // The same symbol in two colours is two icons.
    const auto red = kt::inkedPixels(ui::symbolIcon("star", QColor(255, 0, 0)), 24);
    // If icons were kept by symbol alone, this second request would return the red star.
    const auto blue = kt::inkedPixels(ui::symbolIcon("star", QColor(0, 0, 255)), 24);
    ASSERT_FALSE(red.empty());
    ASSERT_FALSE(blue.empty());
    EXPECT_EQ(red.front().red(), 255);
    EXPECT_EQ(blue.front().blue(), 255);
}

TEST(Appearance, WhatIsDrawnFromThePaletteIsDrawnAgainWhenItChanges) {
    QWidget ground;
    // The label sits on ground, so it inherits the palette set there; nothing sets one on the
    // label itself.
    auto* icon = new QLabel(&ground);
    int runs = 0;
    // The function runs once right away, which draws the first icon, and again on a palette
    // change. Setting the pixmap inside it must not start another run, hence the exact counts
    // below.
    ui::followsPalette(*icon, [&] {
        ++runs;
        icon->setPixmap(
            ui::symbolIcon("star", icon->palette().color(QPalette::WindowText)).pixmap(24, 24));
    });
    EXPECT_EQ(runs, 1);
    // Reads the label's pixmap anew on each call, so it measures the icon as last drawn.
    const auto ink = [&] { return kt::inkLightness(QIcon(icon->pixmap())); };
    EXPECT_LT(ink().first, 60);
    ground.setPalette(kt::darkPalette());  // the ground turns dark: the icon turns light
    EXPECT_EQ(runs, 2);
    EXPECT_GT(ink().second, 200);
    // A new text changes the label but not its palette, so the icon is not drawn again. It also
    // replaces the pixmap, so ink() must not be used after this.
    icon->setText(QStringLiteral("no palette change"));
    EXPECT_EQ(runs, 2);
}

TEST(SymbolIcon, TheSymbolsOfTheNavigationTablesAreInTheMap) {
    std::vector<std::string_view> used;
    // The tabs are written out here, so a new tab is checked only once it has been added; the
    // other two loops follow their tables.
    for (auto tab : {ui::AppTab::search, ui::AppTab::identify})
        used.push_back(ui::symbol(tab));
    for (auto destination : ui::kAllBrowseDestinations)
        used.push_back(ui::symbol(destination));
    for (const auto& item : ui::MacSidebarItem::fixed())
        used.push_back(item.symbol());
    // The names are views and are read after the loops that collected them, so symbol() must hand
    // out text that outlives the item it was asked of.
    for (std::string_view symbol : used)
        EXPECT_TRUE(std::any_of(ui::symbolIconNames().begin(), ui::symbolIconNames().end(),
                                [&](const auto& e) { return e.symbol == symbol; }))
            << symbol;
}

TEST(Appearance, SchemeFromThePaletteAndTextScaleFromTheFont) {
    // Only the window colour is set, which shows that the scheme is decided by the ground that
    // text stands on.
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(30, 30, 30));
    QPalette light;
    light.setColor(QPalette::Window, QColor(246, 245, 244));
    EXPECT_EQ(ui::colourScheme(dark), ui::ColourScheme::dark);
    EXPECT_EQ(ui::colourScheme(light), ui::ColourScheme::light);

    struct Row {
        double points;
        double scale;
    };
    // Ten points are scale 1, so 12.5 points give 1.25. The result is held between 0.75 and 3: 5
    // points would give 0.5 and are raised, 40 points would give 4 and are lowered.
    for (const Row& r : {Row{10, 1.0}, Row{15, 1.5}, Row{12.5, 1.25}, Row{5, 0.75}, Row{40, 3.0}}) {
        QFont font;
        font.setPointSizeF(r.points);
        EXPECT_DOUBLE_EQ(ui::textScale(font), r.scale) << r.points;
    }
    // A font sized in pixels reports a point size of -1, which cannot be turned into a scale, so
    // it counts as normal size.
    QFont pixels;
    pixels.setPixelSize(20);
    EXPECT_DOUBLE_EQ(ui::textScale(pixels), 1.0);
}

TEST(Appearance, TextFollowsTheSchemeOfWhereverItStands) {
    auto text = [](const QLabel& label) { return label.palette().color(QPalette::WindowText); };
    // The scheme's colour, made readable on the label's own grounds.
    auto expected = [](QColor (*colourOf)(ui::ColourScheme), ui::ColourScheme scheme,
                       const QLabel& label) {
        // The label may not show the scheme's raw colour, as it is adjusted to be readable on the
        // ground. The expected value goes through the same step with the label's own palette.
        return ui::schemeTextOn(colourOf(scheme), label.palette());
    };
    struct RestoreDesktop {
        QPalette palette = QApplication::palette();
        ~RestoreDesktop() { QApplication::setPalette(palette); }
    } restore;
    const QPalette& desktop = restore.palette;
    // The checks below expect a light start; on a dark desktop they would fail for a reason that
    // has nothing to do with the labels.
    ASSERT_EQ(ui::colourScheme(desktop), ui::ColourScheme::light);
    const QPalette lightGround(QColor(246, 245, 244));

    // Made before it has a parent, as a layout usually gets it, then put on a dark ground.
    QWidget ground;
    ground.setPalette(kt::darkPalette());
    auto* quiet = new QLabel(QStringLiteral("quiet"));
    ui::textFollowsScheme(*quiet, ui::secondaryTextColour);
    EXPECT_EQ(text(*quiet), expected(ui::secondaryTextColour, ui::ColourScheme::light, *quiet));
    // From here the label belongs to ground and inherits its dark palette. The colour has to be
    // chosen again at this moment, not just when textFollowsScheme() is called.
    quiet->setParent(&ground);
    EXPECT_EQ(text(*quiet), expected(ui::secondaryTextColour, ui::ColourScheme::dark, *quiet));
    ground.setPalette(lightGround);
    EXPECT_EQ(text(*quiet), expected(ui::secondaryTextColour, ui::ColourScheme::light, *quiet));

    // A second call replaces the first choice; the desktop switching to dark reaches the label.
    ui::textFollowsScheme(*quiet, ui::tertiaryTextColour);
    EXPECT_EQ(text(*quiet), expected(ui::tertiaryTextColour, ui::ColourScheme::light, *quiet));
    // The faintest style still reads on its ground.
    EXPECT_GE(ui::contrastRatio(text(*quiet), lightGround.color(QPalette::Window)),
              ui::minimumTextContrast);
    // This window has no palette of its own, so it takes the application's, whereas ground keeps
    // the one set on it. That makes it the right place to test a switch of the whole desktop.
    QWidget window;
    auto* loose = new QLabel(QStringLiteral("loose"), &window);
    ui::textFollowsScheme(*loose, ui::primaryTextColour);
    QApplication::setPalette(kt::darkPalette());
    QCoreApplication::processEvents();  // the desktop's change reaches widgets as posted events
    EXPECT_EQ(text(*loose), expected(ui::primaryTextColour, ui::ColourScheme::dark, *loose));
    // The way back is tested too: the label must follow each switch, not only the first.
    QApplication::setPalette(desktop);
    QCoreApplication::processEvents();
    EXPECT_EQ(text(*loose), expected(ui::primaryTextColour, ui::ColourScheme::light, *loose));
}

TEST(Texts, CountsAgreeWithTheirNumberAndGroupTheDigits) {
    struct Row {
        const char* key;
        std::int64_t count;
        const char* locale;
        const char* text;
    };
    // The number decides two things: the form, where 1 takes the singular and 0 the plural, and
    // the grouping, which follows the locale, so 12345 has a comma in New Zealand and a full stop
    // in Germany. Text around the marked part stays as it is.
    const Row rows[] = {
        {"^[%lld sign](inflect: true)", 0, "en_NZ", "0 signs"},
        {"^[%lld sign](inflect: true)", 1, "en_NZ", "1 sign"},
        {"^[%lld sign](inflect: true)", 2, "en_NZ", "2 signs"},
        {"^[%lld sign](inflect: true)", 12345, "en_NZ", "12,345 signs"},
        {"^[%lld sign](inflect: true)", 12345, "de_DE", "12.345 signs"},
        {"%lld seconds", 1, "en_NZ", "1 second"},
        {"%lld seconds", 30, "en_NZ", "30 seconds"},
        {"Watch your ^[%lld recording](inflect: true)", 1, "en_NZ", "Watch your 1 recording"},
        {"Watch your ^[%lld recording](inflect: true)", 3, "en_NZ", "Watch your 3 recordings"},
        // A key without forms in the table: agreement in English, or the key as it stands.
        {"^[%lld hand](inflect: true)", 1, "en_NZ", "1 hand"},
        {"^[%lld hand](inflect: true)", 2, "en_NZ", "2 hands"},
        {"Signer %lld", 1200, "en_NZ", "Signer 1,200"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(ui::countText(QString::fromUtf8(r.key), r.count, r.locale),
                  QString::fromUtf8(r.text))
            << r.key << " " << r.count << " " << r.locale;
}

TEST(Texts, DatesBySkeletonInTheLocaleAndTimeZone) {
    // Noon UTC on 4 March is 01:00 on 5 March in Auckland, which is 13 hours ahead in its summer
    // time, but still the 4th in New York and Berlin. The first two rows differ in the zone alone.
    const auto instant = std::chrono::sys_days{std::chrono::year{2026} / 3 / 4} + 12h;
    struct Row {
        const char* skeleton;
        const char* locale;
        const char* zone;
        const char* text;
    };
    for (const Row& r : {Row{"yMMMd", "en_NZ", "Pacific/Auckland", "5 Mar 2026"},
                         Row{"yMMMd", "en_NZ", "UTC", "4 Mar 2026"},
                         Row{"yMMMd", "en_US", "America/New_York", "Mar 4, 2026"},
                         Row{"yMd", "en_NZ", "Pacific/Auckland", "5/03/2026"},
                         Row{"MMMMd", "de_DE", "Europe/Berlin", "4. März"}}) {
        EXPECT_EQ(ui::dateText(instant, r.skeleton, r.locale, r.zone), QString::fromUtf8(r.text))
            << r.skeleton << " " << r.locale << " " << r.zone;
    }
}

// Containers and some desktops set `TZ` to a POSIX rule; every date on the learner's clock must
// still be written, on the clock the machine keeps.
TEST(Texts, DatesOnTheLearnersClockUnderAnyMachineZone) {
    const auto instant = std::chrono::sys_days{std::chrono::year{2026} / 3 / 4} + 12h;
    // The sign in a POSIX rule runs against the usual one: "JST-9" means nine hours ahead of UTC,
    // and "NZST-12NZDT" twelve hours ahead with a summer time.
    for (const char* zone : {"UTC0", "NZST-12NZDT", "JST-9", "Pacific/Auckland", ""}) {
        SCOPED_TRACE(zone);
        kt::MachineZone machine(std::string{zone});
        const QString expected =
            ui::dateText(instant, "yMMMd", "en_NZ", ui::learnerCalendar("en_NZ").timeZoneId());
        // Declared outside the macro because ASSERT_NO_THROW puts its statement in a block of its
        // own, where a variable would be lost.
        QString written;
        ASSERT_NO_THROW(written = ui::dateText(instant, "yMMMd", "en_NZ"));
        EXPECT_FALSE(written.isEmpty());
        EXPECT_EQ(written, expected);
        // The recordings list writes its dates by the same clock, so the two texts must agree in
        // each zone.
        EXPECT_EQ(ui::recordingDateText(std::chrono::system_clock::time_point(instant), "en_NZ"),
                  written);
        // A zone nobody knows falls back to the learner's clock rather than failing.
        EXPECT_EQ(ui::dateText(instant, "yMMMd", "en_NZ", "Nowhere/Atlantis"), written);
    }
    kt::MachineZone japan(std::string("JST-9"));
    // Eleven hours after noon is 23:00 UTC on 4 March, which nine hours ahead is 08:00 on the 5th.
    // If the rule were ignored in favour of UTC, the text would say 4 Mar.
    EXPECT_EQ(ui::dateText(instant + 11h, "yMMMd", "en_NZ"), "5 Mar 2026");
}

TEST(Texts, ByteCountsAsFileManagersWriteThem) {
    struct Row {
        std::int64_t bytes;
        const char* locale;
        const char* text;
    };
    // Units go in steps of 1000. KB are shown whole, MB with up to one decimal and GB with up to
    // two, and trailing zeros are dropped, so 3,000,000,000 is "3 GB". The unit is chosen after
    // rounding: 999,499 stays at 999 KB, while 999,500 would round to 1000 KB and becomes 1 MB.
    for (const Row& r :
         {Row{0, "en_NZ", "Zero KB"}, Row{1, "en_NZ", "1 byte"}, Row{999, "en_NZ", "999 bytes"},
          Row{1000, "en_NZ", "1 KB"}, Row{1499, "en_NZ", "1 KB"}, Row{1500, "en_NZ", "2 KB"},
          Row{999'499, "en_NZ", "999 KB"}, Row{999'500, "en_NZ", "1 MB"},
          Row{1'500'000, "en_NZ", "1.5 MB"}, Row{12'345'678, "en_NZ", "12.3 MB"},
          Row{2'250'000'000, "en_NZ", "2.25 GB"}, Row{3'000'000'000, "en_NZ", "3 GB"},
          Row{1'500'000, "de_DE", "1,5 MB"}}) {
        EXPECT_EQ(ui::byteCountText(r.bytes, r.locale), QString::fromUtf8(r.text)) << r.bytes;
    }
}

TEST(Texts, ShortcutsAsTheDesktopWritesThem) {
    EXPECT_EQ(ui::shortcutText(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N)),
              QStringLiteral("Ctrl+Shift+N"));
    EXPECT_EQ(ui::shortcutText(QKeySequence(Qt::CTRL | Qt::Key_Comma)), QStringLiteral("Ctrl+,"));
    EXPECT_EQ(ui::withShortcut(QStringLiteral("Back to the sign before"),
                               QKeySequence(Qt::ALT | Qt::Key_Left)),
              QStringLiteral("Back to the sign before (Alt+Left)"));
    // Without a shortcut the text stays as it is, with no empty brackets behind it.
    EXPECT_EQ(ui::withShortcut(QStringLiteral("Share"), QKeySequence()), QStringLiteral("Share"));
}

TEST(Texts, TheCLocaleGetsTheEnglishTableQuietlyAndNewZealandNumbers) {
    // ":/" is the root of the resources built into the program, so this needs no file on disk.
    auto bundle = ui::ModuleBundle::find({QStringLiteral(":/")});
    ASSERT_TRUE(bundle);
    ::testing::internal::CaptureStderr();
    // Only the loading is captured. The C locale has no table of its own, and falling back to
    // English must not print a warning.
    bundle->loadStrings(QStringLiteral("C"));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(bundle->localised(QStringLiteral("Opening the dictionary…")),
              QStringLiteral("Opening the dictionary…"));
    EXPECT_EQ(
        bundle->pluralForm(QStringLiteral("^[%lld sign](inflect: true)"), QStringLiteral("one")),
        QStringLiteral("%lld sign"));

    // A default-constructed QLocale is a copy of the current default, so it has to be taken before
    // the default is changed.
    const QLocale before;
    QLocale::setDefault(QLocale::c());
    EXPECT_EQ(ui::learnerLocale(), "en_NZ");
    // No locale is passed, so the learner's is used. The comma in the number shows that New
    // Zealand's rules apply in place of those of the C locale.
    EXPECT_EQ(ui::countText(QStringLiteral("^[%lld sign](inflect: true)"), 1000),
              QStringLiteral("1,000 signs"));
    // The default locale is shared by the whole process. The checks above are EXPECTs, which do
    // not leave the test when they fail, so this line is still reached.
    QLocale::setDefault(before);
}

TEST(Texts, ALocaleTableStandsOverTheEnglishOne) {
    kt::TempDir dir;
    // find() is given the folder above the bundle, so the bundle's name and its strings folder
    // have to be exactly where it looks for them.
    const auto strings = dir / "NZSLUI_NZSLUI.bundle" / "strings";
    platform::files::writeAtomically(strings / "en.json",
                                     R"({"Search": "Search", "Saved": "Saved",
                                         "%lld seconds": {"one": "%lld second", "other": "%lld seconds"}})");
    // This table leaves gaps on purpose: it has no "Saved" and no "one" form, so each lookup below
    // must fall back in its own way.
    platform::files::writeAtomically(
        strings / "mi.json", R"({"Search": "Rapu", "%lld seconds": {"other": "%lld hēkona"}})");
    auto bundle = ui::ModuleBundle::find({QString::fromStdString(dir.path().string())});
    ASSERT_TRUE(bundle);
    // There is no table for mi_NZ, so the region is dropped and the one for mi is used.
    bundle->loadStrings(QStringLiteral("mi_NZ"));
    EXPECT_EQ(bundle->localised(QStringLiteral("Search")), QStringLiteral("Rapu"));
    EXPECT_EQ(bundle->localised(QStringLiteral("Saved")), QStringLiteral("Saved"));
    // The locale's own forms stand whole; a category it lacks falls to its "other".
    EXPECT_EQ(bundle->pluralForm(QStringLiteral("%lld seconds"), QStringLiteral("one")),
              QStringLiteral("%lld hēkona"));
    // "Saved" is a plain text in the table, not a set of forms, so asking for one gives nothing
    // instead of the text itself.
    EXPECT_FALSE(bundle->pluralForm(QStringLiteral("Saved"), QStringLiteral("one")));
}

}  // namespace
