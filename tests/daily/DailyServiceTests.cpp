/*
 * Drives DailyService with a scripted HTTP client and a scripted dictionary, while the files are
 * real ones in a temporary folder. A test usually saves a feed through the store, scripts the
 * fakes, calls the service, and then judges the returned plan, the file bytes, the request log or
 * the notification count. The path under test leads from the refresh to the stored feed, to the
 * entry for the New Zealand day, and to a sign the dictionary calls safe. planForToday goes on to
 * write plan.json and post a notification, while cachedPlan stops at the returned value. The tests
 * of default addresses change process-wide environment variables and clear them before they end.
 */
#include "korvala/daily/DailyService.hpp"

#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "DailyFakes.hpp"
#include "DailyTestSupport.hpp"
#include "TempDir.hpp"
#include "korvala/daily/DailyChallengeService.hpp"
#include "korvala/daily/DailyJSON.hpp"
#include "korvala/platform/NotificationCenter.hpp"

namespace fs = std::filesystem;
using korvala::daily::DailyChallengeService;
using korvala::daily::DailyFeed;
using korvala::daily::DailyService;
using korvala::daily::PlanStore;
using korvala::daily::SignChoiceReason;
using korvala::daily::SignOfTheDayPlan;
using korvala::platform::HttpError;
using korvala::platform::NotificationCenter;
using korvala::testing::FakeDictionary;
using korvala::testing::FakeHttpClient;
using korvala::testing::fileBytes;
using korvala::testing::TempDir;
using korvala::testing::utc;
using std::chrono::sys_seconds;
namespace dailyjson = korvala::daily::dailyjson;

namespace {

// The .test domain is reserved and the client is a fake, so this address is only compared, never
// contacted.
constexpr const char* feedURL = "https://daily.example.test/daily/feed.json";
const sys_seconds morning = utc(2026, 3, 4, 20);  // 09:00 NZDT on 5 March

// Three neighbouring days with signs 10, 20 and 30, so the sign in a plan tells which day was
// picked. Only the middle entry has a caption.
const DailyFeed storedFeed(utc(2026, 3, 4, 12), 20260301,
                           {{"2026-03-04", 10, "yesterday", "rotation"},
                            {"2026-03-05", 20, "today", "occasion", "Waitangi Day"},
                            {"2026-03-06", 30, "tomorrow", "news"}});

// Has the same day as the stored feed but sign 21 instead of 20, which shows whether a plan came
// from the fetched or the stored feed. The keys "unknown" and "x" are there to be ignored by the
// decoder.
const std::string serverFeed =
    R"({"generated":"2026-03-05T12:00:00Z","dataVersion":20260305,"unknown":1,
  "days":[{"day":"2026-03-05","signID":21,"gloss":"fresh","reason":"manual","caption":"Picked","x":true}]})";

// Counts the notifications posted while it lives.
class PlannedCounter {
  public:
    // The observer keeps a pointer to this object, so a counter must stay where it was created.
    // The destructor removes the observer before that pointer goes stale.
    PlannedCounter()
        : token_(NotificationCenter::defaultCenter().addObserver(
              korvala::daily::signOfTheDayPlanned, [this] { ++count; })) {}
    ~PlannedCounter() { NotificationCenter::defaultCenter().removeObserver(token_); }
    int count = 0;

  private:
    NotificationCenter::Token token_;
};

// The members depend on each other in declaration order: the store needs the folder, and the
// service needs the store and the client. Reordering them would use members before they are
// constructed. Tests keep access to the client and the dictionary to script them after the service
// is built.
struct Fixture {
    TempDir dir;
    PlanStore store{dir / "Daily"};
    std::shared_ptr<FakeHttpClient> http = std::make_shared<FakeHttpClient>();
    DailyService service{store, feedURL, http};
    FakeDictionary dictionary;

    Fixture() {
        // Holds the signs of both feeds, 21 being the one from the server. A test that wants a
        // fallback has to take a sign out of one of these sets.
        dictionary.known = {10, 20, 21, 30};
        dictionary.safe = {10, 20, 21, 30};
    }
    fs::path feedFile() const { return store.directory() / "feed.json"; }
    fs::path planFile() const { return store.directory() / "plan.json"; }
};

}  // namespace

