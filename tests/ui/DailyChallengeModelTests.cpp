// The daily challenge model over the main dictionary fixture, a plan store in a temporary
// folder, in-memory defaults and keyring, a fake web client, and inline work applied on a
// manual main thread.
#include <gtest/gtest.h>

#include "DictionaryFixtures.hpp"
#include "FakeHttpClient.hpp"
#include "TempDir.hpp"
#include "korvala/practice/APIKeyStore.hpp"
#include "korvala/ui/practice/DailyChallengeModel.hpp"

using namespace korvala;
using namespace std::chrono_literals;
namespace kt = korvala::testing;
using Model = ui::DailyChallengeModel;
using Phase = Model::State::Phase;
using practice::ScorerName;

namespace {

// 2026-03-05 12:00 in New Zealand (daylight time, UTC+13).
constexpr std::chrono::sys_seconds noonOnTheFifth{
    std::chrono::sys_days{std::chrono::year{2026} / 3 / 4} + 23h};
constexpr const char* scoringURL = "https://scoring.example.test/daily/score";

struct World {
    kt::TempDir folder;
    std::shared_ptr<data::DictionaryStore> dictionary = kt::openFixtureStore(folder.path());
    daily::PlanStore planStore{folder.path() / "Daily"};
    std::shared_ptr<platform::MemoryDefaults> defaults =
        std::make_shared<platform::MemoryDefaults>();
    std::shared_ptr<platform::MemorySecretStore> secrets =
        std::make_shared<platform::MemorySecretStore>();
    std::shared_ptr<kt::FakeHttpClient> http = std::make_shared<kt::FakeHttpClient>();
    ui::ManualExecutor mainThread;
    ui::Worker inline_{0};
    std::optional<std::string> scorerVariable = "self";  // no on-device model
    bool groupAvailable = true;
    std::chrono::sys_seconds now = noonOnTheFifth;

    World() { http->fail(platform::HttpError::Kind::cannotConnect); }

