// The remote and hosted scorers against HTTPS servers on 127.0.0.1, with a certificate made
// for this run and trusted for this run only.
#include <gtest/gtest.h>

#include <memory>

#include <nlohmann/json.hpp>

#include "LoopbackHttps.hpp"
#include "ScoringPrinters.hpp"
#include "TempDir.hpp"
#include "korvala/platform/CurlHttpClient.hpp"
#include "korvala/practice/HostedScorer.hpp"
#include "korvala/practice/RemoteScorer.hpp"
#include "korvala/practice/ScoringError.hpp"

namespace korvala::practice {
namespace {

using testing::CapturedRequest;
using testing::LoopbackCertificate;
using testing::LoopbackHttpsServer;

constexpr const char* kKey = "sk-loopback-secret-0123456789";

std::string messagesReply(const std::string& text) {
    return nlohmann::json{{"content", nlohmann::json::array({{{"type", "text"}, {"text", text}}})}}
        .dump();
}

std::vector<CapturedRequest> requestsFor(const LoopbackHttpsServer& server,
                                         const std::string& path) {
    std::vector<CapturedRequest> out;
    for (auto& r : server.requests())
        if (r.path == path)
            out.push_back(r);
    return out;
}

class LoopbackScorerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // These tests exist to check the real client over TLS: when it cannot use the run's
        // certificate they fail here rather than pass through some other client.
        auto curl = std::make_shared<platform::CurlHttpClient>();
        LoopbackHttpsServer probe(certificate);
        probe.post("/probe",
                   [](const auto&, auto& res) { res.set_content("{}", "application/json"); });
        platform::HttpRequest request;
        request.method = "POST";
        request.url = probe.url("/probe");
        request.caFile = certificate.certificate;
        try {
            ASSERT_EQ(curl->send(request).status, 200);
        } catch (const platform::HttpError& e) {
            FAIL() << "the platform client cannot use the test certificate: " << e.what();
        }
        client = std::make_shared<testing::TrustingClient>(curl, certificate.certificate);
        ASSERT_TRUE(APIKeyStore::standard(secrets).save(kKey));
    }

    RemoteScorer remote(std::string host) const {
        return RemoteScorer(APIKeyStore::standard(secrets), "model-loopback", client,
                            std::move(host));
    }
    HostedScorer hosted(std::string url) const {
        return HostedScorer(std::move(url), InstallIdentifier::standard(secrets), client,
                            [] { return std::string("2025-03-13"); });
    }

    template <typename Scorer>
    ScoringError scoringError(const Scorer& scorer) {
        try {
            scorer.score("a cat", "The cat.");
        } catch (const ScoringError& e) {
            return e;
        }
        ADD_FAILURE() << "no ScoringError";
        return ScoringError::network(0);
    }

    korvala::testing::TempDir dir{"korvala-practice-https"};
    LoopbackCertificate certificate = LoopbackCertificate::make(dir.path());
    LoopbackHttpsServer server{certificate};
    std::shared_ptr<platform::MemorySecretStore> secrets =
        std::make_shared<platform::MemorySecretStore>();
    std::shared_ptr<testing::TrustingClient> client;
};

TEST_F(LoopbackScorerTest, RemoteRequestArrivesAsSent) {
    server.post("/v1/messages", [](const auto&, auto& res) {
        res.set_content(
            messagesReply("Sure! {\"score\": 4, \"comment\": \"You missed the colour.\"}"),
            "application/json");
    });
    const auto score = remote(server.host()).score(" the red car ", "The red car is fast.");
    EXPECT_EQ(score, *InterpretationScore::make(4, "You missed the colour."));

    const auto captured = requestsFor(server, "/v1/messages");
    ASSERT_EQ(captured.size(), 1u);
    const auto& request = captured[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.header("x-api-key"), kKey);
    EXPECT_EQ(request.headerCount("x-api-key"), 1u);
    EXPECT_EQ(request.header("anthropic-version"), "2023-06-01");
    EXPECT_EQ(request.header("content-type"), "application/json");
    const auto body = nlohmann::json::parse(request.body);
    EXPECT_EQ(body["model"], "model-loopback");
    EXPECT_EQ(body["max_tokens"], 200);
    EXPECT_EQ(body["system"], RemoteScorer::systemPrompt());
    EXPECT_EQ(
        body["messages"],
        nlohmann::json::parse(
            R"([{"role":"user","content":"Reference translation: The red car is fast.\nTheir attempt: the red car"}])"));
    EXPECT_EQ(body.size(), 4u);

    const auto handed = client->requests().back();
    EXPECT_EQ(handed.timeout, std::chrono::seconds(60));
    EXPECT_FALSE(handed.followRedirects);
}