TEST(DailyServiceTests, DefaultFeedAddressUsesTheWebHostSetting) {
    ::unsetenv("KORVALA_WEB_HOST");
    EXPECT_EQ(DailyService::defaultFeedURL(), "https://korvala.nz/daily/feed.json");
    ::setenv("KORVALA_WEB_HOST", "staging.example.test", 1);
    // The second answer differs within the same process, so the setting has to be read at each
    // call and not remembered from the first.
    EXPECT_EQ(DailyService::defaultFeedURL(), "https://staging.example.test/daily/feed.json");
    ::unsetenv("KORVALA_WEB_HOST");
}

TEST(DailyServiceTests, DailyRequestsFollowTheirOwnAddressSetting) {
    ::unsetenv("KORVALA_WEB_HOST");
    ::setenv("KORVALA_DAILY_SERVICE", "http://127.0.0.1:4321", 1);
    // This setting replaces scheme, host and port together, which allows plain HTTP on a local
    // port. KORVALA_WEB_HOST supplies only a host, and https is put in front of it.
    EXPECT_EQ(DailyService::defaultFeedURL(), "http://127.0.0.1:4321/daily/feed.json");
    EXPECT_EQ(DailyChallengeService::defaultChallengeURL(),
              "http://127.0.0.1:4321/daily/challenge.json");
    ::unsetenv("KORVALA_DAILY_SERVICE");
    EXPECT_EQ(DailyService::defaultFeedURL(), "https://korvala.nz/daily/feed.json");
}

// Pins down the request itself as well as what is stored from it, since the limits in it are what
// bound a slow or oversized reply.
TEST(DailyServiceTests, RefreshSendsOnePlainGetAndStoresTheDecodedFeed) {
    Fixture f;
    f.http->answer(200, serverFeed);
    f.service.refreshFeed();
    ASSERT_EQ(f.http->requestCount(), 1u);
    const auto request = f.http->requests()[0];
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.url, feedURL);
    EXPECT_EQ(request.timeout, std::chrono::seconds(10));
    EXPECT_TRUE(request.headers.empty());
    EXPECT_TRUE(request.body.empty());
    EXPECT_TRUE(request.followRedirects);
    // The reply may be at most 1,048,576 bytes.
    EXPECT_EQ(request.maxBytes, std::size_t{1} << 20);
    // The decoded feed written again: unknown keys are gone.
    const auto expected = dailyjson::decode<DailyFeed>(serverFeed);
    // Both sides are optional-compatible, so a feed that was never stored fails here as well as a
    // wrong one.
    EXPECT_EQ(f.store.feed(), expected);
    EXPECT_EQ(fileBytes(f.feedFile()), dailyjson::encode(expected));
}

