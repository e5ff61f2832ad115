// The quiz's reveal: performing the intent stores the day, reloads only the quiz, and the day's
// entry shows the words until the next 06:00 in New Zealand.
#include <gtest/gtest.h>

#include "WidgetTestSupport.hpp"

namespace korvala::testing {
namespace {

using nlohmann::json;

json quizEntry(const WidgetContainer& fixture, const std::string& now) {
    return fixture.offline(now, {"timeline", "SignQuiz"})["entries"][0];
}

TEST(RevealSignIntent, StoresTheDayReloadsOnlyTheQuizAndHidesAgainAfterTheNextRollover) {
    WidgetContainer fixture;
    fixture.installDictionary();
    fixture.storeFeed(threePlannedDays());
    ASSERT_EQ(quizEntry(fixture, kEvening)["isRevealed"], false);

    const json performed =
        fixture.offline(kEvening, {"perform", "RevealSignIntent", "--day", "2026-12-18"});
    EXPECT_EQ(performed, json::parse(R"({"intent": "RevealSignIntent", "day": "2026-12-18",
                                         "reloadTimelines": ["SignQuiz"]})"));

    const json revealed = quizEntry(fixture, kEvening);
    EXPECT_EQ(revealed["isRevealed"], true);
    EXPECT_EQ(revealed["gloss"], "hello");
    EXPECT_EQ(revealed["maoriGloss"], "kia ora");
    EXPECT_FALSE(revealed.contains("button"));

    // 03:00 on the 19th in New Zealand still belongs to the 18th: the evening's reveal holds.
    EXPECT_EQ(quizEntry(fixture, "2026-12-18T14:00:00Z")["isRevealed"], true);
    // From 06:00 the new day's sign is hidden again.
    const json nextDay = quizEntry(fixture, kRollover19);
    EXPECT_EQ(nextDay["day"], "2026-12-19");
    EXPECT_EQ(nextDay["gloss"], "tea");
    EXPECT_EQ(nextDay["isRevealed"], false);
    EXPECT_EQ(nextDay["button"]["intent"]["day"], "2026-12-19");
}

TEST(RevealSignIntent, ThePlaceholdersButtonStoresThePlaceholdersOwnDay) {
    WidgetContainer fixture;  // no dictionary: the quiz shows its placeholder
    const json placeholder = quizEntry(fixture, kEvening);
    ASSERT_EQ(placeholder["signID"], nullptr);
    const std::string day = placeholder["button"]["intent"]["day"];
    EXPECT_EQ(day, "2026-12-18");
    fixture.offline(kEvening, {"perform", "RevealSignIntent", "--day", day});
    const auto stored =
        json::parse(platform::files::readFile(fixture.container() / "defaults.json"));
    EXPECT_EQ(stored["quiz.revealedDay"], "2026-12-18");
    // The placeholder itself stays hidden: it has no words to show.
    EXPECT_EQ(quizEntry(fixture, kEvening)["isRevealed"], false);
}

TEST(RevealSignIntent, ARevealOfAnotherDayDoesNotShowTodaysWords) {
    WidgetContainer fixture;
    fixture.installDictionary();
    fixture.storeFeed(threePlannedDays());
    fixture.offline(kEvening, {"perform", "RevealSignIntent", "--day", "2026-12-17"});
    EXPECT_EQ(quizEntry(fixture, kEvening)["isRevealed"], false);
}

TEST(OpenSignIntent, HandsTheSignsLinkToTheHostOrOnlyBringsTheApplicationForward) {
    WidgetContainer fixture;
    EXPECT_EQ(
        fixture.offline(kEvening, {"perform", "OpenSignIntent", "--sign-id", "7"}),
        json::parse(R"({"intent": {"name": "OpenSignIntent", "signID": 7}, "openAppWhenRun": true,
                              "url": "korvala://sign/7"})"));
    EXPECT_EQ(fixture.offline(kEvening, {"perform", "OpenSignIntent"})["url"], "korvala://");
}

}  // namespace
}  // namespace korvala::testing
