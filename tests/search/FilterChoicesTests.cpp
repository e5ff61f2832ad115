#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "korvala/ui/search/FilterChoices.hpp"

using namespace korvala;
using namespace korvala::ui;

namespace {

std::vector<data::Handshape> shapes(std::vector<std::string> codes) {
    std::vector<data::Handshape> out;
    for (auto& code : codes)
        out.push_back({code, 1});
    return out;
}

std::vector<std::string> groupNames(const std::vector<HandshapeGroup>& groups) {
    std::vector<std::string> names;
    for (const auto& g : groups)
        names.push_back(g.group);
    return names;
}

TEST(HandshapePickerGroups, GroupsInNumericOrderAndCodesCharacterByCharacter) {
    const auto groups = filterChoices::handshapeGroups(
        shapes({"10.1", "1.2", "12", "2.1", "1.10", "11.1.1", "1.1", "3", "10.1.2"}));
    EXPECT_EQ(groupNames(groups), (std::vector<std::string>{"1", "2", "3", "10", "11", "12"}));
    ASSERT_EQ(groups[0].shapes.size(), 3u);
    EXPECT_EQ(groups[0].shapes[0].code, "1.1");
    EXPECT_EQ(groups[0].shapes[1].code, "1.10");  // no numeric reading within a group
    EXPECT_EQ(groups[0].shapes[2].code, "1.2");
    EXPECT_EQ(groups[3].shapes.size(), 2u);     // 10.1 and 10.1.2, never in group 1
    EXPECT_EQ(groups[5].shapes[0].code, "12");  // a code without a dot is its own group
}

TEST(LocationPickerChoices, ShowLocationsWithResultsMostFirstAndTheSelectionAlways) {
    const std::vector<data::SignLocation> locations{
        {"01", "Head", 40}, {"02", "Face", 30}, {"03", "Chin", 20}, {"04", "Neck", 10}};
    const std::map<std::string, std::int64_t> counts{{"01", 2}, {"02", 5}, {"03", 2}, {"04", 0}};
    struct Case {
        std::optional<std::string> selection;
        std::vector<std::pair<std::string, std::int64_t>> expected;
    };
    for (const auto& c : std::vector<Case>{
             {std::nullopt, {{"02", 5}, {"01", 2}, {"03", 2}}},
             {"04", {{"02", 5}, {"01", 2}, {"03", 2}, {"04", 0}}},
         }) {
        std::vector<std::pair<std::string, std::int64_t>> got;
        for (const auto& choice : filterChoices::visibleLocations(locations, counts, c.selection))
            got.emplace_back(choice.location.code, choice.count);
        EXPECT_EQ(got, c.expected);
    }
    EXPECT_TRUE(filterChoices::visibleLocations(locations, {}, std::nullopt).empty());
}

TEST(PickerChoice, ChoosingTheChosenValueAgainRemovesTheFilter) {
    EXPECT_EQ(filterChoices::choose(std::nullopt, "1.1"), "1.1");
    EXPECT_EQ(filterChoices::choose("1.1", "1.2"), "1.2");
    EXPECT_EQ(filterChoices::choose("1.1", "1.1"), std::nullopt);
    EXPECT_EQ(filterChoices::choose("4.", "4."), std::nullopt);
}

TEST(FilterBarLabels, ShowGroupsCodesNamesAndUnknownCodes) {
    const std::vector<data::SignLocation> locations{{"01", "Head", 4}};
    data::SearchFilters filters;
    EXPECT_FALSE(filterChoices::handshapeLabel(filters));
    EXPECT_FALSE(filterChoices::locationLabel(filters, locations));
    EXPECT_FALSE(filterChoices::topicLabel(filters));
    struct Case {
        std::string value, label;
    };
    for (const auto& c : std::vector<Case>{{"4.", "Group 4"}, {"4.1.2", "4.1.2"}, {"12", "12"}}) {
        filters.handshape = c.value;
        EXPECT_EQ(filterChoices::handshapeLabel(filters), QString::fromStdString(c.label));
    }
    filters.locationCode = "01";
    EXPECT_EQ(filterChoices::locationLabel(filters, locations), QStringLiteral("Head"));
    filters.locationCode = "19";
    EXPECT_EQ(filterChoices::locationLabel(filters, locations), QStringLiteral("19"));
    filters.topic = "Animals";
    EXPECT_EQ(filterChoices::topicLabel(filters), QStringLiteral("Animals"));
}

TEST(FilterBarCount, UsesThePluralFormWithGrouping) {
    EXPECT_EQ(filterChoices::signCountText(0), QStringLiteral("0 signs"));
    EXPECT_EQ(filterChoices::signCountText(1), QStringLiteral("1 sign"));
    EXPECT_EQ(filterChoices::signCountText(2), QStringLiteral("2 signs"));
}

TEST(FilterBarLayout, DropsTheCountFirstThenNamesOnlyTheChosenValuesThenWrapsThenGoesCompact) {
    // Contents 300 wide with the count, 240 without, 150 on one line with only the chosen
    // values named, the widest of those 110; 20 points of inset.
    using Row = FilterBarLayout::Row;
    struct Case {
        int offered;
        bool hasCount;
        int named;
        Row row;
    };
    for (const auto& c : std::vector<Case>{{400, true, 150, Row::fullWithCount},
                                           {320, true, 150, Row::fullWithCount},
                                           {319, true, 150, Row::full},
                                           {260, true, 150, Row::full},
                                           {259, true, 150, Row::named},
                                           {170, true, 150, Row::named},
                                           // Too narrow for one line: the named controls wrap.
                                           {169, true, 150, Row::wrapped},
                                           {130, true, 150, Row::wrapped},
                                           // Every value chosen: nothing gives up its name.
                                           {259, true, 240, Row::wrapped},
                                           // Not even the widest fits a line of its own.
                                           {129, true, 150, Row::compact},
                                           {400, false, 150, Row::full}})
        EXPECT_EQ(FilterBarLayout::choose(c.offered, {300, 240, c.named, 110}, c.hasCount), c.row)
            << c.offered;
}

}  // namespace
