/*
 * Checks how the browse models load, retry, count and narrow, without any widgets. Each test fills
 * a FakeDictionary, lets a model appear one or more times, then reads both the model and the
 * fake's call records. Calling appear again stands for coming back to a screen: a filled result is
 * kept, while a failed read is repeated, as is an empty one where the tests cover it. The
 * remaining cases call the taxonomy loader, the code comparison and the sign filter directly, with
 * no executor.
 */
#include <gtest/gtest.h>

#include <memory>

#include "FakeDictionary.hpp"
#include "korvala/ui/search/FilterChoices.hpp"
#include "korvala/ui/search/HandshapeGroupModel.hpp"
#include "korvala/ui/search/HandshapeResultsModel.hpp"
#include "korvala/ui/search/LocationResultsModel.hpp"
#include "korvala/ui/search/Taxonomy.hpp"
#include "korvala/ui/search/TopicSignsModel.hpp"
#include "korvala/ui/search/TopicsModel.hpp"

using namespace korvala;
using namespace korvala::ui;
using korvala::testing::FakeDictionary;
using korvala::testing::sign;

namespace {

class BrowseModelsTest : public ::testing::Test {
  protected:
    /// One appearance of a screen: its load step, run to its end.
    template <typename Model>
    void appear(Model& model) {
        model.load(fake);
        executor.runPending();
    }
    ManualExecutor executor;
    Worker worker{0};
    std::shared_ptr<FakeDictionary> fake = std::make_shared<FakeDictionary>();
};

TEST_F(BrowseModelsTest, TaxonomyReadsEveryFacetEvenWhenOneFails) {
    fake->shapes = {{"1.1", 3}};
    fake->topicList = {{"Animals", 2}};
    fake->failLocations = true;
    // The failed facet comes back as an empty list and nothing is thrown, so the other two remain
    // usable.
    const auto taxonomy = Taxonomy::load(*fake);
    EXPECT_EQ(taxonomy.handshapes.size(), 1u);
    EXPECT_TRUE(taxonomy.locations.empty());
    EXPECT_EQ(taxonomy.topics.size(), 1u);
}

TEST_F(BrowseModelsTest, HandshapeResultsLoadOnceAndAFailureIsShownAndRetried) {
    HandshapeResultsModel model("1.1", executor, worker);
    EXPECT_EQ(model.state(), LoadState::loading);
    EXPECT_EQ(model.title(), QStringLiteral("Handshape 1.1"));
    fake->failBrowse = true;
    appear(model);
    EXPECT_EQ(model.state(), LoadState::failed);
    fake->failBrowse = false;
    fake->browseResult = {sign(1, "a", "02"), sign(2, "b", "01"), sign(3, "c", "02"), sign(4, "d"),
                          sign(5, "e", "09")};
    // The totals of 9 here must not reach the chips, which count the loaded signs: two at 02 and
    // one at 01. Sign 4 has no location and 09 is not listed, so neither makes a chip.
    fake->places = {{"01", "Head", 9}, {"02", "Face", 9}};
    appear(model);
    appear(model);
    EXPECT_EQ(model.state(), LoadState::loaded);
    // Three appearances make two browses: the failed one and its retry. The third finds the signs
    // already loaded.
    ASSERT_EQ(fake->browses.size(), 2u);
    EXPECT_EQ(fake->browses[1].handshape, "1.1");
    EXPECT_EQ(fake->locationCalls, 2);
    EXPECT_EQ(model.header(), QStringLiteral("5 signs"));

    // Chips: most signs first; a location not in the list counts nowhere.
    const auto chips = model.locationChoices();
    ASSERT_EQ(chips.size(), 2u);
    EXPECT_EQ(chips[0].location.code, "02");
    EXPECT_EQ(chips[0].count, 2);
    model.toggle("01");
    EXPECT_EQ(model.header(), QStringLiteral("1 sign"));
    // Choosing 02 replaces 01 instead of adding to it, so two signs show and not three. The chips
    // keep counting all five signs, and toggling 02 again lifts the filter.
    model.toggle("02");
    EXPECT_EQ(model.shownSigns().size(), 2u);
    EXPECT_EQ(model.locationChoices(), chips);
    model.toggle("02");
    EXPECT_EQ(model.shownSigns().size(), 5u);
}

TEST_F(BrowseModelsTest, HandshapeGroupKeepsWholeGroupsAndRetriesWhileEmpty) {
    HandshapeGroupModel model("1", executor, worker);
    EXPECT_EQ(model.title(), QStringLiteral("Group 1"));
    // 10.1 starts with the same character as group 1 but belongs to another group, so the page is
    // empty. That still counts as loaded, not failed.
    fake->shapes = {{"10.1", 4}};
    appear(model);
    EXPECT_TRUE(model.handshapes().empty());
    EXPECT_EQ(model.state(), LoadState::loaded);
    fake->failHandshapes = true;
    appear(model);
    EXPECT_EQ(model.state(), LoadState::failed);
    fake->failHandshapes = false;
    fake->shapes = {{"1", 2}, {"1.1", 3}, {"10.1", 4}, {"1.2", 1}};
    appear(model);
    appear(model);
    // The empty, failed and filled reads make three calls; the fourth appearance makes none.
    EXPECT_EQ(fake->handshapeCalls, 3);
    ASSERT_EQ(model.handshapes().size(), 3u);
    EXPECT_EQ(model.handshapes()[0].code, "1");
    EXPECT_EQ(model.handshapes()[2].code, "1.2");
}

// The store hands the codes over in text order; the page shows them as a learner reads them.
TEST_F(BrowseModelsTest, HandshapeGroupOrdersCodesByTheirNumericParts) {
    HandshapeGroupModel model("1", executor, worker);
    fake->shapes = {{"1.1.1", 1}, {"1.10.1", 1}, {"1.2.1", 1}, {"1.2.10", 1},
                    {"1.2.2", 1}, {"1.2", 1},    {"1.9.1", 1}};
    appear(model);
    std::vector<std::string> codes;
    for (const auto& shape : model.handshapes())
        codes.push_back(shape.code);
    // Parts compare as numbers, so 1.2.2 comes before 1.2.10 and 1.9.1 before 1.10.1. A code that
    // is the beginning of another, such as 1.2 for 1.2.1, goes first.
    EXPECT_EQ(codes, (std::vector<std::string>{"1.1.1", "1.2", "1.2.1", "1.2.2", "1.2.10", "1.9.1",
                                               "1.10.1"}));
    struct Case {
        const char* a;
        const char* b;
        bool less;
    };
    // Equal codes are not less than each other, as sorting requires. Parts that are not numbers
    // still get an order, and the last pair is too large for a 64-bit integer, so a comparison
    // that converts the parts to one would break here.
    for (const Case c :
         {Case{"1.2.1", "1.10.1", true}, Case{"1.10.1", "1.2.1", false}, Case{"1.2", "1.2.1", true},
          Case{"1.2.1", "1.2.1", false}, Case{"1.02", "1.3", true}, Case{"1.a", "1.b", true},
          Case{"1.99999999999999999999", "1.100000000000000000000", true}})
        EXPECT_EQ(filterChoices::codeLess(c.a, c.b), c.less) << c.a << " < " << c.b;
}

TEST_F(BrowseModelsTest, LocationResultsAreTitledByNameAndReloadWhileEmpty) {
    LocationResultsModel model("02", executor, worker);
    EXPECT_EQ(model.title(), QStringLiteral("02"));
    appear(model);  // nothing found
    fake->browseResult = {sign(1, "a", "02")};
    fake->places = {{"02", "Face", 1}};
    appear(model);
    appear(model);
    // The first read found nothing and is repeated; the second found a sign, so the third
    // appearance reads nothing.
    EXPECT_EQ(fake->browses.size(), 2u);
    EXPECT_EQ(fake->browses[1].locationCode, "02");
    EXPECT_EQ(fake->locationCalls, 2);
    EXPECT_EQ(model.title(), QStringLiteral("Face"));
    // A code missing from the list of places keeps the code itself as its title. The fake hands
    // out the same browse result whatever code is asked for, hence the one sign.
    LocationResultsModel unknown("77", executor, worker);
    appear(unknown);
    EXPECT_EQ(unknown.title(), QStringLiteral("77"));
    EXPECT_EQ(unknown.signs().size(), 1u);
}

TEST_F(BrowseModelsTest, TopicsFinishLoadingOnFailureOrEmptinessAndRetry) {
    TopicsModel model(executor, worker);
    EXPECT_EQ(model.state(), LoadState::loading);
    fake->failTopics = true;
    appear(model);
    EXPECT_EQ(model.state(), LoadState::failed);
    fake->failTopics = false;
    appear(model);
    EXPECT_EQ(model.state(), LoadState::loaded);
    EXPECT_TRUE(model.topics().empty());
    // A topic with a count of 0 is still listed, and it is enough to end the retries: failed,
    // empty and filled make three calls, and the fourth appearance adds none.
    fake->topicList = {{"Animals", 0}};
    appear(model);
    appear(model);
    EXPECT_EQ(fake->topicCalls, 3);
    EXPECT_EQ(model.topics().size(), 1u);
}

TEST_F(BrowseModelsTest, TopicSignsLoadOnceUnderTheirTopic) {
    TopicSignsModel model("Animals", executor, worker);
    fake->browseResult = {sign(1, "cat"), sign(2, "dog", {}, "Kōkako")};
    appear(model);
    appear(model);
    ASSERT_EQ(fake->browses.size(), 1u);
    EXPECT_EQ(fake->browses[0].topic, "Animals");
    // The loaded signs narrow by their texts as normalised at load.
    using Rows = std::vector<std::size_t>;
    EXPECT_EQ(model.shownRows(""), (Rows{0, 1}));
    EXPECT_EQ(model.shownRows("  "), (Rows{0, 1}));
    // The results are positions in the loaded list, not sign ids: row 1 is the sign with id 2,
    // found through its minor gloss with case and macron ignored.
    EXPECT_EQ(model.shownRows("KOKA"), (Rows{1}));
    EXPECT_EQ(model.shownRows("c"), (Rows{0}));
    EXPECT_TRUE(model.shownRows("zebra").empty());
}

TEST(TopicSignsFilter, FoldsCaseAndMacronsAndSearchesTheMinorGloss) {
    const std::vector<data::SignSummary> signs{sign(1, "Māori"), sign(2, "cat", {}, "kitten"),
                                               sign(3, "dog")};
    auto ids = [&](const std::string& filter) {
        std::vector<std::int64_t> out;
        for (const auto& s : TopicSignsModel::narrowed(signs, filter))
            out.push_back(s.id);
        return out;
    };
    EXPECT_EQ(ids(""), (std::vector<std::int64_t>{1, 2, 3}));
    EXPECT_EQ(ids("   "), (std::vector<std::int64_t>{1, 2, 3}));
    EXPECT_EQ(ids("MAORI"), (std::vector<std::int64_t>{1}));
    // The typed text is folded as well as the gloss, so a macron in the filter matches just as its
    // plain letter does.
    EXPECT_EQ(ids("mā"), (std::vector<std::int64_t>{1}));
    EXPECT_EQ(ids("kit"), (std::vector<std::int64_t>{2}));
    EXPECT_TRUE(ids("zebra").empty());
}

}  // namespace
