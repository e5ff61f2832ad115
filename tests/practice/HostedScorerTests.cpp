#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include <nlohmann/json.hpp>

#include "FakeHttpClient.hpp"
#include "ScoringPrinters.hpp"
#include "korvala/platform/Iso8601.hpp"
#include "korvala/platform/Uuid.hpp"
#include "korvala/practice/HostedScorer.hpp"
#include "korvala/practice/ScoringError.hpp"
#include "korvala/practice/ScoringSettings.hpp"

namespace korvala::practice {
namespace {

const platform::SecretItem kInstallItem{"nz.korvala.install", "install-id"};

struct HostedScorerTest : ::testing::Test {
    std::shared_ptr<platform::MemorySecretStore> secrets =
        std::make_shared<platform::MemorySecretStore>();
    std::shared_ptr<korvala::testing::FakeHttpClient> http =
        std::make_shared<korvala::testing::FakeHttpClient>();
    std::shared_ptr<std::atomic<int>> dayCalls = std::make_shared<std::atomic<int>>(0);

    HostedScorer scorer(std::string url = "https://web.example.test/daily/score") {
        auto calls = dayCalls;
        return HostedScorer(std::move(url), InstallIdentifier::standard(secrets), http, [calls] {
            ++*calls;
            return std::string("2025-03-13");
        });
    }

    ScoringError scoringError(const HostedScorer& s, const std::string& attempt = "a cat") {
        try {
            s.score(attempt, "The cat.");
        } catch (const ScoringError& e) {
            return e;
        }
        ADD_FAILURE() << "no ScoringError";
        return ScoringError::network(0);
    }
};

TEST_F(HostedScorerTest, PostsTheAnswerWithTheInstallAndDay) {
    http->answer(200, R"({"score": 4, "comment": "\"Nearly.\""})");
    const auto score = scorer().score("\n a cat  ", " The cat. ");
    EXPECT_EQ(score, *InterpretationScore::make(4, "Nearly."));
    EXPECT_EQ(*dayCalls, 1);

    const auto requests = http->requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& request = requests[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.url, "https://web.example.test/daily/score");
    EXPECT_EQ(request.headers, (platform::HttpHeaders{{"content-type", "application/json"}}));
    EXPECT_EQ(request.timeout, std::chrono::seconds(20));
    EXPECT_FALSE(request.followRedirects);
    EXPECT_TRUE(request.httpsOnly);
    EXPECT_EQ(request.maxBytes, std::size_t{1} << 20);

    const auto install = secrets->read(kInstallItem).data;
    ASSERT_TRUE(platform::Uuid::parse(install));
    const nlohmann::json expected{{"install", install},
                                  {"day", "2025-03-13"},
                                  {"reference", " The cat. "},
                                  {"attempt", "a cat"}};
    EXPECT_EQ(nlohmann::json::parse(request.body), expected);
    EXPECT_EQ(request.body, expected.dump());

