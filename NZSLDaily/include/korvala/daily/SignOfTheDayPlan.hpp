#pragma once
// The sign chosen for a day and why it was chosen.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace korvala::daily {

class SignChoiceReason {
  public:
    enum class Case { occasion, news, manual, rotation };

    static SignChoiceReason occasion(std::string text) { return {Case::occasion, std::move(text)}; }
    static SignChoiceReason news(std::string text) { return {Case::news, std::move(text)}; }
    static SignChoiceReason manual(std::string text) { return {Case::manual, std::move(text)}; }
    static SignChoiceReason rotation() { return {Case::rotation, {}}; }

    /// From a feed entry's reason text and caption: without a caption, or with a reason other
    /// than "occasion", "news" or "manual", the reason is `rotation` (the caption is dropped).
    SignChoiceReason(std::string_view reason, const std::optional<std::string>& caption);

    Case which() const noexcept { return case_; }
    /// The caption of `occasion`, `news` and `manual`; nothing for `rotation`.
    std::optional<std::string> caption() const;
    /// "occasion", "news", "manual" or "rotation".
    std::string_view caseName() const noexcept;

    /// {"occasion": {"_0": text}} ... {"rotation": {}}.
    nlohmann::json toJSON() const;
    /// Throws `DailyDecodingError`; `path` names the reason in the enclosing document.
    static SignChoiceReason fromJSON(const nlohmann::json& value, const std::string& path);

    friend bool operator==(const SignChoiceReason&, const SignChoiceReason&) = default;

  private:
    SignChoiceReason(Case c, std::string text) : case_(c), text_(std::move(text)) {}
    Case case_;
    std::string text_;
};

struct SignOfTheDayPlan {
    /// The instant that stands for the planned day (`DailyFeed::currentDay`), not its start.
    std::chrono::sys_seconds day{};
    std::int64_t signID = 0;
    SignChoiceReason reason = SignChoiceReason::rotation();

    nlohmann::json toJSON() const;
    /// Throws `DailyDecodingError`.
    static SignOfTheDayPlan fromJSON(const nlohmann::json& document);

    friend bool operator==(const SignOfTheDayPlan&, const SignOfTheDayPlan&) = default;
};

}  // namespace korvala::daily
