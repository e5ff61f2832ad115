// Golden JSON of the widget host layer: timelines, snapshots, placeholders, reload policies and
// control values, driven by a fixed clock and a fixture container.
#include <gtest/gtest.h>

#include "WidgetTestSupport.hpp"

namespace korvala::testing {
namespace {

using nlohmann::json;

// Runs the widget commands at fixed instants on a fresh container and compares their JSON with
// expected documents or chosen fields. The entry texts below are joined into whole timelines by
// the helpers; expected text that holds $RES goes through the fixture's golden() before it is
// parsed. Comparing parsed values makes spacing and key order irrelevant. Most cases vary three
// things: whether a dictionary is installed, which days are planned and what time it is. The last
// tests overwrite one file with damaged contents and check what the output still holds.
const char* const kHello18 = R"({
  "date": "2026-12-18T09:00:00Z", "gloss": "hello", "maoriGloss": "kia ora",
  "caption": "A greeting for the holidays", "signID": 1,
  "illustration": {"path": "$RES/signs/hello-1.png"}, "widgetURL": "korvala://sign/1"})";
// Entries after the first are dated at their rollover. New Zealand is 13 hours ahead of UTC in
// December, so 06:00 on the 19th there is 17:00 on the 18th here.
const char* const kTea19 = R"({
  "date": "2026-12-18T17:00:00Z", "gloss": "tea", "maoriGloss": "tī", "caption": null, "signID": 2,
  "illustration": {"path": "$RES/signs/tea-2.png"}, "widgetURL": "korvala://sign/2"})";
// This sign has words and a link but no picture, so its illustration is null while the rest is
// filled in.
const char* const kHouse20 = R"({
  "date": "2026-12-19T17:00:00Z", "gloss": "house", "maoriGloss": "whare", "caption": "Housing week",
  "signID": 7, "illustration": null, "widgetURL": "korvala://sign/7"})";

// Only the date varies. With no sign behind the entry, its id, picture and link are all null.
std::string placeholderAt(const std::string& date) {
    return R"({"date": ")" + date +
           R"(", "gloss": "kia ora", "maoriGloss": null, "caption": null, "signID": null,
               "illustration": null, "widgetURL": null})";
}

// Each entry is already a complete JSON object as text; a comma goes before all but the first.
std::string timeline(const std::vector<std::string>& entries, const std::string& reloadAfter) {
    std::string text = R"({"kind": "SignOfTheDay", "entries": [)";
    for (std::size_t i = 0; i < entries.size(); ++i)
        text += (i ? "," : "") + entries[i];
    return text + R"(], "policy": {"reloadAfter": ")" + reloadAfter + R"("}})";
}

// One row of the table: what the container holds, the time the command is run at and the whole
// timeline expected from it.
struct TimelineCase {
    const char* name;
    bool dictionary;
    // Left empty, no feed is stored at all, which is not the same as storing a feed without days.
    std::vector<daily::DailyFeed::Day> feed;
    const char* now;
    // May hold $RES, since it goes through golden() before it is parsed.
    std::string expected;
};

// Running the cases as parameters gives each its own test name and its own container, so nothing
// stored by one reaches another.
class SignOfTheDayTimelineTest : public ::testing::TestWithParam<TimelineCase> {};

TEST_P(SignOfTheDayTimelineTest, MatchesGolden) {
    const TimelineCase& c = GetParam();
    WidgetContainer fixture;
    if (c.dictionary)
        fixture.installDictionary();
    if (!c.feed.empty())
        fixture.storeFeed(c.feed);
    EXPECT_EQ(fixture.offline(c.now, {"timeline", "SignOfTheDay"}),
              json::parse(fixture.golden(c.expected)));
}

