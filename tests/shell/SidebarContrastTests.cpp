// The sidebar with the keyboard in it, under every palette of the contrast walk: the ring on the
// keyboard's row stands 3:1 from what lies on either side of it (it ran into the list around a
// selected row, which then only looked narrower), and the selected row's symbol reads 3:1 on
// the selection (1.71:1 in dark, where the style tinted it with the selection's colour). The
// ring goes round the row's symbol and title clear of both (it ran 2 px inside an 18 px row,
// through the title's cap tops and descenders and across the symbol, in the title's own
// colour), on a place's row and a list's alike.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QTreeWidget>
#include <algorithm>
#include <string>
#include <vector>

#include "ContrastPalettes.hpp"
#include "PaintedContrast.hpp"
#include "PaintedInk.hpp"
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
    // The main window at its first size, active.
    bool showMainWindow() {
        manager_ = std::make_unique<WindowManager>(
            app(), std::make_unique<Router>(false),
            WindowManager::Setup{{}, testing::OfflineScreens::maker(), {}, nullptr});
        manager_->showMainWindow();
        QWidget& window = manager_->mainWindow();
        window.resize(1280, 800);
        window.activateWindow();
        const bool active = QTest::qWaitForWindowActive(&window);
        settle();
        return active;
    }

    std::unique_ptr<WindowManager> manager_;
    static QPalette original_;
};

QPalette SidebarContrast::original_;

TEST_P(SidebarContrast, TheKeyboardsRowAndTheSelectedSymbol) {
    ASSERT_TRUE(showMainWindow());
    QWidget& window = manager_->mainWindow();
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

// What a ringed row shows, read from its pixels: the ring's band, and the rectangles of the ink
// inside it, split at the gap between the symbol and the title.
struct RingedRow {
    QColor fill;
    QColor ring;
    QRect outer;              // the ring's outer edge
    QRect inner;              // the first pixels inside the ring's band
    bool bandWhole = true;    // every pixel of the band is the ring's
    std::vector<QRect> inks;  // the symbol's, then the title's (and the count's)
    QColor text;              // the ink that stands furthest from the fill
};

RingedRow readRingedRow(const QImage& image, const QRect& row) {
    RingedRow read;
    read.fill = korvala::testing::groundOf(image, row);
    // The ring is the colour that stands furthest from the fill on the row's top pixels, where
    // nothing else is drawn.
    const int x = row.center().x();
    double best = 1;
    for (int y = row.top(); y < row.top() + 4; ++y)
        if (const QColor c = image.pixelColor(x, y); contrastRatio(c, read.fill) > best) {
            best = contrastRatio(c, read.fill);
            read.ring = c;
        }
    const auto isRing = [&](QRgb pixel) { return (pixel | 0xff000000u) == read.ring.rgb(); };
    for (int y = row.top(); y <= row.bottom(); ++y)
        for (int xx = row.left(); xx <= row.right(); ++xx)
            if (isRing(image.pixel(xx, y)))
                read.outer |= QRect(xx, y, 1, 1);
    int width = 0;
    while (width < read.outer.height() / 2 && isRing(image.pixel(x, read.outer.top() + width)))
        ++width;
    read.inner = read.outer.adjusted(width, width, -width, -width);
    for (int y = read.outer.top(); y <= read.outer.bottom(); ++y)
        for (int xx = read.outer.left(); xx <= read.outer.right(); ++xx)
            if (!read.inner.contains(xx, y) && !isRing(image.pixel(xx, y)))
                read.bandWhole = false;
    // The ink inside, the furthest from the fill taken for the title's colour.
    double furthest = 1;
    read.inks = korvala::testing::inkClusters(image, row, [&](QRgb pixel) {
        if (isRing(pixel) || !korvala::testing::standsApart(pixel, read.fill, 24))
            return false;
        if (const double c = contrastRatio(QColor(pixel), read.fill); c > furthest) {
            furthest = c;
            read.text = QColor(pixel);
        }
        return true;
    });
    return read;
}

TEST_P(SidebarContrast, TheRingGoesRoundTheSelectedRowClearOfItsSymbolAndTitle) {
    const auto kitchen = userData->createList("Kitchen").uuid;
    ASSERT_TRUE(showMainWindow());
    QWidget& window = manager_->mainWindow();
    const std::string under = palettes()[GetParam()].name;
    for (const auto& [name, place] :
         {std::pair<std::string, MacSidebarItem>{"place", MacSidebarItem::dictionary()},
          {"list", MacSidebarItem::list(kitchen)}}) {
        SCOPED_TRACE(name + " under " + under);
        manager_->mainRouter().mac().setSidebar(place);
        settle();
        QTreeWidget* list = manager_->mainWindow().root()->sidebarList();
        list->setFocus(Qt::TabFocusReason);
        settle();
        QTreeWidgetItem* row = manager_->mainWindow().root()->rowItem(place);
        ASSERT_TRUE(row && row->isSelected());
        ASSERT_EQ(list->currentItem(), row);
        const QImage image = list->viewport()->grab().toImage();
        const QRect rect = list->visualItemRect(row).united(
            list->visualRect(list->model()->index(list->indexOfTopLevelItem(row), 1)));
        korvala::testing::saveScreen(window, "sidebar-ring-" + name + "-" + under);

        const RingedRow read = readRingedRow(image, rect);
        ASSERT_FALSE(read.outer.isNull()) << "no ring";
        EXPECT_GE(read.outer.width(), rect.width() - 4) << "the ring goes round the whole row";
        EXPECT_TRUE(read.bandWhole) << "something is drawn across the ring";
        ASSERT_GE(read.inks.size(), 2u) << "the symbol and the title";
        for (std::size_t i = 0; i < read.inks.size(); ++i) {
            const QRect& ink = read.inks[i];
            const std::string what = i == 0 ? "the symbol" : "the title";
            // Clear of the band, with a pixel of the fill between.
            EXPECT_TRUE(read.inner.adjusted(1, 1, -1, -1).contains(ink))
                << what << " at " << ink.x() << "," << ink.y() << " " << ink.width() << "x"
                << ink.height() << " reaches the ring inside " << read.inner.x() << ","
                << read.inner.y() << " " << read.inner.width() << "x" << read.inner.height();
        }
        EXPECT_GE(contrastRatio(read.ring, read.fill), minimumNonTextContrast)
            << "the ring on the selection";
        // Told from the title's colour too (it was that very colour). Every palette here has
        // its selection and text 9:1 or more apart, which leaves a colour 3:1 from both.
        EXPECT_GE(contrastRatio(read.ring, read.text), minimumNonTextContrast)
            << "the ring against the title's colour";
    }
}

INSTANTIATE_TEST_SUITE_P(EveryPalette, SidebarContrast,
                         ::testing::Range<std::size_t>(0, palettes().size()), [](const auto& info) {
                             return korvala::testing::paletteTestName(info.param);
                         });

}  // namespace
}  // namespace korvala::ui
