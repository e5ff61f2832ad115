#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "FakeDictionary.hpp"
#include "korvala/ui/search/SearchModel.hpp"

using namespace korvala;
using namespace korvala::ui;
using namespace std::chrono_literals;
using korvala::testing::example;
using korvala::testing::FakeDictionary;
using korvala::testing::sign;
using Kind = SearchModel::Phase::Kind;

namespace {

class SearchModelTest : public ::testing::Test {
  protected:
    void make(SearchModel::EmptyTerm emptyTerm = SearchModel::EmptyTerm::idle) {
        model = std::make_unique<SearchModel>(fake, 150ms, emptyTerm, executor, worker);
    }
    void SetUp() override {
        fake->results["hello"] = {sign(1, "hello", "01"), sign(2, "hello there", "02"),
                                  sign(3, "help", std::nullopt)};
        fake->results["cat"] = {sign(4, "cat", "01")};
        fake->examples["hello"] = {example(1, 1, "Hello to you"), example(9, 2, "Say hello")};
        make();
    }
    /// Types a term and lets the pause and the search run out.
    void type(const std::string& term) {
        model->update(term, {}, true);
        settle();
    }
    void settle() {
        executor.advance(150ms);
        executor.runPending();
    }

    ManualExecutor executor;
    Worker worker{0};
    std::shared_ptr<FakeDictionary> fake = std::make_shared<FakeDictionary>();
    std::unique_ptr<SearchModel> model;
};

TEST_F(SearchModelTest, ABurstOfKeystrokesMakesOneSearchAfterThePause) {
    for (const char* term : {"h", "he", "hel", "hell"}) {
        model->update(term, {}, true);
        executor.advance(100ms);
        executor.runPending();
    }
    model->update("hello", {}, true);
    executor.advance(149ms);
    executor.runPending();
    EXPECT_TRUE(fake->searches.empty());
    EXPECT_TRUE(model->isSearching());
    executor.advance(1ms);
    executor.runPending();
    ASSERT_EQ(fake->searches.size(), 1u);
    EXPECT_EQ(fake->searches[0], (data::SearchQuery{"hello", {}, true, 500}));
    EXPECT_EQ(model->phase(), SearchModel::Phase::ready());
    EXPECT_EQ(model->generation(), 1);
    EXPECT_FALSE(model->isSearching());
}

struct PhaseCase {
    const char* name;
    std::function<void(FakeDictionary&)> arrange;
    std::string term;
    SearchModel::Phase phase;
    std::size_t signs;
    std::size_t sentences;
};

class SearchModelPhases : public SearchModelTest,
                          public ::testing::WithParamInterface<PhaseCase> {};

TEST_P(SearchModelPhases, EndInThePhaseOfWhatWasFound) {
    const auto& c = GetParam();
    c.arrange(*fake);
    type(c.term);
    EXPECT_EQ(model->phase(), c.phase);
    EXPECT_EQ(model->signs().size(), c.signs);
    EXPECT_EQ(model->sentences().size(), c.sentences);
    EXPECT_EQ(model->generation(), c.phase.kind == Kind::failed ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SearchModelPhases,
    ::testing::Values(
        PhaseCase{"ready", [](FakeDictionary&) {}, "hello", SearchModel::Phase::ready(), 3, 2},
        PhaseCase{"corrected_keeps_sentences_of_the_typed_term",
                  [](FakeDictionary& f) {
                      f.corrections["helo"] = "hello";
                      f.examples["helo"] = {example(5, 1, "helo")};
                  },
                  "helo", SearchModel::Phase::corrected("hello"), 3, 1},
        PhaseCase{"no_matches_carries_the_trimmed_term", [](FakeDictionary&) {}, "  zzz \n",
                  SearchModel::Phase::noMatches("zzz"), 0, 0},
        PhaseCase{"a_correction_that_finds_nothing_is_not_used",
                  [](FakeDictionary& f) { f.corrections["zzz"] = "zza"; }, "zzz",
                  SearchModel::Phase::noMatches("zzz"), 0, 0},
        PhaseCase{"only_sentences_is_ready",
                  [](FakeDictionary& f) { f.examples["tea"] = {example(7, 1, "Tea time")}; }, "tea",
                  SearchModel::Phase::ready(), 0, 1},
        PhaseCase{"a_failing_example_query_still_completes",
                  [](FakeDictionary& f) { f.failExamples = true; }, "hello",
                  SearchModel::Phase::ready(), 3, 0},
        PhaseCase{"failed_carries_the_description", [](FakeDictionary& f) { f.failSearch = true; },
                  "hello", SearchModel::Phase::failed("The dictionary could not be read."), 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SearchModelTest, TheFirstSearchLoadsAndALaterOneKeepsThePreviousResults) {
    EXPECT_EQ(model->phase(), SearchModel::Phase::idle());
    model->update("hello", {}, true);
    EXPECT_EQ(model->phase(), SearchModel::Phase::loading());
    settle();
    model->update("cat", {}, true);
    EXPECT_EQ(model->phase(), SearchModel::Phase::ready());
    EXPECT_EQ(model->signs().size(), 3u);
    settle();
    ASSERT_EQ(model->signs().size(), 1u);
    EXPECT_EQ(model->signs()[0].gloss, "cat");
    EXPECT_EQ(model->generation(), 2);
}

TEST_F(SearchModelTest, FiltersSearchAtOnceAndTheLocationFilterIsAppliedAfterTheQuery) {
    data::SearchFilters filters;
    filters.locationCode = "02";
    filters.topic = "Greetings";
    model->update("hello", filters, false);
    executor.runPending();
    ASSERT_EQ(fake->searches.size(), 1u);
    EXPECT_FALSE(fake->searches[0].filters.locationCode);
    EXPECT_EQ(fake->searches[0].filters.topic, "Greetings");
    ASSERT_EQ(model->signs().size(), 1u);
    EXPECT_EQ(model->signs()[0].id, 2);
    // Counted before the location filter; the sign without a location counts nowhere.
    EXPECT_EQ(model->locationCounts(), (SearchModel::LocationCounts{{"01", 1}, {"02", 1}}));
    EXPECT_TRUE(model->sentences().empty());
    EXPECT_TRUE(fake->exampleTerms.empty());

    filters = {};
    filters.locationCode = "05";
    model->update("hello", filters, false);
    executor.runPending();
    EXPECT_EQ(model->phase(), SearchModel::Phase::noMatches("hello"));
    EXPECT_EQ(model->locationCounts().size(), 2u);
}

TEST_F(SearchModelTest, AnEmptyTermClearsOrBrowses) {
    type("hello");
    model->update("   ", {}, true);
    EXPECT_EQ(model->phase(), SearchModel::Phase::idle());
    EXPECT_TRUE(model->signs().empty());
    EXPECT_TRUE(model->sentences().empty());
    EXPECT_TRUE(model->locationCounts().empty());
    EXPECT_EQ(fake->searches.size(), 1u);
    EXPECT_EQ(executor.scheduledTimers(), 0u);

    make(SearchModel::EmptyTerm::browse);
    EXPECT_EQ(model->phase(), SearchModel::Phase::loading());
    data::SearchFilters filters;
    filters.handshape = "1.";
    filters.locationCode = "01";
    model->update(" ", filters, true);  // no pause for a browse
    executor.runPending();
    ASSERT_EQ(fake->browses.size(), 1u);
    EXPECT_EQ(fake->browses[0].handshape, "1.");
    EXPECT_FALSE(fake->browses[0].locationCode);
    EXPECT_EQ(model->phase(), SearchModel::Phase::noMatches(""));
    EXPECT_EQ(fake->correctionCalls, 0);
}

TEST_F(SearchModelTest, AFailedSearchKeepsTheLastResults) {
    type("hello");
    const auto signs = model->signs();
    const auto counts = model->locationCounts();
    fake->failSearch = true;
    type("cat");
    EXPECT_EQ(model->phase(), SearchModel::Phase::failed("The dictionary could not be read."));
    EXPECT_EQ(model->signs(), signs);
    EXPECT_EQ(model->locationCounts(), counts);
    EXPECT_EQ(model->sentences().size(), 2u);
    EXPECT_EQ(model->generation(), 1);
}

// A search superseded while its sentence queries run must change nothing: not the signs, not
// the counts, not the phase.
TEST_F(SearchModelTest, ASearchSupersededDuringTheSentenceQueriesPublishesNothing) {
    type("cat");
    const auto signs = model->signs();
    const auto counts = model->locationCounts();
    fake->duringExamples = [&] {
        fake->duringExamples = nullptr;
        model->update("help", {}, true);
    };
    int notices = 0;
    QObject::connect(model.get(), &SearchModel::signsChanged, [&] { ++notices; });
    QObject::connect(model.get(), &SearchModel::locationCountsChanged, [&] { ++notices; });
    model->update("hello", {}, true);
    executor.advance(150ms);
    executor.runPending();
    EXPECT_EQ(fake->exampleTerms.back(), "hello");
    EXPECT_EQ(model->signs(), signs);
    EXPECT_EQ(model->locationCounts(), counts);
    EXPECT_EQ(model->phase(), SearchModel::Phase::ready());
    EXPECT_EQ(model->generation(), 1);
    EXPECT_EQ(notices, 0);
    EXPECT_TRUE(model->isSearching());
}

TEST_F(SearchModelTest, ClearingWhileASearchRunsIsNeverOverwritten) {
    model->update("hello", {}, false);  // its result waits on the main thread
    model->update("", {}, true);
    executor.runPending();
    EXPECT_EQ(model->phase(), SearchModel::Phase::idle());
    EXPECT_TRUE(model->signs().empty());
    EXPECT_EQ(model->generation(), 0);
}

TEST_F(SearchModelTest, DestroyingTheModelDropsItsPendingSearch) {
    model->update("hello", {}, true);
    model.reset();
    executor.advance(150ms);
    executor.runPending();
    EXPECT_TRUE(fake->searches.empty());

    make();
    model->update("hello", {}, false);
    model.reset();
    EXPECT_EQ(executor.runPending(), 1);  // the result arrives and finds no model
}

TEST_F(SearchModelTest, ObserversSeeEveryFieldOfTheNewSearchAtOnceAndOnlyRealChanges) {
    std::vector<std::string> seen;
    QObject::connect(model.get(), &SearchModel::phaseChanged, [&] {
        seen.push_back("phase " + std::to_string(static_cast<int>(model->phase().kind)) + " " +
                       std::to_string(model->signs().size()) + " " +
                       std::to_string(model->sentenceGlosses().size()));
    });
    int signsSignals = 0, generations = 0;
    QObject::connect(model.get(), &SearchModel::signsChanged, [&] { ++signsSignals; });
    QObject::connect(model.get(), &SearchModel::generationChanged, [&] { ++generations; });
    model->update("hello", {}, false);
    executor.runPending();
    model->update("hello", {}, false);
    executor.runPending();
    EXPECT_EQ(seen, (std::vector<std::string>{"phase 4 0 0", "phase 5 3 2"}));
    EXPECT_EQ(signsSignals, 1);
    EXPECT_EQ(generations, 2);
    EXPECT_EQ(model->sentenceGlosses().at(9), "gloss9");
    EXPECT_EQ(fake->summaryCalls, 2);
}

}  // namespace
