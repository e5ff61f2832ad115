// The sidebar with the keyboard in it, under every palette of the contrast walk: the ring on the
// keyboard's row stands 3:1 from what lies on either side of it (it ran into the list around a
// selected row, which then only looked narrower), and the selected row's symbol reads 3:1 on
// the selection (1.71:1 in dark, where the style tinted it with the selection's colour).
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QTreeWidget>
#include <algorithm>
#include <string>

#include "ContrastPalettes.hpp"
#include "PaintedContrast.hpp"
#include "ScreenTour.hpp"
#include "ShellFixture.hpp"
#include "korvala/ui/design/Contrast.hpp"
#include "korvala/ui/design/ControlEdges.hpp"
#include "korvala/ui/shell/MacRootView.hpp"
#include "korvala/ui/shell/WindowManager.hpp"

namespace korvala::ui {
namespace {

using korvala::testing::palettes;

class SidebarContrast : public testing::ShellFixture,
                        public ::testing::WithParamInterface<std::size_t> {
  protected:
    static void SetUpTestSuite() {
        original_ = QApplication::palette();
        installControlEdges(*qApp);  // the style the program draws with
    }
    static void TearDownTestSuite() { QApplication::setPalette(original_); }
    void SetUp() override {
        QApplication::setPalette(palettes()[GetParam()].make());
        QApplication::processEvents();
    }
    void TearDown() override { manager_.reset(); }

    std::unique_ptr<WindowManager> manager_;
    static QPalette original_;
};

QPalette SidebarContrast::original_;

TEST_P(SidebarContrast, TheKeyboardsRowAndTheSelectedSymbol) {
    manager_ = std::make_unique<WindowManager>(
        app(), std::make_unique<Router>(false),
        WindowManager::Setup{{}, testing::OfflineScreens::maker(), {}, nullptr});
    manager_->showMainWindow();
    QWidget& window = manager_->mainWindow();
    window.resize(1280, 800);
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    settle();
    manager_->mainRouter().mac().setSidebar(MacSidebarItem::challenge());
    settle();
    QTreeWidget* list = manager_->mainWindow().root()->sidebarList();
    // The keyboard comes into the sidebar, onto the selected row.
    list->setFocus(Qt::TabFocusReason);
    settle();
    ASSERT_TRUE(list->hasFocus());
    QTreeWidgetItem* row = manager_->mainWindow().root()->rowItem(MacSidebarItem::challenge());
    ASSERT_TRUE(row && row->isSelected());
    ASSERT_EQ(list->currentItem(), row);
    korvala::testing::saveScreen(window,
                                 std::string("sidebar-keyboard-") + palettes()[GetParam()].name);

    const QImage image = list->viewport()->grab().toImage();
    const QRect rect = list->visualItemRect(row);
    // Down the row near its end, clear of the title, from its top: the ring is the pixel
    // furthest from the selection, and what lies just outside it it must stand out from too.
    const int x = rect.right() - 12;
    const QColor selection = image.pixelColor(x, rect.center().y());
    int ringAt = rect.top();
    for (int y = rect.top(); y < rect.top() + 6; ++y)
        if (contrastRatio(image.pixelColor(x, y), selection) >
            contrastRatio(image.pixelColor(x, ringAt), selection))
            ringAt = y;
    const QColor ring = image.pixelColor(x, ringAt);
    int outerAt = ringAt;
    while (outerAt > rect.top() - 1 && image.pixelColor(x, outerAt) == ring)
        --outerAt;
    const QColor outside = image.pixelColor(x, std::max(outerAt, 0));
    const std::string under = palettes()[GetParam()].name;
    EXPECT_GE(contrastRatio(ring, selection), minimumNonTextContrast)
        << "the ring on the selection under " << under;
    EXPECT_GE(contrastRatio(ring, outside), minimumNonTextContrast)
        << "the ring against what lies outside it under " << under;

    // The symbol, inside the ring and before the title.
    const QRect symbol(rect.left() + 8, rect.top() + 5, 30, rect.height() - 10);
    EXPECT_GE(korvala::testing::paintedContrast(image.copy(symbol)), minimumNonTextContrast)
        << "the selected row's symbol under " << under;
}

INSTANTIATE_TEST_SUITE_P(EveryPalette, SidebarContrast,
                         ::testing::Range<std::size_t>(0, palettes().size()), [](const auto& info) {
                             return korvala::testing::paletteTestName(info.param);
                         });

}  // namespace
}  // namespace korvala::ui