    scorer().score("again", "ref");
    EXPECT_EQ(nlohmann::json::parse(http->requests().back().body)["install"], install);
}

TEST_F(HostedScorerTest, BlankAnswerTouchesNothing) {
    EXPECT_EQ(scoringError(scorer(), "  \n"), ScoringError::emptyAttempt());
    EXPECT_EQ(secrets->readCount(), 0u);
    EXPECT_EQ(*dayCalls, 0);
    EXPECT_TRUE(http->requests().empty());
}

TEST_F(HostedScorerTest, NoInstallIdentifierSendsNothing) {
    secrets->setFailsSaves(true);
    EXPECT_EQ(scoringError(scorer()), ScoringError::noInstallIdentifier());
    secrets->setFailsSaves(false);
    // A keyring that cannot be read is not an empty one: no new identifier either.
    secrets->put(kInstallItem, "0a1b2c3d-4e5f-6a7b-8c9d-0e1f2a3b4c5d");
    secrets->setFailsReads(true);
    EXPECT_EQ(scoringError(scorer()), ScoringError::noInstallIdentifier());
    EXPECT_EQ(secrets->saveCount(), 1u);  // only the refused one above
    EXPECT_TRUE(http->requests().empty());
}

TEST_F(HostedScorerTest, PlainHttpAddressIsRefusedBeforeTheKeyring) {
    EXPECT_THROW(scorer("http://web.example.test/daily/score").score("a cat", "The cat."),
                 ScorerConfigurationError);
    EXPECT_EQ(secrets->readCount(), 0u);
    EXPECT_TRUE(http->requests().empty());
}

TEST_F(HostedScorerTest, PlainHttpReachesOnlyALocalStandIn) {
    http->answer(200, R"({"score": 3})");
    EXPECT_EQ(scorer("http://127.0.0.1:8123/daily/score").score("a cat", "The cat.").score, 3);
    for (const char* url :
         {"http://127.0.0.1.example.test/daily/score", "http://localhostx:80/daily/score"}) {
        SCOPED_TRACE(url);
        EXPECT_THROW(scorer(url).score("a cat", "The cat."), ScorerConfigurationError);
    }
    EXPECT_EQ(http->requests().size(), 1u);
}

TEST_F(HostedScorerTest, RepliesAndStatuses) {
    const struct {
        int status;
        std::string body;
        std::optional<InterpretationScore> score;
        std::optional<ScoringError> error;
    } cases[] = {
        {200, R"({"score": 3})", InterpretationScore::make(3, std::nullopt), std::nullopt},
        {200, R"({"score": 3.0, "comment": "ok"})", InterpretationScore::make(3, "ok"),
         std::nullopt},
        {200, R"({"score": 3, "comment": null})", InterpretationScore::make(3, std::nullopt),
         std::nullopt},
        {200, R"({"score": 3.5})", std::nullopt,
         ScoringError::unusableResponse("no usable score in the reply")},
        {200, R"({"score": "3"})", std::nullopt,
         ScoringError::unusableResponse("no usable score in the reply")},
        {200, R"({"score": 0})", std::nullopt,
         ScoringError::unusableResponse("no usable score in the reply")},
        {200, R"([{"score": 3}])", std::nullopt,
         ScoringError::unusableResponse("no usable score in the reply")},
        {200, "", std::nullopt, ScoringError::unusableResponse("no usable score in the reply")},
        {200, R"({"score": 3, "x": )" + std::string(100'000, '[') + std::string(100'000, ']') + "}",
         std::nullopt, ScoringError::unusableResponse("no usable score in the reply")},
        {500, R"({"score": 5})", std::nullopt, ScoringError::network(500)},
        {429, "", std::nullopt, ScoringError::network(429)},
        {301, "", std::nullopt, ScoringError::network(301)},
        {0, R"({"score": 5})", std::nullopt, ScoringError::network(-1)},  // no HTTP reply
    };
    for (const auto& c : cases) {
        http->answer(c.status, c.body);
        if (c.score) {
            EXPECT_EQ(scorer().score("a cat", "The cat."), *c.score) << c.body;
        } else {
            EXPECT_EQ(scoringError(scorer()), *c.error) << c.status << " " << c.body;
        }
    }
}

TEST_F(HostedScorerTest, TransportFailuresPassThroughUnwrapped) {
    http->answerWith([](const auto&) -> platform::HttpResponse {
        throw platform::HttpError(platform::HttpError::Kind::timedOut, "timed out");
    });
    try {
        scorer().score("a cat", "The cat.");
        ADD_FAILURE() << "no error";
    } catch (const platform::HttpError& e) {
        EXPECT_EQ(e.kind(), platform::HttpError::Kind::timedOut);
    }
    EXPECT_EQ(http->requests().size(), 1u);
}

TEST(HostedScorerDay, TodayIsTheNewZealandDateTurningAtMidnight) {
    const struct {
        const char* instant;
        const char* day;
    } cases[] = {
        // 00:30 on 14 March in New Zealand (daylight time).
        {"2025-03-13T11:30:00Z", "2025-03-14"},
        {"2025-03-13T10:59:59Z", "2025-03-13"},  // 23:59:59 on the 13th
        {"2025-03-13T17:00:00Z", "2025-03-14"},  // 06:00, no later turn
        {"2025-07-01T11:59:59Z", "2025-07-01"},  // winter, 23:59:59 on 1 July
        {"2025-07-01T12:00:00Z", "2025-07-02"},
        {"2024-12-31T11:00:00Z", "2025-01-01"},  // a new year starts in New Zealand first
    };
    for (const auto& c : cases) {
        const auto instant = platform::parseIso8601(c.instant);
        ASSERT_TRUE(instant) << c.instant;
        EXPECT_EQ(HostedScorer::today(*instant), c.day) << c.instant;
    }
}

TEST(HostedScorerAddress, BuiltOnTheWebHost) {
    EXPECT_EQ(HostedScorer::scoringURL("web.example.test"), "https://web.example.test/daily/score");
    EXPECT_THROW(HostedScorer::scoringURL("http://web.example.test"), ScorerConfigurationError);
    EXPECT_EQ(HostedScorer::standardScoringURL(),
              "https://" + ScoringSettings{}.webHost + "/daily/score");
}

}  // namespace
}  // namespace korvala::practice
