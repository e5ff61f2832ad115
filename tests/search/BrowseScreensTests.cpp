#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QScrollArea>
#include <QTest>
#include <QThreadPool>
#include <filesystem>
#include <memory>

#include "FakeDictionary.hpp"
#include "ItemViewClicks.hpp"
#include "Palettes.hpp"
#include "ScreenTour.hpp"
#include "TempDir.hpp"
#include "korvala/ui/design/AccessibleRoles.hpp"
#include "korvala/ui/design/FocusRing.hpp"
#include "korvala/ui/search/DictionaryFilterBar.hpp"
#include "korvala/ui/search/FilterPickers.hpp"
#include "korvala/ui/search/HandshapeGroupScreen.hpp"
#include "korvala/ui/search/HandshapeResultsScreen.hpp"
#include "korvala/ui/search/LocationResultsScreen.hpp"
#include "korvala/ui/search/TopicScreens.hpp"

using namespace korvala;
using namespace korvala::ui;
using korvala::testing::ClickStyle;
using korvala::testing::doubleClick;
using korvala::testing::FakeDictionary;
using korvala::testing::sign;

namespace {

/// Diagrams load on the thread pool and arrive through the event loop.
[[maybe_unused]] void settleDiagrams() {
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
}

class BrowseScreensTest : public ::testing::Test {
  protected:
    void SetUp() override {
        handle.set(data::DictionaryStore::installing(
            std::filesystem::path(KORVALA_BUILD_SHARE_DIR) / "nzsl.db",
            data::DatabaseLocation(dir.path() / "Dictionary")));
    }
    SearchEnvironment environment(std::shared_ptr<FakeDictionary> fake = nullptr) {
        SearchEnvironment env{executor, worker, handle, &router, {}, {}};
        if (fake)
            env.reader = [fake](auto) { return fake; };
        env.warmClips = [this] { ++warmUps; };
        // The rows show the shipped thumbnails.
        RowContext rows;
        rows.queryContainer = emptyUserDataContainer();
        rows.mainThread = &executor;
        rows.illustrations = media::IllustrationStore::bundled(KORVALA_BUILD_SHARE_DIR);
        env.rows = rows;
        return env;
    }
    template <typename Screen>
    void show(Screen& screen, const char* name = nullptr) {
        screen.resize(480, 600);
        screen.show();
        executor.runPending();
        settleDiagrams();
        if (name) {
            screen.grab();  // paints the rows on screen, which sends for their thumbnails
            settleDiagrams();
            korvala::testing::saveScreen(screen, name);
            // And on a dark desktop.
            const QPalette light = screen.palette();
            screen.setPalette(korvala::testing::darkPalette());
            settleDiagrams();
            korvala::testing::saveScreen(screen, std::string(name) + "-dark");
            screen.setPalette(light);
            settleDiagrams();
        }
    }
    /// Leaves and comes back: the screen's load step runs again.
    template <typename Screen>
    void reappear(Screen& screen) {
        screen.hide();
        screen.show();
        executor.runPending();
    }
    int signRows(SignResultsList* list) {
        int rows = 0;
        for (int row = 0; row < list->results().rowCount(); ++row)
            rows += list->results().kind(row) == SignResultsListModel::RowKind::sign;
        return rows;
    }

