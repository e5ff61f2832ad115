#pragma once
// Whether the quiz's word has been shown today: one day name under "quiz.revealedDay" in the
// application group's shared defaults, so the widget process and the application agree.
#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "korvala/platform/Defaults.hpp"

namespace korvala::daily {

class RevealState {
  public:
    static constexpr std::string_view key = "quiz.revealedDay";

    /// Opens the shared defaults of the group's container; without a container there is no
    /// store, every day reads as hidden and writes are dropped. Never fails.
    explicit RevealState(std::string_view appGroupIdentifier);
    /// Over a given store (none behaves as above).
    explicit RevealState(std::shared_ptr<platform::Defaults> defaults)
        : defaults_(std::move(defaults)) {}

    const std::shared_ptr<platform::Defaults>& defaults() const noexcept { return defaults_; }

    /// The day name of `instant` by the 06:00 New Zealand rule.
    static std::string day(std::chrono::sys_seconds instant);

    bool isRevealed(std::string_view day) const;
    void reveal(std::string_view day) const;
    void clear() const;

  private:
    std::shared_ptr<platform::Defaults> defaults_;
};

}  // namespace korvala::daily
