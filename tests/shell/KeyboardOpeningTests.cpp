// What the keyboard finds when it opens something: Settings opened by its keys shows the ring on
// its focused control at once (it showed none until a Tab); the sign page's Add to List and
// Share menus opened from the keyboard light their first item, so that Return chooses it, as the
// Edit menu does, and light nothing when the pointer opened them; and the Share button's menu
// arrow sits in room of its own inside the button's box (it was squeezed into the bottom corner,
// over the box's rounded edge). In light and dark.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "PaintedInk.hpp"
#include "Palettes.hpp"
#include "ScreenTour.hpp"
#include "ShellFixture.hpp"
#include "korvala/ui/design/ControlEdges.hpp"
#include "korvala/ui/design/FocusRing.hpp"
#include "korvala/ui/shell/MacRootView.hpp"
#include "korvala/ui/shell/SignWindow.hpp"
#include "korvala/ui/shell/WindowManager.hpp"

namespace korvala::ui {
namespace {

class KeyboardOpening : public testing::ShellFixture, public ::testing::WithParamInterface<bool> {
  protected:
    static void SetUpTestSuite() {
        original_ = QApplication::palette();
        installControlEdges(*qApp);
    }
    static void TearDownTestSuite() { QApplication::setPalette(original_); }
    void SetUp() override {
        QApplication::setPalette(dark() ? korvala::testing::darkPalette() : original_);
        QApplication::processEvents();
        manager_ = std::make_unique<WindowManager>(
            app(), std::make_unique<Router>(false),
            WindowManager::Setup{{}, testing::OfflineScreens::maker(), {}, nullptr});
    }
    void TearDown() override { manager_.reset(); }
    bool dark() const { return GetParam(); }
    // The sign window of the fixture's sign 3, active; none when it would not come forward.
    SignWindow* openSignWindow() {
        SignWindow* window = manager_->openSignWindow(3);
        if (!window)
            return nullptr;
        window->resize(900, 700);
        window->activateWindow();
        if (!QTest::qWaitForWindowActive(window))
            return nullptr;
        settle();
        return window;
    }
    std::string scheme() const { return dark() ? "dark" : "light"; }

    // Runs `inside` once `menu` shows (a button's menu runs an event loop of its own until it
    // closes), after `open`; the menu is closed if `inside` left it open.
    static void whileOpen(QMenu& menu, const std::function<void()>& open,
                          const std::function<void()>& inside) {
        QPointer<QMenu> shown(&menu);
        bool ran = false;
        QTimer poll;
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (ran || !shown || !shown->isVisible())
                return;
            ran = true;
            inside();
            if (shown && shown->isVisible())
                shown->close();
        });
        poll.start();
        open();
        // Ends as soon as the menu has shown; the bound only keeps a menu that never shows
        // from holding the run up, and is long enough for a machine under any load.
        EXPECT_TRUE(QTest::qWaitFor([&] { return ran; }, 30000)) << "the menu never showed";
    }

    std::unique_ptr<WindowManager> manager_;
    static QPalette original_;
};

QPalette KeyboardOpening::original_;

TEST_P(KeyboardOpening, SettingsByItsKeysShowsTheRingOnItsFocusedControlAtOnce) {
    manager_->showMainWindow();
    QWidget& main = manager_->mainWindow();
    main.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
    settle();
    // The learner last used the pointer: nothing shows the keyboard's place yet.
    QWidget* sidebar = manager_->mainWindow().root()->sidebarList();
    sidebar->setFocus(Qt::MouseFocusReason);
    settle();
    ASSERT_EQ(FocusRing::install().target(), nullptr);

    QTest::keyClick(&main, Qt::Key_Comma, Qt::ControlModifier);
    settle();
    QWidget* settings = manager_->settingsWindow();
    ASSERT_TRUE(settings);
    ASSERT_TRUE(QTest::qWaitForWindowActive(settings));
    settle();
    QWidget* focused = QApplication::focusWidget();
    ASSERT_TRUE(focused && settings->isAncestorOf(focused));
    // The style's own focus frame follows the window's keyboard state; the ring, the reason.
    EXPECT_TRUE(settings->testAttribute(Qt::WA_KeyboardFocusChange));
    ASSERT_TRUE(FocusRing::wantsRing(*focused)) << focused->metaObject()->className();
    EXPECT_EQ(FocusRing::install().target(), focused);
    ASSERT_TRUE(FocusRing::install().ring());
    EXPECT_TRUE(FocusRing::install().ring()->isVisible());
    korvala::testing::saveScreen(*settings, "settings-by-keys-" + scheme());
    settings->close();
    settle();
}

