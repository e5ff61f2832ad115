#pragma once
// Practice statistics condensed from practice results: count, average stars, last practice day
// and the best and current runs of consecutive practice days.
#include <cstdint>
#include <optional>
#include <vector>

#include "korvala/platform/Calendar.hpp"
#include "korvala/userdata/PracticeResult.hpp"

namespace korvala::userdata {

struct PracticeSummary {
    std::int64_t sentencesPractised = 0;
    std::int64_t currentStreak = 0;
    std::int64_t bestStreak = 0;
    std::optional<double> averageStars;
    std::optional<Instant> lastPractised;  ///< the start of the latest practice day

    PracticeSummary() = default;
    PracticeSummary(std::int64_t sentencesPractised, std::int64_t currentStreak,
                    std::int64_t bestStreak, std::optional<double> averageStars,
                    std::optional<Instant> lastPractised)
        : sentencesPractised(sentencesPractised),
          currentStreak(currentStreak),
          bestStreak(bestStreak),
          averageStars(averageStars),
          lastPractised(lastPractised) {}
    /// The summary of `results` (any order), with days as `calendar` counts them and `now` as
    /// the present moment.
    PracticeSummary(const std::vector<PracticeResult>& results, const platform::Calendar& calendar,
                    Instant now);

    static PracticeSummary none() { return {}; }
    bool hasAnything() const noexcept { return sentencesPractised > 0; }

    friend bool operator==(const PracticeSummary&, const PracticeSummary&) = default;
};

}  // namespace korvala::userdata
