// The contrast of text against its ground, worked out as accessibility checks do, and the
// least change that makes a colour readable.
#include "korvala/ui/design/Contrast.hpp"

#include <gtest/gtest.h>

#include <QPalette>
#include <algorithm>

#include "korvala/ui/design/ControlEdges.hpp"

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

// A colour that must stand 3:1 from two grounds at once (a control's edge, from its inside and
// from the window). Moved against one ground and then the other, the second step undid the
// first where the grounds lie either side of the colour: a black field on a mid-grey window
// got an edge near black again. Where no colour can stand from both, the one whose lesser
// contrast is greatest.
TEST(ContrastRatio, ReadableOnAllHoldsAgainstEveryGroundAtOnce) {
    struct Case {
        const char* name;
        QColor ink;
        QColor inside;
        QColor window;
    };
    for (const Case& c : {
             Case{"a black field on a mid-grey window", QColor(0x40, 0x40, 0x40), Qt::black,
                  QColor(0x76, 0x76, 0x76)},
             Case{"a white field on a light window", QColor(0xa0, 0xa0, 0xa0), Qt::white,
                  QColor(0xef, 0xef, 0xef)},
             Case{"a dark desktop scheme", QColor(0x4a, 0x49, 0x47), QColor(0x3d, 0x3d, 0x3d),
                  QColor(0x22, 0x20, 0x20)},
             Case{"already standing out", QColor(0x60, 0x60, 0x60), Qt::white,
                  QColor(0xef, 0xef, 0xef)},
         }) {
        SCOPED_TRACE(c.name);
        const QColor edge = readableOnAll(c.ink, {c.inside, c.window}, minimumNonTextContrast);
        EXPECT_GE(contrastRatio(edge, c.inside), minimumNonTextContrast);
        EXPECT_GE(contrastRatio(edge, c.window), minimumNonTextContrast);
        QPalette palette;
        palette.setColor(QPalette::Mid, c.ink);
        palette.setColor(QPalette::Base, c.inside);
        palette.setColor(QPalette::Window, c.window);
        const QColor control = controlEdgeColour(palette);
        EXPECT_GE(contrastRatio(control, c.inside), minimumNonTextContrast);
        EXPECT_GE(contrastRatio(control, c.window), minimumNonTextContrast);
    }
    EXPECT_EQ(readableOnAll(QColor(0x60, 0x60, 0x60), {Qt::white, QColor(0xef, 0xef, 0xef)},
                            minimumNonTextContrast),
              QColor(0x60, 0x60, 0x60))
        << "a colour that holds already is kept";

    // Grounds on either side of the middle: no colour stands 3:1 from both.
    const QColor dark(0x44, 0x44, 0x44);
    const QColor light(0xa6, 0xa6, 0xa6);
    const auto lesser = [&](const QColor& colour) {
        return std::min(contrastRatio(colour, dark), contrastRatio(colour, light));
    };
    const QColor best =
        readableOnAll(QColor(0x70, 0x70, 0x70), {dark, light}, minimumNonTextContrast);
    EXPECT_LT(lesser(best), minimumNonTextContrast);
    for (const QColor& other : {QColor(Qt::black), QColor(Qt::white), QColor(0x70, 0x70, 0x70)})
        EXPECT_GE(lesser(best) + 1e-9, lesser(other)) << other.name().toStdString();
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
