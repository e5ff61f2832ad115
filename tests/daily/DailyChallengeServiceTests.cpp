/*
 * Checks how the service settles on the day's challenge from a stored copy and a server, with a
 * real store in a temporary directory and a scripted HTTP client. A stored challenge for the
 * current day that has a hint is returned without a request. Otherwise the server is asked, and
 * its answer is returned and stored if it is for the current day. When no usable answer comes, a
 * stored challenge for today still serves, but one for an earlier day gives no result. Tests
 * script the client, call the service at a fixed instant, then look at the result, the request
 * count and the file.
 */
#include "korvala/daily/DailyChallengeService.hpp"

#include <cstdlib>
#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include "DailyFakes.hpp"
#include "DailyTestSupport.hpp"
#include "TempDir.hpp"
#include "korvala/daily/DailyJSON.hpp"

using korvala::daily::DailyChallenge;
using korvala::daily::DailyChallengeService;
using korvala::daily::PlanStore;
using korvala::platform::HttpError;
using korvala::testing::FakeDictionary;
using korvala::testing::FakeHttpClient;
using korvala::testing::fileBytes;
using korvala::testing::TempDir;
using korvala::testing::utc;
using std::chrono::sys_seconds;
namespace dailyjson = korvala::daily::dailyjson;

namespace {

constexpr const char* challengeURL = "https://daily.example.test/daily/challenge.json";
const sys_seconds morning = utc(2026, 3, 4, 20);  // 09:00 NZDT on 5 March: today is 2026-03-05

const DailyChallenge todayHinted{"2026-03-05", 12, 2, 20260301, "Think of rain"};
const DailyChallenge todayPlain{"2026-03-05", 12, 2, 20260301, std::nullopt};
const DailyChallenge yesterday{"2026-03-04", 11, 1, 20260301, "Old hint"};

std::string answerFor(const DailyChallenge& c) {
    return dailyjson::encode(c);
}

// Members are initialised in declaration order, so dir must stay before store, and store and http
// before service. The client is held by shared_ptr so that a test can go on scripting it and
// reading its requests once the service has it too.
struct Fixture {
    TempDir dir;
    PlanStore store{dir / "Daily"};
    std::shared_ptr<FakeHttpClient> http = std::make_shared<FakeHttpClient>();
    DailyChallengeService service{store, challengeURL, http};
    std::filesystem::path file() const { return store.directory() / "challenge.json"; }
};

}  // namespace

TEST(DailyChallengeServiceTests, DefaultAddressUsesTheWebHostSetting) {
    ::unsetenv("KORVALA_WEB_HOST");
    // The variable is cleared first because a value left in the environment would change the host
    // in the address.
    EXPECT_EQ(DailyChallengeService::defaultChallengeURL(),
              "https://korvala.nz/daily/challenge.json");
}

TEST(DailyChallengeServiceTests, DecisionTable) {
    // One row: what is stored beforehand, how the server behaves, then the expected request count,
    // result and stored challenge. The last two are separate because they can differ: yesterday's
    // challenge is no result for today, yet it stays on disk.
    struct Case {
        const char* what;
        std::optional<DailyChallenge> stored;
        std::function<void(FakeHttpClient&)> server;
        std::size_t requests;
        std::optional<DailyChallenge> result;
        std::optional<DailyChallenge> storedAfter;
    };
    // The returned function runs later, in the loop, so it holds its own copy of the challenge. A
    // reference would dangle for the row that passes a temporary, which is gone once the table is
    // built.
    const auto answer = [](const DailyChallenge& c) {
        return [c](FakeHttpClient& h) { h.answer(200, answerFor(c)); };
    };
    // The error response carries a valid, hinted challenge for today. If the service read the body
    // without looking at the status, the result would be todayHinted instead of the stored
    // todayPlain.
    const auto status = [](int code) {
        return [code](FakeHttpClient& h) { h.answer(code, answerFor(todayHinted)); };
    };
    const auto transport = [](HttpError::Kind kind) {
        return [kind](FakeHttpClient& h) { h.fail(kind); };
    };
    // Same day as the stored challenges for today but different in every other field, so a result
    // shows plainly whether it came from the server or from the store.
    const DailyChallenge changed{"2026-03-05", 99, 9, 1, "changed"};
    const Case cases[] = {
        {"today's with a hint: no request", todayHinted, answer(changed), 0, todayHinted,
         todayHinted},
        {"today's without hint, server down", todayPlain, transport(HttpError::Kind::cannotConnect),
         1, todayPlain, todayPlain},
        {"today's without hint, timeout", todayPlain, transport(HttpError::Kind::timedOut), 1,
         todayPlain, todayPlain},
        {"today's without hint, 404", todayPlain, status(404), 1, todayPlain, todayPlain},
        {"today's without hint, 500", todayPlain, status(500), 1, todayPlain, todayPlain},
        {"today's without hint, malformed", todayPlain,
         [](FakeHttpClient& h) { h.answer(200, "{\"day\":"); }, 1, todayPlain, todayPlain},
        {"today's without hint replaced by a fresh answer", todayPlain, answer(changed), 1, changed,
         changed},
        {"yesterday's stored, server still on yesterday", yesterday, answer(yesterday), 1,
         std::nullopt, yesterday},
        {"yesterday's stored, server answers today", yesterday, answer(todayPlain), 1, todayPlain,
         todayPlain},
        {"nothing stored, server down", std::nullopt,
         transport(HttpError::Kind::notConnectedToInternet), 1, std::nullopt, std::nullopt},
        {"nothing stored, answer for tomorrow", std::nullopt,
         answer(DailyChallenge{"2026-03-06", 1, 1, 1, "h"}), 1, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new fixture for each row keeps stored files and request counts from carrying over to
        // the next.
        Fixture f;
        if (c.stored)
            f.store.save(*c.stored);
        const std::string before = fileBytes(f.file());
        c.server(*f.http);
        EXPECT_EQ(f.service.challenge(morning), c.result);
        EXPECT_EQ(f.http->requestCount(), c.requests);
        EXPECT_EQ(f.store.challenge(), c.storedAfter);
        // Where the stored challenge should not change, the bytes are compared too, since
        // comparing decoded values would miss a rewrite that altered only the formatting.
        if (c.storedAfter == c.stored) {
            EXPECT_EQ(fileBytes(f.file()), before);
        }
    }
}

TEST(DailyChallengeServiceTests, TheRequestIsAPlainGet) {
    Fixture f;
    f.http->answer(200, answerFor(todayPlain));
    f.service.challenge(morning);
    ASSERT_EQ(f.http->requestCount(), 1u);
    const auto r = f.http->requests()[0];
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.url, challengeURL);
    EXPECT_EQ(r.timeout, std::chrono::seconds(10));
    EXPECT_TRUE(r.headers.empty());
    EXPECT_TRUE(r.body.empty());
    EXPECT_TRUE(r.followRedirects);
    // The response limit is 2 to the power 20, or 1,048,576 bytes.
    EXPECT_EQ(r.maxBytes, std::size_t{1} << 20);
}