// The reload time depends on the first entry. When it is the placeholder, the earlier of half an
// hour from now and the next rollover is used: 09:00 gives 09:30, but 16:45 would give 17:15 and
// so becomes 17:00. Otherwise the timeline reloads at the first rollover without an entry, here
// that of the 21st. The lambda at the end names each test after its case, so names may hold only
// letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, SignOfTheDayTimelineTest,
    ::testing::Values(
        // Nothing to show yet: the placeholder alone, asking again in half an hour rather than
        // at the next 06:00.
        TimelineCase{"NoDictionary", false, threePlannedDays(), kEvening,
                     timeline({placeholderAt(kEvening)}, "2026-12-18T09:30:00Z")},
        // Half an hour before 06:00 the rollover comes first.
        TimelineCase{"NoDictionaryJustBeforeRollover",
                     false,
                     {},
                     "2026-12-18T16:45:00Z",
                     timeline({placeholderAt("2026-12-18T16:45:00Z")}, kRollover19)},
        // Three planned days: now and two rollovers; the third rollover has no entry, so the
        // timeline stops and reloads there.
        TimelineCase{"FeedCoversThreeDays", true, threePlannedDays(), kEvening,
                     timeline({kHello18, kTea19, kHouse20}, kRollover21)},
        // Today is missing but tomorrow is planned: the placeholder stands first and the
        // timeline goes on past it; with the placeholder first it asks again soon.
        TimelineCase{"TodayMissingTomorrowPresent",
                     true,
                     {{"2026-12-19", 2, "tea", "rotation", std::nullopt},
                      {"2026-12-20", 7, "house", "news", std::string("Housing week")}},
                     kEvening,
                     timeline({placeholderAt(kEvening), kTea19, kHouse20}, "2026-12-18T09:30:00Z")},
        // 05:30 on the 19th in New Zealand still belongs to the 18th.
        TimelineCase{"BeforeSixBelongsToThePreviousDay", true, threePlannedDays(),
                     "2026-12-18T16:30:00Z",
                     timeline({std::string(R"({"date": "2026-12-18T16:30:00Z", "gloss": "hello",
                                "maoriGloss": "kia ora", "caption": "A greeting for the holidays",
                                "signID": 1, "illustration": {"path": "$RES/signs/hello-1.png"},
                                "widgetURL": "korvala://sign/1"})"),
                               kTea19, kHouse20},
                              kRollover21)},
        // From 06:00 the 19th is the day.
        TimelineCase{"AtSixTheNewDayBegins", true, threePlannedDays(), kRollover19,
                     timeline({kTea19, kHouse20}, kRollover21)},
        // A feed naming a sign that is not safe for work, with no safe replacement.
        TimelineCase{"UnsafeSignGivesThePlaceholder",
                     true,
                     {{"2026-12-18", 4, "swear", "rotation", std::nullopt}},
                     kEvening,
                     timeline({placeholderAt(kEvening)}, "2026-12-18T09:30:00Z")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SignOfTheDayTimeline, AFullyStoredFeedGivesSevenEntriesReloadingAtTheSixthRollover) {
    WidgetContainer fixture;
    fixture.installDictionary();
    std::vector<daily::DailyFeed::Day> days;
    // Nine days are stored, more than a timeline takes, so the limit and not the end of the plan
    // stops it. Signs 1 and 2 alternate, with 1 on even days.
    for (int d = 18; d <= 26; ++d)
        days.push_back({"2026-12-" + std::to_string(d), d % 2 ? 2 : 1, "", "rotation"});
    fixture.storeFeed(days);
    const json out = fixture.offline(kEvening, {"timeline", "SignOfTheDay"});
    // Seven entries are the one for now and six rollovers.
    ASSERT_EQ(out["entries"].size(), 7u);
    // Index 1 is the rollover at 17:00 UTC on the 18th, so index 6 falls on the 23rd, which is
    // 06:00 on the 24th in New Zealand.
    EXPECT_EQ(out["entries"][6]["date"], "2026-12-23T17:00:00Z");
    // The reload falls on the last entry's own date, unlike a plan that runs out, where it falls
    // on the first rollover with no entry.
    EXPECT_EQ(out["policy"]["reloadAfter"], "2026-12-23T17:00:00Z");
}

