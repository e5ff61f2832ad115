// The screenshot tour of the application's windows at 1280 × 800, light and dark: every place of
// the main window, every screen a route pushes onto the page stack, the "New List" prompt, the
// About screen, the Settings window and a sign window; and the keyboard in the sidebar, a sign
// mirrored and the Topic pop-up open over the results.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFrame>
#include <QInputDialog>
#include <QPainter>
#include <QSplitter>
#include <QTest>
#include <QTreeWidget>
#include <map>

#include "ScreenTexts.hpp"
#include "ScreenTour.hpp"
#include "ShellFixture.hpp"
#include "korvala/keying/BackgroundKeyer.hpp"
#include "korvala/keying/VideoDecoder.hpp"
#include "korvala/ui/design/ControlEdges.hpp"
#include "korvala/ui/search/DictionaryFilterBar.hpp"
#include "korvala/ui/shell/AboutScreen.hpp"
#include "korvala/ui/shell/MacRootView.hpp"
#include "korvala/ui/shell/WindowManager.hpp"
#include "korvala/ui/video/widgets/PlaybackTransportBar.hpp"
#include "korvala/ui/video/widgets/VideoSurface.hpp"

namespace korvala::ui {
namespace {

using Item = MacSidebarItem;

// Today's plan names the fixture's "hello", so the welcome page greets with a sign.
class PlannedSources final : public WelcomeSources {
  public:
    explicit PlannedSources(std::shared_ptr<data::DictionaryStore> store)
        : store_(std::move(store)) {}
    std::optional<daily::SignOfTheDayPlan> cachedPlan() override {
        daily::SignOfTheDayPlan plan;
        plan.signID = 1;
        return plan;
    }
    std::optional<data::Sign> sign(std::int64_t id) override { return store_->sign(id); }
    std::vector<data::SignVideo> videos(std::int64_t id) override { return store_->videos(id); }

  private:
    std::shared_ptr<data::DictionaryStore> store_;
};

// A frame of the shipped sample clip of "hello", keyed (the signer alone) or as filmed; null
// when the sample media has not been built.
QImage sampleFrame(bool keyed) {
    static std::map<bool, QImage> frames;
    if (const auto found = frames.find(keyed); found != frames.end())
        return found->second;
    QImage frame;
    const auto poster =
        keying::posterFrame(std::filesystem::path(KORVALA_BUILD_SHARE_DIR) / "clips/sign-6351.mp4");
    if (poster) {
        const auto cut =
            keyed ? keying::BackgroundKeyer::keyPoster(*poster, *keying::KeyingServices::shared())
                  : std::nullopt;
        frame = imageOf(cut ? cut->first : *poster).copy();
    }
    frames[keyed] = frame;
    return frame;
}

// What the sign video shows once the sample clip plays: its frame, fitted, in place of the
// engine (the fixture's clock is a manual one, so nothing plays).
class SampleClip final : public QWidget {
  public:
    SampleClip(bool keyed, QWidget* parent) : QWidget(parent), frame_(sampleFrame(keyed)) {
        // Counted as a picture by the tour's checks, as the stand-in it replaces is.
        setObjectName(QStringLiteral("standInPlayer"));
        setMinimumSize(320, 240);
        if (frame_.isNull())
            ADD_FAILURE() << "no sample clip: build korvala_sample_media first";
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        if (frame_.isNull())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const QSize fitted = frame_.size().scaled(size(), Qt::KeepAspectRatio);
        painter.drawImage(
            QRect(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted),
            frame_);
    }

  private:
    QImage frame_;
};

QWidget* samplePlayer(const std::string&, LoopingVideoPlayer::Options options, QWidget* parent) {
    return new SampleClip(options.keyed, parent);
}

class TourScreens : public testing::OfflineScreens {
  public:
    using OfflineScreens::OfflineScreens;

