// The entry's arrangement by width and the hero's placement of its clip.
#include <gtest/gtest.h>

#include "korvala/ui/sign/SignGeometry.hpp"

namespace korvala {
namespace {

TEST(EntryLayout, TwoColumnsFrom640InsideTheMargins) {
    EXPECT_FALSE(ui::entryUsesTwoColumns(639));
    EXPECT_TRUE(ui::entryUsesTwoColumns(640));
    EXPECT_TRUE(ui::entryUsesTwoColumns(2000));
}

TEST(SignHero, Geometry) {
    struct Case {
        double width, inset;
        double clip, offset, words;
        bool visible;
    };
    const Case cases[] = {
        // f = 600: c = min(480, 560) = 480, offset 500 - 20 - 240.
        {580, 20, 480, 240, 380, true},
        // f = 1220: the clip stops at 480.
        {1200, 20, 480, 5 * 1220.0 / 6 - 20 - 240, 2 * 1220.0 / 3 - 20, true},
        // f = 300: c = 260.
        {280, 20, 260, 250 - 20 - 130, 180, true},
        // Before the first measurement: laid out, not visible.
        {0, 20, 0, 5 * 20.0 / 6 - 20, 0, false},
        // f = 50: just wider than twice the inset, a clip of 10.
        {30, 20, 10, 5 * 50.0 / 6 - 20 - 5, 50 * 2.0 / 3 - 20, true},
        // f = 30, narrower than twice the inset: no negative width, the clip hidden.
        {10, 20, 0, 5 * 30.0 / 6 - 20, 0, false},
    };
    for (const auto& c : cases) {
        const auto g = ui::signHeroGeometry(c.width, c.inset);
        EXPECT_DOUBLE_EQ(g.clipWidth, c.clip) << c.width;
        EXPECT_DOUBLE_EQ(g.clipOffset, c.offset) << c.width;
        EXPECT_DOUBLE_EQ(g.wordsWidth, c.words) << c.width;
        EXPECT_EQ(g.clipVisible, c.visible) << c.width;
        EXPECT_DOUBLE_EQ(g.clipSecondLength, (c.width + c.inset) / 3) << c.width;
        EXPECT_DOUBLE_EQ(g.trailingOverhang, c.inset);
        EXPECT_GE(g.clipWidth, 0);
        EXPECT_GE(g.wordsWidth, 0);
    }
}

TEST(SignHero, ClipClearOfTheWords) {
    // f = 600: the clip at 240..720, the words column 380 wide.
    const auto laid = ui::signHeroGeometry(580, 20);
    struct Case {
        double extent;
        double offset, clip;
        bool visible;
    };
    const Case cases[] = {
        // Words that end well before the clip leave it as it is.
        {100, 240, 480, true},
        // Words reaching into it: the clip starts 12 past them and keeps its trailing edge.
        {300, 312, 408, true},
        {380, 392, 328, true},
        // So far that less than the narrowest clip would be left: hidden.
        {600, 612, 108, false},
    };
    for (const auto& c : cases) {
        const auto g = ui::clearOfWords(laid, c.extent, 12);
        EXPECT_DOUBLE_EQ(g.clipOffset, c.offset) << c.extent;
        EXPECT_DOUBLE_EQ(g.clipWidth, c.clip) << c.extent;
        EXPECT_EQ(g.clipVisible, c.visible) << c.extent;
        EXPECT_GE(g.clipOffset, c.extent + (c.offset > 240 ? 12 : 0)) << c.extent;
        EXPECT_DOUBLE_EQ(g.wordsWidth, laid.wordsWidth);
    }
}

}  // namespace
}  // namespace korvala