TEST_F(LoopbackScorerTest, HostedRequestArrivesAsSent) {
    server.post("/daily/score", [](const auto&, auto& res) {
        res.set_content(R"({"score": 3.0, "comment": "\"Half of it.\""})", "application/json");
    });
    const auto score = hosted(server.url("/daily/score")).score("\ta cat\n", "The cat sat.");
    EXPECT_EQ(score, *InterpretationScore::make(3, "Half of it."));

    const auto captured = requestsFor(server, "/daily/score");
    ASSERT_EQ(captured.size(), 1u);
    EXPECT_EQ(captured[0].header("content-type"), "application/json");
    EXPECT_EQ(captured[0].header("x-api-key"), "");
    const auto body = nlohmann::json::parse(captured[0].body);
    EXPECT_EQ(body.size(), 4u);
    EXPECT_EQ(body["install"], secrets->read({"nz.korvala.install", "install-id"}).data);
    EXPECT_EQ(body["day"], "2025-03-13");
    EXPECT_EQ(body["reference"], "The cat sat.");
    EXPECT_EQ(body["attempt"], "a cat");
    EXPECT_EQ(client->requests().back().timeout, std::chrono::seconds(20));
    EXPECT_FALSE(client->requests().back().followRedirects);
}

TEST_F(LoopbackScorerTest, RemoteRepliesOverTheWire) {
    const struct {
        int status;
        std::string body;
        std::optional<int> score;
        std::optional<ScoringError> error;
    } cases[] = {
        {200, messagesReply("Here: {\"score\": 5, \"comment\": \"Yes.\"} Thanks."), 5,
         std::nullopt},
        {200, messagesReply("{\"score\": 4.0}"), 4, std::nullopt},
        {200, messagesReply("{\"score\": 4.5}"), std::nullopt,
         ScoringError::unusableResponse("no usable score in the reply")},
        {200, messagesReply("{\"score\": \"4\"}"), std::nullopt,
         ScoringError::unusableResponse("no usable score in the reply")},
        {200, messagesReply("{\"score\": 2} {\"score\": 3}"), std::nullopt,
         ScoringError::unusableResponse("no usable score in the reply")},
        {401, R"({"error": {"type": "authentication_error"}})", std::nullopt,
         ScoringError::network(401)},
        {500, messagesReply("{\"score\": 5}"), std::nullopt, ScoringError::network(500)},
    };
    for (const auto& c : cases) {
        server.post("/v1/messages", [&c](const auto&, auto& res) {
            res.status = c.status;
            res.set_content(c.body, "application/json");
        });
        if (c.score) {
            EXPECT_EQ(remote(server.host()).score("a cat", "The cat.").score, *c.score) << c.body;
        } else {
            const auto error = scoringError(remote(server.host()));
            EXPECT_EQ(error, *c.error) << c.status << " " << c.body;
            EXPECT_EQ(std::string(error.what()).find(kKey), std::string::npos);
        }
    }
}

TEST_F(LoopbackScorerTest, HostedStatusesOverTheWire) {
    for (const int status : {401, 500}) {
        server.post("/daily/score", [status](const auto&, auto& res) {
            res.status = status;
            res.set_content(R"({"score": 5})", "application/json");
        });
        EXPECT_EQ(scoringError(hosted(server.url("/daily/score"))), ScoringError::network(status));
    }
}

