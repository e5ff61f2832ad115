// The shared feed refresh against a feed server on 127.0.0.1: a timeline or control value asks
// at most once and only when the stored feed lacks the day; snapshots and placeholders never ask.
#include <gtest/gtest.h>

#include "TestHttpServer.hpp"
#include "WidgetTestSupport.hpp"

namespace korvala::testing {
namespace {

using nlohmann::json;

// GoogleTest builds a new fixture object for each test, so the container, the stored feed and the
// server's request log start afresh. A test stores a feed, runs commands against the local server
// and counts what reached it.
class FeedRefreshTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fixture.installDictionary();
        // Served in every test unless the test registers the path again, so a count of zero means
        // no request was sent, not that there was nothing to fetch.
        server.serve("/daily/feed.json",
                     daily::DailyFeed(*platform::parseIso8601("2026-12-18T00:00:00Z"),
                                      mainDictionaryVersion, threePlannedDays())
                         .toJSON()
                         .dump(),
                     "application/json");
    }

    // The status check is an EXPECT, so a failing command is reported with its error text and its
    // output is still parsed.
    json online(std::vector<std::string> arguments) {
        // The common options go in front, giving "--now ... --web-host ... timeline SignOfTheDay".
        arguments.insert(arguments.begin(),
                         {"--now", kEvening, "--web-host", server.url("").substr(0)});
        const CommandResult result = fixture.run(std::move(arguments));
        EXPECT_EQ(result.status, 0) << result.err;
        return result.json();
    }

    // Counts since the start of the test or the last clearLog().
    std::size_t feedRequests() const { return server.requestsFor("/daily/feed.json").size(); }

    /// A stored feed that ends the day before: stale for the 18th.
    void storeStaleFeed() {
        fixture.storeFeed({{"2026-12-17", 3, "coffee", "rotation", std::nullopt}});
    }

    WidgetContainer fixture;
    TestHttpServer server;
};

TEST_F(FeedRefreshTest, AStaleFeedIsFetchedOnceByATimelineAndThenServesTheWholeTimeline) {
    storeStaleFeed();
    const json first = online({"timeline", "SignOfTheDay"});
    EXPECT_EQ(feedRequests(), 1u);
    // An ASSERT, because indexing a const json array past its end is undefined behaviour.
    ASSERT_EQ(first["entries"].size(), 3u);
    EXPECT_EQ(first["entries"][0]["gloss"], "hello");
    // The fetched feed is stored: the next timeline asks nothing.
    online({"timeline", "SignOfTheDay"});
    // The quiz and the control read the same stored feed, so one fetch covers them too.
    online({"timeline", "SignQuiz"});
    online({"control-value"});
    EXPECT_EQ(feedRequests(), 1u);
}

TEST_F(FeedRefreshTest, EachKindOfTimelineAndTheControlValueAskAtMostOnce) {
    for (const auto& command : std::vector<std::vector<std::string>>{
             {"timeline", "SignOfTheDay"}, {"timeline", "SignQuiz"}, {"control-value"}}) {
        SCOPED_TRACE(command[0]);
        // The turn before left a fetched feed in the container; without storing the stale one
        // again, this command would have no reason to ask.
        storeStaleFeed();
        // Keeps the count per command; otherwise the second turn would see 2.
        server.clearLog();
        online(command);
        EXPECT_EQ(feedRequests(), 1u);
    }
}

TEST_F(FeedRefreshTest, SnapshotsPlaceholdersAndRendersNeverAsk) {
    storeStaleFeed();
    const json snapshot = online({"snapshot", "SignOfTheDay"});
    online({"snapshot", "SignQuiz", "--preview"});
    online({"placeholder", "SignOfTheDay"});
    online({"placeholder", "SignQuiz"});
    online(
        {"render", "SignOfTheDay", "--family", "small", "--out", fixture.path("w.png").string()});
    EXPECT_EQ(feedRequests(), 0u);
    // The stale feed has nothing for today, so the snapshot is the placeholder.
    EXPECT_EQ(snapshot["entry"]["gloss"], "kia ora");
}

TEST_F(FeedRefreshTest, AStoredFeedCoveringTodayIsNotFetchedAgain) {
    fixture.storeFeed(threePlannedDays());
    online({"timeline", "SignOfTheDay"});
    EXPECT_EQ(feedRequests(), 0u);
}

TEST_F(FeedRefreshTest, AFailingServerLeavesTheStoredFeedInUse) {
    server.serve("/daily/feed.json", "busy", "text/plain", 503);
    fixture.storeFeed({{"2026-12-18", 2, "tea", "rotation", std::nullopt}});
    // The stored feed has today, so nothing is asked; make it stale to force the request.
    fixture.storeFeed({{"2026-12-17", 3, "coffee", "rotation", std::nullopt},
                       {"2026-12-19", 2, "tea", "rotation", std::nullopt}});
    const json out = online({"timeline", "SignOfTheDay"});
    EXPECT_EQ(feedRequests(), 1u);
    // The 18th is missing and falls back to the placeholder, the 19th gives "tea", and the past
    // 17th gives no entry. The served feed would have given three.
    ASSERT_EQ(out["entries"].size(), 2u);
    EXPECT_EQ(out["entries"][0]["gloss"], "kia ora");
    EXPECT_EQ(out["entries"][1]["gloss"], "tea");
}

TEST_F(FeedRefreshTest, AFeedThatNeverEndsIsCutOffAndTheStoredFeedServes) {
    std::string repeated;
    for (int i = 0; i < 4096; ++i)
        repeated += "{},";
    // The handler belongs to the server, which outlives this function's locals, so the text is
    // captured by value.
    server.get("/daily/feed.json", [repeated](const auto&, auto& res) {
        res.set_chunked_content_provider(
            "application/json", [repeated](std::size_t offset, httplib::DataSink& sink) {
                // The offset counts the bytes sent so far: 0 sends the 9-byte opening, and each
                // later call sends 4096 * 3 = 12288 bytes more. The array is never closed, so no
                // cut-off part of it parses as JSON.
                const std::string chunk = offset == 0 ? std::string("{\"days\":[") : repeated;
                // The sink is never marked done; the body ends when a write fails, as it does once
                // the client hangs up.
                return sink.write(chunk.data(), chunk.size());
            });
    });
    fixture.storeFeed({{"2026-12-17", 3, "coffee", "rotation", std::nullopt},
                       {"2026-12-19", 2, "tea", "rotation", std::nullopt}});
    const json out = online({"timeline", "SignOfTheDay"});
    EXPECT_EQ(feedRequests(), 1u);
    ASSERT_EQ(out["entries"].size(), 2u);
    EXPECT_EQ(out["entries"][1]["gloss"], "tea");
}

TEST_F(FeedRefreshTest, OfflineSendsNothing) {
    storeStaleFeed();
    // The web host is still given, so that a request sent despite --offline would show in the log.
    const CommandResult result = fixture.run(
        {"--now", kEvening, "--offline", "--web-host", server.url(""), "timeline", "SignOfTheDay"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(feedRequests(), 0u);
}

}  // namespace
}  // namespace korvala::testing
