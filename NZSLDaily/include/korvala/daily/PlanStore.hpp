#pragma once
// The daily files in one folder: "plan.json", "feed.json" and "challenge.json". Every
// operation goes to the disk; writes are atomic, so a reader sees one whole document. Reads
// never fail: a missing or damaged file reads as nothing. Something that is not a regular file
// (a FIFO, a device, a link) or is larger than its kind's cap is moved aside as
// "<name>.damaged-<time>", so the next save puts a good file in its place.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>

#include "korvala/daily/DailyChallenge.hpp"
#include "korvala/daily/DailyFeed.hpp"
#include "korvala/daily/SignOfTheDayPlan.hpp"
#include "korvala/platform/Calendar.hpp"

namespace korvala::daily {

class PlanStore {
  public:
    /// The largest file of each kind that is read; the real ones are a few kilobytes.
    static constexpr std::size_t maxPlanBytes = 256 * 1024;
    static constexpr std::size_t maxFeedBytes = 4 * 1024 * 1024;
    static constexpr std::size_t maxChallengeBytes = 1024 * 1024;

    /// A store over any folder; the folder need not exist and is not created.
    explicit PlanStore(std::filesystem::path directory) : directory_(std::move(directory)) {}

    /// The folder "Daily" in the application group's container. Throws
    /// `data::DictionaryStoreError::appGroupUnavailable` when the group has no container.
    static PlanStore shared(std::string_view appGroupIdentifier);

    const std::filesystem::path& directory() const noexcept { return directory_; }

    // Writes create the folder with its parents; failures (encoding, folder, file) are thrown
    // and leave the previous file as it was.
    void save(const SignOfTheDayPlan& plan) const;
    void save(const DailyFeed& feed) const;
    void save(const DailyChallenge& challenge) const;

    std::optional<SignOfTheDayPlan> plan() const;
    /// The stored plan when its day and `instant` fall on the same day of `calendar`.
    std::optional<SignOfTheDayPlan> plan(std::chrono::sys_seconds instant,
                                         const platform::Calendar& calendar) const;
    std::optional<DailyFeed> feed() const;
    std::optional<DailyChallenge> challenge() const;

    friend bool operator==(const PlanStore&, const PlanStore&) = default;

  private:
    std::filesystem::path directory_;
};

}  // namespace korvala::daily