TEST(SignQuizTimeline, HoldsOneEntryAndReloadsAtTheNextRollover) {
    struct Case {
        const char* name;
        bool dictionary;
        const char* now;
        std::string expected;
    };
    // The words are in the entry even while it is hidden; isRevealed and the button tell the two
    // states apart. The quiz placeholder also waits for the next rollover, without the half-hour
    // retry of the daily widget, and it carries a button with the current day.
    const Case cases[] = {
        {"hidden", true, kEvening, R"({"kind": "SignQuiz", "entries": [{
            "date": "2026-12-18T09:00:00Z", "day": "2026-12-18", "gloss": "hello", "maoriGloss": "kia ora",
            "signID": 1, "illustration": {"path": "$RES/signs/hello-1.png"}, "widgetURL": "korvala://sign/1",
            "isRevealed": false,
            "button": {"title": "Show the word", "intent": {"name": "RevealSignIntent", "day": "2026-12-18"}}}],
            "policy": {"reloadAfter": "2026-12-18T17:00:00Z"}})"},
        {"placeholder", false, kEvening, R"({"kind": "SignQuiz", "entries": [{
            "date": "2026-12-18T09:00:00Z", "day": "2026-12-18", "gloss": "kia ora", "maoriGloss": null,
            "signID": null, "illustration": null, "widgetURL": null, "isRevealed": false,
            "button": {"title": "Show the word", "intent": {"name": "RevealSignIntent", "day": "2026-12-18"}}}],
            "policy": {"reloadAfter": "2026-12-18T17:00:00Z"}})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WidgetContainer fixture;
        if (c.dictionary)
            fixture.installDictionary();
        // The feed is stored in both cases, so the placeholder comes from the missing dictionary
        // alone.
        fixture.storeFeed(threePlannedDays());
        EXPECT_EQ(fixture.offline(c.now, {"timeline", "SignQuiz"}),
                  json::parse(fixture.golden(c.expected)));
    }
}

TEST(Placeholders, AreBuiltForEachRequestWithTheCurrentDateAndDay) {
    WidgetContainer fixture;
    EXPECT_EQ(fixture.offline(kEvening, {"placeholder", "SignOfTheDay"}),
              json::parse(R"({"kind": "SignOfTheDay", "entry": )" + placeholderAt(kEvening) + "}"));
    // A later request in the same process gets the later date and day key, never the first.
    const json later = fixture.offline("2026-12-19T18:00:00Z", {"placeholder", "SignQuiz"});
    // 18:00 UTC on the 19th is 07:00 on the 20th in New Zealand, past the rollover. The day key is
    // therefore the 20th while the date still reads the 19th.
    EXPECT_EQ(later, json::parse(R"({"kind": "SignQuiz", "entry": {
        "date": "2026-12-19T18:00:00Z", "day": "2026-12-20", "gloss": "kia ora", "maoriGloss": null,
        "signID": null, "illustration": null, "widgetURL": null, "isRevealed": false,
        "button": {"title": "Show the word", "intent": {"name": "RevealSignIntent", "day": "2026-12-20"}}}})"));
}

TEST(Snapshots, ShowTheEntryForNowAndThePreviewShowsTheWords) {
    WidgetContainer fixture;
    fixture.installDictionary();
    fixture.storeFeed(threePlannedDays());
    // A snapshot holds a single entry object instead of a list and has no reload policy. For now
    // it is the same entry that opens the timeline.
    EXPECT_EQ(fixture.offline(kEvening, {"snapshot", "SignOfTheDay"}),
              json::parse(fixture.golden(std::string(R"({"kind": "SignOfTheDay", "entry": )") +
                                         kHello18 + "}")));
    // Taken first at the same instant to show that no reveal is stored, so the words in the
    // preview below come from the flag alone.
    const json hidden = fixture.offline(kEvening, {"snapshot", "SignQuiz"});
    EXPECT_EQ(hidden["entry"]["isRevealed"], false);
    EXPECT_TRUE(hidden["entry"].contains("button"));
    const json preview = fixture.offline(kEvening, {"snapshot", "SignQuiz", "--preview"});
    EXPECT_EQ(preview["entry"]["isRevealed"], true);
    // A revealed entry leaves the button out altogether instead of setting it to null.
    EXPECT_FALSE(preview["entry"].contains("button"));
    EXPECT_EQ(preview["entry"]["gloss"], "hello");
}

