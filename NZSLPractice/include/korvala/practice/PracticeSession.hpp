#pragma once
// One run of practice sentences: which one is current and the learner's scored attempts.
#include <optional>
#include <string>
#include <vector>

#include "korvala/practice/InterpretationScore.hpp"
#include "korvala/practice/PracticeItem.hpp"

namespace korvala::practice {

struct PracticeAttempt {
    PracticeItem item;
    /// The learner's answer exactly as handed in.
    std::string attempt;
    InterpretationScore score;

    friend bool operator==(const PracticeAttempt&, const PracticeAttempt&) = default;
};

class PracticeSession {
  public:
    PracticeSession() = default;
    explicit PracticeSession(std::vector<PracticeItem> items) : items_(std::move(items)) {}

    const std::vector<PracticeItem>& items() const noexcept { return items_; }
    int index() const noexcept { return static_cast<int>(index_); }
    const std::vector<PracticeAttempt>& attempts() const noexcept { return attempts_; }

    /// The item at `index` while the session runs; none once it is finished.
    std::optional<PracticeItem> current() const;
    bool isFinished() const noexcept { return index_ >= items_.size(); }
    int completedCount() const noexcept { return static_cast<int>(attempts_.size()); }
    int remainingCount() const noexcept;
    int totalScore() const noexcept;
    /// None without attempts.
    std::optional<double> averageScore() const noexcept;

    /// Records an answer for the current item and moves on; does nothing once finished.
    void record(std::string attempt, const InterpretationScore& score);
    /// Moves on without recording; does nothing once finished.
    void skip();

    friend bool operator==(const PracticeSession&, const PracticeSession&) = default;

  private:
    std::vector<PracticeItem> items_;
    std::size_t index_ = 0;
    std::vector<PracticeAttempt> attempts_;
};

}  // namespace korvala::practice
