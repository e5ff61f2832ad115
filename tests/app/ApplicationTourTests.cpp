// The screenshot tour of the whole application: the composition root on the shipped sample
// dictionary in a private home, the window manager and its real screens, with the main window
// at 1280 × 800. Every place a learner reaches is saved as a PNG, once on a light desktop and
// once on a dark one. Nothing leaves the machine: the daily feed and the clips find nothing, and
// today's challenge is the one stored in the daily files.
//
// It runs offscreen (as CTest runs it) and on a display at the main window's size, e.g.
//     QT_QPA_PLATFORM=xcb xvfb-run -s "-screen 0 1280x800x24" build/test/bin/korvala_app_tests
//         --gtest_filter='EveryScreen/*'
#include <gtest/gtest.h>

#include <QAbstractAnimation>
#include <QApplication>
#include <QDeadlineTimer>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTreeWidget>
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <tuple>

#include "FakeHttpClient.hpp"
#include "FakePortal.hpp"
#include "Palettes.hpp"
#include "PrivateBus.hpp"
#include "PrivateHome.hpp"
#include "ScreenTexts.hpp"
#include "ScreenTour.hpp"
#include "TempDir.hpp"
#include "korvala/app/ApplicationIdentity.hpp"
#include "korvala/app/CompositionRoot.hpp"
#include "korvala/app/MainWindowSetup.hpp"
#include "korvala/daily/DailyFeed.hpp"
#include "korvala/platform/SecretStore.hpp"
#include "korvala/ui/commands/AboutPanel.hpp"
#include "korvala/ui/design/Appearance.hpp"
#include "korvala/ui/design/ControlEdges.hpp"
#include "korvala/ui/design/DesktopColourScheme.hpp"
#include "korvala/ui/practice/DailyChallengeScreen.hpp"
#include "korvala/ui/practice/HandRating.hpp"
#include "korvala/ui/practice/PracticeRunView.hpp"  // PracticeScreen holds a pointer to one
#include "korvala/ui/practice/PracticeScreen.hpp"
#include "korvala/ui/practice/SavedRecordingsScreen.hpp"
#include "korvala/ui/search/BrowserSearchField.hpp"
#include "korvala/ui/search/DictionaryBrowserList.hpp"
#include "korvala/ui/search/SignBrowser.hpp"
#include "korvala/ui/shell/AboutScreen.hpp"
#include "korvala/ui/shell/MacRootView.hpp"
#include "korvala/ui/shell/PageStack.hpp"
#include "korvala/ui/shell/WelcomeView.hpp"
#include "korvala/ui/shell/WindowManager.hpp"
#include "korvala/ui/sign/widgets/SignEntryPane.hpp"
#include "korvala/ui/sign/widgets/SignPage.hpp"
#include "korvala/ui/threads/Executor.hpp"
#include "korvala/ui/video/widgets/LoopingVideoPlayer.hpp"
#include "korvala/ui/views/DetailsDisclosure.hpp"

