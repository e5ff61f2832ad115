/*
 * Steps through a list of items, each of which is either recorded with its score or skipped, and
 * totals the scores. Once the session is finished, current is empty and record and skip do
 * nothing.
 */
#include "korvala/practice/PracticeSession.hpp"

#include <utility>

namespace korvala::practice {

std::optional<PracticeItem> PracticeSession::current() const {
    if (isFinished())
        return std::nullopt;
    return items_[index_];
}

int PracticeSession::remainingCount() const noexcept {
    return isFinished() ? 0 : static_cast<int>(items_.size() - index_);
}

int PracticeSession::totalScore() const noexcept {
    int total = 0;
    for (const auto& attempt : attempts_)
        total += attempt.score.score;
    return total;
}

std::optional<double> PracticeSession::averageScore() const noexcept {
    if (attempts_.empty())
        return std::nullopt;
    // Skipped items leave no attempt and do not lower the average: 4, 5 and a skip give 4.5.
    return static_cast<double>(totalScore()) / static_cast<double>(attempts_.size());
}

void PracticeSession::record(std::string attempt, const InterpretationScore& score) {
    if (isFinished())
        return;
    // The index must move last, as the attempt is stored with the item it points at.
    attempts_.push_back(PracticeAttempt{items_[index_], std::move(attempt), score});
    ++index_;
}

void PracticeSession::skip() {
    if (isFinished())
        return;
    ++index_;
}

}  // namespace korvala::practice
