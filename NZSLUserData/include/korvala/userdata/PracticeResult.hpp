/*
 * Carries the outcome of one practised sentence as a plain value, identified by its record
 * identifier rather than by its contents.
 */
#pragma once
#include <cstdint>
#include <string>

#include "korvala/userdata/RecordType.hpp"

namespace korvala::userdata {

/// One practised sentence with its score. Star counts and the day text are kept as given.
struct PracticeResult {
    // Neither constructor takes an identifier, so a new result starts with a temporary one.
    PersistentIdentifier id = PersistentIdentifier::temporary(RecordType::practiceResult);
    std::int64_t signID = 0;
    std::int64_t displayOrder = 0;
    std::int64_t machineStars = 0;
    std::int64_t selfStars = 0;
    std::string scorer;
    Instant date = currentInstant();
    std::string challengeDay;

    PracticeResult() = default;
    PracticeResult(std::int64_t signID, std::int64_t displayOrder, std::int64_t machineStars,
                   std::int64_t selfStars, std::string scorer, Instant date,
                   std::string challengeDay)
        : signID(signID),
          displayOrder(displayOrder),
          machineStars(machineStars),
          selfStars(selfStars),
          scorer(std::move(scorer)),
          date(date),
          challengeDay(std::move(challengeDay)) {}

    // An empty `challengeDay` marks a result outside any challenge.
    bool isChallenge() const noexcept { return !challengeDay.empty(); }

    // A copy with changed stars still equals its original, so this cannot be used to detect edits.
    friend bool operator==(const PracticeResult& a, const PracticeResult& b) {
        return a.id == b.id;
    }
};

}  // namespace korvala::userdata
