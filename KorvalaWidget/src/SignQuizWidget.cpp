/*
 * Produces the quiz entries from the daily sign and the stored reveal state of its day. The intent
 * at the end records a reveal and names the widget to reload, since an entry already built keeps
 * its old state.
 */
#include "korvala/widget/SignQuizWidget.hpp"

#include "DailyServices.hpp"
#include "korvala/widget/DailySign.hpp"
#include "korvala/widget/WidgetKinds.hpp"

namespace korvala::widget {

SignQuizEntry SignQuizEntry::placeholder(Instant now) {
    SignQuizEntry entry;
    entry.date = now;
    entry.day = detail::dayKey(now);
    entry.gloss = std::string(kPlaceholderGloss);
    return entry;
}

SignQuizEntry SignQuizProvider::placeholder() const {
    return SignQuizEntry::placeholder(environment_.now());
}

SignQuizEntry SignQuizProvider::snapshot(bool isPreview) const {
    return entry(environment_.now(), isPreview);
}

SignQuizEntry SignQuizProvider::entry(Instant date, bool forceRevealed) const {
    const std::string day = detail::dayKey(date);
    // A preview shows the word without recording a reveal for the day.
    const bool isRevealed = forceRevealed || detail::isRevealed(day);
    const std::optional<DailySign> found = lookUpDailySign(date);
    if (!found)
        return SignQuizEntry::placeholder(environment_.now());
    SignQuizEntry entry;
    entry.date = date;
    entry.day = day;
    entry.gloss = found->gloss;
    entry.maoriGloss = found->maoriGloss;
    entry.illustration = fullIllustration(found->pictureName);
    entry.signID = found->signID;
    entry.isRevealed = isRevealed;
    return entry;
}

SignQuizTimeline SignQuizProvider::timeline() const {
    refreshDailyFeedIfNeeded(environment_);
    const Instant now = environment_.now();
    const std::vector<Instant> dates = detail::rollovers(now, 2);
    SignQuizTimeline timeline;
    // The later rollover date serves as the reload date, or the present when there is none. A
    // single entry is enough, as a reveal leads to a new timeline.
    timeline.reloadAfter = dates.empty() ? environment_.now() : dates.back();
    timeline.entries.push_back(entry(environment_.now(), false));
    return timeline;
}

std::vector<std::string> RevealSignIntent::perform() const {
    if (day)
        detail::reveal(*day);
    // The quiz is named for reloading even when no day was given and nothing was recorded.
    return {std::string(kSignQuizKind)};
}

}  // namespace korvala::widget
