// The daily services end to end: a real HTTP client against a server on 127.0.0.1, and the
// dictionary fixture installed in a test folder.
#include <gtest/gtest.h>

#include "DailyTestSupport.hpp"
#include "DictionaryFixtures.hpp"
#include "RefusedPort.hpp"
#include "TempDir.hpp"
#include "TestHttpServer.hpp"
#include "korvala/daily/DailyChallengeService.hpp"
#include "korvala/daily/DailyService.hpp"
#include "korvala/platform/CurlHttpClient.hpp"

using korvala::daily::DailyChallenge;
using korvala::daily::DailyChallengeService;
using korvala::daily::DailyService;
using korvala::daily::PlanStore;
using korvala::daily::SignChoiceReason;
using korvala::daily::SignOfTheDayPlan;
using korvala::testing::fileBytes;
using korvala::testing::TempDir;
using korvala::testing::TestHttpServer;
using korvala::testing::utc;

namespace {
// The services count a New Zealand day from 06:00, so at 09:00 this instant belongs to 2026-03-05,
// the date the documents below carry.
const auto morning = utc(2026, 3, 4, 20);  // 09:00 NZDT on 5 March

// The entry is pasted in as it stands, so it must be one complete JSON object; nothing is escaped
// or checked here.
std::string feedWith(const std::string& entry) {
    return R"({"generated":"2026-03-04T12:00:00Z","dataVersion":20260301,"days":[)" + entry + "]}";
}
}  // namespace

// Walks one feed through the whole chain: HTTP reply, feed.json, dictionary lookup, plan.json. The
// request count has to be checked before planForToday runs, because that call refreshes on its own
// and would add a request.
TEST(DailyLoopbackTests, FeedFetchedOverHttpBecomesASafePlanAndFailuresKeepIt) {
    TempDir dir;
    auto dictionary = korvala::testing::openFixtureStore(dir.path());
    TestHttpServer server;
    server.serve(
        "/daily/feed.json",
        feedWith(
            R"({"day":"2026-03-05","signID":999,"gloss":"tea","reason":"news","caption":"Tea week"})"),
        "application/json");
    const PlanStore store(dir / "Daily");
    const DailyService service(store, server.url("/daily/feed.json"),
                               std::make_shared<korvala::platform::CurlHttpClient>());

    // Nothing is stored yet, so the day is unknown and this call fetches. It leaves a feed with an
    // entry for 2026-03-05, which is what keeps the next call silent.
    service.refreshFeedIfDayIsUnknown(morning);
    service.refreshFeedIfDayIsUnknown(morning);  // now known: no second request
    EXPECT_EQ(server.requestsFor("/daily/feed.json").size(), 1u);

    // Sign 999 is not in the dictionary: the first safe "tea" hit stands in.
    const auto plan = service.planForToday(morning, *dictionary);
    ASSERT_TRUE(plan);
    // Either sign passes, so the test does not depend on how the search ranks the two.
    EXPECT_TRUE(plan->signID == 2 || plan->signID == 13) << plan->signID;
    // Only the sign is replaced; the reason and its caption still come from the feed entry.
    EXPECT_EQ(plan->reason, SignChoiceReason::news("Tea week"));
    EXPECT_EQ(store.plan(), plan);

    // A server error leaves the feed byte-identical; planning still works from it.
    const std::string feedBefore = fileBytes(store.directory() / "feed.json");
    // The same path now fails. planForToday meets this reply when it refreshes, then builds an
    // equal plan from the stored feed because the instant is unchanged.
    server.serve("/daily/feed.json", "oops", "text/plain", 500);
    EXPECT_EQ(service.planForToday(morning, *dictionary), plan);
    EXPECT_EQ(fileBytes(store.directory() / "feed.json"), feedBefore);

    // A refused connection does the same.
    const korvala::testing::RefusedPort refusing;
    // Uses the same store as the first service, so a damaged or emptied feed would show up in the
    // comparison below.
    const DailyService refused(store, refusing.url("/daily/feed.json"),
                               std::make_shared<korvala::platform::CurlHttpClient>());
    refused.refreshFeed();
    EXPECT_EQ(fileBytes(store.directory() / "feed.json"), feedBefore);
}

// Runs unsuitable signs through a real dictionary. An entry that names one is treated like an
// entry whose sign is missing: its gloss is searched, and without a safe hit there is no plan.
TEST(DailyLoopbackTests, SignsThatAreNotSafeForWorkAreNeverChosen) {
    TempDir dir;
    auto dictionary = korvala::testing::openFixtureStore(dir.path());
    const PlanStore store(dir / "Daily");
    // cachedPlan works from the stored feed alone, so neither the address nor the absent client is
    // used.
    const DailyService service(store, "http://127.0.0.1:1/unused", nullptr);
    struct Case {
        const char* entry;
        std::optional<std::int64_t> sign;
    };
    // In the last case sign 9 is rejected, the search for "hello" finds sign 1, and that becomes
    // the plan. The searches for "swear" and "kiss" offer nothing safe, so those cases end empty.
    const Case cases[] = {
        {R"({"day":"2026-03-05","signID":1,"gloss":"hello","reason":"rotation"})", 1},
        {R"({"day":"2026-03-05","signID":4,"gloss":"swear","reason":"rotation"})",
         std::nullopt},  // obscene
        {R"({"day":"2026-03-05","signID":6,"gloss":"kiss","reason":"rotation"})",
         std::nullopt},  // topic
        {R"({"day":"2026-03-05","signID":9,"gloss":"hello","reason":"rotation"})",
         1},  // unsafe: search
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        // One service lives through the whole loop, so the cases also rely on feed.json being read
        // again on each call.
        korvala::platform::files::writeAtomically(store.directory() / "feed.json",
                                                  feedWith(c.entry));
        const auto plan = service.cachedPlan(morning, *dictionary);
        // Reduces the plan to its sign, so that a missing plan and an expected absence compare as
        // equal empty optionals.
        EXPECT_EQ(plan ? std::optional<std::int64_t>(plan->signID) : std::nullopt, c.sign);
    }
}

