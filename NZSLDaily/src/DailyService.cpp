/*
 * Chooses the sign of the day from the stored feed, which it can first renew from the web service.
 * Network and choice meet only in the plan store: refreshFeed writes the feed there and choose
 * reads it back, so a failed refresh still leaves the older feed to choose from. The choice takes
 * the feed's entry for the day and has resolveSign check its sign against the dictionary or find a
 * substitute. Only planForToday saves the plan and posts the notification.
 */
#include "korvala/daily/DailyService.hpp"

#include "DailyFetch.hpp"
#include "korvala/daily/DailyJSON.hpp"
#include "korvala/platform/Endpoints.hpp"
#include "korvala/platform/NotificationCenter.hpp"

using std::chrono::sys_seconds;

namespace korvala::daily {

std::string DailyService::defaultFeedURL() {
    return platform::dailyServiceOrigin() + "/daily/feed.json";
}

void DailyService::refreshFeed() const {
    auto body = detail::fetchDocument(session_, feedURL_);
    if (!body)
        return;
    // The body is decoded in full before anything is written, so an invalid answer cannot replace
    // the stored feed.
    DailyFeed feed;
    try {
        feed = dailyjson::decode<DailyFeed>(*body);
    } catch (...) {
        return;
    }
    try {
        planStore_.save(feed);  // the decoded feed written again, not the raw body
    } catch (...) {
    }
}

void DailyService::refreshFeedIfDayIsUnknown(sys_seconds instant) const {
    auto stored = planStore_.feed();
    // The instant is mapped to its day first: at 05:00 it is the previous date's entry that counts
    // as known or unknown.
    if (stored && stored->entry(DailyFeed::currentDay(instant)))
        return;
    refreshFeed();
}

std::optional<SignOfTheDayPlan> DailyService::planForToday(sys_seconds instant,
                                                           data::DictionaryStore& store) const {
    StoreDictionary dictionary(store);
    return planForToday(instant, dictionary);
}

std::optional<SignOfTheDayPlan> DailyService::planForToday(sys_seconds instant,
                                                           DailyDictionary& dictionary) const {
    // The day is fixed from the caller's instant, so a fetch that runs past 06:00 does not change
    // which day is planned.
    const sys_seconds day = DailyFeed::currentDay(instant);
    refreshFeed();
    auto plan = choose(day, dictionary);
    if (!plan)
        return std::nullopt;
    // A failed save is ignored and the plan is still returned.
    try {
        planStore_.save(*plan);
    } catch (...) {
    }
    // Posted after the save, so that an observer reading the store on this notification can find
    // the new plan.
    platform::NotificationCenter::defaultCenter().post(signOfTheDayPlanned);
    return plan;
}

std::optional<SignOfTheDayPlan> DailyService::cachedPlan(sys_seconds instant,
                                                         data::DictionaryStore& store) const {
    StoreDictionary dictionary(store);
    return cachedPlan(instant, dictionary);
}

std::optional<SignOfTheDayPlan> DailyService::cachedPlan(sys_seconds instant,
                                                         DailyDictionary& dictionary) const {
    return choose(DailyFeed::currentDay(instant), dictionary);
}

std::optional<SignOfTheDayPlan> DailyService::choose(sys_seconds day,
                                                     DailyDictionary& dictionary) const {
    auto feed = planStore_.feed();
    if (!feed)
        return std::nullopt;
    // The day was already mapped by both callers, as entry applies no rollover of its own.
    auto entry = feed->entry(day);
    if (!entry)
        return std::nullopt;
    auto signID = resolveSign(*entry, dictionary);
    if (!signID)
        return std::nullopt;
    // The reason comes from the feed entry even when resolveSign has put another sign in place of
    // the entry's own.
    return SignOfTheDayPlan{day, *signID, SignChoiceReason(entry->reason, entry->caption)};
}

namespace {

// A dictionary question that fails counts as "no".
template <typename F>
bool askOrNo(F question) {
    // One failing question thus rules out one sign and does not end the whole choice.
    try {
        return question();
    } catch (...) {
        return false;
    }
}

}  // namespace

std::optional<std::int64_t> DailyService::resolveSign(const DailyFeed::Day& entry,
                                                      DailyDictionary& dictionary) const {
    // The second question is asked only if the dictionary has the sign. If either answer is no,
    // the search below looks for a substitute.
    if (askOrNo([&] { return dictionary.contains(entry.signID); }) &&
        askOrNo([&] { return dictionary.isSafeForWork(entry.signID); })) {
        return entry.signID;
    }
    // The substitute is sought by the entry's gloss, with prefix matching off so that longer words
    // merely starting with it are not asked for.
    data::SearchQuery query;
    query.term = entry.gloss;
    query.matchesPrefixes = false;
    query.limit = 5;
    std::vector<data::SignSummary> results;
    try {
        results = dictionary.search(query);
    } catch (...) {
        return std::nullopt;
    }
    // At most five candidates, whatever the store returned.
    if (results.size() > 5)
        results.resize(5);
    // Candidates are tried in the order the search gave them and the first suitable one wins: if
    // the first is refused and the second accepted, the third is not asked about. With no results,
    // or none accepted, there is no sign and so no plan.
    for (const data::SignSummary& candidate : results) {
        if (askOrNo([&] { return dictionary.isSafeForWork(candidate.id); }))
            return candidate.id;
    }
    return std::nullopt;
}

}  // namespace korvala::daily
