/*
 * Pins down how routes are written and read as custom-scheme links, web links and coded JSON, and
 * how the browse tiles and tabs map to names, symbols and targets. Most tests are tables in which
 * a row pairs an input with the route expected, or with nullopt where the input must be refused.
 * Link tables go through one helper that fixes the web host, while the web URL checks use the
 * default host of fromURL. Routes are compared by value, so the round trips rest on their
 * equality, and a separate test ties their hash to it.
 */
#include "korvala/platform/Url.hpp"
#include "korvala/ui/routes/AppRoute.hpp"
#include "korvala/ui/routes/BrowseDestination.hpp"

#include <gtest/gtest.h>

#include <unordered_set>

using korvala::platform::Uuid;
using korvala::ui::AppRoute;
using korvala::ui::AppTab;
using korvala::ui::RouteCodingError;

namespace {

// Unwrapped without a check while the program starts, so the text has to stay a well-formed id.
// Rows that spell it in lower case must still equal it.
const Uuid kList = *Uuid::parse("0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9");

// The second argument is the host that web links are matched against, which keeps the tables
// independent of the default host.
std::optional<AppRoute> read(const std::string& url) {
    return AppRoute::fromURL(url, "korvala.nz");
}

// Checks the exact text as well as the round trip, since a writer and reader that were wrong in
// the same way would still agree. A space becomes %20 and not a plus; "?" and "#" are escaped in a
// path because they would end it, and "&" in a search term because it would start another query
// item. A slash inside a topic stays as it is.
TEST(AppRoute, EveryRouteWritesItsUrlAndReadsBack) {
    struct Case {
        AppRoute route;
        std::string url;
    };
    const std::vector<Case> cases{
        {AppRoute::sign(42), "korvala://sign/42"},
        {AppRoute::sign(-3), "korvala://sign/-3"},
        {AppRoute::topics(), "korvala://topics"},
        {AppRoute::practice(), "korvala://practice"},
        {AppRoute::saved(), "korvala://saved"},
        {AppRoute::recent(), "korvala://recent"},
        {AppRoute::challenge(), "korvala://challenge"},
        {AppRoute::topic("Food and drink"), "korvala://topic/Food%20and%20drink"},
        {AppRoute::topic("Māori"), "korvala://topic/M%C4%81ori"},
        {AppRoute::topic("Sex/sexuality"), "korvala://topic/Sex/sexuality"},
        {AppRoute::topic("a?b#c"), "korvala://topic/a%3Fb%23c"},
        {AppRoute::handshapeGroup("1.1"), "korvala://handshape-group/1.1"},
        {AppRoute::handshape("1.1.2"), "korvala://handshape/1.1.2"},
        {AppRoute::location("04 - Chin"), "korvala://location/04%20-%20Chin"},
        {AppRoute::search("kia ora & more"), "korvala://search?q=kia%20ora%20%26%20more"},
        {AppRoute::list(kList), "korvala://list/0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.route.url(), c.url);
        EXPECT_EQ(read(c.url), c.route) << c.url;
    }
}

// Writing accepts an empty payload but reading refuses it, so these routes are the exception to
// the round trip above. An empty search is still a real route: the Search tile pushes it and the
// coded form carries it.
TEST(AppRoute, EmptyPayloadsWriteButDoNotReadBack) {
    EXPECT_EQ(AppRoute::search("").url(), "korvala://search?q=");
    EXPECT_FALSE(read(AppRoute::search("").url()));
    EXPECT_EQ(AppRoute::topic("").url(), "korvala://topic/");
    EXPECT_FALSE(read(AppRoute::topic("").url()));
}

// Scheme and host are matched in any case, but payloads and the query key "q" keep theirs. Sign
// numbers are unescaped before they are read: %31%32 becomes "12" and passes, while %2012 becomes
// a space and "12" and fails. Routes without a payload ignore extra path, query and fragment.
TEST(AppRoute, CustomSchemeReadingTable) {
    struct Case {
        const char* url;
        std::optional<AppRoute> expected;
    };
    // The number limits are those of 64 bits: 9223372036854775808 is one past the largest value
    // and is refused, while the same digits with a minus are exactly INT64_MIN and pass. For a
    // search the first "q" decides even when it is empty or malformed, so "q=&q=second" gives
    // nothing, whereas a bad value under another key does no harm.
    const std::vector<Case> cases{
        {"korvala://sign/12", AppRoute::sign(12)},
        {"korvala://sign/+12", AppRoute::sign(12)},
        {"korvala://sign/012", AppRoute::sign(12)},
        {"korvala://sign/%31%32", AppRoute::sign(12)},
        {"korvala://sign/-3", AppRoute::sign(-3)},
        {"KORVALA://SIGN/7", AppRoute::sign(7)},
        {"korvala://sign/12/", std::nullopt},
        {"korvala://sign/12abc", std::nullopt},
        {"korvala://sign/%2012", std::nullopt},
        {"korvala://sign/1.5", std::nullopt},
        {"korvala://sign/", std::nullopt},
        {"korvala://sign", std::nullopt},
        {"korvala://sign/+", std::nullopt},
        {"korvala://sign/9223372036854775808", std::nullopt},
        {"korvala://sign/-9223372036854775808", AppRoute::sign(INT64_MIN)},
        {"korvala:sign/12", std::nullopt},
        {"korvala://unknown/12", std::nullopt},
        {"other://sign/12", std::nullopt},
        {"korvala://topic/%ZZ", std::nullopt},
        {"korvala://topic/%4", std::nullopt},
        {"korvala://topic/%FF", std::nullopt},  // escapes that spell no UTF-8 text
        {"korvala://topic/%E2%28%A1", std::nullopt},
        {"korvala://topic/%C4%81", AppRoute::topic("ā")},
        {"KORVALA://TOPIC/Food", AppRoute::topic("Food")},  // the payload keeps its case
        {"korvala://TOPICS", AppRoute::topics()},
        {"korvala://topic/%20Food%20", AppRoute::topic(" Food ")},
        {"korvala://topic/Food?q=x#frag", AppRoute::topic("Food")},
        {"korvala://handshape-group/1", AppRoute::handshapeGroup("1")},
        {"korvala://handshape-group/", std::nullopt},
        {"korvala://handshape/", std::nullopt},
        {"korvala://location/", std::nullopt},
        {"korvala:///12", std::nullopt},
        {"korvala://search?q=first&q=second", AppRoute::search("first")},
        {"korvala://search?Q=capital", std::nullopt},
        {"korvala://search/ignored?q=term", AppRoute::search("term")},
        {"korvala://search", std::nullopt},
        {"korvala://search?q", std::nullopt},
        {"korvala://list/0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9", AppRoute::list(kList)},
        {"korvala://list/not-a-uuid", std::nullopt},
        {"korvala://topics/extra?q=1", AppRoute::topics()},
        {"korvala://challenge/x", AppRoute::challenge()},
        {"korvala://practice/x?y=1", AppRoute::practice()},
        {"korvala://saved/list?q=1", AppRoute::saved()},
        {"korvala://recent#top", AppRoute::recent()},
        {"korvala://search?q=a+b", AppRoute::search("a+b")},
        {"korvala://search?x=1&q=M%C4%81ori", AppRoute::search("Māori")},
        {"korvala://search?q=&q=second", std::nullopt},
        {"korvala://list/0A1B2C3D4E5F60718293A4B5C6D7E8F9", std::nullopt},
        {"korvala://list/{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}", std::nullopt},
        // Payloads are data: quotes and dot-dot paths come through unchanged and inert.
        {"korvala://topic/x'%20OR%20'1'='1", AppRoute::topic("x' OR '1'='1")},
        {"korvala://handshape/../../etc/passwd", AppRoute::handshape("../../etc/passwd")},
        // A search term must be text, as path payloads must.
        {"korvala://search?q=caf%FF", std::nullopt},
        {"korvala://search?q=caf%E9", std::nullopt},
        {"korvala://search?q=%zz", std::nullopt},
        {"korvala://search?q=caf%FF&q=cafe", std::nullopt},  // the first "q" still wins
        {"korvala://search?x=%FF&q=cafe", AppRoute::search("cafe")},
        {"korvala://search?q=caf%C3%A9", AppRoute::search("caf\xC3\xA9")},
        // No text payload holds a control character.
        {"korvala://search?q=a%00b", std::nullopt},
        {"korvala://search?q=a%0Ab", std::nullopt},
        {"korvala://search?q=a%7F", std::nullopt},
        {"korvala://search?q=a%C2%85", std::nullopt},  // NEL, a C1 control
        {"korvala://topic/Food%00", std::nullopt},
        {"korvala://topic/a%09b", std::nullopt},
        {"korvala://handshape-group/%0D", std::nullopt},
        {"korvala://handshape/a%1Fb", std::nullopt},
        {"korvala://location/%C2%9F", std::nullopt},
        {"korvala://sign/12%00", std::nullopt},
        {"korvala://list/0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9%00", std::nullopt},
        {"korvala://topic/%C2%A0", AppRoute::topic("\xC2\xA0")},  // a no-break space is text
    };
    for (const auto& c : cases)
        EXPECT_EQ(read(c.url), c.expected) << c.url;
    // Whatever reads back writes again, in both forms.
    for (const auto& c : cases) {
        // Refused rows have no route to write.
        if (!c.expected)
            continue;
        // Compares routes and not link text, because several spellings lead to one route: "+12",
        // "012" and "%31%32" are all written back as 12.
        EXPECT_EQ(read(c.expected->url()), c.expected) << c.url;
        // The JSON library throws when it dumps a string that is not UTF-8, so a reader that let
        // such a payload through would be caught here.
        EXPECT_NO_THROW(c.expected->encode().dump()) << c.url;
    }
}

TEST(AppRoute, WebLinkReadingTable) {
    struct Case {
        const char* url;
        std::optional<AppRoute> expected;
    };
    // Empty path segments are dropped, so "//sign//12" reads as "sign" and "12", and a trailing
    // slash does no harm. The number of segments left must then fit exactly: "/sign/12/extra" has
    // three and fails, as does "/challenge/today" with two. Query and fragment are ignored.
    const std::vector<Case> cases{
        {"https://korvala.nz/sign/12", AppRoute::sign(12)},
        {"https://korvala.nz/sign/12/", AppRoute::sign(12)},
        {"https://korvala.nz//sign//12", AppRoute::sign(12)},
        {"https://www.korvala.nz/sign/12", AppRoute::sign(12)},
        {"HTTPS://KORVALA.NZ/sign/12", AppRoute::sign(12)},
        {"https://korvala.nz/sign/12/extra", std::nullopt},
        {"https://korvala.nz/sign", std::nullopt},
        {"https://korvala.nz/Sign/12", std::nullopt},
        {"https://korvala.nz/sign/abc", std::nullopt},
        {"https://korvala.nz/sign/%31%32", std::nullopt},
        {"https://korvala.nz/challenge", AppRoute::challenge()},
        {"https://korvala.nz/challenge/", AppRoute::challenge()},
        {"https://korvala.nz/challenge/today", std::nullopt},
        {"https://korvala.nz/", std::nullopt},
        {"http://korvala.nz/sign/12", std::nullopt},
        {"https://example.org/sign/12", std::nullopt},
        {"https://www.korvala.nz/challenge", AppRoute::challenge()},
        {"HTTPS://WWW.KORVALA.NZ/challenge/", AppRoute::challenge()},
        {"https://www.korvala.nz/sign/%31%32", std::nullopt},
        {"https://www.korvala.nz/Challenge", std::nullopt},
        {"https://korvala.nz/sign/-3", AppRoute::sign(-3)},
        {"https://korvala.nz/sign/12?ref=share#top", AppRoute::sign(12)},
        {"https://korvala.nz/topics", std::nullopt},  // never tried as a custom-scheme link
        {"https://sub.korvala.nz/sign/12", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(read(c.url), c.expected) << c.url;
}

TEST(AppRoute, TabsAndWebUrl) {
    EXPECT_EQ(AppRoute::handshape("1.1.1").preferredTab(), AppTab::identify);
    EXPECT_EQ(AppRoute::handshapeGroup("1").preferredTab(), AppTab::identify);
    EXPECT_EQ(AppRoute::location("01 - Head").preferredTab(), AppTab::identify);
    EXPECT_EQ(AppRoute::sign(1).preferredTab(), AppTab::search);
    EXPECT_EQ(AppRoute::topic("x").preferredTab(), AppTab::search);
    // Searching backwards from position 0 can match only at the very start, so a result of 0 means
    // the text begins with the prefix.
    EXPECT_EQ(AppRoute::webURL(42).rfind("https://", 0), 0u);
    // "/sign/42" is 8 characters long, hence the cut at size minus 8.
    EXPECT_EQ(AppRoute::webURL(42).substr(AppRoute::webURL(42).size() - 8), "/sign/42");
    // Read without a host argument, so this also proves that the default host accepts the links
    // webURL writes.
    EXPECT_EQ(AppRoute::fromURL(AppRoute::webURL(42)), AppRoute::sign(42));
    EXPECT_EQ(AppRoute::fromURL(AppRoute::webURL(-3)), AppRoute::sign(-3));
    const std::string bare = AppRoute::webURL(1).substr(8, AppRoute::webURL(1).size() - 8 - 7);
    EXPECT_EQ(AppRoute::webHosts(), (std::set<std::string>{bare, "www." + bare}));
    EXPECT_EQ(bare.rfind("www.", 0), std::string::npos);
}

TEST(AppRoute, EqualRoutesHashAlike) {
    // Five entries leave four, since the repeated sign is dropped. The topic and the handshape
    // share the payload "a" and both stay, so the kind of route has to take part in equality.
    std::unordered_set<AppRoute> set{AppRoute::sign(1), AppRoute::sign(1), AppRoute::topic("a"),
                                     AppRoute::handshape("a"), AppRoute::topics()};
    EXPECT_EQ(set.size(), 4u);
    EXPECT_NE(AppRoute::topic("a"), AppRoute::location("a"));
}

// The coded form is an object with one route key whose value holds the payload, under "_0" or
// under a name such as "code", depending on the route. Those keys are matched exactly, so renaming
// one would make documents already written unreadable.
TEST(AppRoute, CodedFormRoundTripsAndRejectsBadDocuments) {
    using nlohmann::json;
    const std::vector<std::pair<AppRoute, const char*>> coded{
        {AppRoute::sign(7), R"({"sign":{"_0":7}})"},
        {AppRoute::sign(-3), R"({"sign":{"_0":-3}})"},
        {AppRoute::topics(), R"({"topics":{}})"},
        {AppRoute::practice(), R"({"practice":{}})"},
        {AppRoute::saved(), R"({"saved":{}})"},
        {AppRoute::recent(), R"({"recent":{}})"},
        {AppRoute::challenge(), R"({"challenge":{}})"},
        {AppRoute::topic("Māori"), R"({"topic":{"name":"Māori"}})"},
        {AppRoute::handshapeGroup("2"), R"({"handshapeGroup":{"_0":"2"}})"},
        {AppRoute::handshape("1.1.1"), R"({"handshape":{"code":"1.1.1"}})"},
        {AppRoute::location("04"), R"({"location":{"code":"04"}})"},
        {AppRoute::search(""), R"({"search":{"term":""}})"},
        {AppRoute::list(kList), R"({"list":{"id":"0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9"}})"},
    };
    for (const auto& [route, text] : coded) {
        // Compared as parsed JSON, so spacing and key order in the expected text don't matter.
        EXPECT_EQ(route.encode(), json::parse(text)) << text;
        EXPECT_EQ(AppRoute::decode(json::parse(text)), route) << text;
    }
    for (const auto& route : {AppRoute::sign(-1), AppRoute::topic("Māori"), AppRoute::search("x"),
                              AppRoute::location("c"), AppRoute::handshape("h"),
                              AppRoute::list(kList), AppRoute::recent()}) {
        EXPECT_EQ(AppRoute::decode(route.encode()), route);
    }
    // A key that names no route is not counted, so this document still has exactly one.
    EXPECT_EQ(AppRoute::decode(json::parse(R"({"topics":{},"other":1})")), AppRoute::topics());

    // No route key and two route keys fail alike. Here "sign" and "topics" are both known, unlike
    // "other" above.
    for (const char* text : {R"({})", R"({"sign":{"_0":1},"topics":{}})"}) {
        // Caught by hand because the kind and the message are both checked, which EXPECT_THROW
        // alone would not do.
        try {
            AppRoute::decode(json::parse(text));
            // Reached only when decode returns normally, which would otherwise pass unnoticed.
            ADD_FAILURE() << text;
        } catch (const RouteCodingError& e) {
            EXPECT_EQ(e.kind(), RouteCodingError::Kind::typeMismatch);
            EXPECT_STREQ(e.what(), "Invalid number of keys found, expected one.");
        }
    }
    // The smallest 64-bit number must survive the JSON reader, and an extra key beside the payload
    // is ignored.
    EXPECT_EQ(AppRoute::decode(json::parse(R"({"sign":{"_0":-9223372036854775808,"x":1}})")),
              AppRoute::sign(INT64_MIN));
    EXPECT_EQ(
        AppRoute::decode(json::parse(R"({"list":{"id":"0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9"}})")),
        AppRoute::list(kList));
    // Each text is valid JSON, so the error has to come from decode and not from the parser. It
    // must be a RouteCodingError even for a wrong type, so that callers need to catch one type
    // only. The number 9223372036854775808 parses as an unsigned value that no signed 64-bit
    // integer can hold, and 1.5 must not be cut down to 1.
    for (const char* text : {R"({"topics":1})", R"({"sign":{}})", R"({"sign":{"_0":"7"}})",
                             R"({"list":{"id":"nope"}})", R"({"topic":{"name":3}})",
                             R"({"sign":{"_0":9223372036854775808}})", R"({"sign":{"_0":1.5}})",
                             R"({"sign":[7]})", R"({"Sign":{"_0":7}})", R"([{"sign":{"_0":7}}])",
                             R"({"search":{"q":"x"}})", R"({"topic":{"Name":"x"}})"}) {
        EXPECT_THROW(AppRoute::decode(json::parse(text)), RouteCodingError) << text;
    }
}

TEST(BrowseDestination, BandsTextsAndTargets) {
    using namespace korvala::ui;
    // Held by reference across the checks below, which needs bands() to hand out something that
    // outlives the call.
    const auto& grouped = bands();
    ASSERT_EQ(grouped.size(), 3u);
    EXPECT_EQ(grouped[0].size(), 2u);
    EXPECT_EQ(grouped[1].size(), 3u);
    EXPECT_EQ(grouped[2].size(), 2u);
    // A target is one of two things: a push carrying a route, or a switch to a tab. Search pushes
    // an empty search even though a search tab exists; Identify switches tabs.
    EXPECT_EQ(target(BrowseDestination::search),
              BrowseTarget{BrowseTarget::Push{AppRoute::search("")}});
    EXPECT_EQ(target(BrowseDestination::identify),
              BrowseTarget{BrowseTarget::Tab{AppTab::identify}});
    EXPECT_EQ(accessibilityID(BrowseDestination::challenge), "home.challenge");
    EXPECT_EQ(title(BrowseDestination::challenge), QStringLiteral("Daily Challenge"));
    EXPECT_EQ(summary(BrowseDestination::practice),
              QStringLiteral("Watch and write it, or read and sign it"));
    EXPECT_EQ(browseDestinationFromRawValue("saved"), BrowseDestination::saved);
    // Raw values are matched with their case.
    EXPECT_FALSE(browseDestinationFromRawValue("Saved"));
    EXPECT_EQ(title(AppTab::identify), QStringLiteral("Identify"));
    EXPECT_EQ(appTabFromRawValue("identify"), AppTab::identify);
    // "home" is the prefix of the tiles' accessibility ids, not a tab.
    EXPECT_FALSE(appTabFromRawValue("home"));
}

// One row holds everything a tile maps to, so a new or changed tile has to be entered here in
// full.
TEST(BrowseDestination, EveryTileTable) {
    using namespace korvala::ui;
    using Push = BrowseTarget::Push;
    struct Row {
        BrowseDestination tile;
        const char* raw;
        BrowseBand band;
        const char* title;
        const char* summary;
        const char* symbol;
        BrowseTarget target;
    };
    // The rows stand in the order of kAllBrowseDestinations, because the loop below compares the
    // two by index.
    const std::vector<Row> rows{
        {BrowseDestination::challenge,
         "challenge",
         BrowseBand::today,
         "Daily Challenge",
         "One sentence. Every day.",
         "trophy",
         {Push{AppRoute::challenge()}}},
        {BrowseDestination::practice,
         "practice",
         BrowseBand::today,
         "Practice",
         "Watch and write it, or read and sign it",
         "play.rectangle",
         {Push{AppRoute::practice()}}},
        {BrowseDestination::search,
         "search",
         BrowseBand::ways,
         "Search",
         "The NZSL dictionary",
         "magnifyingglass",
         {Push{AppRoute::search("")}}},
        {BrowseDestination::identify,
         "identify",
         BrowseBand::ways,
         "Identify",
         "Find a sign by its handshape",
         "hand.raised",
         {BrowseTarget::Tab{AppTab::identify}}},
        {BrowseDestination::topics,
         "topics",
         BrowseBand::ways,
         "Topics",
         "Browse signs by subject",
         "square.grid.2x2",
         {Push{AppRoute::topics()}}},
        {BrowseDestination::recent,
         "recent",
         BrowseBand::yours,
         "Recent",
         "Signs you have viewed",
         "clock",
         {Push{AppRoute::recent()}}},
        {BrowseDestination::saved,
         "saved",
         BrowseBand::yours,
         "Saved",
         "Your favourites and lists",
         "bookmark",
         {Push{AppRoute::saved()}}},
    };
    // Stops the test before the loop can index past the shorter list, and fails when a tile is
    // added without a row.
    ASSERT_EQ(rows.size(), kAllBrowseDestinations.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& r = rows[i];
        EXPECT_EQ(kAllBrowseDestinations[i], r.tile) << r.raw;
        EXPECT_EQ(rawValue(r.tile), r.raw);
        EXPECT_EQ(browseDestinationFromRawValue(r.raw), r.tile);
        EXPECT_EQ(band(r.tile), r.band) << r.raw;
        EXPECT_EQ(title(r.tile), QString::fromUtf8(r.title));
        EXPECT_EQ(summary(r.tile), QString::fromUtf8(r.summary));
        EXPECT_EQ(symbol(r.tile), r.symbol);
        EXPECT_EQ(accessibilityID(r.tile), std::string("home.") + r.raw);
        EXPECT_EQ(target(r.tile), r.target) << r.raw;
        // The two targets are built separately, so this checks that equal values hash alike and
        // not merely that one object does.
        EXPECT_EQ(std::hash<BrowseTarget>{}(target(r.tile)), std::hash<BrowseTarget>{}(r.target));
    }
    // Fixes the order of the bands and of the tiles within each, which the size checks in the test
    // above leave open.
    EXPECT_EQ(
        bands(),
        (std::vector<std::vector<BrowseDestination>>{
            {BrowseDestination::challenge, BrowseDestination::practice},
            {BrowseDestination::search, BrowseDestination::identify, BrowseDestination::topics},
            {BrowseDestination::recent, BrowseDestination::saved}}));
    // Both calls must return the same object, not equal copies, so references kept by callers stay
    // good.
    EXPECT_EQ(&bands(), &bands());
    // Both push a search, so the term has to count in the comparison.
    EXPECT_NE(BrowseTarget{Push{AppRoute::search("")}}, BrowseTarget{Push{AppRoute::search("x")}});

    EXPECT_EQ(kAllAppTabs, (std::array<AppTab, 2>{AppTab::search, AppTab::identify}));
    EXPECT_EQ(rawValue(AppTab::search), "search");
    EXPECT_EQ(title(AppTab::search), QStringLiteral("Search"));
    EXPECT_EQ(symbol(AppTab::search), "magnifyingglass");
    EXPECT_EQ(rawValue(AppTab::identify), "identify");
    EXPECT_EQ(symbol(AppTab::identify), "hand.raised");
    EXPECT_FALSE(appTabFromRawValue("Search"));
}

// The reader takes one optional sign and then digits up to the end of the text. The sign rows in
// the link tables expect the same: "+12" reads as 12 and a lone "+" is refused.
TEST(StrictInteger, SharedReaderTable) {
    using korvala::platform::url::strictInteger;
    EXPECT_EQ(strictInteger("1234"), 1234);
    EXPECT_EQ(strictInteger("+7"), 7);
    EXPECT_EQ(strictInteger("-3"), -3);
    EXPECT_EQ(strictInteger("0"), 0);
    // Nothing is trimmed or cut short: "12a" does not give 12, and a space at either end is
    // refused. The last entry has 20 digits while the largest 64-bit number has 19, so overflow
    // must be refused rather than wrapped or clamped.
    for (const char* bad :
         {"", "+", "-", "12a", " 12", "12 ", "1.5", "+-1", "99999999999999999999"}) {
        EXPECT_FALSE(strictInteger(bad)) << bad;
    }
}

}  // namespace
