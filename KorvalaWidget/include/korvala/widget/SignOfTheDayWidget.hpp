#pragma once
// The "Sign of the Day" widget: an entry per 06:00 New Zealand rollover, with the day's
// illustration, glosses and the reason the sign was chosen.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "korvala/widget/DailySign.hpp"
#include "korvala/widget/WidgetEnvironment.hpp"
#include "korvala/widget/WidgetKinds.hpp"

namespace korvala::widget {

struct SignOfTheDayEntry {
    Instant date{};
    std::string gloss;
    std::optional<std::string> maoriGloss;
    /// The sign's full-size illustration file; absent when there is none.
    std::optional<std::filesystem::path> illustration;
    std::optional<std::string> caption;
    /// Absent only in the placeholder.
    std::optional<std::int64_t> signID;

    /// The placeholder for a request made at `now`: "kia ora" and nothing else. It is built
    /// for each request, so a long-running host never shows a stale date.
    static SignOfTheDayEntry placeholder(Instant now);
    bool isPlaceholder() const noexcept { return !signID.has_value(); }

    friend bool operator==(const SignOfTheDayEntry&, const SignOfTheDayEntry&) = default;
};

struct SignOfTheDayTimeline {
    std::vector<SignOfTheDayEntry> entries;
    Instant reloadAfter{};
};

class SignOfTheDayProvider {
  public:
    explicit SignOfTheDayProvider(WidgetEnvironment environment)
        : environment_(std::move(environment)) {}

    /// How many dates a timeline asks for: now and the next six rollovers.
    static constexpr int timelineDates = 7;
    /// How soon a timeline whose first entry is the placeholder asks again.
    static constexpr std::chrono::minutes placeholderRetry{30};

    SignOfTheDayEntry placeholder() const;
    /// The entry for now, without refreshing the feed (also for gallery previews).
    SignOfTheDayEntry snapshot() const;
    SignOfTheDayTimeline timeline() const;
    /// The entry for a date: the placeholder when the lookup finds nothing.
    SignOfTheDayEntry entry(Instant date) const;

    /// Builds a timeline from its dates and an entry builder (the rule shared by the provider
    /// and its tests): entries up to the first later date without a sign, reloading at that
    /// date, at the last date when all have one, or at `now` when there are no dates; and no
    /// later than `now` + `placeholderRetry` while the first entry is the placeholder.
    template <typename EntryFor>
    static SignOfTheDayTimeline assemble(Instant now, const std::vector<Instant>& dates,
                                         EntryFor&& entryFor);

  private:
    WidgetEnvironment environment_;
};

template <typename EntryFor>
SignOfTheDayTimeline SignOfTheDayProvider::assemble(Instant now, const std::vector<Instant>& dates,
                                                    EntryFor&& entryFor) {
    SignOfTheDayTimeline timeline;
    for (const Instant date : dates) {
        SignOfTheDayEntry entry = entryFor(date);
        if (entry.isPlaceholder() && !timeline.entries.empty())
            break;
        timeline.entries.push_back(std::move(entry));
    }
    if (dates.empty()) {
        timeline.reloadAfter = now;
    } else if (timeline.entries.size() < dates.size()) {
        timeline.reloadAfter = dates[timeline.entries.size()];
    } else {
        timeline.reloadAfter = dates.back();
    }
    if (!timeline.entries.empty() && timeline.entries.front().isPlaceholder())
        timeline.reloadAfter = std::min(timeline.reloadAfter, now + placeholderRetry);
    return timeline;
}

/// The widget's static configuration.
struct SignOfTheDayWidget {
    static constexpr std::string_view kind = kSignOfTheDayKind;
    static constexpr std::string_view displayName = "Sign of the Day";
    static constexpr std::string_view description =
        "A different New Zealand Sign Language sign each day.";
    static constexpr WidgetFamily supportedFamilies[] = {WidgetFamily::systemSmall,
                                                         WidgetFamily::systemMedium};
    /// The view reaches the widget's edges and pads itself.
    static constexpr bool contentMarginsDisabled = true;
};

}  // namespace korvala::widget
