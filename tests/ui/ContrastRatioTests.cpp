// The contrast of text against its ground, worked out as accessibility checks do, and the
// least change that makes a colour readable.
#include "korvala/ui/design/Contrast.hpp"

#include <gtest/gtest.h>

#include <QPalette>

namespace korvala::ui {
namespace {

TEST(ContrastRatio, MatchesTheKnownFigures) {
    struct Case {
        QColor ink;
        QColor ground;
        double ratio;
    };
    for (const Case& c : {
             Case{Qt::black, Qt::white, 21.0},
             Case{Qt::white, Qt::white, 1.0},
             Case{QColor(0x77, 0x77, 0x77), Qt::white, 4.48},
             Case{QColor(0x76, 0x76, 0x76), Qt::white, 4.54},
             // Half-transparent black over white shows as #7f7f7f.
             Case{QColor(0, 0, 0, 128), Qt::white, 4.00},
             Case{QColor(0x12, 0x60, 0x8a), QColor(0x22, 0x20, 0x20), 2.37},
         }) {
        EXPECT_NEAR(contrastRatio(c.ink, c.ground), c.ratio, 0.01) << c.ink.name().toStdString();
        if (c.ink.alpha() == 255) {  // the same either way round
            EXPECT_NEAR(contrastRatio(c.ground, c.ink), c.ratio, 0.01);
        }
    }
}

TEST(ContrastRatio, ReadableOnMakesTheLeastChangeThatReads) {
    struct Case {
        const char* name;
        QColor ink;
        QColor ground;
    };
    for (const Case& c : {
             Case{"grey on light", QColor(0, 0, 0, 128), QColor(0xef, 0xef, 0xef)},
             Case{"highlight on dark", QColor(0x12, 0x60, 0x8a), QColor(0x22, 0x20, 0x20)},
             Case{"faint on dark", QColor(255, 255, 255, 64), QColor(30, 30, 30)},
             Case{"mid grey ground", QColor(0x80, 0x80, 0x80), QColor(0x77, 0x77, 0x77)},
         }) {
        const QColor readable = readableOn(c.ink, c.ground);
        EXPECT_GE(contrastRatio(readable, c.ground), minimumTextContrast) << c.name;
        // One step less toward black or white would not read.
        EXPECT_LT(contrastRatio(readable, c.ground), minimumTextContrast + 0.15) << c.name;
    }
    // A colour that reads already is kept as it is, translucency and all.
    const QColor fine(0, 0, 0, 200);
    EXPECT_EQ(readableOn(fine, Qt::white), fine);
    EXPECT_EQ(readableOn(Qt::red, Qt::white, minimumLargeTextContrast), QColor(Qt::red));
}

TEST(ContrastRatio, APlaceholderIsMadeReadableOnlyWhereItIsNot) {
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(0x22, 0x20, 0x20));
    dark.setColor(QPalette::Base, QColor(0x3d, 0x3d, 0x3d));
    dark.setColor(QPalette::PlaceholderText, QColor(255, 255, 255, 0x40));
    const QPalette fixed = withReadablePlaceholder(dark);
    for (const auto role : {QPalette::Window, QPalette::Base})
        EXPECT_GE(contrastRatio(fixed.color(QPalette::PlaceholderText), fixed.color(role)),
                  minimumTextContrast);
    EXPECT_EQ(withReadablePlaceholder(fixed), fixed);  // once is enough

    QPalette fine = dark;
    fine.setColor(QPalette::PlaceholderText, QColor(200, 200, 200));
    EXPECT_EQ(withReadablePlaceholder(fine).color(QPalette::PlaceholderText),
              QColor(200, 200, 200));
}

}  // namespace
}  // namespace korvala::ui
