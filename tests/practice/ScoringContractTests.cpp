/*
 * Pins the values and texts that the scorers share: the score range, the cleaning of comments, the
 * raw scorer names, the error messages and the prompt. Other tests compare scores and errors with
 * ==, so the equality checked here is what makes those comparisons mean something. The prompt
 * texts are checked by size and by chosen passages, which means that a wording change has to be
 * made in both places.
 */
#include <gtest/gtest.h>

#include "ScoringPrinters.hpp"
#include "korvala/practice/ScoringError.hpp"
#include "korvala/practice/ScoringPrompt.hpp"
#include "korvala/practice/SelfAssessmentScorer.hpp"

namespace korvala::practice {
namespace {

// Counts UTF-8 code points by skipping continuation bytes, whose top two bits are 10. An em dash
// is E2 80 94: only E2 counts, so three bytes give one.
std::size_t characterCount(const std::string& utf8) {
    std::size_t n = 0;
    for (unsigned char c : utf8)
        n += (c & 0xC0) != 0x80;
    return n;
}

TEST(InterpretationScore, AcceptsOnlyScoresFromOneToFive) {
    // The bounds are tested from just outside, 0 and 6, and with 1 << 40, which does not fit a
    // 32-bit int.
    for (const std::int64_t bad : {0ll, 6ll, -1ll, 1ll << 40}) {
        EXPECT_EQ(InterpretationScore::make(bad, "fine"), std::nullopt) << bad;
    }
    for (const std::int64_t good : {1, 3, 5}) {
        const auto score = InterpretationScore::make(good, std::nullopt);
        ASSERT_TRUE(score);
        EXPECT_EQ(score->score, good);
        EXPECT_EQ(score->comment, std::nullopt);
    }
}

TEST(InterpretationScore, CleansCommentEnds) {
    // Spaces, quotes and braces are stripped from the ends until something else is met, and the
    // middle is left alone. So { "You said "cat" } loses the quote after cat but keeps the one
    // before it. If nothing remains there is no comment.
    const struct {
        const char* given;
        std::optional<std::string> comment;
    } cases[] = {
        {"{\"Good try\"}", "Good try"},
        {" {\" \"} \n", std::nullopt},
        {"", std::nullopt},
        {"You caught {most} of it.", "You caught {most} of it."},
        {"\n  \"You missed the car.\"  ", "You missed the car."},
        {"{ \"You said \"cat\" }", "You said \"cat"},
        {"\u00A0{Close}\u00A0", "Close"},
    };
    for (const auto& c : cases) {
        const auto score = InterpretationScore::make(4, std::string_view(c.given));
        // A comment that cleans away to nothing must not cost the score.
        ASSERT_TRUE(score);
        EXPECT_EQ(score->comment, c.comment) << c.given;
    }
}

TEST(ScorerName, RawValuesMatchExactly) {
    const struct {
        ScorerName name;
        const char* raw;
    } cases[] = {{ScorerName::onDevice, "onDevice"},
                 {ScorerName::remote, "remote"},
                 {ScorerName::hosted, "hosted"},
                 {ScorerName::selfAssessment, "selfAssessment"}};
    for (const auto& c : cases) {
        EXPECT_EQ(rawValue(c.name), c.raw);
        // The conversion has to work both ways, so a stored name leads back to the same scorer.
        EXPECT_EQ(scorerNameFromRawValue(c.raw), c.name);
    }
    EXPECT_EQ(scorerNameFromRawValue("OnDevice"), std::nullopt);
    // "self" is what the environment variable takes; the raw name is "selfAssessment".
    EXPECT_EQ(scorerNameFromRawValue("self"), std::nullopt);
}

TEST(ScoringError, DescriptionsAreTheLearnerFacingTexts) {
    const struct {
        ScoringError error;
        const char* text;
    } cases[] = {
        {ScoringError::unusableResponse("no usable score in the reply"),
         "The scorer's answer could not be read: no usable score in the reply"},
        {ScoringError::network(503), "The scoring service returned 503."},
        {ScoringError::network(-1), "The scoring service returned -1."},
        {ScoringError::emptyAttempt(), "There is nothing to score yet."},
        {ScoringError::noAPIKey(), "No API key is set for remote scoring."},
        {ScoringError::noInstallIdentifier(),
         "This install could not be identified to the scoring service."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.description(), c.text);
        // what() carries the same text as description(), so code that catches a plain
        // std::exception shows the same message.
        EXPECT_STREQ(c.error.what(), c.text);
    }
    // Equality covers the payload as well as the kind: the same status matches, while another
    // status or another reason does not.
    EXPECT_EQ(ScoringError::network(500), ScoringError::network(500));
    EXPECT_FALSE(ScoringError::network(500) == ScoringError::network(401));
    EXPECT_FALSE(ScoringError::unusableResponse("a") == ScoringError::unusableResponse("b"));
}

TEST(ScoringPrompt, RubricIsExact) {
    const auto& rubric = scoringRubric();
    EXPECT_EQ(rubric.size(), 1543u);
    // 18 fewer than the bytes, because characters outside ASCII take more than one byte each.
    EXPECT_EQ(characterCount(rubric), 1525u);
    // 16 line breaks make 17 lines, blank ones included.
    EXPECT_EQ(std::count(rubric.begin(), rubric.end(), '\n'), 16);
    EXPECT_TRUE(rubric.starts_with("You are helping someone learn New Zealand Sign Language."));
    EXPECT_NE(rubric.find("dictionary's own English translation.\n\nRate"), std::string::npos);
    EXPECT_TRUE(rubric.ends_with("can tell the difference."));
    EXPECT_NE(rubric.find("\n5 \u2014 they got the meaning, whatever words they used.\n"),
              std::string::npos);
    EXPECT_NE(rubric.find("\"car\" for \"cat\", \"form\" for \"from\""), std::string::npos);
}

TEST(ScoringPrompt, PromptKeepsTheReferenceAsGiven) {
    // The reference comes first here, while score() takes the attempt first; swapping two strings
    // would still compile. No trimming happens at this level.
    EXPECT_EQ(scoringPrompt(" The cat sat. ", "a cat"),
              "Reference translation:  The cat sat. \nTheir attempt: a cat");
}

TEST(SelfAssessmentScorer, ScoresTheRatingAndIgnoresTheAnswer) {
    const SelfAssessmentScorer rated(3);
    // An empty answer is fine here, unlike for the remote scorer, which refuses it.
    EXPECT_EQ(rated.score("", "ref"), *InterpretationScore::make(3, std::nullopt));
    EXPECT_TRUE(rated.revealsReferenceFirst());
    EXPECT_EQ(rated.name(), ScorerName::selfAssessment);
    // A missing rating and one outside 1 to 5 end in the same error.
    for (const std::optional<int> rating :
         {std::optional<int>{}, std::optional<int>{0}, std::optional<int>{6}}) {
        try {
            SelfAssessmentScorer(rating).score("answer", "ref");
            ADD_FAILURE() << "no error";
        } catch (const ScoringError& e) {
            EXPECT_EQ(e, ScoringError::unusableResponse("no self-assessment was given"));
        }
    }
}

}  // namespace
}  // namespace korvala::practice