namespace korvala::app {
namespace {

namespace fs = std::filesystem;
namespace kt = korvala::testing;
using Item = ui::MacSidebarItem;
using ui::AppRoute;

/// "hello" and "water" in the sample dictionary; water's first example is today's challenge.
constexpr std::int64_t kHello = 6351;
constexpr std::int64_t kWater = 130;
/// "learn", a sign the tour never saves.
constexpr std::int64_t kLearn = 3700;

using korvala::testing::eventually;

// Whether a clip on view still shows less than a learner will see: its keyed preparation (or,
// with keying off, the plain clip) not yet in, or its picture not yet faded in.
bool clipOnItsWay(const ui::LoopingVideoPlayer& player) {
    return player.isVisible() && (player.box().isPreparing() || player.pictureOpacity() < 1.0);
}

// Whether anything on view is still on its way: a load's busy indicator, a sign video not yet
// as the learner sees it, an animation.
bool stillMoving(QWidget& window) {
    for (auto* bar : window.findChildren<QProgressBar*>())
        if (bar->isVisible() && bar->minimum() == 0 && bar->maximum() == 0)
            return true;
    for (auto* player : window.findChildren<ui::LoopingVideoPlayer*>())
        if (clipOnItsWay(*player))
            return true;
    for (auto* animation : window.findChildren<QAbstractAnimation*>())
        if (animation->state() == QAbstractAnimation::Running)
            return true;
    return false;
}

// Lets what a place started (loads on the workers, first frames and their fades, layouts) come
// to rest, so that the picture is what a learner sees. Keying a clip on a busy machine takes a
// while; a clip that never plays is given up on, and the picture then says so.
void settle(QWidget& window) {
    eventually([] { return false; }, 400);
    eventually([&] { return !stillMoving(window); }, 60000);
    kt::settleLayouts(window);
}

// The application, started once for the whole tour, as the program starts it.
class Application {
  public:
    Application() {
        QCoreApplication::setApplicationVersion(applicationVersion());
        root_ = std::make_unique<Composition>(
            compose(home_.options(std::make_shared<platform::MemorySecretStore>(),
                                  std::make_shared<kt::FakeHttpClient>()),
                    mainThread_, 2));
        auto store = root_->context->userData();
        if (store) {
            store->toggleFavourite(kHello);
            store->toggleFavourite(kWater);
            list_ = store->createList("Greetings");
            store->add(kHello, *list_);
            store->add(kWater, *list_);
        }
        if (root_->planStore && root_->context->dictionary().current()) {
            daily::DailyChallenge challenge;
            challenge.day = daily::DailyFeed::dayFormatter().format(
                daily::DailyFeed::currentDay(std::chrono::time_point_cast<std::chrono::seconds>(
                    std::chrono::system_clock::now())));
            challenge.signID = kWater;
            challenge.displayOrder = 1;
            challenge.dataVersion = root_->context->dictionary().current()->dataVersion();
            challenge.hint = "Something to drink";
            root_->planStore->save(challenge);
        }

        // The window as the program makes it: keyed clips from the application's cache.
        window_ = mainWindowSetup(*root_);
        windows_ = std::make_unique<ui::WindowManager>(
            *root_->context, std::move(root_->mainRouter), std::move(window_.setup));
        windows_->showMainWindow();
        windows_->mainWindow().resize(1280, 800);
    }
    ~Application() {
        windows_.reset();
        root_.reset();
    }

    const std::optional<std::string>& dictionaryFailure() const { return root_->dictionaryFailure; }
    ui::WindowManager& windows() { return *windows_; }
    QWidget& main() { return windows_->mainWindow(); }
    ui::MacRootView& mac() { return *windows_->mainWindow().root(); }
    ui::Router& router() { return windows_->mainRouter(); }
    const userdata::SignList& list() const { return *list_; }
    bool hasList() const { return list_.has_value(); }

    // Chooses `place` from the sidebar, as the learner clicks it; coming back to the place
    // shown makes its page afresh.
    bool choose(const Item& place) {
        if (router().mac().sidebar() == place)
            click(place == Item::recent() ? Item::today() : Item::recent());
        click(place);
        return eventually([&] { return router().mac().sidebar() == place; });
    }

  private:
    void click(const Item& place) {
        auto* sidebar = mac().sidebarList();
        auto* row = mac().rowItem(place);
        if (!sidebar || !row)
            return;
        sidebar->scrollToItem(row);
        QTest::mouseClick(sidebar->viewport(), Qt::LeftButton, {},
                          sidebar->visualItemRect(row).center());
        eventually([&] { return router().mac().sidebar() == place; }, 2000);
    }

