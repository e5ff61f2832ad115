/*
 * Checks how a session moves through its items as answers are recorded or items skipped. Recording
 * adds an attempt and moves on, skipping only moves on, and once the last item is passed neither
 * has an effect. Totals and averages come from the recorded attempts alone.
 */
#include <gtest/gtest.h>

#include "korvala/practice/PracticeSession.hpp"

namespace korvala::practice {
namespace {

PracticeItem item(std::int64_t id) {
    return PracticeItem{{id, 1}, id, "Sentence " + std::to_string(id), "https://m.example/v"};
}

// Dereferences the result unchecked, so pass only scores that make accepts.
InterpretationScore mark(int score) {
    return *InterpretationScore::make(score, std::nullopt);
}

TEST(PracticeSession, RecordSkipRecordFinishesWithTwoAttempts) {
    PracticeSession session({item(1), item(2), item(3)});
    EXPECT_EQ(session.current(), item(1));
    EXPECT_EQ(session.remainingCount(), 3);
    session.record("first", mark(4));
    session.skip();
    EXPECT_EQ(session.current(), item(3));
    session.record("third", mark(5));

    EXPECT_TRUE(session.isFinished());
    EXPECT_EQ(session.current(), std::nullopt);
    // The index counts the skipped item too, while completedCount covers only the two recorded.
    EXPECT_EQ(session.index(), 3);
    EXPECT_EQ(session.completedCount(), 2);
    EXPECT_EQ(session.remainingCount(), 0);
    ASSERT_EQ(session.attempts().size(), 2u);
    EXPECT_EQ(session.attempts()[0], (PracticeAttempt{item(1), "first", mark(4)}));
    EXPECT_EQ(session.attempts()[1].item, item(3));
    EXPECT_EQ(session.totalScore(), 9);
    // The sum is divided by attempts, not items: (4 + 5) / 2 is 4.5.
    EXPECT_EQ(session.averageScore(), 4.5);
}

TEST(PracticeSession, RecordAndSkipOnAFinishedSessionChangeNothing) {
    PracticeSession session({item(1)});
    session.record("only", mark(2));
    const PracticeSession finished = session;
    session.record("again", mark(5));
    EXPECT_EQ(session, finished);
    session.skip();
    EXPECT_EQ(session, finished);
}

TEST(PracticeSession, EmptySessionIsFinishedFromTheStart) {
    PracticeSession session(std::vector<PracticeItem>{});
    EXPECT_TRUE(session.isFinished());
    EXPECT_EQ(session.current(), std::nullopt);
    EXPECT_EQ(session.remainingCount(), 0);
    EXPECT_EQ(session.totalScore(), 0);
    // With no attempts there is nothing to divide by, so the average is absent while the total is
    // 0.
    EXPECT_EQ(session.averageScore(), std::nullopt);
}

TEST(PracticeSession, AnswersAreStoredExactlyAsHandedIn) {
    PracticeSession a({item(1)});
    PracticeSession b({item(1)});
    a.record("the car", mark(3));
    b.record("  the car ", mark(3));
    EXPECT_EQ(b.attempts()[0].attempt, "  the car ");
    // Outer white space counts in the comparison, so the same words make two different attempts.
    EXPECT_NE(a.attempts()[0], b.attempts()[0]);
}

}  // namespace
}  // namespace korvala::practice