    void store(std::int64_t signID, std::int64_t order, std::optional<std::string> hint,
               std::string day = "2026-03-05") {
        planStore.save(daily::DailyChallenge{day, signID, order, 1, hint});
    }
    void scoreReplies(int status, std::string body) {
        http->reply(scoringURL, kt::FakeReply::answer(status, std::move(body)));
    }
    std::unique_ptr<Model> make() {
        Model::Services services;
        services.defaults = defaults;
        services.http = http;
        services.secrets = secrets;
        services.openPlanStore = [this]() -> std::optional<daily::PlanStore> {
            if (!groupAvailable)
                return std::nullopt;
            return planStore;
        };
        services.challengeURL = "https://web.example.test/daily/challenge.json";
        services.now = [this] { return now; };
        services.environment = [this](std::string_view name) -> std::optional<std::string> {
            return name == "KORVALA_SCORER" ? scorerVariable : std::nullopt;
        };
        services.languageModels = std::make_shared<practice::UnavailableLanguageModelProvider>();
        services.scoringURL = scoringURL;
        return std::make_unique<Model>(std::move(services), mainThread, inline_);
    }
    std::unique_ptr<Model> loaded(std::optional<userdata::PracticeResult> latest = {}) {
        auto model = make();
        model->load(dictionary, std::move(latest));
        mainThread.runPending();
        return model;
    }
    void answer(Model& model, std::string text) {
        model.setAttempt(std::move(text));
        model.check();
        mainThread.runPending();
    }
    static userdata::PracticeResult result(std::string day, int machine, int self) {
        return {2, 2, machine, self, "hosted", userdata::currentInstant(), std::move(day)};
    }
};

struct Challenge : ::testing::Test, World {};

TEST_F(Challenge, StateTableOfLoading) {
    struct Row {
        const char* name;
        std::function<void(World&)> arrange;
        std::optional<userdata::PracticeResult> latest;
        Model::State state;
    };
    const std::vector<Row> rows{
        {"no group container",
         [](World& c) { c.groupAvailable = false; },
         {},
         {Phase::unavailable, {}, {}}},
        {"no challenge today", [](World&) {}, {}, {Phase::unavailable, {}, {}}},
        {"yesterday's challenge only",
         [](World& c) { c.store(2, 2, "x", "2026-03-04"); },
         {},
         {Phase::unavailable, {}, {}}},
        {"no such example",
         [](World& c) { c.store(2, 99, "x"); },
         {},
         {Phase::unavailable, {}, {}}},
        {"no translation", [](World& c) { c.store(3, 1, "x"); }, {}, {Phase::unavailable, {}, {}}},
        {"no video", [](World& c) { c.store(10, 1, "x"); }, {}, {Phase::unavailable, {}, {}}},
        {"a new day", [](World& c) { c.store(2, 2, "x"); }, {}, {Phase::answering, {}, {}}},
        {"an earlier day's result",
         [](World& c) { c.store(2, 2, "x"); },
         result("2026-03-04", 5, 0),
         {Phase::answering, {}, {}}},
        {"finished with machine stars", [](World& c) { c.store(2, 2, "x"); },
         result("2026-03-05", 4, 2), Model::State::done(4, std::nullopt)},
        {"finished with self stars", [](World& c) { c.store(2, 2, "x"); },
         result("2026-03-05", 0, 3), Model::State::done(3, std::nullopt)},
        {"finished without stars", [](World& c) { c.store(2, 2, "x"); }, result("2026-03-05", 0, 0),
         Model::State::done(std::nullopt, std::nullopt)},
    };
    for (const Row& row : rows) {
        World c;
        row.arrange(c);
        auto model = c.loaded(row.latest);
        EXPECT_EQ(model->state(), row.state) << row.name;
        EXPECT_EQ(model->challenge().has_value(), row.state.phase != Phase::unavailable)
            << row.name;
        EXPECT_EQ(model->attempt(), "") << row.name;  // no memory on this computer
        EXPECT_TRUE(model->selection().has_value()) << row.name;
    }
}

TEST_F(Challenge, AFinishedDayRestoresItsAnswerAndComment) {
    store(2, 2, std::nullopt);
    ui::ChallengeAttemptMemory(defaults).save({"2026-03-05", "tea or coffee", "Spot on."});
    auto model = loaded(result("2026-03-05", 5, 0));
    EXPECT_EQ(model->state(), Model::State::done(5, std::string("Spot on.")));
    EXPECT_EQ(model->attempt(), "tea or coffee");
    EXPECT_EQ(model->item()->reference, "Tea or coffee?");
    EXPECT_FALSE(model->isRevealed());
    ASSERT_TRUE(model->shareSummary());
    EXPECT_EQ(*model->shareSummary(), (daily::ChallengeShare{"2026-03-05", 5, false}));
}

TEST_F(Challenge, TheHostedScorerGetsTheChallengesOwnDay) {
    store(2, 2, "Two drinks");
    auto model = loaded();
    ASSERT_EQ(model->selection()->name(), ScorerName::hosted);  // "self", and no key stored
    // The answer goes out long after the next 06:00 rollover: still the fifth's challenge.
    now += 48h;
    scoreReplies(200, R"({"score":4,"comment":"Close."})");
    answer(*model, "  tea or coffee \n");
    const auto sent = http->requestsFor(scoringURL);
    ASSERT_EQ(sent.size(), 1u);
    const auto body = nlohmann::json::parse(sent[0].body);
    EXPECT_EQ(body["day"], "2026-03-05");
    EXPECT_NE(body["day"], practice::HostedScorer::today());
    EXPECT_EQ(body.dump().find("  tea"), std::string::npos);  // sent trimmed
    EXPECT_EQ(model->machineScore(), (practice::InterpretationScore{4, "Close."}));
    EXPECT_EQ(model->machineScorer(), ScorerName::hosted);
    EXPECT_FALSE(model->needsSelfRating());
}

TEST_F(Challenge, CheckNeedsAnAnswerAndAnItemAndRunsOnce) {
    auto before = make();
    before->setAttempt("tea");
    before->check();  // before load: nothing, not even the reveal
    EXPECT_FALSE(before->isRevealed());

    store(2, 2, std::nullopt);
    auto model = loaded();
    scoreReplies(200, R"({"score":3})");
    for (const char* blank : {"", "   ", " \n\t "}) {
        answer(*model, blank);
        EXPECT_FALSE(model->hasAttempt());
        EXPECT_FALSE(model->isRevealed()) << "blank answers are not checked";
    }
    EXPECT_EQ(http->requestsFor(scoringURL).size(), 0u);
    EXPECT_EQ(model->makeResult(), std::nullopt);  // not revealed: no result
    answer(*model, "tea");
    answer(*model, "tea again");
    EXPECT_EQ(http->requestsFor(scoringURL).size(), 1u);
    EXPECT_EQ(model->attempt(), "tea again");
}

TEST_F(Challenge, NoVerdictMeansTheLearnerRates) {
    store(2, 2, "Two drinks");
    auto model = loaded();
    scoreReplies(500, "");
    model->showHint();
    EXPECT_TRUE(model->isHintShown());
    EXPECT_EQ(defaults->string(ui::ChallengeAttemptMemory::hintDayKey), "2026-03-05");
    answer(*model, " coffee? ");
    EXPECT_TRUE(model->isRevealed());
    EXPECT_FALSE(model->isScoring());
    EXPECT_EQ(model->machineScore(), std::nullopt);
    EXPECT_TRUE(model->needsSelfRating());
    model->setSelfRating(5);
    EXPECT_EQ(model->effectiveScore(), 4);  // the hint caps a 5 at 4
    const auto record = model->makeResult();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->signID, 2);
    EXPECT_EQ(record->displayOrder, 2);
    EXPECT_EQ(record->machineStars, 0);
    EXPECT_EQ(record->selfStars, 4);
    EXPECT_EQ(record->scorer, "");
    EXPECT_EQ(record->challengeDay, "2026-03-05");
    EXPECT_EQ(model->state(), Model::State::done(4, std::nullopt));
    EXPECT_EQ(model->memory().entry("2026-03-05"),
              (ui::ChallengeAttemptMemory::Entry{"2026-03-05", "coffee?", std::nullopt}));
    EXPECT_EQ(model->makeResult(), std::nullopt);  // recorded once
    EXPECT_EQ(*model->shareSummary(), (daily::ChallengeShare{"2026-03-05", 4, true}));
}

