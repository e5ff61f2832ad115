/*
 * Exercises the scorer against a scripted language model, so that the tests can check what it
 * sends and how it treats each reply. The fixture shares one provider between test and scorer: a
 * test sets the provider's content or failure flag, calls score, then reads back what was
 * recorded. Sessions read the provider's fields at the time they answer, so those can change
 * between calls on the same scorer. Further tests cover how platform reports map to the scorer's
 * availability, and the schema and conversion of a generated assessment.
 */
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ScoringPrinters.hpp"
#include "korvala/practice/OnDeviceScorer.hpp"
#include "korvala/practice/ScoringError.hpp"
#include "korvala/practice/ScoringPrompt.hpp"

namespace korvala::practice {
namespace {

// A provider whose sessions answer with fixed generated content and record what they were
// given.
class FakeProvider final : public LanguageModelProvider {
  public:
    // One request as a session received it, joined with the instructions that session was opened
    // with.
    struct Call {
        std::string instructions;
        std::string prompt;
        GenerationSchema schema;
        bool includeSchemaInPrompt = false;
    };

    LanguageModelAvailability report = LanguageModelAvailability::available();
    // Raw JSON, so a test can also supply a shape that the scorer has to reject.
    nlohmann::json content = {{"score", 4}, {"comment", "You got it."}};
    bool failsToRespond = false;

    LanguageModelAvailability availability() const override { return report; }

    // Counts at opening, not at answering, so a test can tell that no session was opened at all.
    // The session keeps a reference to this provider, which must therefore outlive it.
    std::unique_ptr<LanguageModelSession> makeSession(const std::string& instructions) override {
        std::lock_guard lock(mutex);
        ++sessionsOpened;
        return std::make_unique<Session>(*this, instructions);
    }

    int sessionsOpened = 0;
    std::vector<Call> calls;
    // Held while a session is opened or answers. The tests set and read the fields without it,
    // between calls to score.
    std::mutex mutex;

  private:
    class Session final : public LanguageModelSession {
      public:
        Session(FakeProvider& owner, std::string instructions)
            : owner_(owner), instructions_(std::move(instructions)) {}
        nlohmann::json respond(const std::string& prompt, const GenerationSchema& schema,
                               bool includeSchemaInPrompt) override {
            std::lock_guard lock(owner_.mutex);
            // Recorded before the failure check, so a refused request still appears in calls.
            owner_.calls.push_back({instructions_, prompt, schema, includeSchemaInPrompt});
            if (owner_.failsToRespond)
                throw LanguageModelError("generation refused");
            return owner_.content;
        }