  protected:
    SignViewServices signViews(BrowserEnvironment browser) override {
        auto views = OfflineScreens::signViews(browser);
        views.makePlayer = samplePlayer;
        return views;
    }
    WelcomeView::Services welcomeServices() override {
        auto services = OfflineScreens::welcomeServices();
        services.makePlayer = samplePlayer;
        services.sources = [](std::shared_ptr<data::DictionaryStore> store) {
            return std::make_unique<PlannedSources>(std::move(store));
        };
        return services;
    }
    DailyChallengeScreen::Services challengeServices() override {
        auto services = OfflineScreens::challengeServices();
        services.makePlayer = samplePlayer;
        return services;
    }
};

class MainWindowTour : public testing::ShellFixture {
  protected:
    // Lets the pages load and their short waits (the search's pause after typing) pass.
    void tour() {
        for (int i = 0; i < 3; ++i) {
            settle();
            mainThread.advance(std::chrono::seconds(1));
        }
    }
    // Saves the picture, and checks that every text on it can be read whole.
    void save(QWidget& widget, const std::string& name) {
        tour();
        EXPECT_FALSE(korvala::testing::saveScreen(widget, name).isEmpty()) << name;
        for (const std::string& fault : korvala::testing::readingFaults(widget))
            ADD_FAILURE() << name << ": " << fault;
    }
};

TEST_F(MainWindowTour, EveryScreenLightAndDark) {
    installControlEdges(*qApp);  // the style `korvala` draws with, before the palette is kept
    const QPalette light = QApplication::palette();
    auto list = userData->createList("Greetings");
    userData->add(1, list);
    userData->add(2, list);
    userData->toggleFavourite(1);
    userData->toggleFavourite(3);
    userData->createList("Animals");
    WindowManager windows(
        app(), std::make_unique<Router>(false),
        {{}, [](WindowContext& window) { return std::make_unique<TourScreens>(window); }, {}});
    auto& router = windows.mainRouter();
    auto& main = windows.mainWindow();
    windows.showMainWindow();
    main.resize(1280, 800);
    struct Place {
        Item item;
        const char* name;
        std::optional<std::int64_t> sign;
    };
    struct Pushed {
        AppRoute route;
        const char* name;
    };
    for (const bool dark : {false, true}) {
        QApplication::setPalette(dark ? testing::darkDesktopPalette() : light);
        const std::string scheme = dark ? "-dark" : "-light";
        for (const Place& place :
             {Place{Item::today(), "today", {}}, Place{Item::challenge(), "challenge", {}},
              Place{Item::practice(), "practice", {}}, Place{Item::dictionary(), "dictionary", 1},
              Place{Item::dictionary(), "dictionary-no-sign", {}},
              Place{Item::recent(), "recent", {}}, Place{Item::favourites(), "favourites", 3},
              Place{Item::list(list.uuid), "list", 2}}) {
            router.mac().setSidebar(place.item == Item::recent() ? Item::today() : Item::recent());
            router.mac().setSidebar(place.item);
            // The dictionary comes back with the sign it was left on: each shot sets its own.
            router.mac().setHistory(SignHistory(place.sign));
            save(main, std::string("main-") + place.name + scheme);
        }

        // Every screen a route shows, pushed over the welcome page.
        for (const Pushed& pushed :
             {Pushed{AppRoute::sign(2), "sign"}, Pushed{AppRoute::topics(), "topics"},
              Pushed{AppRoute::topic("Food and drink"), "topic"},
              Pushed{AppRoute::handshapeGroup("1"), "handshape-group"},
              Pushed{AppRoute::handshape("1.1.1"), "handshape"},
              Pushed{AppRoute::location("04 - chin"), "location"},
              Pushed{AppRoute::search("hello"), "search"}, Pushed{AppRoute::saved(), "saved"},
              Pushed{AppRoute::recent(), "recent"}, Pushed{AppRoute::list(list.uuid), "list"},
              Pushed{AppRoute::challenge(), "challenge"}}) {
            router.mac().setSidebar(Item::dictionary());
            router.mac().setSidebar(Item::today());
            router.open(AppRoute::topics());
            router.open(pushed.route);
            save(main, std::string("main-pushed-") + pushed.name + scheme);
        }

        router.mac().setSidebar(Item::favourites());
        router.setWantsNewList(true);
        tour();
        if (auto* prompt = main.root()->newListPrompt()) {
            save(*prompt, "main-new-list" + scheme);
            prompt->reject();
        }
        router.setShowingAbout(true);
        tour();
        if (auto* about = main.findChild<AboutScreen*>()) {
            save(*about, "main-about" + scheme);
            about->reject();
        }
        if (auto* settings = windows.showSettings()) {
            save(*settings, "settings-window" + scheme);
            settings->close();
        }
        auto* sign = windows.openSignWindow(2);
        sign->resize(640, 760);
        save(*sign, "sign-window" + scheme);
        sign->close();
        settle();

        // The dictionary with all three filters on: its bar, as wide as the results column,
        // names every chosen value, wrapping onto a second line rather than hiding them.
        router.mac().setSidebar(Item::dictionary());
        router.mac().setHistory(SignHistory(1));
        tour();
        if (auto* bar = main.findChild<DictionaryFilterBar*>()) {
            data::SearchFilters filters;
            filters.handshape = "1.1.1";
            filters.locationCode = "01";
            filters.topic = "Food and drink";
            bar->setFilters(filters);
            emit bar->filtersChanged(filters);
            save(main, "main-dictionary-filtered" + scheme);
            EXPECT_NE(bar->row(), FilterBarLayout::Row::compact);
            for (const auto picker :
                 {DictionaryFilterBar::Picker::handshape, DictionaryFilterBar::Picker::location,
                  DictionaryFilterBar::Picker::topic}) {
                const auto* control = bar->control(picker);
                ASSERT_TRUE(control->value());
                EXPECT_EQ(control->mainButton()->text(), *control->value());
                EXPECT_TRUE(control->clearButton()->isVisible());
                EXPECT_TRUE(bar->rect().contains(control->geometry()))
                    << control->value()->toStdString() << " is cut at " << bar->width();
            }
            EXPECT_EQ(bar->control(DictionaryFilterBar::Picker::handshape)->mainButton()->text(),
                      "1.1.1");
            bar->setFilters({});
            emit bar->filtersChanged({});
        }
        // The keyboard in the sidebar, on the selected place: its row is ringed.
        router.mac().setSidebar(Item::challenge());
        tour();
        main.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&main));
        main.root()->sidebarList()->setFocus(Qt::TabFocusReason);
        save(main, "main-sidebar-keyboard" + scheme);

