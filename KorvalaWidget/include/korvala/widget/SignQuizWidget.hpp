#pragma once
// The "Name the Sign" widget: the day's sign with its words hidden behind a "Show the word"
// button, and the reveal intent the button runs.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "korvala/widget/WidgetEnvironment.hpp"
#include "korvala/widget/WidgetKinds.hpp"

namespace korvala::widget {

struct SignQuizEntry {
    Instant date{};
    /// The day key of `date`: the New Zealand date, changing at 06:00, as "yyyy-MM-dd".
    std::string day;
    std::string gloss;
    std::optional<std::string> maoriGloss;
    std::optional<std::filesystem::path> illustration;
    /// Absent only in the placeholder.
    std::optional<std::int64_t> signID;
    bool isRevealed = false;

    /// The placeholder for a request made at `now`, with the day key of `now`; built for each
    /// request, so the day key it carries is always the current one.
    static SignQuizEntry placeholder(Instant now);
    bool isPlaceholder() const noexcept { return !signID.has_value(); }

    friend bool operator==(const SignQuizEntry&, const SignQuizEntry&) = default;
};

struct SignQuizTimeline {
    std::vector<SignQuizEntry> entries;  ///< exactly one
    Instant reloadAfter{};
};

class SignQuizProvider {
  public:
    explicit SignQuizProvider(WidgetEnvironment environment)
        : environment_(std::move(environment)) {}

    SignQuizEntry placeholder() const;
    /// The entry for now without refreshing the feed; a gallery preview shows the words.
    SignQuizEntry snapshot(bool isPreview) const;
    SignQuizTimeline timeline() const;
    SignQuizEntry entry(Instant date, bool forceRevealed) const;

  private:
    WidgetEnvironment environment_;
};

/// The reveal intent: records that the day's answer was shown.
struct RevealSignIntent {
    static constexpr std::string_view title = "Show the word";
    static constexpr std::string_view dayParameterTitle = "Day";
    static constexpr bool openAppWhenRun = false;

    std::optional<std::string> day;

    RevealSignIntent() = default;
    explicit RevealSignIntent(std::string day) : day(std::move(day)) {}

    /// Stores the day key in the shared defaults (nothing when there are none, or no day) and
    /// returns the widget kinds whose timelines must be reloaded: "SignQuiz" only.
    std::vector<std::string> perform() const;
};

/// The widget's static configuration.
struct SignQuizWidget {
    static constexpr std::string_view kind = kSignQuizKind;
    static constexpr std::string_view displayName = "Name the Sign";
    static constexpr std::string_view description =
        "The day's sign with the word hidden. Tap to show the answer.";
    static constexpr WidgetFamily supportedFamilies[] = {WidgetFamily::systemSmall};
    static constexpr bool contentMarginsDisabled = true;
};

}  // namespace korvala::widget