TEST(ControlValue, NamesTheDaysSignOrOnlyBringsTheApplicationForward) {
    struct Case {
        const char* name;
        bool dictionary;
        const char* now;
        const char* expected;
    };
    // One second before 06:00 on the 20th the control still names the sign of the 19th. Without a
    // dictionary the value holds sign 0, but the intent holds null, which leads to the plain
    // application link.
    const Case cases[] = {
        {"found", true, kEvening, R"({"kind": "SignOfTheDayControl", "gloss": "hello", "signID": 1,
            "label": {"title": "hello", "systemImage": "hand.wave"},
            "action": {"intent": {"name": "OpenSignIntent", "signID": 1}, "openAppWhenRun": true,
                       "url": "korvala://sign/1"}})"},
        {"beforeSixShowsThePreviousDay", true, "2026-12-19T16:59:59Z",
         R"({"kind": "SignOfTheDayControl",
            "gloss": "tea", "signID": 2, "label": {"title": "tea", "systemImage": "hand.wave"},
            "action": {"intent": {"name": "OpenSignIntent", "signID": 2}, "openAppWhenRun": true,
                       "url": "korvala://sign/2"}})"},
        // No dictionary: the default value; the button opens the application, not sign 0.
        {"noDictionary", false, kEvening,
         R"({"kind": "SignOfTheDayControl", "gloss": null, "signID": 0,
            "label": {"title": "Sign of the Day", "systemImage": "hand.wave"},
            "action": {"intent": {"name": "OpenSignIntent", "signID": null}, "openAppWhenRun": true,
                       "url": "korvala://"}})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WidgetContainer fixture;
        if (c.dictionary)
            fixture.installDictionary();
        fixture.storeFeed(threePlannedDays());
        // No expected text here holds a resource path, so it is parsed directly without golden().
        EXPECT_EQ(fixture.offline(c.now, {"control-value"}), json::parse(c.expected));
    }
}

TEST(Describe, ListsTheMembersInOrder) {
    WidgetContainer fixture;
    const json out = fixture.offline(kEvening, {"describe"});
    // Asserted before indexing, so a shorter list ends the test here instead of reading past its
    // end.
    ASSERT_EQ(out["members"].size(), 3u);
    EXPECT_EQ(out["members"][0]["kind"], "SignOfTheDay");
    EXPECT_EQ(out["members"][0]["displayName"], "Sign of the Day");
    EXPECT_EQ(out["members"][0]["description"],
              "A different New Zealand Sign Language sign each day.");
    EXPECT_EQ(out["members"][0]["families"], json::parse(R"(["systemSmall", "systemMedium"])"));
    EXPECT_EQ(out["members"][1]["kind"], "SignQuiz");
    EXPECT_EQ(out["members"][1]["displayName"], "Name the Sign");
    EXPECT_EQ(out["members"][1]["description"],
              "The day's sign with the word hidden. Tap to show the answer.");
    EXPECT_EQ(out["members"][1]["families"], json::parse(R"(["systemSmall"])"));
    EXPECT_EQ(out["members"][2]["kind"], "SignOfTheDayControl");
    EXPECT_EQ(out["members"][2]["description"], "Opens today's New Zealand Sign Language sign.");
    EXPECT_EQ(out["members"][2]["displayName"], "Sign of the Day");
    // The names are separate from the kinds: both widgets have a suffix that their kind lacks,
    // while the control uses the same text for both.
    const char* const names[] = {"SignOfTheDayWidget", "SignQuizWidget", "SignOfTheDayControl"};
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(out["members"][i]["name"], names[i]);
    EXPECT_EQ(out["members"][0]["contentMarginsDisabled"], true);
    EXPECT_EQ(out["members"][1]["contentMarginsDisabled"], true);
    // The control leaves the key out entirely; it is not an empty list.
    EXPECT_FALSE(out["members"][2].contains("families"));
}

}  // namespace
}  // namespace korvala::testing

