// A secondary window opens centred on the window it came from, inside that window's screen, and
// keeps the place of a window the learner has moved or shown before.
#include "korvala/ui/design/WindowPlacement.hpp"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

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

}  // namespace
}  // namespace korvala::ui
