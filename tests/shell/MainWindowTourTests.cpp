// The screenshot tour of the application's windows at 1280 × 800, light and dark: every place
// of the main window, a pushed page of the day, and a sign window.
#include <gtest/gtest.h>

#include <QApplication>

#include "ScreenTour.hpp"
#include "ShellFixture.hpp"
#include "korvala/ui/shell/WindowManager.hpp"

namespace korvala::ui {
namespace {

using Item = MacSidebarItem;

class MainWindowTour : public testing::ShellFixture {
  protected:
    // Lets the pages load and their short waits (the search's pause after typing) pass.
    void tour() {
        for (int i = 0; i < 3; ++i) {
            settle();
            mainThread.advance(std::chrono::seconds(1));
        }
    }
};

TEST_F(MainWindowTour, EveryPlaceLightAndDark) {
    const QPalette light = QApplication::palette();
    auto list = userData->createList("Greetings");
    userData->add(1, list);
    userData->add(2, list);
    userData->toggleFavourite(1);
    userData->toggleFavourite(3);
    userData->createList("Animals");
    WindowManager windows(app(), std::make_unique<Router>(false),
                          {{}, testing::OfflineScreens::maker(), {}});
    auto& router = windows.mainRouter();
    auto& main = windows.mainWindow();
    windows.showMainWindow();
    main.resize(1280, 800);
    struct Place {
        Item item;
        const char* name;
        std::optional<std::int64_t> sign;
    };
    for (const bool dark : {false, true}) {
        QApplication::setPalette(dark ? testing::darkDesktopPalette() : light);
        const std::string scheme = dark ? "dark" : "light";
        for (const Place& place :
             {Place{Item::today(), "today", {}}, Place{Item::challenge(), "challenge", {}},
              Place{Item::practice(), "practice", {}}, Place{Item::dictionary(), "dictionary", 1},
              Place{Item::dictionary(), "dictionary-no-sign", {}},
              Place{Item::recent(), "recent", {}}, Place{Item::favourites(), "favourites", 3},
              Place{Item::list(list.uuid), "list", 2}}) {
            router.mac().setSidebar(Item::recent() == place.item ? Item::today() : Item::recent());
            router.mac().setSidebar(place.item);
            if (place.sign)
                router.mac().setHistory(SignHistory(place.sign));
            tour();
            EXPECT_FALSE(
                korvala::testing::saveScreen(main, std::string("main-") + place.name + "-" + scheme)
                    .isEmpty());
        }
        router.mac().setSidebar(Item::today());
        router.open(AppRoute::topics());
        router.open(AppRoute::search("hello"));
        tour();
        korvala::testing::saveScreen(main, "main-today-pushed-" + scheme);

        auto* sign = windows.openSignWindow(2);
        sign->resize(640, 760);
        tour();
        EXPECT_FALSE(korvala::testing::saveScreen(*sign, "sign-window-" + scheme).isEmpty());
        sign->close();
        settle();
    }
    QApplication::setPalette(light);
}

}  // namespace
}  // namespace korvala::ui