TEST_F(Challenge, HintRuleOnMachineScores) {
    struct Row {
        bool hint;
        int score;
        int effective;
    };
    for (const Row& row : {Row{true, 5, 4}, Row{true, 3, 3}, Row{false, 5, 5}}) {
        World c;
        c.store(2, 2, "Two drinks");
        auto model = c.loaded();
        c.scoreReplies(200, nlohmann::json{{"score", row.score}, {"comment", "Fine."}}.dump());
        if (row.hint)
            model->showHint();
        c.answer(*model, "tea");
        EXPECT_EQ(model->effectiveScore(), row.effective);
        const auto record = model->makeResult();
        ASSERT_TRUE(record);
        EXPECT_EQ(record->machineStars, row.effective);
        EXPECT_EQ(record->selfStars, 0);
        EXPECT_EQ(record->scorer, "hosted");
        EXPECT_EQ(model->state(), Model::State::done(row.effective, std::string("Fine.")));
    }
}

TEST_F(Challenge, HintOnlyWhileAnsweringAChallengeThatHasOne) {
    defaults->set(ui::ChallengeAttemptMemory::hintDayKey, "2026-03-05");
    store(2, 2, std::nullopt);
    auto plain = loaded();
    EXPECT_FALSE(plain->isHintShown());  // no hint today, whatever the key says
    defaults->remove(ui::ChallengeAttemptMemory::hintDayKey);
    plain->showHint();
    EXPECT_FALSE(plain->isHintShown());
    EXPECT_FALSE(defaults->value(ui::ChallengeAttemptMemory::hintDayKey));

    store(2, 2, "Two drinks");
    auto hinted = loaded();
    scoreReplies(200, R"({"score":5})");
    answer(*hinted, "tea");
    hinted->showHint();  // after the reveal: too late
    EXPECT_FALSE(hinted->isHintShown());

    defaults->set(ui::ChallengeAttemptMemory::hintDayKey, "2026-03-05");
    auto relaunched = loaded();
    EXPECT_TRUE(relaunched->isHintShown());  // taken earlier today
}

TEST_F(Challenge, RetakeReopensOnlyAFinishedDay) {
    store(2, 2, "Two drinks");
    auto model = loaded();
    scoreReplies(200, R"({"score":2})");
    model->retake();  // answering: nothing
    EXPECT_EQ(model->state().phase, Phase::answering);
    model->showHint();
    answer(*model, "tea");
    ASSERT_TRUE(model->makeResult());
    model->retake();
    EXPECT_EQ(model->state().phase, Phase::answering);
    EXPECT_EQ(model->attempt(), "");
    EXPECT_FALSE(model->isRevealed());
    EXPECT_FALSE(model->isHintShown());
    EXPECT_EQ(model->machineScore(), std::nullopt);
    EXPECT_FALSE(defaults->value(ui::ChallengeAttemptMemory::attemptKey));
    EXPECT_FALSE(defaults->value(ui::ChallengeAttemptMemory::hintDayKey));
    EXPECT_TRUE(model->challenge() && model->item() && model->selection());
    model->showHint();  // the hint can be taken again
    EXPECT_TRUE(model->isHintShown());
}

TEST_F(Challenge, ScorerChoice) {
    struct Row {
        std::optional<std::string> variable;
        bool key;
        ScorerName chosen;
    };
    for (const Row& row :
         {Row{"self", false, ScorerName::hosted}, Row{"self", true, ScorerName::remote},
          Row{std::nullopt, false, ScorerName::hosted}}) {
        World c;
        c.scorerVariable = row.variable;
        if (row.key)
            practice::APIKeyStore::standard(c.secrets).save("sk-test");
        auto model = c.make();
        model->load(c.dictionary, std::nullopt);
        c.mainThread.runPending();
        ASSERT_TRUE(model->selection());
        EXPECT_EQ(model->selection()->name(), row.chosen) << row.variable.value_or("");
        if (row.chosen == ScorerName::remote) {
            const auto* remote =
                dynamic_cast<const practice::RemoteScorer*>(model->selection()->scorer.get());
            ASSERT_NE(remote, nullptr);
            EXPECT_EQ(remote->model(), "claude-sonnet-5");
        }
    }
}

}  // namespace