TEST(DailyChallengeServiceTests, AFetchedAnswerIsAskedAgainUnlessItHadAHint) {
    Fixture f;
    f.http->answer(200, answerFor(todayPlain));
    EXPECT_EQ(f.service.challenge(morning), todayPlain);
    // The stored copy has no hint yet, so the service asks again in case one has been added. Once
    // the hinted answer is stored, the next call makes no request: four calls, three requests.
    EXPECT_EQ(f.service.challenge(morning), todayPlain);
    EXPECT_EQ(f.http->requestCount(), 2u);
    f.http->answer(200, answerFor(todayHinted));
    EXPECT_EQ(f.service.challenge(morning), todayHinted);
    EXPECT_EQ(f.service.challenge(morning), todayHinted);
    EXPECT_EQ(f.http->requestCount(), 3u);
}

TEST(DailyChallengeServiceTests, BeforeSixThePreviousDatesChallengeIsCurrent) {
    Fixture f;
    f.store.save(yesterday);                                             // 2026-03-04, with a hint
    // The service's day is still 4 March at 05:30, so the stored, hinted challenge is current and
    // no request is made. Half an hour later the same file is out of date, and with the server
    // down nothing can be returned.
    EXPECT_EQ(f.service.challenge(utc(2026, 3, 4, 16, 30)), yesterday);  // 05:30 NZDT on 5 March
    EXPECT_TRUE(f.http->requests().empty());
    f.http->fail(HttpError::Kind::cannotConnect);
    EXPECT_EQ(f.service.challenge(utc(2026, 3, 4, 17)), std::nullopt);  // 06:00: a new day
}

TEST(DailyChallengeServiceTests, AnUnreadableStoredChallengeCountsAsNone) {
    Fixture f;
    std::filesystem::create_directories(f.store.directory());
    // The closing brace is left out so that decoding fails. The temporary stream is closed at the
    // end of the statement, so the text is on disk before the service reads it.
    std::ofstream(f.file()) << "{\"day\":\"2026-03-05\"";
    f.http->answer(500, "");
    EXPECT_EQ(f.service.challenge(morning), std::nullopt);
    EXPECT_EQ(fileBytes(f.file()), "{\"day\":\"2026-03-05\"");
}

TEST(DailyChallengeServiceTests, ExampleIsTheSignsExampleWithTheDisplayOrder) {
    Fixture f;
    FakeDictionary dictionary;
    const auto example = [](std::int64_t sign, std::int64_t order) {
        korvala::data::SignExample e;
        e.signID = sign;
        e.displayOrder = order;
        e.glossedSentence = "sentence " + std::to_string(order);
        return e;
    };
    // todayPlain names sign 12 and display order 2, which two of these examples share. They have
    // the same id, so the check holds whichever of them is returned.
    dictionary.examplesBySign[12] = {example(12, 1), example(12, 2), example(12, 2),
                                     example(12, 3)};
    const auto found = f.service.example(todayPlain, dictionary);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->id(), (korvala::data::SignExample::ID{12, 2}));

    EXPECT_EQ(f.service.example(DailyChallenge{"2026-03-05", 12, 7, 1, {}}, dictionary),
              std::nullopt);
    EXPECT_EQ(f.service.example(DailyChallenge{"2026-03-05", 13, 1, 1, {}}, dictionary),
              std::nullopt);
    // A dictionary that throws gives the same empty result as a missing example; the exception
    // must not reach the caller.
    dictionary.failingExamples = true;
    EXPECT_EQ(f.service.example(todayPlain, dictionary), std::nullopt);
}
