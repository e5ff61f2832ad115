#pragma once
// What the daily challenge page needs after a relaunch, kept on this computer only: the answer
// and machine comment of the last recorded challenge day, and the day the hint was taken.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "korvala/platform/Defaults.hpp"

namespace korvala::ui {

class ChallengeAttemptMemory {
  public:
    /// The compact JSON text of the last recorded day's `Entry`.
    static constexpr const char* attemptKey = "dailyChallenge.attempt";
    /// The day ("yyyy-MM-dd") on which the hint was taken.
    static constexpr const char* hintDayKey = "dailyChallenge.hintDay";

    struct Entry {
        std::string day;
        std::string attempt;  ///< trimmed
        std::optional<std::string> comment;

        /// `{"day":…,"attempt":…[,"comment":…]}`, no spaces; throws for text that is not UTF-8.
        std::string jsonText() const;
        /// None unless the text is an object with string "day" and "attempt" (and a string or
        /// null "comment" when present); other keys are ignored.
        static std::optional<Entry> fromJSONText(std::string_view text);

        friend bool operator==(const Entry&, const Entry&) = default;
    };

    explicit ChallengeAttemptMemory(std::shared_ptr<platform::Defaults> defaults)
        : defaults_(std::move(defaults)) {}

    platform::Defaults& defaults() const noexcept { return *defaults_; }

    /// Replaces the stored entry; an entry that cannot be encoded writes nothing.
    void save(const Entry& entry) const;
    /// The stored entry when it decodes and belongs to exactly `day`; a stale or damaged value
    /// is left where it is.
    std::optional<Entry> entry(const std::string& day) const;
    /// The stored hint day equals `day` exactly.
    bool usedHint(const std::string& day) const;

  private:
    std::shared_ptr<platform::Defaults> defaults_;
};

}  // namespace korvala::ui
