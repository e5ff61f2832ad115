/*
 * Tests the dictionary column as widgets: the field, the results and the views that take their
 * place. Text typed in the field goes to the navigator, the column searches for it, and the list
 * swaps its content to match the outcome: loading, results, no matches or failure. Opening a row
 * writes the navigator's history, which the tests read back. The fake dictionary supplies the
 * answers, and the manual executor holds the work until a test lets it run.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "FakeDictionary.hpp"
#include "ScreenTour.hpp"
#include "korvala/ui/design/NZSLShareLink.hpp"
#include "korvala/ui/saved/SavedRowDelegate.hpp"
#include "korvala/ui/search/CorrectionNotice.hpp"
#include "korvala/ui/search/DictionaryBrowserList.hpp"

namespace korvala::ui {
namespace {

using korvala::testing::sign;

// Walks one list through its states in turn, so each step starts from what the last one left.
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
    // Declared after the navigator, executor and worker it refers to, so it is destroyed first.
    DictionaryBrowserList list(router, rows, mainThread, worker);
    auto settle = [&] {
        mainThread.runPending();
        mainThread.advance(DictionaryBrowserColumn::typingPause);
    };
    EXPECT_EQ(list.searchField()->placeholderText(), "Search in English or te reo Māori");
    // Nothing has been prepared yet, so there is no dictionary to show.
    EXPECT_TRUE(qobject_cast<DictionaryLoadingView*>(list.currentContent()));

    list.column().prepare(dictionary);
    settle();
    ASSERT_EQ(list.currentContent(), list.results());
    EXPECT_EQ(list.results()->model()->rowCount(), 3);  // an empty term browses
    list.resize(320, 420);
    list.show();
    list.activateWindow();
    // A widget has focus only in an active window, so the focus checks below would fail without
    // this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&list));
    EXPECT_FALSE(korvala::testing::saveScreen(list, "browser-dictionary-column").isEmpty());
    list.column().appear();
    // Moving the focus to the results between rounds makes the second request do real work. A
    // request left raised by the first round would make the second no change at all.
    for (int request = 0; request < 2; ++request) {  // again after the learner moved away
        router.setWantsSearchFocus(true);
        EXPECT_TRUE(list.searchField()->hasFocus()) << request;
        list.results()->setFocus();
        ASSERT_FALSE(list.searchField()->hasFocus());
    }

    // The typed term reaches the navigator at once, while its search waits for settle.
    QTest::keyClicks(list.searchField(), "tea");
    EXPECT_EQ(router.mac().searchTerm(), "tea");
    settle();
    EXPECT_EQ(list.results()->rows().rows().size(), 1u);
    QTest::keyClick(list.searchField(), Qt::Key_Return);
    EXPECT_EQ(router.mac().history().current, 2);

    // The other direction: a term set on the navigator must also appear in the field, as checked
    // below.
    router.mac().setSearchTerm("zzz");
    settle();
    ASSERT_EQ(list.currentContent(), list.stateView());
    EXPECT_EQ(list.stateView()->titleLabel()->text(), "No signs found");
    EXPECT_EQ(list.stateView()->descriptionLabel()->text(),
              "The dictionary has no sign for “zzz”.");
    EXPECT_EQ(list.searchField()->text(), "zzz");

    // The dictionary has a sign for "tea", but the failure must replace the results and the
    // no-matches view alike.
    dictionary->failSearch = true;
    router.mac().setSearchTerm("tea");
    settle();
    EXPECT_EQ(list.stateView()->titleLabel()->text(), "Search stopped working");
    EXPECT_EQ(list.stateView()->descriptionLabel()->text(), "The dictionary could not be read.");
}

// The fake dictionary is left empty, so all the cases end without signs and differ in wording and
// buttons alone.
TEST(DictionaryBrowserList, NoMatchesNamesWhatWasAskedAndOffersItsWaysOut) {
    struct Case {
        const char* term;
        bool filtered;
        const char* description;
        std::vector<QString> actions;
    };
    // NZSL Share is offered where there is a term to ask for, Clear Filters where filters are set.
    // The order of the buttons counts, as the lists are compared whole.
    const Case cases[] = {
        {"zzz", false, "The dictionary has no sign for “zzz”.", {"Try NZSL Share"}},
        {"zzz",
         true,
         "No sign for “zzz” matches these filters.",
         {"Clear Filters", "Try NZSL Share"}},
        {"", true, "No sign matches all of these filters.", {"Clear Filters"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.term) + (c.filtered ? " filtered" : ""));
        ManualExecutor mainThread;
        Worker worker(0);
        Router router(false);
        auto dictionary = std::make_shared<korvala::testing::FakeDictionary>();
        RowContext rows;
        rows.mainThread = &mainThread;
        DictionaryBrowserList list(router, rows, mainThread, worker);
        // Term and filters are set before the dictionary arrives, so the first search already uses
        // them and no typing pause has to run out.
        router.mac().setSearchTerm(c.term);
        data::SearchFilters filters;
        if (c.filtered)
            filters.usage = "rare";
        router.mac().setFilters(filters);
        list.column().prepare(dictionary);
        mainThread.runPending();
        ASSERT_EQ(list.currentContent(), list.stateView());
        EXPECT_EQ(list.stateView()->descriptionLabel()->text(), c.description);
        std::vector<QString> actions;
        for (auto* button : list.stateView()->actionButtons())
            actions.push_back(button->text());
        EXPECT_EQ(actions, c.actions);
        if (c.filtered) {
            // Clear Filters comes first whenever filters are set, so the front button is the one
            // to press.
            list.stateView()->actionButtons().front()->click();
            EXPECT_TRUE(router.mac().filters() == data::SearchFilters{});
        }
    }
}

// Follows a misspelt term: "helo" has no signs of its own, its correction "hello" finds sign 1,
// and the sentences are found under the term as typed.
TEST(DictionaryBrowserList, ResultsCarryTheCorrectionTheSentencesAndTheRequestFooter) {
    ManualExecutor mainThread;
    Worker worker(0);
    Router router(false);
    auto dictionary = std::make_shared<korvala::testing::FakeDictionary>();
    dictionary->browseResult = {sign(1, "hello"), sign(2, "tea")};
    dictionary->results["hello"] = {sign(1, "hello")};
    dictionary->corrections["helo"] = "hello";
    dictionary->examples["helo"] = {korvala::testing::example(5, 1, "Say helo to the cat")};
    RowContext rows;
    rows.mainThread = &mainThread;
    DictionaryBrowserList list(router, rows, mainThread, worker);
    int appearances = 0;
    // Set before the dictionary is prepared, so the first appearance is counted.
    list.results()->setOnAppear([&] { ++appearances; });
    // Also runs Qt's events, so that layouts are done before positions are compared.
    auto settle = [&] {
        mainThread.runPending();
        mainThread.advance(DictionaryBrowserColumn::typingPause);
        QApplication::processEvents();
    };
    list.resize(320, 520);
    list.show();
    list.column().prepare(dictionary);
    settle();
    EXPECT_EQ(appearances, 1);  // the results came on screen
    EXPECT_FALSE(list.header());
    EXPECT_FALSE(list.footer());  // browsing: no term, no sentences

    router.mac().setSearchTerm("  helo ");
    settle();
    ASSERT_EQ(list.column().model()->phase(), SearchModel::Phase::corrected("hello"));
    auto* notice = qobject_cast<CorrectionNotice*>(list.header());
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->typedLine()->text(), "No signs for “helo”");  // the term trimmed
    EXPECT_EQ(notice->usedLine()->text(), "Showing results for “hello”");
    auto* request = qobject_cast<NZSLShareFooter*>(list.footer());
    ASSERT_TRUE(request);
    EXPECT_EQ(request->link()->term(), "helo");

    // The notice above the list and the footer below it stand outside the list's rows, which
    // hold the one sign row and the sentences under their heading; the sentence is a painted
    // row read as one, pressed but never selected.
    EXPECT_EQ(notice->parentWidget(), list.results()->parentWidget());
    EXPECT_EQ(request->parentWidget(), list.results()->parentWidget());
    // Both positions are in the same parent's coordinates, as the two checks above establish, so
    // they can be compared directly.
    EXPECT_LE(notice->geometry().bottom(), list.results()->geometry().top());
    EXPECT_GE(request->geometry().top(), list.results()->geometry().bottom());
    EXPECT_TRUE(list.results()->viewport()->findChildren<QWidget*>().isEmpty());
    auto* model = list.results()->model();
    // Row 0 is the sign, row 1 the heading and row 2 the sentence.
    ASSERT_EQ(model->rowCount(), 3);
    EXPECT_EQ(model->index(1, 0).data(RowTextRole).toString(), "In example sentences");
    EXPECT_EQ(model->flags(model->index(1, 0)), Qt::NoItemFlags);
    const QModelIndex sentence = model->index(2, 0);
    // Enabled so that it can be pressed, without the selectable flag that would let it be
    // highlighted.
    EXPECT_EQ(model->flags(sentence), Qt::ItemIsEnabled);
    EXPECT_FALSE(list.results()->indexWidget(sentence));
    EXPECT_EQ(sentence.data(RowThirdRole).toString(), "in gloss5");
    const QString spoken = sentence.data(Qt::AccessibleTextRole).toString();
    // The start and end are checked, leaving what is read between them open.
    EXPECT_TRUE(spoken.startsWith("Say helo to the cat, ")) << spoken.toStdString();
    EXPECT_TRUE(spoken.endsWith(", in gloss5")) << spoken.toStdString();
    EXPECT_FALSE(korvala::testing::saveScreen(list, "browser-dictionary-corrected").isEmpty());
    // The heading has no flags, so trying to make it current opens nothing. The sign row below is
    // opened by the same call.
    list.results()->setCurrentIndex(model->index(1, 0));
    EXPECT_EQ(router.mac().history().current, std::nullopt);
    list.results()->setCurrentIndex(model->index(0, 0));
    EXPECT_EQ(router.mac().history().current, 1);

    // A click anywhere on a sentence opens its sign, and leaves the sign row highlighted.
    const QRect sentenceRect = list.results()->visualRect(sentence);
    // Presses near the upper right corner, in the viewport's coordinates, which are those
    // visualRect gives. The sentence was made for sign 5, so 5 replaces 1 as the current sign.
    QTest::mouseClick(list.results()->viewport(), Qt::LeftButton, {},
                      QPoint(sentenceRect.right() - 4, sentenceRect.top() + 4));
    EXPECT_EQ(router.mac().history().current, 5);

    // Takes the results off screen. The corrected search had kept them there, so their return
    // makes the second appearance, not the third.
    router.mac().setSearchTerm("zzz");
    settle();
    router.mac().setSearchTerm(" \n ");  // spaces browse, with no request footer
    settle();
    EXPECT_EQ(appearances, 2);  // back on screen after the no-matches view
    EXPECT_FALSE(list.header());
    EXPECT_FALSE(list.footer());
    // The two signs of browseResult, with no heading or sentence left from the search.
    EXPECT_EQ(list.results()->model()->rowCount(), 2);
}

}  // namespace
}  // namespace korvala::ui
