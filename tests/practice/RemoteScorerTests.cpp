/*
 * Drives a scorer that posts an attempt to a web API and reads a score back, using an in-memory
 * secret store and a fake HTTP client that is told its reply and hands back the requests it
 * received. The fixture owns both, and each scorer it builds shares them, so a test can compare
 * key reads and sent requests before and after a call. The tests follow a call in order: blank
 * attempt, host, key, request, status, then the text of the reply. The last test skips all that
 * and feeds reply bodies straight to the parser.
 */
#include <gtest/gtest.h>

#include <memory>

#include <nlohmann/json.hpp>

#include "FakeHttpClient.hpp"
#include "ScoringPrinters.hpp"
#include "korvala/practice/RemoteScorer.hpp"
#include "korvala/practice/ScoringError.hpp"
#include "korvala/practice/ScoringPrompt.hpp"

namespace korvala::practice {
namespace {

using platform::HttpError;
using platform::HttpResponse;

// Saved by storeKey, expected in the x-api-key header and searched for in error texts, so it must
// be a string that no message would contain by chance.
constexpr const char* kKey = "sk-test-0123456789";

// A Messages API reply whose first text is `text`.
std::string reply(const std::string& text) {
    // The explicit json::array keeps content a list, because nlohmann turns a brace list of
    // string-first pairs into an object. The score JSON travels as an escaped string inside the
    // outer JSON, so a reader has to parse twice.
    return nlohmann::json{{"id", "msg_1"},
                          {"content", nlohmann::json::array({{{"type", "text"}, {"text", text}}})}}
        .dump();
}

// GoogleTest builds a new fixture for each test, so the store starts without a key and the client
// without requests.
struct RemoteScorerTest : ::testing::Test {
    std::shared_ptr<platform::MemorySecretStore> secrets =
        std::make_shared<platform::MemorySecretStore>();
    std::shared_ptr<korvala::testing::FakeHttpClient> http =
        std::make_shared<korvala::testing::FakeHttpClient>();

    // Returns a new scorer on each call. Whatever has to last between calls lives in the shared
    // store and client, which is why a key saved later is seen by the next scorer().
    RemoteScorer scorer(std::string host = "api.example.test") {
        return RemoteScorer(APIKeyStore::standard(secrets), "model-x", http, std::move(host));
    }
    // ASSERT_TRUE returns from this helper only; the calling test goes on even when the save
    // failed.
    void storeKey() { ASSERT_TRUE(APIKeyStore::standard(secrets).save(kKey)); }

