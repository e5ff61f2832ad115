// The run view's state as tables over small sessions: phases and controls, the header, the
// next button, the average in two locales, plural counts and the summary's notices.
#include <gtest/gtest.h>

#include "korvala/ui/practice/PracticeRunPresenter.hpp"

using namespace korvala;
using practice::PracticeDirection;
using practice::PracticeItem;
using practice::PracticeSession;
using practice::ScorerName;
using ui::PracticeRunInputs;
using ui::practiceRunState;
using Phase = ui::PracticeRunState::Phase;

namespace {

// The number passed in decides the identity, the reference and the clip name, so items built from
// different numbers never match each other. item(2) has the id {2, 1} and the reference "sentence
// 2".
PracticeItem item(std::int64_t sign) {
    PracticeItem item;
    item.id = {sign, 1};
    item.signID = sign;
    item.reference = "sentence " + std::to_string(sign);
    item.videoURL = "https://media.example.test/" + std::to_string(sign) + ".mp4";
    return item;
}

// A session of `count` sentences with the given scores recorded first (0 skips one).
PracticeSession session(int count, std::vector<int> scores = {}) {
    std::vector<PracticeItem> items;
    // Items are numbered from 1, so the nth sentence carries sign n. A count of 0 leaves the list
    // empty, which the summary table uses for a session that is over at once.
    for (int i = 1; i <= count; ++i)
        items.push_back(item(i));
    PracticeSession session(items);
    // Each entry uses up one sentence, whether recorded or skipped: session(5, {4, 0, 3}) stands
    // on sentence 4. Since 0 means skip, it cannot stand for a score, and the other values must be
    // ones that make accepts because its result is dereferenced directly.
    for (int score : scores) {
        if (score == 0)
            session.skip();
        else
            session.record("answer", *practice::InterpretationScore::make(score, std::nullopt));
    }
    return session;
}

// Builds the inputs of a sentence that is ready to be checked. Fields not set here keep their
// defaults, so a table row has to change only what sets it apart.
PracticeRunInputs writing(PracticeSession s, ScorerName scorer = ScorerName::remote) {
    PracticeRunInputs inputs;
    inputs.session = std::move(s);
    inputs.scorerName = scorer;
    inputs.canCheck = true;
    return inputs;
}

// Kept at namespace scope so that the captureless lambdas in the tables can read it.
const auto four = *practice::InterpretationScore::make(4, std::nullopt);

TEST(PracticeRunPresenter, PhasesAndControlsFollowTheAnswerState) {
    // Rows are filled by position and six of the fields are plain bools, so swapping two of them
    // still compiles. Keep the order of the fields and of the rows in step.
    struct Case {
        const char* name;
        PracticeRunInputs inputs;
        Phase phase;
        bool check, checkEnabled, scoreIt, skip, skipEnabled, readOnly;
    };
    // Takes the inputs by value, so a change made for one row cannot leak into another. The second
    // parameter is auto because each lambda has its own type.
    auto with = [](PracticeRunInputs inputs, auto change) {
        change(inputs);
        return inputs;
    };
    // The rows go through the written direction with both kinds of scorer, then the signed
    // direction, then a finished session. "over" sets no flag at all: its two sentences are used
    // up by {4, 0}, and that alone gives the summary.
    const std::vector<Case> cases{
        {"machine", writing(session(3)), Phase::answering, true, true, false, true, true, false},
        {"blank", with(writing(session(3)), [](auto& i) { i.canCheck = false; }), Phase::answering,
         true, false, false, true, true, false},
        // The answer being scored cannot change under its score.
        {"scoring", with(writing(session(3)), [](auto& i) { i.isScoring = true; }), Phase::scoring,
         true, false, false, true, false, true},
        {"own rating", writing(session(3), ScorerName::selfAssessment), Phase::selfBeforeReveal,
         false, false, true, true, true, false},
        {"revealed",
         with(writing(session(3), ScorerName::selfAssessment),
              [](auto& i) { i.isRevealed = true; }),
         Phase::selfRevealed, false, false, false, false, false, true},
        {"scored", with(writing(session(3)), [](auto& i) { i.result = four; }),
         Phase::writtenResult, false, false, false, false, false, true},
        {"no take",
         with(writing(session(3)), [](auto& i) { i.direction = PracticeDirection::englishToNZSL; }),
         Phase::awaitingTake, false, false, false, false, false, false},
        {"take",
         with(writing(session(3)),
              [](auto& i) {
                  i.direction = PracticeDirection::englishToNZSL;
                  i.hasTake = true;
              }),
         Phase::ratingTake, false, false, false, false, false, false},
        {"rated take",
         with(writing(session(3)),
              [](auto& i) {
                  // The take is still there once it has been rated, so hasTake and result are both
                  // set and the result has to decide the phase.
                  i.direction = PracticeDirection::englishToNZSL;
                  i.hasTake = true;
                  i.result = four;
              }),
         Phase::signedResult, false, false, false, false, false, false},
        {"over", writing(session(2, {4, 0})), Phase::summary, false, false, false, false, false,
         false},
    };
    for (const auto& c : cases) {
        const auto state = practiceRunState(c.inputs, "en_NZ");
        EXPECT_EQ(state.phase, c.phase) << c.name;
        EXPECT_EQ(state.showsCheck, c.check) << c.name;
        EXPECT_EQ(state.checkEnabled, c.checkEnabled) << c.name;
        EXPECT_EQ(state.showsScoreIt, c.scoreIt) << c.name;
        EXPECT_EQ(state.showsSkip, c.skip) << c.name;
        EXPECT_EQ(state.skipEnabled, c.skipEnabled) << c.name;
        EXPECT_EQ(state.answerReadOnly, c.readOnly) << c.name;
    }
}

TEST(PracticeRunPresenter, TheHeaderCountsThePositionAndTheAverageFromTheFirstScore) {
    // An empty average means that no average is shown, which differs from an average of zero.
    // Progress has its own column because it counts scored sentences, not the position.
    struct Case {
        PracticeSession session;
        const char* locale;
        const char* position;
        std::optional<QString> average;
        int progress;
    };
    // Skips move the position but touch neither average nor progress. {4, 0, 3} stands on sentence
    // 4 with (4 + 3) / 2 = 3.5 and a progress of 2, while four skips reach sentence 5 with
    // progress 0. The German row changes the decimal mark and leaves the words in English.
    const std::vector<Case> cases{
        {session(5), "en_NZ", "Sentence 1 of 5", {}, 0},
        {session(5, {0}), "en_NZ", "Sentence 2 of 5", {}, 0},
        {session(5, {0, 0, 0, 0}), "en_NZ", "Sentence 5 of 5", {}, 0},
        {session(5, {4}), "en_NZ", "Sentence 2 of 5", "Average 4.0 out of 5", 1},
        {session(5, {4, 0, 3}), "en_NZ", "Sentence 4 of 5", "Average 3.5 out of 5", 2},
        {session(5, {4}), "de_DE", "Sentence 2 of 5", "Average 4,0 out of 5", 1},
    };
    for (const auto& c : cases) {
        const auto state = practiceRunState(writing(c.session), c.locale);
        EXPECT_EQ(state.position, c.position);
        EXPECT_EQ(state.average, c.average) << c.position;
        EXPECT_EQ(state.progress, c.progress);
        EXPECT_EQ(state.progressTotal, 5);
    }
}

TEST(PracticeRunPresenter, TheNextButtonReadsFinishOnTheLastSentenceOnly) {
    for (int done = 0; done < 3; ++done) {
        // The parentheses matter: they make `done` copies of 5, where braces would make the
        // two-element list {done, 5}. With done at 2, the third and last sentence is the current
        // one.
        auto inputs = writing(session(3, std::vector<int>(done, 5)));
        EXPECT_EQ(practiceRunState(inputs).nextTitle, std::nullopt) << "no result yet";
        // The result is set on the inputs while the session has not recorded it yet, so the title
        // is chosen with the scored sentence still current.
        inputs.result = four;
        EXPECT_EQ(practiceRunState(inputs).nextTitle, done == 2 ? "Finish" : "Next sentence");
    }
}

TEST(PracticeRunPresenter, AScoringErrorShowsUnderTheControlsUntilThereIsAResult) {
    auto inputs = writing(session(2));
    inputs.scoringError = "No API key is set for remote scoring.";
    EXPECT_EQ(practiceRunState(inputs).error, "No API key is set for remote scoring.");
    // The error text stays in the inputs, so it is the result alone that hides it.
    inputs.result = four;
    EXPECT_EQ(practiceRunState(inputs).error, std::nullopt);
}

TEST(PracticeRunPresenter, TheSummaryCountsAndNotices) {
    struct Case {
        PracticeSession session;
        int recordings;
        bool keeps;
        const char* locale;
        std::optional<QString> average, across, link, notice;
    };
    const QString kept = "They are kept on this device until you delete them.";
    const QString deleted = "Recordings deleted when you leave this session.";
    // The link and notice depend on the recording count, not on scores: two skipped sentences with
    // one recording still get both, and three scored ones without a recording get neither, even
    // with keeping on. The last average is (4 + 5 + 3) / 3 = 4, written 4,0 in German.
    const std::vector<Case> cases{
        {session(0), 0, false, "en_NZ", {}, {}, {}, {}},
        {session(2, {0, 0}), 1, true, "en_NZ", {}, {}, "Watch your 1 recording", kept},
        {session(2, {4, 0}), 2, false, "en_NZ", "4.0 out of 5", "across 1 sentence",
         "Watch your 2 recordings", deleted},
        {session(3, {4, 5, 3}), 0, true, "de_DE", "4,0 out of 5", "across 3 sentences", {}, {}},
    };
    for (const auto& c : cases) {
        auto inputs = writing(c.session);
        inputs.recordingCount = c.recordings;
        inputs.keepsRecordings = c.keeps;
        const auto state = practiceRunState(inputs, c.locale);
        EXPECT_EQ(state.phase, Phase::summary);
        // Derived from the expected average, so a row cannot claim an average and nothing scored
        // at the same time.
        EXPECT_EQ(state.nothingScored, !c.average.has_value());
        EXPECT_EQ(state.summaryAverage, c.average);
        EXPECT_EQ(state.across, c.across);
        EXPECT_EQ(state.recordingsLink, c.link);
        EXPECT_EQ(state.recordingsNotice, c.notice);
    }
}

}  // namespace