        // A sign mirrored: the transport's Mirror is on.
        router.mac().setSidebar(Item::dictionary());
        router.mac().setHistory(SignHistory(1));
        tour();
        if (auto* transport = main.findChild<PlaybackTransportBar*>()) {
            transport->mirrorButton()->click();
            save(main, "main-dictionary-mirrored" + scheme);
            transport->mirrorButton()->click();
        } else {
            ADD_FAILURE() << "no transport on the sign page";
        }

        // The Topic pop-up open over the results, drawn where it stands over the window.
        if (auto* bar = main.findChild<DictionaryFilterBar*>()) {
            bar->open(DictionaryFilterBar::Picker::topic);
            tour();
            if (QFrame* popup = bar->popup()) {
                QPixmap shot = main.grab();
                QPainter painter(&shot);
                painter.drawPixmap(main.mapFromGlobal(popup->mapToGlobal(QPoint())), popup->grab());
                painter.end();
                EXPECT_TRUE(shot.save(
                    korvala::testing::screensFolder() +
                    QStringLiteral("/main-topic-popup%1.png").arg(QString::fromStdString(scheme))));
                popup->close();
            } else {
                ADD_FAILURE() << "the Topic pop-up did not open";
            }
        }

        // The narrowest main window, a sign shown: the page reflows rather than cut.
        main.resize(MacRootView::minimumWindowSize);
        save(main, "main-minimum-sign" + scheme);
        // The browser dragged to its widest leaves the sign its least width.
        auto* root = main.root();
        root->columns()->setSizes({180, 420, 340});
        save(main, "main-minimum-sign-narrowest" + scheme);
        QWidget* entry = root->entryColumn();
        for (const QAbstractButton* button : entry->findChildren<QAbstractButton*>()) {
            if (!button->isVisibleTo(entry) || button->width() == 0)
                continue;
            const QRect inEntry(button->mapTo(entry, QPoint()), button->size());
            EXPECT_GE(inEntry.left(), 0) << button->accessibleName().toStdString();
            EXPECT_LE(inEntry.right(), entry->width() - 1)
                << button->accessibleName().toStdString() << " is cut at " << entry->width();
        }
        main.resize(1280, 800);
    }
    QApplication::setPalette(light);
}

}  // namespace
}  // namespace korvala::ui
