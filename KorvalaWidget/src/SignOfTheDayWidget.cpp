/*
 * Produces the daily sign's entries for a placeholder, a snapshot or a timeline. All real entries
 * come from one lookup by date, and only the timeline refreshes the feed first.
 */
#include "korvala/widget/SignOfTheDayWidget.hpp"

#include "DailyServices.hpp"
#include "korvala/widget/WidgetKinds.hpp"

namespace korvala::widget {

SignOfTheDayEntry SignOfTheDayEntry::placeholder(Instant now) {
    SignOfTheDayEntry entry;
    entry.date = now;
    entry.gloss = std::string(kPlaceholderGloss);
    return entry;
}

SignOfTheDayEntry SignOfTheDayProvider::placeholder() const {
    return SignOfTheDayEntry::placeholder(environment_.now());
}

SignOfTheDayEntry SignOfTheDayProvider::snapshot() const {
    return entry(environment_.now());
}

SignOfTheDayEntry SignOfTheDayProvider::entry(Instant date) const {
    const std::optional<DailySign> found = lookUpDailySign(date);
    // With no sign for the date, the placeholder carries the clock's time, not the date asked for.
    if (!found)
        return SignOfTheDayEntry::placeholder(environment_.now());
    SignOfTheDayEntry entry;
    entry.date = date;
    entry.gloss = found->gloss;
    entry.maoriGloss = found->maoriGloss;
    entry.illustration = fullIllustration(found->pictureName);
    entry.caption = found->caption;
    entry.signID = found->signID;
    return entry;
}

SignOfTheDayTimeline SignOfTheDayProvider::timeline() const {
    refreshDailyFeedIfNeeded(environment_);
    // The clock is read once here, so the rollover dates and the assembled timeline start from the
    // same instant.
    const Instant now = environment_.now();
    return assemble(now, detail::rollovers(now, timelineDates),
                    [this](Instant date) { return entry(date); });
}

}  // namespace korvala::widget
