// A secondary window opens centred on the window it came from, inside that window's screen, and
// keeps the place of a window the learner has moved or shown before. A window's size and place
// kept in the defaults come back whole on a screen, and what cannot be read is left alone.
#include "korvala/ui/design/WindowPlacement.hpp"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "korvala/platform/Defaults.hpp"

namespace korvala::ui {
namespace {

TEST(WindowPlacement, CentresOnItsWindowWithinTheScreen) {
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    QWidget over;
    over.setGeometry(screen.left() + 100, screen.top() + 80, 300, 200);
    over.show();
    {
        QWidget window(nullptr, Qt::Window);
        window.resize(120, 80);
        centreOver(window, &over);
        EXPECT_EQ(window.frameGeometry().center(), over.frameGeometry().center());
    }
    {
        // Near the screen's corner, the window is moved in until it is whole on the screen.
        over.move(screen.topLeft());
        QWidget window(nullptr, Qt::Window);
        window.resize(500, 300);
        centreOver(window, &over);
        EXPECT_EQ(window.pos(), screen.topLeft());
    }
    {
        over.move(screen.right() + 1 - over.width(), screen.bottom() + 1 - over.height());
        QWidget window(nullptr, Qt::Window);
        window.resize(500, 300);
        centreOver(window, &over);
        EXPECT_EQ(window.frameGeometry().bottomRight(), screen.bottomRight());
    }
    {
        // Without a window to come from, the screen's centre.
        QWidget window(nullptr, Qt::Window);
        window.resize(120, 80);
        centreOver(window, nullptr);
        EXPECT_EQ(window.frameGeometry().center(), screen.center());
    }
    {
        // A window that was placed already stays there.
        QWidget window(nullptr, Qt::Window);
        window.resize(120, 80);
        window.move(screen.topLeft() + QPoint(7, 9));
        centreOver(window, &over);
        EXPECT_EQ(window.pos(), screen.topLeft() + QPoint(7, 9));
    }
}

// The geometry a window kept when it was left at `geometry`.
std::unique_ptr<platform::Defaults> keptAt(const QRect& geometry) {
    QWidget window(nullptr, Qt::Window);
    window.setGeometry(geometry);
    window.show();
    QCoreApplication::processEvents();
    auto defaults = std::make_unique<platform::MemoryDefaults>();
    keepPlacement(window, *defaults, "window.test");
    return defaults;
}

TEST(WindowPlacement, AKeptPlaceComesBackWholeOnAScreen) {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const QSize half = area.size() / 2;
    {
        const QRect left(area.topLeft() + QPoint(40, 30), half);
        const auto kept = keptAt(left);
        QWidget window(nullptr, Qt::Window);
        window.resize(200, 100);
        EXPECT_TRUE(restorePlacement(window, *kept, "window.test"));
        EXPECT_EQ(window.geometry(), left);
    }
    struct Case {
        const char* what;
        QRect left;
    };
    // Beyond what the screen now has: larger than it, or on a screen that is gone.
    const std::vector<Case> cases{
        {"larger than the screen", QRect(area.topLeft(), area.size() + QSize(400, 300))},
        {"past its right edge", QRect(area.topRight() + QPoint(5000, 0), half)},
        {"above its top", QRect(area.topLeft() - QPoint(0, 3000), half)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto kept = keptAt(c.left);
        QWidget window(nullptr, Qt::Window);
        EXPECT_TRUE(restorePlacement(window, *kept, "window.test"));
        EXPECT_TRUE(area.contains(window.geometry()))
            << window.geometry().x() << ',' << window.geometry().y() << ' '
            << window.geometry().width() << 'x' << window.geometry().height();
    }
}

TEST(WindowPlacement, NothingReadableKeptLeavesTheWindowAsItWas) {
    struct Case {
        const char* what;
        std::function<void(platform::Defaults&)> keep;
    };
    const std::vector<Case> cases{
        {"nothing kept", [](platform::Defaults&) {}},
        {"not base 64", [](platform::Defaults& d) { d.set("window.test", "%%% not a place"); }},
        {"base 64 of no place", [](platform::Defaults& d) { d.set("window.test", "aGVsbG8="); }},
        {"empty", [](platform::Defaults& d) { d.set("window.test", ""); }},
        {"a number", [](platform::Defaults& d) { d.set("window.test", 1280); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        platform::MemoryDefaults defaults;
        c.keep(defaults);
        QWidget window(nullptr, Qt::Window);
        window.resize(321, 123);
        EXPECT_FALSE(restorePlacement(window, defaults, "window.test"));
        EXPECT_EQ(window.size(), QSize(321, 123));
    }
}

}  // namespace
}  // namespace korvala::ui
