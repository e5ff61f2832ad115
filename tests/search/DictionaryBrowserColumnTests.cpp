/*
 * Drives the dictionary column with no widgets, over a fake dictionary and a main thread that
 * moves when told to. A test sets the term or the best-match flag on the navigator, the column
 * searches after its typing pause, and a submit or the flag opens the first result by writing the
 * navigator's history, where the tests read it. Until settle is called a changed term is still
 * waiting, which is how the tests look at the moment between typing and results.
 */
#include <gtest/gtest.h>

#include "FakeDictionary.hpp"
#include "korvala/ui/search/DictionaryBrowserColumn.hpp"

namespace korvala::ui {
namespace {

using korvala::testing::sign;

class DictionaryBrowserColumnTest : public ::testing::Test {
  protected:
    // The column is handed references to this, the worker and the router. Tests hold it in a
    // local, so it is gone before they are.
    ManualExecutor mainThread;
    Worker worker{0};
    Router router{false};
    MacNavigator& navigator = router.mac();
    std::shared_ptr<korvala::testing::FakeDictionary> dictionary =
        std::make_shared<korvala::testing::FakeDictionary>();

    // "tea" finds 2 before 3, so its best match is 2. The single handshape keeps that facet from
    // being empty.
    void SetUp() override {
        dictionary->results["tea"] = {sign(2, "tea"), sign(3, "teacher")};
        dictionary->results["kiss"] = {sign(6, "kiss")};
        dictionary->browseResult = {sign(1, "hello"), sign(2, "tea")};
        dictionary->shapes = {data::Handshape{}};
    }
    // The navigator's state set before this call is what the column starts from.
    std::unique_ptr<DictionaryBrowserColumn> build() {
        auto column = std::make_unique<DictionaryBrowserColumn>(router, mainThread, worker);
        column->appear();
        column->prepare(dictionary);
        settle();
        return column;
    }
    // Delivers what is queued, then lets one typing pause run out so that a changed term is
    // searched.
    void settle() {
        mainThread.runPending();
        mainThread.advance(DictionaryBrowserColumn::typingPause);
    }
    std::optional<std::int64_t> current() const { return navigator.history().current; }
};

// The flag is lowered once answered, or the next search would open a sign too.
TEST_F(DictionaryBrowserColumnTest, ALookUpThatBuildsTheColumnOpensItsBestMatch) {
    navigator.setSearchTerm("tea");  // the look-up arrives before the column exists
    navigator.setShowsBestMatch(true);
    auto column = build();
    ASSERT_TRUE(column->model());
    EXPECT_EQ(column->model()->signs().size(), 2u);
    EXPECT_EQ(current(), 2);
    EXPECT_FALSE(navigator.showsBestMatch());
}

TEST_F(DictionaryBrowserColumnTest, ALookUpOfWhatIsShownIsAnsweredAtOnce) {
    navigator.setSearchTerm("tea");
    auto column = build();
    EXPECT_EQ(current(), std::nullopt);
    router.arrive(AppRoute::search("tea"));  // neither term nor filters change
    // No search is under way to wait for, so the flag alone must open sign 2, with no settle in
    // between.
    navigator.setShowsBestMatch(true);
    EXPECT_EQ(current(), 2);
    EXPECT_FALSE(navigator.showsBestMatch());

    // With sign 1 open, a wrongly opened best match would show as 6.
    SignHistory elsewhere;
    elsewhere.start(1);
    navigator.setHistory(elsewhere);
    navigator.setSearchTerm("kiss");  // a later search of the learner's own opens nothing
    settle();
    EXPECT_EQ(column->model()->signs().front().id, 6);
    EXPECT_EQ(current(), 1);
}

// A failed search leaves the earlier signs in the model, so the phase, not the presence of signs,
// must decide whether one may open.
TEST_F(DictionaryBrowserColumnTest, ReturnAndBestMatchIgnoreTheSignsOfAFailedSearch) {
    navigator.setSearchTerm("tea");
    auto column = build();
    column->setFieldFocused(true);
    dictionary->failSearch = true;
    navigator.setSearchTerm("kiss");
    settle();
    ASSERT_EQ(column->model()->phase().kind, SearchModel::Phase::Kind::failed);
    ASSERT_FALSE(column->model()->signs().empty());  // what the last good search found
    EXPECT_FALSE(column->submit());
    EXPECT_TRUE(column->isFieldFocused());
    EXPECT_EQ(current(), std::nullopt);

    navigator.setSearchTerm("tea again");
    navigator.setShowsBestMatch(true);
    settle();
    EXPECT_FALSE(navigator.showsBestMatch());  // settled by the failure, opening nothing
    EXPECT_EQ(current(), std::nullopt);

    // The field has kept its focus through the failures and gives it up when a submit opens a
    // sign.
    dictionary->failSearch = false;
    navigator.setSearchTerm("tea");
    settle();
    EXPECT_TRUE(column->submit());
    EXPECT_EQ(current(), 2);
    EXPECT_FALSE(column->isFieldFocused());
}

// Submitting early returns false and opens nothing, since the model's first sign is still tea's 2.
// The submit is remembered, and kiss's results then open 6, drop the focus and emit the signal
// once.
TEST_F(DictionaryBrowserColumnTest, ASubmitWhileTheTypedTermIsSearchedWaitsForItsResults) {
    navigator.setSearchTerm("tea");
    auto column = build();
    int submitted = 0;
    QObject::connect(column.get(), &DictionaryBrowserColumn::submitted, [&] { ++submitted; });
    column->setFieldFocused(true);
    navigator.setSearchTerm("kiss");  // its pause not yet out: the model still holds tea's
    EXPECT_FALSE(column->submit());
    EXPECT_EQ(current(), std::nullopt);
    EXPECT_EQ(submitted, 0);
    settle();
    EXPECT_EQ(current(), 6);
    EXPECT_FALSE(column->isFieldFocused());
    EXPECT_EQ(submitted, 1);

    // A look-up's best match raised meanwhile opens the same sign once.
    navigator.setHistory(SignHistory());
    navigator.setSearchTerm("tea");
    column->submit();
    // The waiting submit and the flag are answered by the same results, so the count goes from 1
    // to 2, not 3.
    navigator.setShowsBestMatch(true);
    settle();
    EXPECT_EQ(current(), 2);
    EXPECT_FALSE(navigator.showsBestMatch());
    EXPECT_EQ(submitted, 2);
}

TEST_F(DictionaryBrowserColumnTest, TheFocusRequestIsTakenAndTheFacetsReadUntilThereAreSome) {
    router.setWantsSearchFocus(true);
    dictionary->shapes.clear();
    auto column = build();
    EXPECT_TRUE(column->isFieldFocused());
    EXPECT_FALSE(router.wantsSearchFocus());
    EXPECT_EQ(dictionary->handshapeCalls, 1);
    // The second call reads the handshapes again but keeps the model, so no second browse is made.
    column->prepare(dictionary);  // the dictionary came back: the empty facet is read again
    settle();
    EXPECT_EQ(dictionary->handshapeCalls, 2);
    EXPECT_EQ(dictionary->browses.size(), 1u);  // the model is made once
}

}  // namespace
}  // namespace korvala::ui
