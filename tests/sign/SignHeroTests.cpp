// The sign hero of the welcome page: its clip beside the words, and where there is no room.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <vector>

#include "korvala/ui/sign/widgets/SignHero.hpp"

namespace korvala {
namespace {

TEST(SignHeroWidget, TheClipStandsOnTheLastBaselineAndHidesWhenThereIsNoRoom) {
    auto* words = new QLabel("Sign of the day: a longer line of words that wraps");
    std::vector<double> builtWith;
    ui::SignHero hero(20, words, [&](double width, double, QWidget* parent) {
        builtWith.push_back(width);
        return new QWidget(parent);
    });
    hero.resize(600, 400);  // measured 580, full 600
    hero.show();
    QApplication::processEvents();
    ASSERT_TRUE(hero.clip());
    EXPECT_EQ(builtWith.size(), 1u);
    EXPECT_TRUE(hero.clip()->isVisible());
    // Never under the words: past their whole column (380) unless told how far they reach.
    EXPECT_EQ(hero.clip()->x(), 380 + ui::SignHero::clipGap);
    EXPECT_EQ(hero.clip()->geometry().right() + 1, 720);
    EXPECT_EQ(hero.words()->width(), 380);
    hero.setWordsExtent([](int) { return 100; });
    EXPECT_EQ(hero.clip()->width(), 480);
    EXPECT_EQ(hero.clip()->x(), 240);
    const int baseline =
        hero.words()->geometry().bottom() + 1 - QFontMetrics(hero.words()->font()).descent();
    EXPECT_EQ(hero.clip()->geometry().bottom() + 1, baseline);

    hero.resize(30, 400);  // measured 10: narrower than twice the inset
    QApplication::processEvents();
    EXPECT_FALSE(hero.clip()->isVisible());
    EXPECT_GE(hero.clip()->width(), 0);
    EXPECT_GE(hero.words()->width(), 0);
}

}  // namespace
}  // namespace korvala