    // Runs a scoring that must fail and returns the error for comparison. The default attempt is
    // not blank, so it gets past the empty check; an exception of another type escapes and fails
    // the test.
    ScoringError scoringError(const RemoteScorer& s, const std::string& attempt = "a cat") {
        try {
            s.score(attempt, "The cat.");
        } catch (const ScoringError& e) {
            // Error texts can reach the screen or a log, so the key must not appear in one. The
            // check sits here to cover every error caught through this helper.
            EXPECT_EQ(std::string(e.what()).find(kKey), std::string::npos);
            return e;
        }
        // The fatal macros need a void function, so the failure is only recorded and a value must
        // still be returned. No test expects status 0, so the caller's comparison fails as well.
        ADD_FAILURE() << "no ScoringError";
        return ScoringError::network(0);
    }
};

TEST_F(RemoteScorerTest, SendsTheMessagesRequest) {
    storeKey();
    http->answer(200, reply("{\"score\": 5, \"comment\": \"Right.\"}"));
    // The attempt is trimmed and the reference is not: the body below holds "a cat sat" but two
    // spaces before "The cat sat.", one from the label and one from the input.
    const auto score = scorer().score("  a cat sat\n", " The cat sat.");
    EXPECT_EQ(score, *InterpretationScore::make(5, "Right."));

    const auto requests = http->requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& request = requests[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.url, "https://api.example.test/v1/messages");
    // The whole header collection is compared, so an extra header fails the test just as a missing
    // one does.
    const platform::HttpHeaders headers{{"x-api-key", kKey},
                                        {"anthropic-version", "2023-06-01"},
                                        {"content-type", "application/json"}};
    EXPECT_EQ(request.headers, headers);
    EXPECT_EQ(request.timeout, std::chrono::seconds(60));
    // A followed redirect could carry the key header to another host. With following off, a 307
    // comes back as a plain status, which the status test expects as an error.
    EXPECT_FALSE(request.followRedirects);
    EXPECT_TRUE(request.carriesSecret);
    EXPECT_TRUE(request.httpsOnly);
    // 1 << 20 is 1,048,576 bytes. A reply above the cap surfaces as HttpError::Kind::tooLarge.
    EXPECT_EQ(request.maxBytes, std::size_t{1} << 20);

    const auto body = nlohmann::json::parse(request.body);
    const nlohmann::json expected{
        {"model", "model-x"},
        {"max_tokens", 200},
        {"system", RemoteScorer::systemPrompt()},
        {"messages",
         nlohmann::json::array(
             {{{"role", "user"},
               {"content", "Reference translation:  The cat sat.\nTheir attempt: a cat sat"}}})},
    };
    EXPECT_EQ(body, expected);
    // dump() without an indent writes no whitespace and puts the keys in sorted order, so a body
    // with spaces or another key order would differ here though it parses to the same value.
    EXPECT_EQ(request.body, body.dump());  // compact
}

TEST_F(RemoteScorerTest, SystemPromptIsTheRubricAndTheReplyInstruction) {
    const auto& prompt = RemoteScorer::systemPrompt();
    // Counted in bytes: 1543 for the rubric plus 97 for the reply instruction. A change to either
    // text has to change this number too.
    EXPECT_EQ(prompt.size(), 1640u);
    EXPECT_EQ(prompt, scoringRubric() +
                          "\n\nReply with JSON only, no prose and no code fence:\n{\"score\": 4, "
                          "\"comment\": \"one short sentence\"}");
}

TEST_F(RemoteScorerTest, BlankAnswerOrMissingKeySendsNothing) {
    // The blank check comes before the key lookup, so the read count is still zero although no key
    // is stored. The order of these steps matters, since the next call does look for the key.
    EXPECT_EQ(scoringError(scorer(), " \n "), ScoringError::emptyAttempt());
    EXPECT_EQ(secrets->readCount(), 0u);
    EXPECT_EQ(scoringError(scorer()), ScoringError::noAPIKey());
    EXPECT_TRUE(http->requests().empty());
    EXPECT_FALSE(scorer().isConfigured());
    storeKey();
    EXPECT_TRUE(scorer().isConfigured());
}

TEST_F(RemoteScorerTest, UnsafeHostsAreRefusedBeforeTheKeyIsRead) {
    storeKey();
    // Taken after the key is saved, so the later comparison covers the refused calls alone.
    const std::size_t readsBefore = secrets->readCount();
    // Refused are other schemes, paths, user info, queries, fragments, spaces, empty hosts and
    // ports outside 1 to 65535. In the # case a URL would have evil.test as its host and the rest
    // as a fragment, so the key would go to the wrong place.
    for (const char* host :
         {"http://api.example.test", "HTTP://api.example.test", "ftp://api.example.test",
          "api.example.test/v2", "user:pass@api.example.test", "api.example.test:0",
          "api.example.test:99999", "api.example.test?x=1", "", "https://",
          "evil.test#api.example.test", " api.example.test"}) {
        // The throw may come from building the scorer or from score(); the statement holds both.
        EXPECT_THROW(scorer(host).score("a cat", "The cat."), ScorerConfigurationError) << host;
    }
    EXPECT_EQ(secrets->readCount(), readsBefore);
    EXPECT_TRUE(http->requests().empty());
}

TEST_F(RemoteScorerTest, AcceptedHostForms) {
    storeKey();
    // Set once and used by each of the calls below; the client keeps giving the same answer until
    // it is told otherwise.
    http->answer(200, reply("{\"score\": 3}"));
    // A bare host gets https, the scheme is matched in any letter case, one trailing slash is
    // dropped and a port is kept.
    const struct {
        const char* host;
        const char* url;
    } cases[] = {
        {"api.example.test", "https://api.example.test/v1/messages"},
        {"https://api.example.test", "https://api.example.test/v1/messages"},
        {"HTTPS://api.example.test/", "https://api.example.test/v1/messages"},
        {"127.0.0.1:8443", "https://127.0.0.1:8443/v1/messages"},
    };
    for (const auto& c : cases) {
        scorer(c.host).score("a cat", "The cat.");
        EXPECT_EQ(http->requests().back().url, c.url);
    }
    // Without a host argument the scorer falls back to the public API host.
    EXPECT_EQ(RemoteScorer(APIKeyStore::standard(secrets), "m", http).apiHost(),
              "api.anthropic.com");
}

TEST_F(RemoteScorerTest, StatusesAndNonHttpReplies) {
    storeKey();
    // The body holds a valid score each time, so the status alone causes the error. Even 204 is
    // refused, and 0, which is no HTTP status, is reported as -1.
    const struct {
        int status;
        int reported;
    } cases[] = {{401, 401}, {500, 500}, {307, 307}, {204, 204}, {0, -1}};
    for (const auto& c : cases) {
        http->answer(c.status, reply("{\"score\": 5}"));
        EXPECT_EQ(scoringError(scorer()), ScoringError::network(c.reported)) << c.status;
    }
    http->fail(HttpError::Kind::badServerResponse);
    EXPECT_EQ(scoringError(scorer()), ScoringError::network(-1));
    // Other transport failures, a reply over the cap among them, pass through as they are.
    for (const auto kind :
         {HttpError::Kind::timedOut, HttpError::Kind::tooLarge, HttpError::Kind::connectionLost}) {
        http->fail(kind);
        try {
            scorer().score("a cat", "The cat.");
            ADD_FAILURE() << "no error";
        } catch (const HttpError& e) {
            EXPECT_EQ(e.kind(), kind);
        }
    }
}

TEST_F(RemoteScorerTest, UnusableRepliesAreReported) {
    storeKey();
    // A score out of range, a text without JSON and a body without content end in the same error,
    // so the caller needs one case for them.
    for (const auto& body : {reply("{\"score\": 7}"), reply("no json here"), std::string("{}")}) {
        http->answer(200, body);
        EXPECT_EQ(scoringError(scorer()),
                  ScoringError::unusableResponse("no usable score in the reply"))
            << body;
    }
}

TEST(RemoteScorerReply, ReadsTheScoreOutOfTheFirstText) {
    using J = nlohmann::json;
    const auto text = [](const char* t) {
        return J{{"content", J::array({{{"type", "text"}, {"text", t}}})}}.dump();
    };
    // An integral value such as 4.0 counts as 4, while 4.5, strings and booleans do not. Two
    // objects in one text give no score instead of the first one's.
    const struct {
        // Entries without a string text are skipped, and the first string text decides: with
        // scores 3 and 5 in two entries the result is 3.
        std::string body;
        // Empty means that readScore must return nothing at all, not a score without a comment.
        std::optional<int> score;
        // A comment that is not a string, or is empty once cleaned, is dropped and the score
        // stands.
        std::optional<std::string> comment;
    } cases[] = {
        {text("{\"score\": 4, \"comment\": \"Close.\"}"), 4, "Close."},
        {text("Here you go: {\"score\": 5, \"comment\": \"Yes.\"} Hope that helps."), 5, "Yes."},
        {text("{\"score\": 4} {\"score\": 2}"), std::nullopt, std::nullopt},
        {text("{\"score\": 4.5}"), std::nullopt, std::nullopt},
        {text("{\"score\": 4.0}"), 4, std::nullopt},
        {text("{\"score\": \"4\"}"), std::nullopt, std::nullopt},
        {text("{\"score\": true}"), std::nullopt, std::nullopt},
        {text("{\"score\": 4}"), 4, std::nullopt},
        {text("{\"score\": 4, \"comment\": \" {} \"}"), 4, std::nullopt},
        {text("{\"score\": 4, \"comment\": 12}"), 4, std::nullopt},
        {text("{\"score\": 0}"), std::nullopt, std::nullopt},
        {text("{\"score\": 18446744073709551615}"), std::nullopt, std::nullopt},
        {text("{\"score\": 1e300}"), std::nullopt, std::nullopt},
        {text("} {\"score\": 3"), std::nullopt, std::nullopt},
        {text("[4]"), std::nullopt, std::nullopt},
        {J{{"content",
            J::array({{{"type", "tool_use"}}, {{"type", "text"}, {"text", "{\"score\": 2}"}}})}}
             .dump(),
         2, std::nullopt},
        {J{{"content", J::array({{{"text", 5}}, {{"text", "{\"score\": 3}"}}})}}.dump(), 3,
         std::nullopt},
        {J{{"content", J::array({{{"text", "{\"score\": 3}"}}, {{"text", "{\"score\": 5}"}}})}}
             .dump(),
         3, std::nullopt},
        {J{{"content", J::array({"{\"score\": 3}"})}}.dump(), std::nullopt, std::nullopt},
        {J{{"content", J::array()}}.dump(), std::nullopt, std::nullopt},
        {J{{"content", "{\"score\": 3}"}}.dump(), std::nullopt, std::nullopt},
        {"not json", std::nullopt, std::nullopt},
        {"[]", std::nullopt, std::nullopt},
        // Nested beyond what any reply holds, around the reply or inside its answer.
        {R"({"x":)" + std::string(100'000, '[') + std::string(100'000, ']') +
             R"(,"content":[{"type":"text","text":"{\"score\": 3}"}]})",
         std::nullopt, std::nullopt},
        {text(("{\"score\": 3, \"x\": " + std::string(100, '[') + std::string(100, ']') + "}")
                  .c_str()),
         std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto score = RemoteScorer::readScore(c.body);
        if (!c.score) {
            EXPECT_EQ(score, std::nullopt) << c.body;
            continue;
        }
        // Fatal, because the next lines dereference the optional.
        ASSERT_TRUE(score) << c.body;
        EXPECT_EQ(score->score, *c.score) << c.body;
        EXPECT_EQ(score->comment, c.comment) << c.body;
    }
}

}  // namespace
}  // namespace korvala::practice