    korvala::testing::TempDir dir;
    int warmUps = 0;
    ManualExecutor executor;
    Worker worker{0};
    DictionaryHandle handle;
    Router router{false};
};

TEST_F(BrowseScreensTest, HandshapeResultsNarrowByChipAndCountInTheHeader) {
    HandshapeResultsScreen screen(environment(), "1.1.1");
    EXPECT_EQ(screen.title(), QStringLiteral("Handshape 1.1.1"));
    EXPECT_EQ(screen.states()->currentWidget(), screen.loadingView());
    show(screen, "handshape-results");
    ASSERT_FALSE(screen.chips().empty());
    const int all = signRows(screen.list());
    EXPECT_EQ(screen.header()->text(), QStringLiteral("%1 SIGNS").arg(all));
    QTest::mouseClick(screen.chips()[0], Qt::LeftButton);
    const auto chosen = screen.model().locationChoices()[0];
    EXPECT_EQ(signRows(screen.list()), chosen.count);
    EXPECT_TRUE(screen.chips()[0]->isSelectedTile());
    korvala::testing::saveScreen(screen, "handshape-results-narrowed");
    QTest::mouseClick(screen.chips()[0], Qt::LeftButton);
    EXPECT_EQ(signRows(screen.list()), all);
}

TEST_F(BrowseScreensTest, AFailedHandshapeBrowseIsShownAndReadAgain) {
    auto fake = std::make_shared<FakeDictionary>();
    fake->failBrowse = true;
    HandshapeResultsScreen screen(environment(fake), "1.1");
    show(screen, "handshape-results-failed");
    EXPECT_EQ(screen.states()->currentWidget(), screen.emptyState());
    EXPECT_EQ(screen.emptyState()->titleLabel()->text(), QStringLiteral("Search stopped working"));
    fake->failBrowse = false;
    fake->browseResult = {sign(1, "one", "01")};
    reappear(screen);
    EXPECT_EQ(fake->browses.size(), 2u);
    EXPECT_EQ(screen.header()->text(), QStringLiteral("1 SIGN"));
}

TEST_F(BrowseScreensTest, HandshapeGroupShowsTilesOrAnEmptyState) {
    HandshapeGroupScreen screen(environment(), "1");
    show(screen, "handshape-group");
    EXPECT_EQ(screen.title(), QStringLiteral("Group 1"));
    ASSERT_FALSE(screen.tiles().empty());
    QTest::mouseClick(screen.tiles()[0], Qt::LeftButton);

    HandshapeGroupScreen unknown(environment(), "99");
    show(unknown, "handshape-group-empty");
    EXPECT_EQ(unknown.states()->currentWidget(), unknown.emptyState());
    EXPECT_EQ(unknown.emptyState()->titleLabel()->text(),
              QStringLiteral("No handshapes in this group"));
}

// A double click opens a sign or a topic once, on any desktop style: before, both the click
// and the activation opened it, so two identical pages were pushed and Back seemed dead. The
// row's action on the accessibility bus opens it once as well.
TEST_F(BrowseScreensTest, ADoubleClickOrTheRowsActionOpensASignOrATopicOnce) {
    for (const bool singleClick : {true, false}) {
        LocationResultsScreen location(environment(), "01");
        TopicsScreen topics(environment());
        show(location);
        show(topics);
        std::vector<AppRoute> opened;
        auto record = [&](const AppRoute& route) { opened.push_back(route); };
        QObject::connect(location.list(), &SignResultsList::opened, record);
        QObject::connect(&topics, &TopicsScreen::opened, record);
        ClickStyle style(singleClick);
        const auto* first = location.list()->results().summary(0);
        ASSERT_TRUE(first);
        ASSERT_GT(topics.rows().rowCount(), 0);
        for (QAbstractItemView* list :
             std::vector<QAbstractItemView*>{location.list(), topics.list()}) {
            list->setStyle(&style);
            list->doItemsLayout();
            opened.clear();
            doubleClick(list->viewport(), list->visualRect(list->model()->index(0, 0)).center());
            ASSERT_EQ(opened.size(), 1u) << singleClick;
            const AppRoute expected = list == topics.list()
                                          ? AppRoute::topic(topics.rows().topics()[0].name)
                                          : AppRoute::sign(first->id);
            EXPECT_EQ(opened[0], expected);
            // A screen reader's Press on the row opens it once too.
            opened.clear();
            ASSERT_TRUE(
                korvala::testing::doRowAction(*list, 0, QAccessibleActionInterface::pressAction()));
            ASSERT_EQ(opened.size(), 1u) << singleClick;
            EXPECT_EQ(opened[0], expected);
            list->setStyle(nullptr);
        }
    }
}

// Each time a results screen comes on screen the clip cache warms up, as the browser's
// columns do.
TEST_F(BrowseScreensTest, AResultsListWarmsTheClipCacheEachTimeItAppears) {
    LocationResultsScreen screen(environment(), "01");
    show(screen);
    EXPECT_EQ(warmUps, 1);
    reappear(screen);
    EXPECT_EQ(warmUps, 2);
    TopicSignsScreen topic(environment(), "Greetings");
    show(topic);
    EXPECT_EQ(warmUps, 3);
}

TEST_F(BrowseScreensTest, LocationResultsAreTitledByTheLocationsName) {
    LocationResultsScreen screen(environment(), "01");
    EXPECT_EQ(screen.title(), QStringLiteral("01"));
    show(screen, "location-results");
    EXPECT_NE(screen.title(), QStringLiteral("01"));
    EXPECT_GT(signRows(screen.list()), 0);
}

TEST_F(BrowseScreensTest, TopicsListTheirCountsAndShowAnEmptyStateOnceLoaded) {
    TopicsScreen screen(environment());
    show(screen, "topics");
    EXPECT_EQ(screen.title(), QStringLiteral("Topics"));
    EXPECT_EQ(screen.states()->currentWidget(), screen.list());
    ASSERT_GT(screen.rows().rowCount(), 0);
    const auto first = screen.rows().index(0);
    EXPECT_EQ(first.data(Qt::AccessibleTextRole).toString(),
              first.data().toString() + QStringLiteral(", ") +
                  first.data(TopicListModel::CountTextRole).toString());
    EXPECT_TRUE(screen.list()->uniformItemSizes());
    // On a dark desktop the counts stay legible: drawn light, not in the light scheme's grey.
    screen.setPalette(korvala::testing::darkPalette());
    const QRect row = screen.list()->visualRect(first);
    const QImage counts = screen.list()
                              ->viewport()
                              ->grab(QRect(row.right() - 40, row.top(), 40, row.height()))
                              .toImage();
    int lightest = 0;
    for (int y = 0; y < counts.height(); ++y)
        for (int x = 0; x < counts.width(); ++x)
            lightest = std::max(lightest, counts.pixelColor(x, y).lightness());
    EXPECT_GT(lightest, 120);

    auto fake = std::make_shared<FakeDictionary>();
    fake->failTopics = true;
    TopicsScreen failing(environment(fake));
    show(failing, "topics-failed");
    EXPECT_EQ(failing.states()->currentWidget(), failing.emptyState());
    fake->failTopics = false;
    fake->topicList = {{"Animals", 3}};
    reappear(failing);
    EXPECT_EQ(failing.rows().rowCount(), 1);
}

TEST_F(BrowseScreensTest, TopicSignsNarrowAsTheLearnerTypes) {
    TopicSignsScreen screen(environment(), "Greetings");
    show(screen, "topic-signs");
    const int all = signRows(screen.list());
    ASSERT_GT(all, 1);
    QTest::keyClicks(screen.filterField(), QStringLiteral("HELLO"));
    EXPECT_EQ(signRows(screen.list()), 1);
    korvala::testing::saveScreen(screen, "topic-signs-filtered");
    screen.filterField()->setText(QStringLiteral("   "));
    EXPECT_EQ(signRows(screen.list()), all);
}

TEST_F(BrowseScreensTest, FilterBarShowsValuesClearsOneFieldAndFitsEveryWidth) {
    DictionaryFilterBar bar;
    bar.setTaxonomy(Taxonomy::load(*std::make_shared<StoreDictionary>(handle.current())));
    bar.setCount(1234);
    data::SearchFilters filters;
    filters.handshape = "1.";
    filters.locationCode = "01";
    filters.usage = "informal";
    bar.setFilters(filters);
    EXPECT_EQ(bar.control(DictionaryFilterBar::Picker::handshape)->value(),
              QStringLiteral("Group 1"));
    EXPECT_FALSE(bar.control(DictionaryFilterBar::Picker::topic)->value());
    using Row = FilterBarLayout::Row;
    struct Case {
        int width;
        Row row;
        const char* name;
    };
    const int oneLine = bar.sizeHint().height();
    for (const auto& c :
         {Case{900, Row::fullWithCount, "filter-bar-wide"},
          Case{460, Row::full, "filter-bar-medium"}, Case{345, Row::named, "filter-bar-named"},
          Case{200, Row::wrapped, "filter-bar-wrapped"},
          Case{150, Row::compact, "filter-bar-narrow"}}) {
        bar.resize(c.width, bar.heightForWidth(c.width));
        bar.show();
        QCoreApplication::processEvents();
        EXPECT_EQ(bar.row(), c.row) << c.width;
        EXPECT_EQ(bar.countLabel()->isVisible(), c.row == Row::fullWithCount);
        EXPECT_EQ(bar.height() > oneLine, c.row == Row::wrapped) << c.width;
        // A filter that is on says so and can be cleared at every width, compact too.
        const auto* location = bar.control(DictionaryFilterBar::Picker::location);
        const bool compact = c.row == Row::compact;
        EXPECT_TRUE(location->clearButton()->isVisible()) << c.width;
        EXPECT_FALSE(bar.control(DictionaryFilterBar::Picker::topic)->clearButton()->isVisible());
        EXPECT_EQ(location->mainButton()->toolTip(), compact ? *location->value() : QString());
        EXPECT_EQ(location->mainButton()->accessibleDescription(), *location->value());
        // Each chosen value is named wherever a line has room for it; the control without a
        // value is the first to give up its title.
        EXPECT_EQ(location->mainButton()->text(), compact ? QString() : *location->value());
        EXPECT_EQ(bar.control(DictionaryFilterBar::Picker::topic)->mainButton()->text(),
                  c.row == Row::full || c.row == Row::fullWithCount ? QStringLiteral("Topic")
                                                                    : QString());
        // Every control stands whole inside the bar, at the width its layout asks for, clear of
        // its neighbours.
        std::vector<QRect> placed;
        for (const auto picker :
             {DictionaryFilterBar::Picker::handshape, DictionaryFilterBar::Picker::location,
              DictionaryFilterBar::Picker::topic}) {
            const auto* control = bar.control(picker);
            EXPECT_TRUE(bar.rect().contains(control->geometry())) << c.width;
            EXPECT_EQ(control->width(), control->sizeHint().width()) << c.width;
            for (const QRect& other : placed)
                EXPECT_FALSE(other.intersects(control->geometry())) << c.width;
            placed.push_back(control->geometry());
        }
        korvala::testing::saveScreen(bar, c.name);
        if (compact || c.row == Row::wrapped) {
            bar.setPalette(korvala::testing::darkPalette());
            QCoreApplication::processEvents();
            korvala::testing::saveScreen(bar, std::string(c.name) + "-dark");
            bar.setPalette(QPalette());
        }
    }
    EXPECT_EQ(bar.countLabel()->text(), QStringLiteral("1,234 signs"));
    QCoreApplication::processEvents();
    ASSERT_EQ(bar.row(), FilterBarLayout::Row::compact);
    std::optional<data::SearchFilters> written;
    QObject::connect(&bar, &DictionaryFilterBar::filtersChanged,
                     [&](const data::SearchFilters& f) { written = f; });
    QTest::mouseClick(bar.control(DictionaryFilterBar::Picker::location)->clearButton(),
                      Qt::LeftButton);
    ASSERT_TRUE(written);
    EXPECT_FALSE(written->locationCode);
    EXPECT_EQ(written->handshape, "1.");
    EXPECT_EQ(written->usage, "informal");
}

TEST_F(BrowseScreensTest, FilterBarAndPickerTextsFollowASwitchToDark) {
    DictionaryFilterBar bar;
    LocationPicker picker(std::nullopt, {}, {});
    bar.setCount(3);
    data::SearchFilters filters;
    filters.locationCode = "01";
    bar.setFilters(filters);  // location shows its clear button, the others their chevrons
    QLabel* introduction = nullptr;
    for (auto* label : picker.findChildren<QLabel*>())
        if (label->text() == QStringLiteral("Where on the body is the sign made?"))
            introduction = label;
    ASSERT_TRUE(introduction);
    const auto* handshape = bar.control(DictionaryFilterBar::Picker::handshape);
    const auto* location = bar.control(DictionaryFilterBar::Picker::location);
    const auto* chevron = handshape->findChild<QLabel*>();
    ASSERT_TRUE(chevron);
    const auto icons = [&] {
        return std::vector<std::pair<const char*, QIcon>>{
            {"main", handshape->mainButton()->icon()},
            {"clear", location->clearButton()->icon()},
            {"chevron", QIcon(chevron->pixmap())}};
    };
    for (const auto& [name, icon] : icons())
        EXPECT_LT(korvala::testing::inkLightness(icon, 10).first, 140) << name;

    bar.setPalette(korvala::testing::darkPalette());
    picker.setPalette(korvala::testing::darkPalette());
    for (const auto& [name, icon] : icons())
        EXPECT_GT(korvala::testing::inkLightness(icon, 10).second, 120) << name;
    for (const QLabel* label :
         {static_cast<const QLabel*>(bar.countLabel()), static_cast<const QLabel*>(introduction)})
        EXPECT_EQ(label->palette().color(QPalette::WindowText),
                  secondaryTextColour(ColourScheme::dark))
            << label->text().toStdString();
}

TEST_F(BrowseScreensTest, EachPickerOpensBelowItsControlAndAChoiceClosesIt) {
    DictionaryFilterBar bar;
    bar.setTaxonomy(Taxonomy::load(*std::make_shared<StoreDictionary>(handle.current())));
    bar.setLocationCounts({{"01", 12}, {"02", 3}, {"20", 7}});
    bar.setCount(22);
    bar.resize(700, bar.sizeHint().height());
    bar.show();
    QCoreApplication::processEvents();
    for (auto [picker, name] :
         {std::pair{DictionaryFilterBar::Picker::handshape, "picker-handshape"},
          std::pair{DictionaryFilterBar::Picker::location, "picker-location"},
          std::pair{DictionaryFilterBar::Picker::topic, "picker-topic"}}) {
        QTest::mouseClick(bar.control(picker)->mainButton(), Qt::LeftButton);
        ASSERT_TRUE(bar.popup());
        settleDiagrams();
        korvala::testing::saveScreen(*bar.popup(), name);
        bar.popup()->close();
        QCoreApplication::processEvents();
    }
    bar.open(DictionaryFilterBar::Picker::location);
    auto* location = bar.popup()->findChild<LocationPicker*>();
    ASSERT_TRUE(location);
    ASSERT_EQ(location->tiles().size(), 3u);  // most results first
    EXPECT_EQ(location->tiles()[0]->tile()->signCount(), 12);
    QTest::mouseClick(location->tiles()[0], Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_FALSE(bar.popup());
    EXPECT_EQ(bar.filters().locationCode, "01");

    bar.open(DictionaryFilterBar::Picker::handshape);
    auto* handshape = bar.popup()->findChild<HandshapePicker*>();
    ASSERT_TRUE(handshape);
    QTest::mouseClick(handshape->groupButtons()[0], Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(bar.filters().handshape, "1.");
    EXPECT_EQ(bar.control(DictionaryFilterBar::Picker::handshape)->value(),
              QStringLiteral("Group 1"));
}

// Keys as the desktop delivers them: to the window that has the keyboard, which is the open
// popup while one is shown.
void press(QWidget& window, Qt::Key key) {
    QTest::keyClick(window.windowHandle(), key);
    QCoreApplication::processEvents();
}

class PickerKeysTest : public BrowseScreensTest {
  protected:
    void SetUp() override {
        BrowseScreensTest::SetUp();
        installReturnActivatesButtons();
        FocusRing::install();
        bar.setTaxonomy(Taxonomy::load(*std::make_shared<StoreDictionary>(handle.current())));
        bar.setLocationCounts({{"01", 12}, {"02", 3}, {"20", 7}});
        bar.resize(700, bar.sizeHint().height());
        bar.show();
        QApplication::setActiveWindow(&bar);
        // Focus events, and with them the ring's sense of the keyboard, reach only an active
        // window: wait for it, or a case run on its own sees no focus change at all.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&bar));
    }
    // Tab to a control of the bar and open its picker with Space, as the learner would.
    QFrame& openByKeyboard(DictionaryFilterBar::Picker picker) {
        QWidget* button = bar.control(picker)->mainButton();
        // The bar's first control may already hold the focus the window gave it on showing;
        // arrive at it afresh, as a Tab does.
        button->clearFocus();
        button->setFocus(Qt::TabFocusReason);
        press(bar, Qt::Key_Space);
        EXPECT_TRUE(bar.popup());
        return *bar.popup();
    }
    DictionaryFilterBar bar;
};

TEST_F(PickerKeysTest, DownAndReturnMoveThroughTheTopicsAndChooseOne) {
    QFrame& popup = openByKeyboard(DictionaryFilterBar::Picker::topic);
    auto* list = popup.findChild<TopicPicker*>();
    ASSERT_TRUE(list);
    ASSERT_GE(list->count(), 2);
    EXPECT_EQ(popup.focusWidget(), list);
    // The keyboard starts on the first row, as a list does; Down moves to the next.
    press(popup, Qt::Key_Down);
    EXPECT_EQ(list->currentRow(), 1);
    korvala::testing::saveScreen(popup, "picker-topic-keyboard");
    const std::string second = list->item(1)->text().toStdString();
    press(popup, Qt::Key_Return);
    EXPECT_FALSE(bar.popup());
    EXPECT_EQ(bar.filters().topic, second);

    // Opened again, the keyboard starts on the chosen topic.
    QFrame& again = openByKeyboard(DictionaryFilterBar::Picker::topic);
    list = again.findChild<TopicPicker*>();
    EXPECT_EQ(list->currentRow(), 1);
    const std::string first = list->item(0)->text().toStdString();
    press(again, Qt::Key_Up);
    press(again, Qt::Key_Return);
    EXPECT_EQ(bar.filters().topic, first);
}

TEST_F(PickerKeysTest, TheHandshapePickerRingsTheControlTheKeyboardIsOn) {
    QFrame& popup = openByKeyboard(DictionaryFilterBar::Picker::handshape);
    auto* picker = popup.findChild<HandshapePicker*>();
    ASSERT_TRUE(picker);
    // Whatever has the keyboard is a control of the picker, ringed where the learner sees it:
    // inside the part of the popup the picker's scrolling area shows.
    auto ringed = [&](const char* step) {
        QWidget* focused = popup.focusWidget();
        ASSERT_TRUE(focused) << step;
        EXPECT_TRUE(qobject_cast<QAbstractButton*>(focused)) << step;
        EXPECT_EQ(FocusRing::install().target(), focused) << step;
        QWidget* ring = FocusRing::install().ring();
        ASSERT_TRUE(ring) << step;
        const QRect shown(picker->viewport()->mapTo(&popup, QPoint()), picker->viewport()->size());
        const QRect at(ring->mapTo(&popup, QPoint()), ring->size());
        EXPECT_TRUE(shown.contains(at)) << step << ": the ring is outside what the popup shows";
    };
    ringed("opened");
    EXPECT_EQ(popup.focusWidget(), picker->groupButtons().front());
    for (const char* step : {"first Tab", "second Tab", "third Tab"}) {
        press(popup, Qt::Key_Tab);
        ringed(step);
    }
    korvala::testing::saveScreen(popup, "picker-handshape-keyboard");
    auto* tile = qobject_cast<PickerTile*>(popup.focusWidget());
    ASSERT_TRUE(tile);
    const std::string code = tile->tile()->title().toStdString();
    press(popup, Qt::Key_Return);
    EXPECT_FALSE(bar.popup());
    EXPECT_EQ(bar.filters().handshape, code);

    // Opened again, the keyboard starts on the chosen tile.
    QFrame& again = openByKeyboard(DictionaryFilterBar::Picker::handshape);
    auto* chosen = qobject_cast<PickerTile*>(again.focusWidget());
    ASSERT_TRUE(chosen);
    EXPECT_TRUE(chosen->isSelectedTile());
    again.close();
}

// The arrows go through the handshape tiles as they are drawn, five to a row at the picker's
// fixed width: Down to the tile below (past a group's header, to the tile nearest across), not
// to the next one in reading order; Left and Right along the row; nothing past an edge.
TEST(PickerGridKeys, TheArrowsMoveThroughTheTilesAsTheyAreDrawn) {
    FocusRing::install();
    std::vector<data::Handshape> shapes;
    for (int i = 1; i <= 9; ++i)
        shapes.push_back({"1.1." + std::to_string(i), i});
    for (int i = 1; i <= 3; ++i)
        shapes.push_back({"2.1." + std::to_string(i), i});
    HandshapePicker picker(std::nullopt, shapes);
    picker.show();
    QApplication::setActiveWindow(&picker);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&picker));
    QCoreApplication::processEvents();
    auto tile = [&](const std::string& code) -> QWidget* {
        for (PickerTile* t : picker.tiles())
            if (t->tile()->title().toStdString() == code)
                return t;
        return nullptr;
    };
    ASSERT_TRUE(tile("1.1.6"));
    ASSERT_EQ(tile("1.1.6")->x(), tile("1.1.1")->x()) << "not five tiles to a row";
    ASSERT_GT(tile("1.1.6")->y(), tile("1.1.5")->y());
    struct Case {
        std::string from;
        Qt::Key key;
        std::string to;
    };
    const std::vector<Case> cases{
        {"1.1.4", Qt::Key_Down, "1.1.9"},  // below, not the next in reading order
        {"1.1.9", Qt::Key_Up, "1.1.4"},   {"1.1.4", Qt::Key_Right, "1.1.5"},
        {"1.1.4", Qt::Key_Left, "1.1.3"}, {"1.1.5", Qt::Key_Right, "1.1.5"},  // the row's end
        {"1.1.6", Qt::Key_Left, "1.1.6"},  // the row's start: not back to the row above
        {"1.1.5", Qt::Key_Down, "1.1.9"},  // a shorter row: the tile nearest across
        {"1.1.8", Qt::Key_Down, "2.1.3"},  // past the next group's header
        {"2.1.2", Qt::Key_Up, "1.1.7"},   {"1.1.2", Qt::Key_Up, "1.1.2"},  // the first row
        {"2.1.1", Qt::Key_Down, "2.1.1"},                                  // the last row
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from + " " + QKeySequence(c.key).toString().toStdString());
        QWidget* from = tile(c.from);
        ASSERT_TRUE(from);
        from->setFocus(Qt::TabFocusReason);
        QTest::keyClick(from, c.key);
        QCoreApplication::processEvents();
        ASSERT_TRUE(picker.focusWidget());
        EXPECT_EQ(picker.focusWidget(), tile(c.to))
            << "went to " << picker.focusWidget()->accessibleName().toStdString();
    }
    // From a group's "Any in Group" link, Down goes to the group's tile nearest below it.
    picker.groupButtons()[1]->setFocus(Qt::TabFocusReason);
    QTest::keyClick(picker.groupButtons()[1], Qt::Key_Down);
    EXPECT_EQ(picker.focusWidget(), tile("2.1.3"));
    // The tile the keyboard lands on is ringed and in view.
    EXPECT_EQ(FocusRing::install().target(), tile("2.1.3"));
    const QRect shown(picker.viewport()->mapToGlobal(QPoint()), picker.viewport()->size());
    EXPECT_TRUE(shown.contains(QRect(tile("2.1.3")->mapToGlobal(QPoint()), tile("2.1.3")->size())));
}

}  // namespace