// Each failure is met through both refresh calls, with a feed and a plan already on disk. Neither
// call may throw, and neither file may change by a single byte.
TEST(DailyServiceTests, EveryNetworkFailureLeavesTheStoredFilesByteIdentical) {
    struct Case {
        const char* what;
        std::function<void(FakeHttpClient&)> script;
    };
    const Case cases[] = {
        {"refused", [](FakeHttpClient& h) { h.fail(HttpError::Kind::cannotConnect); }},
        {"timeout", [](FakeHttpClient& h) { h.fail(HttpError::Kind::timedOut); }},
        {"offline", [](FakeHttpClient& h) { h.fail(HttpError::Kind::notConnectedToInternet); }},
        {"404", [](FakeHttpClient& h) { h.answer(404, serverFeed); }},
        {"500", [](FakeHttpClient& h) { h.answer(500, serverFeed); }},
        {"204", [](FakeHttpClient& h) { h.answer(204, ""); }},
        {"malformed body", [](FakeHttpClient& h) { h.answer(200, "{\"generated\":"); }},
        {"wrong shape",
         [](FakeHttpClient& h) {
             // Well-formed JSON, but without dataVersion, so it gets past the parser and fails in
             // decoding.
             h.answer(200, R"({"generated":"2026-03-05T12:00:00Z","days":[]})");
         }},
        {"html", [](FakeHttpClient& h) { h.answer(200, "<html>maintenance</html>"); }},
        {"other exception",
         [](FakeHttpClient& h) {
             h.answerWith(
                 [](const korvala::platform::HttpRequest&) -> korvala::platform::HttpResponse {
                     // This is not an HttpError, so a service that caught only the client's own
                     // error type would let it escape into the test.
                     throw std::runtime_error("unexpected");
                 });
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        f.store.save(storedFeed);
        // Sign 99 is in neither feed, so a plan computed afresh could not pass for this one.
        f.store.save(SignOfTheDayPlan{utc(2026, 3, 4, 20), 99, SignChoiceReason::rotation()});
        const std::string feedBefore = fileBytes(f.feedFile());
        const std::string planBefore = fileBytes(f.planFile());
        c.script(*f.http);
        f.service.refreshFeed();
        f.service.refreshFeedIfDayIsUnknown(utc(2026, 3, 10, 20));  // a day the stored feed lacks
        // Unchanged files prove nothing if no request was made, so this confirms that both calls
        // really met the failure.
        EXPECT_EQ(f.http->requestCount(), 2u);
        EXPECT_EQ(fileBytes(f.feedFile()), feedBefore);
        EXPECT_EQ(fileBytes(f.planFile()), planBefore);
    }
    // Without a session nothing is asked and nothing changes.
    Fixture f;
    f.store.save(storedFeed);
    const std::string before = fileBytes(f.feedFile());
    // A null client is an accepted state: the refresh returns without doing anything.
    DailyService(f.store, feedURL, nullptr).refreshFeed();
    EXPECT_EQ(fileBytes(f.feedFile()), before);
}

// Counts requests instead of looking at results; one request means the stored feed was judged not
// to cover the day.
TEST(DailyServiceTests, RefreshIfDayIsUnknownAsksOnlyWhenTheStoredFeedLacksTheDay) {
    struct Case {
        const char* what;
        std::optional<std::string> stored;  // feed.json bytes; none: no file
        sys_seconds instant;
        std::size_t requests;
    };
    const std::string good = dailyjson::encode(storedFeed);
    // The third case is the one that catches a missing 06:00 boundary. 16:30 UTC on 3 March is
    // 05:30 on 4 March, whose calendar date is in the feed, yet the service's day is 3 March,
    // which is not, so one request is due.
    const Case cases[] = {
        {"stored feed has today", good, morning, 0},
        {"05:30 on 5 March belongs to 4 March, which it has", good, utc(2026, 3, 4, 16, 30), 0},
        {"05:30 on 4 March belongs to 3 March, which it lacks", good, utc(2026, 3, 3, 16, 30), 1},
        {"stored feed lacks the day", good, utc(2026, 3, 7, 20), 1},
        {"no stored feed", std::nullopt, morning, 1},
        {"unreadable stored feed", std::string("{broken"), morning, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        if (c.stored) {
            // The bytes are written past the store because it could not produce the broken form,
            // and so the folder has to be made here.
            fs::create_directories(f.store.directory());
            std::ofstream(f.feedFile(), std::ios::binary) << *c.stored;
        }
        // A failing reply is enough, as only the asking counts, and it keeps the stored feed as
        // the case set it up.
        f.http->answer(500, "");
        f.service.refreshFeedIfDayIsUnknown(c.instant);
        EXPECT_EQ(f.http->requestCount(), c.requests);
    }
}

// Covers the choice of sign for the 5 March entry, sign 20 with gloss "today". The feed's sign
// wins if it is present and safe; otherwise the gloss is searched once and the hits are tried in
// order. A failing dictionary call counts against the sign it was asked about and does not reach
// the caller.
TEST(DailyServiceTests, SignResolutionFallsBackToTheFirstSafeSearchResult) {
    struct Case {
        const char* what;
        std::function<void(FakeDictionary&)> setUp;
        std::optional<std::int64_t> sign;
        bool searched;
    };
    const Case cases[] = {
        {"feed sign present and safe", [](FakeDictionary&) {}, 20, false},
        {"feed sign missing",
         [](FakeDictionary& d) {
             // Hit 20 is no longer in the dictionary and 31 is known but not safe, so the third
             // hit is taken.
             d.known.erase(20);
             d.hits["today"] = {20, 31, 32};
             d.known.insert({31, 32});
             d.safe.insert(32);
         },
         32, true},
        {"feed sign not safe; it comes back from the search and is skipped",
         [](FakeDictionary& d) {
             d.safe.erase(20);
             d.hits["today"] = {20, 33};
             d.known.insert(33);
             d.safe.insert(33);
         },
         33, true},
        {"contains fails",
         [](FakeDictionary& d) {
             // A lookup that fails is treated like a sign that is missing, and the search goes
             // ahead.
             d.failingContains.insert(20);
             d.hits["today"] = {34};
             d.known.insert(34);
             d.safe.insert(34);
         },
         34, true},
        {"safety of the feed sign fails",
         [](FakeDictionary& d) {
             // Without an answer about its safety a sign is not shown. It fails again as the first
             // hit, which leaves 35.
             d.failingSafety.insert(20);
             d.hits["today"] = {20, 35};
             d.known.insert(35);
             d.safe.insert(35);
         },
         35, true},
        {"a candidate whose safety fails is skipped",
         [](FakeDictionary& d) {
             d.known.erase(20);
             d.hits["today"] = {36, 37};
             // Sign 36 is listed as safe on purpose: only its failing check may rule it out, and
             // the next hit must still be tried.
             d.known.insert({36, 37});
             d.safe.insert({36, 37});
             d.failingSafety.insert(36);
         },
         37, true},
        {"search fails",
         [](FakeDictionary& d) {
             d.known.erase(20);
             // With neither a feed sign nor a search result there is no plan, but also no
             // exception.
             d.failingSearch = true;
         },
         std::nullopt, true},
        {"search finds nothing", [](FakeDictionary& d) { d.known.erase(20); }, std::nullopt, true},
        {"none of the five is safe; a sixth is never asked",
         [](FakeDictionary& d) {
             d.known.erase(20);
             // Signs 41 to 45 use up the five places and none is safe. Sign 46 would be, so
             // choosing it would reveal a search or loop that goes past the limit.
             d.hits["today"] = {41, 42, 43, 44, 45, 46};
             d.known.insert({41, 42, 43, 44, 45, 46});
             d.safe.insert(46);
         },
         std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        f.store.save(storedFeed);
        c.setUp(f.dictionary);
        const auto plan = f.service.cachedPlan(morning, f.dictionary);
        EXPECT_EQ(plan ? std::optional<std::int64_t>(plan->signID) : std::nullopt, c.sign);
        // This has to be an assertion that stops the test, because the block below reads the first
        // search without checking that there is one.
        ASSERT_EQ(f.dictionary.searches.size(), c.searched ? 1u : 0u);
        if (c.searched) {
            const auto& q = f.dictionary.searches[0];
            EXPECT_EQ(q.term, "today");
            EXPECT_TRUE(q.filters.isEmpty());
            EXPECT_FALSE(q.matchesPrefixes);
            EXPECT_EQ(q.limit, 5);
        }
        // Only the last case stocks sign 46, so the other cases pass here trivially.
        for (std::int64_t asked : f.dictionary.safetyQuestions)
            EXPECT_NE(asked, 46);
    }
}

// The refresh fails, yet the plan is made from the stored feed, written to plan.json and announced
// exactly once.
TEST(DailyServiceTests, PlanForTodaySavesAnnouncesAndWorksOffline) {
    Fixture f;
    f.store.save(storedFeed);
    f.http->fail(HttpError::Kind::notConnectedToInternet);
    PlannedCounter planned;
    const auto plan = f.service.planForToday(morning, f.dictionary);
    // After 06:00 the plan's day is the given instant itself, not midnight of that date.
    const SignOfTheDayPlan expected{morning, 20, SignChoiceReason::occasion("Waitangi Day")};
    EXPECT_EQ(plan, expected);
    EXPECT_EQ(f.store.plan(), expected);
    EXPECT_EQ(planned.count, 1);
    EXPECT_EQ(f.http->requestCount(), 1u);  // it always refreshes first
}

TEST(DailyServiceTests, PlanForTodayUsesTheFreshFeedWhenTheRefreshSucceeds) {
    Fixture f;
    f.store.save(storedFeed);
    f.http->answer(200, serverFeed);
    const auto plan = f.service.planForToday(morning, f.dictionary);
    // The stored feed would give sign 20, so 21 shows that the refresh happens before the feed is
    // read.
    EXPECT_EQ(plan, (SignOfTheDayPlan{morning, 21, SignChoiceReason::manual("Picked")}));
}

TEST(DailyServiceTests, BeforeSixBothPlanningOperationsUseThePreviousDay) {
    Fixture f;
    f.store.save(storedFeed);
    const sys_seconds early = utc(2026, 3, 5, 16, 30);  // 05:30 NZDT on 6 March
    // The plan's day is the instant moved back by 24 hours, from 16:30 UTC on 5 March to 16:30 on
    // 4 March. That is 05:30 on 5 March in New Zealand, so the entry for that date applies.
    const SignOfTheDayPlan expected{utc(2026, 3, 4, 16, 30), 20,
                                    SignChoiceReason::occasion("Waitangi Day")};
    EXPECT_EQ(f.service.cachedPlan(early, f.dictionary), expected);
    EXPECT_EQ(f.service.planForToday(early, f.dictionary), expected);
    // Compares the raw bytes, which fixes the order of the keys and the absence of spaces as well
    // as the values. They come from planForToday, since cachedPlan writes no plan.
    EXPECT_EQ(
        fileBytes(f.planFile()),
        R"({"day":"2026-03-04T16:30:00Z","reason":{"occasion":{"_0":"Waitangi Day"}},"signID":20})");
}

TEST(DailyServiceTests, WithoutAPlanNothingIsSavedOrAnnounced) {
    struct Case {
        const char* what;
        bool storeFeed;
        sys_seconds instant;
        bool signGone;
    };
    // The second instant falls on 10 March in New Zealand, beyond the feed. In the third case sign
    // 20 is gone and no hits are scripted for its gloss, so the fallback search is empty too.
    const Case cases[] = {
        {"no stored feed", false, morning, false},
        {"day missing from the feed", true, utc(2026, 3, 9, 20), false},
        {"no safe sign", true, morning, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        if (c.storeFeed)
            f.store.save(storedFeed);
        if (c.signGone)
            f.dictionary.known.erase(20);
        // An older plan is put in place first, so that overwriting it and deleting it would both
        // be noticed.
        f.store.save(SignOfTheDayPlan{utc(2026, 3, 1, 20), 5, SignChoiceReason::rotation()});
        const std::string planBefore = fileBytes(f.planFile());
        PlannedCounter planned;
        EXPECT_EQ(f.service.planForToday(c.instant, f.dictionary), std::nullopt);
        EXPECT_EQ(fileBytes(f.planFile()), planBefore);
        EXPECT_EQ(planned.count, 0);
    }
}

TEST(DailyServiceTests, CachedPlanNeverTouchesTheNetworkThePlanFileOrTheCentre) {
    Fixture f;
    f.store.save(storedFeed);
    // A newer feed is ready on the server, so sign 20 in the result means the stored feed was used
    // as it was.
    f.http->answer(200, serverFeed);
    PlannedCounter planned;
    const auto plan = f.service.cachedPlan(morning, f.dictionary);
    EXPECT_EQ(plan, (SignOfTheDayPlan{morning, 20, SignChoiceReason::occasion("Waitangi Day")}));
    EXPECT_TRUE(f.http->requests().empty());
    EXPECT_FALSE(fs::exists(f.planFile()));
    EXPECT_EQ(planned.count, 0);

    // "plan.json" is never consulted: a stored plan for a day the feed lacks gives nothing.
    const sys_seconds later = utc(2026, 3, 9, 20);
    f.store.save(SignOfTheDayPlan{later, 77, SignChoiceReason::rotation()});
    EXPECT_EQ(f.service.cachedPlan(later, f.dictionary), std::nullopt);
}

TEST(DailyServiceTests, ReasonsFollowTheEntrysReasonAndCaption) {
    // An occasion needs its caption; without one it becomes a plain rotation. A reason that is not
    // known does so too, and its caption is lost.
    const std::pair<DailyFeed::Day, SignChoiceReason> cases[] = {
        {{"2026-03-05", 20, "g", "occasion", "Matariki"}, SignChoiceReason::occasion("Matariki")},
        {{"2026-03-05", 20, "g", "occasion", std::nullopt}, SignChoiceReason::rotation()},
        {{"2026-03-05", 20, "g", "surprise", "Lost"}, SignChoiceReason::rotation()},
    };
    for (const auto& [entry, reason] : cases) {
        SCOPED_TRACE(entry.reason);
        Fixture f;
        f.store.save(DailyFeed(utc(2026, 3, 4, 12), 1, {entry}));
        // The plan can be dereferenced without a check because the entry's date matches the
        // instant and sign 20 is known and safe in a new Fixture.
        EXPECT_EQ(f.service.cachedPlan(morning, f.dictionary)->reason, reason);
    }
}