TEST_F(LoopbackScorerTest, RedirectIsNeverFollowedWithTheKey) {
    LoopbackHttpsServer elsewhere(certificate);
    elsewhere.post("/v1/messages", [](const auto&, auto& res) {
        res.set_content(messagesReply("{\"score\": 5}"), "application/json");
    });
    const std::string target = elsewhere.url("/v1/messages");
    server.post("/v1/messages",
                [target](const auto&, auto& res) { res.set_redirect(target, 307); });

    EXPECT_EQ(scoringError(remote(server.host())), ScoringError::network(307));
    EXPECT_EQ(requestsFor(server, "/v1/messages").size(), 1u);
    EXPECT_TRUE(elsewhere.requests().empty());
}

TEST_F(LoopbackScorerTest, PlainHttpHostIsRefusedBeforeTheKeyIsRead) {
    const std::size_t reads = secrets->readCount();
    try {
        remote("http://" + server.host()).score("a cat", "The cat.");
        ADD_FAILURE() << "no error";
    } catch (const ScorerConfigurationError& e) {
        EXPECT_EQ(std::string(e.what()).find(kKey), std::string::npos);
    }
    EXPECT_EQ(secrets->readCount(), reads);
    EXPECT_TRUE(client->requests().empty());
    EXPECT_TRUE(requestsFor(server, "/v1/messages").empty());
}

TEST_F(LoopbackScorerTest, UntrustedCertificateGetsNoKey) {
    server.post("/v1/messages", [](const auto&, auto& res) {
        res.set_content(messagesReply("{\"score\": 5}"), "application/json");
    });
    // The system's own authorities only: the run's certificate is not among them.
    const RemoteScorer untrusting(APIKeyStore::standard(secrets), "m",
                                  std::make_shared<platform::CurlHttpClient>(), server.host());
    try {
        untrusting.score("a cat", "The cat.");
        ADD_FAILURE() << "no error";
    } catch (const platform::HttpError& e) {
        EXPECT_EQ(e.kind(), platform::HttpError::Kind::secureConnectionFailed);
        EXPECT_EQ(std::string(e.what()).find(kKey), std::string::npos);
    }
    EXPECT_TRUE(requestsFor(server, "/v1/messages").empty());
}

TEST_F(LoopbackScorerTest, NonHttpReplyIsStatusMinusOne) {
    testing::NonHttpTlsServer garbled(certificate);
    EXPECT_EQ(scoringError(remote(garbled.host())), ScoringError::network(-1));
    EXPECT_EQ(scoringError(hosted("https://" + garbled.host() + "/daily/score")),
              ScoringError::network(-1));
    EXPECT_EQ(garbled.connections(), 2);
}

TEST_F(LoopbackScorerTest, RepliesPastTheCapFailWithoutBeingReadWhole) {
    // A reply of any size, but never done: both scorers stop once past 1 MiB.
    const auto endless = [](const auto&, auto& res) {
        res.set_chunked_content_provider("application/json",
                                         [](std::size_t, httplib::DataSink& sink) {
                                             const std::string chunk(64 * 1024, ' ');
                                             return sink.write(chunk.data(), chunk.size());
                                         });
    };
    server.post("/v1/messages", endless);
    server.post("/daily/score", endless);
    const auto expectTooLarge = [](auto&& score) {
        try {
            score();
            ADD_FAILURE() << "no error";
        } catch (const platform::HttpError& e) {
            EXPECT_EQ(e.kind(), platform::HttpError::Kind::tooLarge);
            EXPECT_EQ(std::string(e.what()).find(kKey), std::string::npos);
        }
    };
    expectTooLarge([&] { remote(server.host()).score("a cat", "The cat."); });
    expectTooLarge([&] { hosted(server.url("/daily/score")).score("a cat", "The cat."); });
}

}  // namespace
}  // namespace korvala::practice