      private:
        FakeProvider& owner_;
        std::string instructions_;
    };
};

struct OnDeviceScorerTest : ::testing::Test {
    // Must stay declared before the scorer, because members are initialised in declaration order
    // and the scorer is built from it.
    std::shared_ptr<FakeProvider> provider = std::make_shared<FakeProvider>();
    OnDeviceScorer scorer{provider};
};

TEST_F(OnDeviceScorerTest, AsksAFreshSessionWithTheRubricAndPrompt) {
    const auto score = scorer.score("  the cat sat \n", " The cat sat down.");
    EXPECT_EQ(score, *InterpretationScore::make(4, "You got it."));
    scorer.score("again", "ref");
    // A session is not reused: two answers open two sessions, so the first exchange is not part of
    // the second.
    EXPECT_EQ(provider->sessionsOpened, 2);
    ASSERT_EQ(provider->calls.size(), 2u);
    const auto& call = provider->calls[0];
    EXPECT_EQ(call.instructions, scoringRubric());
    // The attempt loses its outer white space but the reference keeps its own, hence the two
    // spaces after the first colon.
    EXPECT_EQ(call.prompt, "Reference translation:  The cat sat down.\nTheir attempt: the cat sat");
    EXPECT_TRUE(call.includeSchemaInPrompt);
    EXPECT_EQ(call.schema, Assessment::generationSchema());
    EXPECT_EQ(scorer.name(), ScorerName::onDevice);
    EXPECT_FALSE(scorer.revealsReferenceFirst());
}

TEST_F(OnDeviceScorerTest, BlankAnswerOpensNoSession) {
    // A plain EXPECT_THROW would check only the type; catching the error allows its value to be
    // compared, and ADD_FAILURE covers the case where nothing is thrown.
    try {
        scorer.score(" \n\t ", "ref");
        ADD_FAILURE() << "no error";
    } catch (const ScoringError& e) {
        EXPECT_EQ(e, ScoringError::emptyAttempt());
    }
    EXPECT_EQ(provider->sessionsOpened, 0);
}

TEST_F(OnDeviceScorerTest, ScoresOutsideTheRangeNameTheScore) {
    // Takes the values just beyond each end of 1 to 5, and a negative one. For 6 the error must
    // read "score 6 is outside 1–5".
    for (const int bad : {0, 6, -3}) {
        provider->content = {{"score", bad}, {"comment", "x"}};
        try {
            scorer.score("answer", "ref");
            ADD_FAILURE() << bad;
        } catch (const ScoringError& e) {
            EXPECT_EQ(e, ScoringError::unusableResponse("score " + std::to_string(bad) +
                                                        " is outside 1\u20135"));
        }
    }
}

TEST_F(OnDeviceScorerTest, GeneratedCommentsAreCleaned) {
    // The first comment arrives wrapped in braces and quotes, which are stripped to leave the
    // sentence. The second is only white space and becomes no comment, not an empty string.
    const struct {
        const char* comment;
        std::optional<std::string> cleaned;
    } cases[] = {{"{\"You missed the time.\"}", "You missed the time."}, {"   \n ", std::nullopt}};
    for (const auto& c : cases) {
        provider->content = {{"score", 3}, {"comment", c.comment}};
        EXPECT_EQ(scorer.score("answer", "ref").comment, c.cleaned) << c.comment;
    }
}

TEST_F(OnDeviceScorerTest, ModelFailuresPassThroughUnwrapped) {
    provider->failsToRespond = true;
    EXPECT_THROW(scorer.score("answer", "ref"), LanguageModelError);
    // Must be cleared, or the loop below would pass on the refusal without its content being
    // looked at.
    provider->failsToRespond = false;
    // Replies of the wrong shape count as model failures too: no comment, no score, a score given
    // as text, and an array in place of an object. A well-formed score outside the range is a
    // ScoringError instead.
    for (const auto& content :
         {nlohmann::json{{"score", 3}}, nlohmann::json{{"comment", "x"}},
          nlohmann::json{{"score", "3"}, {"comment", "x"}}, nlohmann::json::array()}) {
        provider->content = content;
        EXPECT_THROW(scorer.score("answer", "ref"), LanguageModelError) << content.dump();
    }
}

TEST(OnDeviceScorerAvailability, MapsEveryPlatformReport) {
    using Reason = LanguageModelAvailability::UnavailableReason;
    using A = OnDeviceScorer::Availability;
    // Each named reason keeps its own value, while the reason "other" becomes the general
    // unavailable.
    const struct {
        LanguageModelAvailability report;
        A availability;
    } cases[] = {
        {LanguageModelAvailability::available(), A::ready},
        {LanguageModelAvailability::unavailable(Reason::deviceNotEligible), A::deviceNotEligible},
        {LanguageModelAvailability::unavailable(Reason::appleIntelligenceNotEnabled),
         A::appleIntelligenceNotEnabled},
        {LanguageModelAvailability::unavailable(Reason::modelNotReady), A::modelNotReady},
        {LanguageModelAvailability::unavailable(Reason::other), A::unavailable},
    };
    for (const auto& c : cases) {
        FakeProvider provider;
        provider.report = c.report;
        EXPECT_EQ(OnDeviceScorer::availability(provider), c.availability);
        EXPECT_EQ(isReady(c.availability), c.availability == A::ready);
    }
}

TEST(OnDeviceScorerAvailability, ThisSystemHasNoOnDeviceModel) {
    // Called without a provider, so the default one for this system decides the result. Scoring in
    // spite of the report fails with an error and gives no score.
    EXPECT_EQ(OnDeviceScorer::availability(), OnDeviceScorer::Availability::deviceNotEligible);
    EXPECT_THROW(OnDeviceScorer().score("answer", "ref"), LanguageModelError);
}

TEST(Assessment, SchemaAndGeneratedContentRoundTrip) {
    const auto& schema = Assessment::generationSchema();
    EXPECT_EQ(schema.description, std::nullopt);
    // Stops the test here on a mismatch, since the lines below index both properties.
    ASSERT_EQ(schema.properties.size(), 2u);
    EXPECT_EQ(schema.properties[0],
              (GenerationSchema::Property{
                  "score", "integer",
                  "How close their understanding is to the reference meaning, 1 to 5 stars."}));
    EXPECT_EQ(schema.properties[1],
              (GenerationSchema::Property{
                  "comment", "string",
                  "One short sentence, under twenty words, saying what they got or missed."}));
    const Assessment assessment{5, "Spot on."};
    // Goes out through generatedContent and back, so a field renamed on one side only would fail
    // here.
    EXPECT_EQ(Assessment::fromGeneratedContent(assessment.generatedContent()), assessment);
}

}  // namespace
}  // namespace korvala::practice