    kt::PrivateHome home_{"korvala-tour"};
    ui::MainThreadExecutor mainThread_;
    std::unique_ptr<Composition> root_;
    std::optional<userdata::SignList> list_;
    MainWindowSetup window_;
    std::unique_ptr<ui::WindowManager> windows_;
};

// One place of the tour: how the learner gets there, returning the window to save (null when
// it could not be reached), and what puts things back for the next place.
struct Stop {
    const char* name;
    std::function<QWidget*(Application&)> reach;
    std::function<void(Application&)> leave = {};
};

// A place of the sidebar, with its page (and its sign, if any) come to rest.
Stop place(const char* name, Item item, std::function<bool(Application&)> ready = {}) {
    return {name, [item, ready](Application& app) -> QWidget* {
                if (!app.choose(item))
                    return nullptr;
                if (ready && !eventually([&] { return ready(app); }))
                    return nullptr;
                return &app.main();
            }};
}

// A route's screen pushed over Sign of the Day: the two-column layout with a page stack.
Stop pushed(const char* name, std::function<AppRoute(Application&)> route) {
    return {name, [route](Application& app) -> QWidget* {
                if (!app.choose(Item::today()))
                    return nullptr;
                app.router().open(route(app));
                if (!eventually([&] { return !app.mac().detail()->pushed().empty(); }))
                    return nullptr;
                return &app.main();
            }};
}

bool showsSign(Application& app, std::int64_t sign) {
    auto* pane = app.mac().entryPane();
    return pane && pane->page() && app.router().mac().history().current == sign;
}

// The screen of that kind on view (one left from an earlier visit may linger hidden).
template <typename Screen>
Screen* shown(Application& app) {
    for (auto* screen : app.main().findChildren<Screen*>()) {
        if (screen->isVisible())
            return screen;
    }
    return nullptr;
}

// Whether the hands to rate an answer are on view and take a click.
bool ratingShown(const ui::HandRatingPicker* picker) {
    return picker && picker->isVisible() && picker->isEnabled();
}

QPushButton* startButton(Application& app) {
    auto* practice = shown<ui::PracticeScreen>(app);
    return practice ? practice->findChild<QPushButton*>(QStringLiteral("Start")) : nullptr;
}

const std::vector<Stop>& stops() {
    static const std::vector<Stop> all{
        place("today", Item::today(),
              [](Application& app) {
                  auto* welcome = shown<ui::WelcomeView>(app);
                  return welcome && welcome->model().greeting();
              }),
        place("challenge-answering", Item::challenge(),
              [](Application& app) {
                  auto* screen = shown<ui::DailyChallengeScreen>(app);
                  return screen && screen->model().state().phase ==
                                       ui::DailyChallengeModel::State::Phase::answering;
              }),
        // An answer scored with no machine score to be had (nothing leaves the machine): the
        // translation is shown and the learner rates themselves.
        {"challenge-rating",
         [](Application& app) -> QWidget* {
             if (!app.choose(Item::challenge()))
                 return nullptr;
             ui::DailyChallengeScreen* screen = nullptr;
             if (!eventually([&] {
                     screen = shown<ui::DailyChallengeScreen>(app);
                     return screen && screen->model().state().phase ==
                                          ui::DailyChallengeModel::State::Phase::answering;
                 }))
                 return nullptr;
             screen->attemptField()->setFocus();
             QTest::keyClicks(screen->attemptField(), "water");
             QTest::mouseClick(screen->scoreButton(), Qt::LeftButton);
             if (!eventually(
                     [&] { return ratingShown(screen->findChild<ui::HandRatingPicker*>()); }))
                 return nullptr;
             return &app.main();
         },
         [](Application& app) {
             // The day's answer is forgotten, so the dark half finds the challenge unanswered.
             if (auto* screen = shown<ui::DailyChallengeScreen>(app))
                 screen->attemptField()->clear();
         }},
        place("practice-setup", Item::practice(),
              [](Application& app) {
                  auto* start = startButton(app);
                  return start && start->isEnabled();
              }),
        place("practice-run", Item::practice(),
              [](Application& app) {
                  auto* start = startButton(app);
                  if (!start || !start->isEnabled())
                      return false;
                  QTest::mouseClick(start, Qt::LeftButton);
                  return eventually([&] {
                      auto* button = startButton(app);
                      return !button || !button->isVisible();
                  });
              }),
        // A written answer to the first sentence, scored by the learner: the translation and
        // the hands to rate it.
        {"practice-rating",
         [](Application& app) -> QWidget* {
             if (!app.choose(Item::practice()))
                 return nullptr;
             QPushButton* start = nullptr;
             if (!eventually([&] { return (start = startButton(app)) && start->isEnabled(); }))
                 return nullptr;
             QTest::mouseClick(start, Qt::LeftButton);
             ui::PracticeRunView* run = nullptr;
             if (!eventually([&] {
                     auto* practice = shown<ui::PracticeScreen>(app);
                     run = practice ? practice->runView() : nullptr;
                     return run && run->isVisible() && run->sentence().scoreIt &&
                            run->sentence().scoreIt->isVisible();
                 }))
                 return nullptr;
             const auto& parts = run->sentence();
             parts.answerField->setFocus();
             QTest::keyClicks(parts.answerField, "hello friend");
             if (!eventually([&] { return parts.scoreIt->isEnabled(); }))
                 return nullptr;
             QTest::mouseClick(parts.scoreIt, Qt::LeftButton);
             if (!eventually([&] { return ratingShown(parts.revealPicker); }))
                 return nullptr;
             return &app.main();
         }},
        {"saved-recordings",
         [](Application& app) -> QWidget* {
             if (!app.choose(Item::practice()))
                 return nullptr;
             auto* practice = shown<ui::PracticeScreen>(app);
             if (!practice)
                 return nullptr;
             // What the setup page's "Saved recordings" link opens.
             practice->push(new ui::SavedRecordingsScreen(app.windows().mainContext()));
             if (!eventually([&] { return shown<ui::SavedRecordingsScreen>(app) != nullptr; }))
                 return nullptr;
             return &app.main();
         }},
        place("dictionary", Item::dictionary(),
              [](Application& app) {
                  app.router().mac().setHistory(ui::SignHistory());
                  return app.mac().signBrowser() && app.mac().signBrowser()->dictionaryColumn();
              }),
        place("dictionary-hello", Item::dictionary(),
              [](Application& app) {
                  auto* field = app.mac().searchField();
                  if (!field)
                      return false;
                  field->clear();
                  field->setFocus();
                  QTest::keyClicks(field, "hello");
                  // Return opens the first result once the results are in.
                  auto* browser = app.mac().signBrowser();
                  auto* column = browser ? browser->dictionaryColumn() : nullptr;
                  if (!column || !eventually([&] {
                          const auto& rows = column->results()->rows().rows();
                          return !rows.empty() && rows.front().signID == kHello;
                      }))
                      return false;
                  QTest::keyClick(field, Qt::Key_Return);
                  return eventually([&] { return showsSign(app, kHello); });
              }),
        place("recent", Item::recent()),
        place("favourites", Item::favourites()),
        {"list",
         [](Application& app) -> QWidget* {
             if (!app.hasList() || !app.choose(Item::list(app.list().uuid)))
                 return nullptr;
             return &app.main();
         }},
        pushed("pushed-topics", [](Application&) { return AppRoute::topics(); }),
        pushed("pushed-topic", [](Application&) { return AppRoute::topic("Animals"); }),
        pushed("pushed-handshape-group",
               [](Application&) { return AppRoute::handshapeGroup("1"); }),
        pushed("pushed-handshape", [](Application&) { return AppRoute::handshape("1.1.1"); }),
        pushed("pushed-location", [](Application&) { return AppRoute::location("10"); }),
        pushed("pushed-search", [](Application&) { return AppRoute::search("hello"); }),
        pushed("pushed-saved", [](Application&) { return AppRoute::saved(); }),
        pushed("pushed-recent", [](Application&) { return AppRoute::recent(); }),
        pushed("pushed-list",
               [](Application& app) {
                   return app.hasList() ? AppRoute::list(app.list().uuid) : AppRoute::saved();
               }),
        pushed("pushed-sign", [](Application&) { return AppRoute::sign(kHello); }),
        // Beside the saved "hello" above, the favourite button of a sign not saved.
        pushed("pushed-sign-unsaved", [](Application&) { return AppRoute::sign(kLearn); }),
        {"sign-window",
         [](Application& app) -> QWidget* {
             auto* window = app.windows().openSignWindow(kHello);
             if (!window ||
                 !eventually([&] { return window->isVisible() && window->entryPane()->page(); }))
                 return nullptr;
             return window;
         },
         [](Application& app) {
             if (auto* window = app.windows().signWindow(kHello))
                 window->close();
         }},
        // With an error's detail opened, as a learner reads it to report it.
        {"settings",
         [](Application& app) -> QWidget* {
             QWidget* settings = app.windows().showSettings();
             if (!settings)
                 return nullptr;
             eventually([&] { return false; }, 400);
             for (auto* details : settings->findChildren<ui::DetailsDisclosure*>())
                 if (details->isVisible())
                     details->setOpen(true);
             return settings;
         },
         [](Application& app) {
             if (auto* settings = app.windows().settingsWindow())
                 settings->close();
         }},
        {"about",
         [](Application& app) -> QWidget* {
             app.windows().showAbout();
             ui::AboutScreen* about = nullptr;
             eventually([&] { return (about = shown<ui::AboutScreen>(app)) != nullptr; });
             return about;
         },
         [](Application& app) {
             if (auto* about = app.main().findChild<ui::AboutScreen*>())
                 about->reject();
         }},
        // Help ▸ "About Korvala".
        {"about-panel",
         [](Application& app) -> QWidget* {
             app.windows().commands().action(ui::Command::about)->trigger();
             return app.windows().aboutPanel();
         },
         [](Application& app) {
             if (auto* panel = app.windows().aboutPanel())
                 panel->close();
         }},
    };
    return all;
}

class ApplicationTour : public ::testing::TestWithParam<std::tuple<bool, std::size_t>> {
  protected:
    static void SetUpTestSuite() {
        ui::installControlEdges(*qApp);  // the style `korvala` draws with, as it starts
        light_ = QApplication::palette();
        app_ = new Application;
    }
    static void TearDownTestSuite() {
        delete app_;
        app_ = nullptr;
        QApplication::setPalette(light_);
    }
    void SetUp() override {
        ASSERT_FALSE(app_->dictionaryFailure()) << *app_->dictionaryFailure();
        // The palette a dark desktop theme hands the application, or the light one.
        QApplication::setPalette(dark() ? kt::darkPalette() : light_);
        QApplication::processEvents();
    }
    void TearDown() override {
        if (const auto& leave = stop().leave)
            leave(*app_);
        QApplication::processEvents();
    }

