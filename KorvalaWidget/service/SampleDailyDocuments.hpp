#pragma once
// The documents a local stand-in for the system's web service serves to the daily features:
// a feed planning one sign a day for the days around today, and the day's challenge. They are
// made from a dictionary alone, by the day's name, so every run and every computer serves the
// same sign on the same day. Only signs that are safe for work are chosen.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "korvala/daily/DailyChallenge.hpp"
#include "korvala/daily/DailyFeed.hpp"

namespace korvala::data {
class DictionaryStore;
}

namespace korvala::widget {

class SampleDailyDocuments {
  public:
    /// Throws `std::runtime_error` when the dictionary has no sign that is safe for work.
    explicit SampleDailyDocuments(data::DictionaryStore& store);

    /// The feed for the days from `daysBefore` days before the day of `now` to `daysAfter`
    /// days after it, generated at `now`.
    daily::DailyFeed feed(std::chrono::sys_seconds now, int daysBefore = 7,
                          int daysAfter = 7) const;
    /// The challenge of the day of `now`; nothing when the dictionary has no example sentence
    /// of a safe sign with a translation and a video.
    std::optional<daily::DailyChallenge> challenge(std::chrono::sys_seconds now) const;

  private:
    std::int64_t dataVersion_ = 0;
    std::vector<std::pair<std::int64_t, std::string>> signs_;  // id, gloss; by id
    struct Example {
        std::int64_t signID;
        std::int64_t displayOrder;
        std::string gloss;
    };
    std::vector<Example> examples_;  // by sign, then display order
};

}  // namespace korvala::widget
