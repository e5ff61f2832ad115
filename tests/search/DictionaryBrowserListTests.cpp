#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QTest>

#include "FakeDictionary.hpp"
#include "ScreenTour.hpp"
#include "korvala/ui/search/DictionaryBrowserList.hpp"

namespace korvala::ui {
namespace {

using korvala::testing::sign;

TEST(DictionaryBrowserList, FollowsTheNavigatorAndShowsEachState) {
    ManualExecutor mainThread;
    Worker worker(0);
    Router router(false);
    auto dictionary = std::make_shared<korvala::testing::FakeDictionary>();
    dictionary->browseResult = {sign(1, "hello", std::nullopt, "hi"), sign(2, "tea"),
                                sign(7, "house")};
    dictionary->results["tea"] = {sign(2, "tea")};
    RowContext rows;
    rows.mainThread = &mainThread;
    DictionaryBrowserList list(router, rows, mainThread, worker);
    auto settle = [&] {
        mainThread.runPending();
        mainThread.advance(DictionaryBrowserColumn::typingPause);
    };
    EXPECT_EQ(list.searchField()->placeholderText(), "Search in English or te reo Māori");
    EXPECT_TRUE(qobject_cast<DictionaryLoadingView*>(list.currentContent()));

    list.column().prepare(dictionary);
    settle();
    ASSERT_EQ(list.currentContent(), list.results());
    EXPECT_EQ(list.results()->model()->rowCount(), 3);  // an empty term browses
    list.resize(320, 420);
    list.show();
    QApplication::processEvents();
    EXPECT_FALSE(korvala::testing::saveScreen(list, "browser-dictionary-column").isEmpty());

    QTest::keyClicks(list.searchField(), "tea");
    EXPECT_EQ(router.mac().searchTerm(), "tea");
    settle();
    EXPECT_EQ(list.results()->model()->rowCount(), 1);
    QTest::keyClick(list.searchField(), Qt::Key_Return);
    EXPECT_EQ(router.mac().history().current, 2);

    router.mac().setSearchTerm("zzz");
    settle();
    ASSERT_EQ(list.currentContent(), list.stateView());
    EXPECT_EQ(list.stateView()->titleLabel()->text(), "No signs found");
    EXPECT_EQ(list.stateView()->descriptionLabel()->text(),
              "The dictionary has no sign for “zzz”.");
    EXPECT_EQ(list.searchField()->text(), "zzz");

    dictionary->failSearch = true;
    router.mac().setSearchTerm("tea");
    settle();
    EXPECT_EQ(list.stateView()->titleLabel()->text(), "Search stopped working");
    EXPECT_EQ(list.stateView()->descriptionLabel()->text(), "The dictionary could not be read.");
}

}  // namespace
}  // namespace korvala::ui
