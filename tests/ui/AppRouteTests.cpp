#include "korvala/ui/routes/AppRoute.hpp"
#include "korvala/ui/routes/BrowseDestination.hpp"
#include "korvala/ui/routes/UrlText.hpp"

#include <gtest/gtest.h>

#include <unordered_set>

using korvala::platform::Uuid;
using korvala::ui::AppRoute;
using korvala::ui::AppTab;
using korvala::ui::RouteCodingError;

namespace {

const Uuid kList = *Uuid::parse("0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9");

std::optional<AppRoute> read(const std::string& url) { return AppRoute::fromURL(url, "korvala.nz"); }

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

TEST(AppRoute, EmptyPayloadsWriteButDoNotReadBack) {
    EXPECT_EQ(AppRoute::search("").url(), "korvala://search?q=");
    EXPECT_FALSE(read(AppRoute::search("").url()));
    EXPECT_EQ(AppRoute::topic("").url(), "korvala://topic/");
    EXPECT_FALSE(read(AppRoute::topic("").url()));
}

TEST(AppRoute, CustomSchemeReadingTable) {
    struct Case {
        const char* url;
        std::optional<AppRoute> expected;
    };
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
        {"korvala://search?q=first&q=second", AppRoute::search("first")},
        {"korvala://search?Q=capital", std::nullopt},
        {"korvala://search/ignored?q=term", AppRoute::search("term")},
        {"korvala://search", std::nullopt},
        {"korvala://search?q", std::nullopt},
        {"korvala://list/0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9", AppRoute::list(kList)},
        {"korvala://list/not-a-uuid", std::nullopt},
        {"korvala://topics/extra?q=1", AppRoute::topics()},
        {"korvala://challenge/x", AppRoute::challenge()},
        // Payloads are data: quotes and dot-dot paths come through unchanged and inert.
        {"korvala://topic/x'%20OR%20'1'='1", AppRoute::topic("x' OR '1'='1")},
        {"korvala://handshape/../../etc/passwd", AppRoute::handshape("../../etc/passwd")},
    };
    for (const auto& c : cases) EXPECT_EQ(read(c.url), c.expected) << c.url;
}

TEST(AppRoute, WebLinkReadingTable) {
    struct Case {
        const char* url;
        std::optional<AppRoute> expected;
    };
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
    };
    for (const auto& c : cases) EXPECT_EQ(read(c.url), c.expected) << c.url;
}

TEST(AppRoute, TabsAndWebUrl) {
    EXPECT_EQ(AppRoute::handshape("1.1.1").preferredTab(), AppTab::identify);
    EXPECT_EQ(AppRoute::handshapeGroup("1").preferredTab(), AppTab::identify);
    EXPECT_EQ(AppRoute::location("01 - Head").preferredTab(), AppTab::identify);
    EXPECT_EQ(AppRoute::sign(1).preferredTab(), AppTab::search);
    EXPECT_EQ(AppRoute::topic("x").preferredTab(), AppTab::search);
    EXPECT_EQ(AppRoute::webURL(42).rfind("https://", 0), 0u);
    EXPECT_EQ(AppRoute::webURL(42).substr(AppRoute::webURL(42).size() - 8), "/sign/42");
    EXPECT_EQ(AppRoute::fromURL(AppRoute::webURL(42)), AppRoute::sign(42));
}

TEST(AppRoute, EqualRoutesHashAlike) {
    std::unordered_set<AppRoute> set{AppRoute::sign(1), AppRoute::sign(1), AppRoute::topic("a"),
                                     AppRoute::handshape("a"), AppRoute::topics()};
    EXPECT_EQ(set.size(), 4u);
    EXPECT_NE(AppRoute::topic("a"), AppRoute::location("a"));
}

TEST(AppRoute, CodedFormRoundTripsAndRejectsBadDocuments) {
    using nlohmann::json;
    EXPECT_EQ(AppRoute::sign(7).encode(), json::parse(R"({"sign":{"_0":7}})"));
    EXPECT_EQ(AppRoute::topics().encode(), json::parse(R"({"topics":{}})"));
    EXPECT_EQ(AppRoute::handshapeGroup("2").encode(), json::parse(R"({"handshapeGroup":{"_0":"2"}})"));
    EXPECT_EQ(AppRoute::list(kList).encode(),
              json::parse(R"({"list":{"id":"0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9"}})"));
    for (const auto& route : {AppRoute::sign(-1), AppRoute::topic("Māori"), AppRoute::search("x"),
                              AppRoute::location("c"), AppRoute::handshape("h"), AppRoute::list(kList),
                              AppRoute::recent()}) {
        EXPECT_EQ(AppRoute::decode(route.encode()), route);
    }
    EXPECT_EQ(AppRoute::decode(json::parse(R"({"topics":{},"other":1})")), AppRoute::topics());

    for (const char* text : {R"({})", R"({"sign":{"_0":1},"topics":{}})"}) {
        try {
            AppRoute::decode(json::parse(text));
            ADD_FAILURE() << text;
        } catch (const RouteCodingError& e) {
            EXPECT_EQ(e.kind(), RouteCodingError::Kind::typeMismatch);
            EXPECT_STREQ(e.what(), "Invalid number of keys found, expected one.");
        }
    }
    for (const char* text : {R"({"topics":1})", R"({"sign":{}})", R"({"sign":{"_0":"7"}})",
                             R"({"list":{"id":"nope"}})", R"({"topic":{"name":3}})"}) {
        EXPECT_THROW(AppRoute::decode(json::parse(text)), RouteCodingError) << text;
    }
}

TEST(BrowseDestination, BandsTextsAndTargets) {
    using namespace korvala::ui;
    const auto& grouped = bands();
    ASSERT_EQ(grouped.size(), 3u);
    EXPECT_EQ(grouped[0].size(), 2u);
    EXPECT_EQ(grouped[1].size(), 3u);
    EXPECT_EQ(grouped[2].size(), 2u);
    EXPECT_EQ(target(BrowseDestination::search), BrowseTarget{BrowseTarget::Push{AppRoute::search("")}});
    EXPECT_EQ(target(BrowseDestination::identify), BrowseTarget{BrowseTarget::Tab{AppTab::identify}});
    EXPECT_EQ(accessibilityID(BrowseDestination::challenge), "home.challenge");
    EXPECT_EQ(title(BrowseDestination::challenge), QStringLiteral("Daily Challenge"));
    EXPECT_EQ(summary(BrowseDestination::practice), QStringLiteral("Watch and write it, or read and sign it"));
    EXPECT_EQ(browseDestinationFromRawValue("saved"), BrowseDestination::saved);
    EXPECT_FALSE(browseDestinationFromRawValue("Saved"));
    EXPECT_EQ(title(AppTab::identify), QStringLiteral("Identify"));
    EXPECT_EQ(appTabFromRawValue("identify"), AppTab::identify);
    EXPECT_FALSE(appTabFromRawValue("home"));
}

TEST(StrictInteger, SharedReaderTable) {
    using korvala::ui::url::strictInteger;
    EXPECT_EQ(strictInteger("1234"), 1234);
    EXPECT_EQ(strictInteger("+7"), 7);
    EXPECT_EQ(strictInteger("-3"), -3);
    EXPECT_EQ(strictInteger("0"), 0);
    for (const char* bad : {"", "+", "-", "12a", " 12", "12 ", "1.5", "+-1", "99999999999999999999"}) {
        EXPECT_FALSE(strictInteger(bad)) << bad;
    }
}

}  // namespace