namespace korvala::testing {
namespace {

TEST(DamagedFiles, GiveThePlaceholderOrTheDefaultValueNeverAFailure) {
    struct Case {
        const char* name;
        const char* file;
        const char* contents;
    };
    // Each case breaks one file. The feed and the defaults are cut off in the middle of their
    // JSON, and the dictionary begins with the same words as a real SQLite file.
    const Case cases[] = {
        {"damaged feed", "Daily/feed.json", "{\"days\": [oops"},
        {"damaged dictionary", "Dictionary/nzsl.db", "SQLite format 3 but not really"},
        {"damaged defaults", "defaults.json", "[1, 2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WidgetContainer fixture;
        fixture.installDictionary();
        fixture.storeFeed(threePlannedDays());
        // The container is first set up in full, so the one overwritten file is the only cause of
        // any difference.
        platform::files::writeAtomically(fixture.container() / c.file, c.contents);
        // With damaged defaults the plan and the dictionary are still readable, so the day's sign
        // is shown and the quiz simply counts as not revealed.
        const bool quizStillWorks = std::string(c.file) == "defaults.json";
        const json timeline = fixture.offline(kEvening, {"timeline", "SignOfTheDay"});
        const json quiz = fixture.offline(kEvening, {"timeline", "SignQuiz"});
        const json control = fixture.offline(kEvening, {"control-value"});
        // Performed last on purpose: it stores the 18th as revealed, and a quiz read after it
        // could no longer be expected to be hidden.
        const json reveal =
            fixture.offline(kEvening, {"perform", "RevealSignIntent", "--day", "2026-12-18"});
        // The intent gives its normal answer in all three cases, even when the defaults it stores
        // the day in are damaged.
        EXPECT_EQ(reveal["reloadTimelines"], json::parse(R"(["SignQuiz"])"));
        if (quizStillWorks) {
            EXPECT_EQ(timeline["entries"].size(), 3u);
            EXPECT_EQ(quiz["entries"][0]["isRevealed"], false);
            EXPECT_EQ(control["gloss"], "hello");
        } else {
            // Only the placeholder is left, although three days were planned.
            EXPECT_EQ(timeline["entries"].size(), 1u);
            EXPECT_EQ(timeline["entries"][0]["gloss"], "kia ora");
            EXPECT_EQ(quiz["entries"][0]["gloss"], "kia ora");
            // Zero is the control's default value, the same as with no dictionary installed.
            EXPECT_EQ(control["signID"], 0);
        }
    }
}

}  // namespace
}  // namespace korvala::testing

namespace korvala::testing {
namespace {

TEST(Illustrations, AFileThatCannotBeDecodedLeavesTheEntryWithoutOne) {
    struct Case {
        const char* name;
        // Empty means that the contents are made in the loop from the real drawing.
        std::string contents;
    };
    const Case cases[] = {
        {"not a picture", "this is no picture"},
        {"cut short", ""},  // filled below from a real drawing
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WidgetContainer fixture;
        fixture.installDictionary();
        fixture.storeFeed(threePlannedDays());
        // This is the picture of sign 1, the sign planned for the 18th, so the first entry below
        // depends on it.
        const auto file = fixture.resources() / "signs" / "hello-1.png";
        std::string contents = c.contents;
        if (contents.empty()) {
            const std::string whole = platform::files::readFile(file);
            // Half of the file keeps a genuine beginning, so only decoding the picture, not a look
            // at its first bytes, shows that it is damaged.
            contents = whole.substr(0, whole.size() / 2);
        }
        platform::files::writeAtomically(file, contents);
        const json entry = fixture.offline(kEvening, {"timeline", "SignOfTheDay"})["entries"][0];
        // The file still exists at its path, so null here shows that being present is not enough
        // for it to be named.
        EXPECT_EQ(entry["illustration"], nullptr);
        // The rest of the entry is kept.
        EXPECT_EQ(entry["gloss"], "hello");
        EXPECT_EQ(entry["caption"], "A greeting for the holidays");
        EXPECT_EQ(entry["widgetURL"], "korvala://sign/1");
    }
}

}  // namespace
}  // namespace korvala::testing