TEST_P(KeyboardOpening, AButtonsMenuOpenedFromTheKeyboardLightsItsFirstItem) {
    userData->createList("Kitchen");
    settle();
    SignWindow* window = openSignWindow();
    ASSERT_TRUE(window);
    for (const char* name : {"addToListButton", "shareButton"}) {
        SCOPED_TRACE(name);
        auto* button = window->findChild<QToolButton*>(QString::fromLatin1(name));
        ASSERT_TRUE(button && button->menu());
        QMenu& menu = *button->menu();
        QAction* first = nullptr;
        for (QAction* action : menu.actions())
            if (!first && action->isEnabled() && !action->isSeparator())
                first = action;
        ASSERT_TRUE(first);
        int chosen = 0;
        const auto counted = QObject::connect(first, &QAction::triggered, [&chosen] { ++chosen; });

        // By the pointer: nothing lit.
        whileOpen(
            menu, [&] { QTest::mousePress(button, Qt::LeftButton, {}, button->rect().center()); },
            [&] { EXPECT_EQ(menu.activeAction(), nullptr); });
        QTest::mouseRelease(button, Qt::LeftButton, {}, button->rect().center());
        settle();

        // By Return on the button, with the keyboard on it: the first item lit, and Return
        // chooses it. The window is active again first: keys go to the active window only,
        // and the closed pop-up may have left none active.
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        button->setFocus(Qt::TabFocusReason);
        settle();
        ASSERT_TRUE(button->hasFocus());
        whileOpen(
            menu, [&] { QTest::keyClick(button, Qt::Key_Return); },
            [&] {
                EXPECT_EQ(menu.activeAction(), first);
                korvala::testing::saveScreen(menu,
                                             std::string("menu-by-keys-") + name + "-" + scheme());
                QTest::keyClick(&menu, Qt::Key_Return);
            });
        settle();
        EXPECT_EQ(chosen, 1);
        QObject::disconnect(counted);
    }
    const auto lists = userData->lists();
    ASSERT_EQ(lists.size(), 1u);
    ASSERT_EQ(lists.front().signs().size(), 1u);
    EXPECT_EQ(lists.front().signs().front().signID, 3);
}

TEST_P(KeyboardOpening, TheShareButtonsMenuArrowSitsInsideItsBox) {
    SignWindow* window = openSignWindow();
    ASSERT_TRUE(window);
    auto* share = window->findChild<QToolButton*>(QStringLiteral("shareButton"));
    ASSERT_TRUE(share && share->menu());
    const QColor ground = share->palette().color(QPalette::Window);
    // Without its box: the symbol and the arrow on the page.
    const QImage plain = share->grab().toImage();
    const auto clusters = korvala::testing::inkClusters(plain, plain.rect(), [&](QRgb pixel) {
        return korvala::testing::standsApart(pixel, ground, 40);
    });
    ASSERT_EQ(clusters.size(), 2u) << "the symbol, then the arrow apart from it";
    const QRect symbol = clusters.front();
    const QRect arrow = clusters.back();
    // The box's rounded corners take a few pixels at each edge.
    constexpr int corner = 3;
    const QRect inside = plain.rect().adjusted(corner, corner, -corner, -corner);
    EXPECT_TRUE(inside.contains(arrow))
        << "arrow at " << arrow.x() << "," << arrow.y() << " " << arrow.width() << "x"
        << arrow.height() << " in a " << plain.width() << "x" << plain.height() << " button";
    EXPECT_GT(arrow.left(), symbol.right()) << "the arrow beside the symbol, not over it";
    EXPECT_LE(std::abs(arrow.center().y() - symbol.center().y()), 2) << "halfway down";
    // With its box (the keyboard on it): the arrow stays inside.
    share->setFocus(Qt::TabFocusReason);
    settle();
    korvala::testing::saveScreen(*share->parentWidget(), "share-menu-arrow-" + scheme());
}

INSTANTIATE_TEST_SUITE_P(LightAndDark, KeyboardOpening, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "dark" : "light"; });

}  // namespace
}  // namespace korvala::ui