// Follows a challenge from the server to the store and on to the dictionary example it points at
// by sign and display order.
TEST(DailyLoopbackTests, ChallengeFetchedOverHttpFindsItsExample) {
    TempDir dir;
    auto dictionary = korvala::testing::openFixtureStore(dir.path());
    TestHttpServer server;
    server.serve(
        "/daily/challenge.json",
        R"({"day":"2026-03-05","signID":2,"displayOrder":2,"dataVersion":20260301,"hint":"Two drinks"})",
        "application/json");
    const PlanStore store(dir / "Daily");
    const DailyChallengeService service(store, server.url("/daily/challenge.json"),
                                        std::make_shared<korvala::platform::CurlHttpClient>());
    const auto challenge = service.challenge(morning);
    ASSERT_TRUE(challenge);
    EXPECT_EQ(*challenge, (DailyChallenge{"2026-03-05", 2, 2, 20260301, "Two drinks"}));
    EXPECT_EQ(service.challenge(morning), challenge);  // stored with a hint: not asked again
    EXPECT_EQ(server.requestsFor("/daily/challenge.json").size(), 1u);

    const auto example = service.example(*challenge, *dictionary);
    ASSERT_TRUE(example);
    EXPECT_EQ(example->translation, "Tea or coffee?");
    // Sign 2 exists but has no example at position 77, so the lookup yields nothing instead of
    // throwing.
    EXPECT_EQ(service.example(DailyChallenge{"2026-03-05", 2, 77, 1, {}}, *dictionary),
              std::nullopt);
}

TEST(DailyLoopbackTests, BothDocumentsFollowRedirectsAndAnEndlessReplyIsCutOff) {
    TempDir dir;
    TestHttpServer server;
    const std::string feed =
        feedWith(R"({"day":"2026-03-05","signID":1,"gloss":"hello","reason":"rotation"})");
    const std::string challenge =
        R"({"day":"2026-03-05","signID":2,"displayOrder":2,"dataVersion":20260301,"hint":"Two drinks"})";
    // The feed takes two hops, first to a relative address and then to an absolute one, so the
    // client must cope with both forms and with a chain.
    server.redirect("/daily/feed.json", "/moved/feed.json", 301);
    server.redirect("/moved/feed.json", server.url("/cdn/feed.json"), 307);
    server.serve("/cdn/feed.json", feed, "application/json");
    server.redirect("/daily/challenge.json", "/cdn/challenge.json", 302);
    server.serve("/cdn/challenge.json", challenge, "application/json");
    // Streams "[" and then spaces for as long as anyone reads.
    server.get("/endless.json", [](const auto&, auto& res) {
        // Spaces after "[" are legal JSON so far, so only the size cap can end the transfer. With
        // the feed's cap of 1 MiB, 1 + 16 * 65,536 = 1,048,577 bytes, so the sixteenth block of
        // spaces is the one that goes over.
        res.set_chunked_content_provider(
            "application/json", [](std::size_t offset, httplib::DataSink& sink) {
                const std::string chunk = offset == 0 ? "[" : std::string(64 * 1024, ' ');
                // Once the client has hung up the write fails, and returning that result lets
                // httplib stop calling the provider.
                return sink.write(chunk.data(), chunk.size());
            });
    });
    const auto http = std::make_shared<korvala::platform::CurlHttpClient>();
    const PlanStore store(dir / "Daily");

    // The service is a temporary; what it fetched outlives it only through the store.
    DailyService(store, server.url("/daily/feed.json"), http).refreshFeed();
    ASSERT_TRUE(store.feed());
    EXPECT_EQ(store.feed()->days.at(0).gloss, "hello");
    const auto fetched =
        DailyChallengeService(store, server.url("/daily/challenge.json"), http).challenge(morning);
    ASSERT_TRUE(fetched);
    EXPECT_EQ(fetched->hint, "Two drinks");

    // The endless reply ends the refresh quietly, once past the cap, with nothing changed.
    const std::string feedBefore = fileBytes(store.directory() / "feed.json");
    DailyService(store, server.url("/endless.json"), http).refreshFeed();
    EXPECT_EQ(fileBytes(store.directory() / "feed.json"), feedBefore);
    // This is 09:00 on 6 March, a day later than the stored challenge. With the earlier instant
    // the store could answer and the endless reply would never be requested.
    EXPECT_EQ(DailyChallengeService(store, server.url("/endless.json"), http)
                  .challenge(utc(2026, 3, 5, 20)),
              std::nullopt);
}
