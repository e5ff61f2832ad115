/*
 * Finds the challenge of the day and the dictionary example it points to. A stored challenge is
 * used directly when it is today's and has a hint; otherwise the web service is asked and its
 * answer stored. When the fetch or its checks fail, today's stored challenge is the fallback, if
 * there is one.
 */
#include "korvala/daily/DailyChallengeService.hpp"

#include "DailyFetch.hpp"
#include "korvala/daily/DailyFeed.hpp"
#include "korvala/daily/DailyJSON.hpp"
#include "korvala/platform/Endpoints.hpp"

namespace korvala::daily {

std::string DailyChallengeService::defaultChallengeURL() {
    return platform::dailyServiceOrigin() + "/daily/challenge.json";
}

std::optional<DailyChallenge> DailyChallengeService::challenge(
    std::chrono::sys_seconds instant) const {
    const std::string today = DailyFeed::dayFormatter().format(DailyFeed::currentDay(instant));
    std::optional<DailyChallenge> cached = planStore_.challenge();
    if (cached && cached->day != today)
        cached.reset();
    // A stored challenge without a hint does not end the search: it is fetched again on each call,
    // so an answer that has the hint can replace it.
    if (cached && cached->hint)
        return cached;

    auto body = detail::fetchDocument(session_, challengeURL_);
    if (!body)
        return cached;
    DailyChallenge fetched;
    try {
        fetched = dailyjson::decode<DailyChallenge>(*body);
    } catch (...) {
        return cached;
    }
    // An answer for another day is neither stored nor used.
    if (fetched.day != today)
        return cached;
    // A failed save costs only the stored copy; the caller still gets the fetched challenge.
    try {
        planStore_.save(fetched);
    } catch (...) {
    }
    return fetched;
}

std::optional<data::SignExample> DailyChallengeService::example(
    const DailyChallenge& challenge, data::DictionaryStore& store) const {
    StoreDictionary dictionary(store);
    return example(challenge, dictionary);
}

std::optional<data::SignExample> DailyChallengeService::example(const DailyChallenge& challenge,
                                                                DailyDictionary& dictionary) const {
    std::vector<data::SignExample> examples;
    try {
        examples = dictionary.examples(challenge.signID);
    } catch (...) {
        return std::nullopt;
    }
    // The match is on the displayOrder value, not the position in the list, and the first match
    // wins. Moving it out is fine as the list is local.
    for (data::SignExample& e : examples) {
        if (e.displayOrder == challenge.displayOrder)
            return std::move(e);
    }
    return std::nullopt;
}

}  // namespace korvala::daily