    bool dark() const { return std::get<0>(GetParam()); }
    const Stop& stop() const { return stops()[std::get<1>(GetParam())]; }

    static Application* app_;
    static QPalette light_;
};

Application* ApplicationTour::app_ = nullptr;
QPalette ApplicationTour::light_;

TEST_P(ApplicationTour, EveryPlaceIsSaved) {
    QWidget* window = stop().reach(*app_);
    settle(window ? *window : app_->main());
    // A place that did not come as it should is saved all the same, as the main window shows it
    // then: the picture says what went wrong.
    const std::string name = std::string("app-") + stop().name + (dark() ? "-dark" : "-light");
    EXPECT_FALSE(kt::saveScreen(window ? *window : app_->main(), name).isEmpty()) << name;
    ASSERT_TRUE(window) << stop().name << " was not reached";
    for (const std::string& fault : kt::readingFaults(*window))
        ADD_FAILURE() << name << ": " << fault;
    for (const auto* player : window->findChildren<ui::LoopingVideoPlayer*>()) {
        EXPECT_FALSE(clipOnItsWay(*player))
            << name << ": grabbed before its clip was in ("
            << (player->box().isPreparing() ? "still keying" : "not yet faded in") << ")";
        // A page that asks for the keyed clip shows the signer on the page's own ground, as
        // the program does: never the plate behind them.
        if (player->isVisible() && player->wantsKeyed()) {
            EXPECT_TRUE(player->box().isKeyed()) << name << ": " << player->url() << " plays plain";
        }
    }
    if (window == &app_->main()) {
        EXPECT_EQ(window->size(), QSize(1280, 800));
    }
}

// Light first, then dark, so the dark half also shows what a switch of the desktop does to
// screens made while it was light.
INSTANTIATE_TEST_SUITE_P(EveryScreen, ApplicationTour,
                         ::testing::Combine(::testing::Bool(),
                                            ::testing::Range<std::size_t>(0, stops().size())),
                         [](const ::testing::TestParamInfo<ApplicationTour::ParamType>& info) {
                             std::string name = stops()[std::get<1>(info.param)].name;
                             for (char& c : name) {
                                 if (c == '-')
                                     c = '_';
                             }
                             return name + (std::get<0>(info.param) ? "_dark" : "_light");
                         });

// The desktop's own dark setting, as the desktop portal publishes it, rather than a dark style:
// the program follows it as it does at start, and a few places are saved in it.
TEST(DarkDesktopTour, ThePortalsDarkSettingReachesTheScreens) {
    kt::TempDir folder("korvala-portal-tour");
    kt::PrivateBus bus(folder.path());
    if (bus.address.isEmpty())
        GTEST_SKIP() << "no dbus-daemon to run a private bus";
    kt::FakePortal portal(bus.address, 1);
    ASSERT_TRUE(portal.registered());
    const QPalette style = QApplication::palette();
    ASSERT_EQ(ui::colourScheme(style), ui::ColourScheme::light);
    {
        ui::DesktopColourScheme follower(*qApp, {bus.address, {}, {}});
        ASSERT_TRUE(eventually(
            [] { return ui::colourScheme(QApplication::palette()) == ui::ColourScheme::dark; }));
        Application app;
        ASSERT_FALSE(app.dictionaryFailure()) << *app.dictionaryFailure();
        for (const std::string name :
             {"today", "dictionary-hello", "favourites", "pushed-sign", "settings", "about"}) {
            const auto found = std::find_if(stops().begin(), stops().end(),
                                            [&](const Stop& stop) { return stop.name == name; });
            ASSERT_NE(found, stops().end()) << name;
            QWidget* window = found->reach(app);
            settle(window ? *window : app.main());
            EXPECT_FALSE(
                kt::saveScreen(window ? *window : app.main(), "app-" + name + "-portal-dark")
                    .isEmpty());
            EXPECT_TRUE(window) << name << " was not reached";
            if (found->leave)
                found->leave(app);
            QApplication::processEvents();
        }
        // The desktop turned light again while the program runs: the style's own palette.
        portal.change(0);
        ASSERT_TRUE(eventually(
            [] { return ui::colourScheme(QApplication::palette()) == ui::ColourScheme::light; }));
    }
    QApplication::setPalette(style);
}

}  // namespace
}  // namespace korvala::app
