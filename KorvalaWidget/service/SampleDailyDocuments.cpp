/*
 * Builds the daily feed and the day's challenge by hashing the day's text and using the hash as an
 * index into lists taken from a dictionary. The constructor does all the reading: it copies the
 * signs and their examples into two sorted vectors and keeps no reference to the store. The feed
 * and the challenge then only read those vectors, so the same dictionary and day give the same
 * choice. A change in the length or order of either list moves the choices.
 */
#include "SampleDailyDocuments.hpp"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string>
#include <string_view>

#include "korvala/data/DictionaryStore.hpp"
#include "korvala/platform/Hash.hpp"

namespace korvala::widget {
namespace {

// FNV-1a: a fixed hash, the same on every computer and in every build.
std::uint64_t dayHash(std::string_view day) {
    return platform::hash::fnv1a64(day);
}

constexpr std::array<std::string_view, 3> kCaptions = {
    "A sign to practise with a friend today.",
    "Watch the hands first, then the face.",
    "Try it slowly, then at full speed.",
};

}  // namespace

SampleDailyDocuments::SampleDailyDocuments(data::DictionaryStore& store)
    : dataVersion_(store.dataVersion()) {
    const auto safe = store.safeForWorkSignIDs();
    std::vector<std::int64_t> ids(safe.begin(), safe.end());
    std::sort(ids.begin(), ids.end());
    // Ascending ids leave the list sorted by id, which the binary search below relies on.
    for (const auto id : ids) {
        if (const auto sign = store.sign(id))
            signs_.emplace_back(id, sign->gloss);
    }
    // The feed takes a remainder by the size of this list, so an empty one must stop construction
    // here.
    if (signs_.empty())
        throw std::runtime_error("the dictionary has no sign that is safe for work");
    for (const auto& example : store.practiceExamples(std::nullopt)) {
        // The search yields the first id not below the wanted one, so equality is still checked;
        // examples of signs outside the list are dropped.
        const auto sign =
            std::lower_bound(signs_.begin(), signs_.end(), example.signID,
                             [](const auto& entry, std::int64_t id) { return entry.first < id; });
        if (sign != signs_.end() && sign->first == example.signID)
            examples_.push_back({example.signID, example.displayOrder, sign->second});
    }
    std::sort(examples_.begin(), examples_.end(), [](const Example& a, const Example& b) {
        return std::pair(a.signID, a.displayOrder) < std::pair(b.signID, b.displayOrder);
    });
}

daily::DailyFeed SampleDailyDocuments::feed(std::chrono::sys_seconds now, int daysBefore,
                                            int daysAfter) const {
    daily::DailyFeed feed;
    feed.generated = now;
    feed.dataVersion = dataVersion_;
    const auto today = daily::DailyFeed::currentDay(now);
    // Both ends are included: 7 and 7 give offsets -7 to 7, at most 15 days, as a date the
    // calendar cannot produce is skipped.
    for (int offset = -daysBefore; offset <= daysAfter; ++offset) {
        const auto instant = daily::DailyFeed::nzCalendar().addingDays(today, offset);
        if (!instant)
            continue;
        const std::string day = daily::DailyFeed::dayFormatter().format(*instant);
        const auto hash = dayHash(day);
        // One hash makes three choices: its remainder picks the sign, the bits from 32 up decide
        // on a caption and those from 40 up pick its text. With 10 signs, a hash of 23 takes index
        // 3 and, its upper bits being zero, the first caption.
        const auto& [signID, gloss] = signs_[hash % signs_.size()];
        // About one day in three carries a caption, as a hand-picked sign would.
        if ((hash >> 32) % 3 == 0) {
            feed.days.emplace_back(day, signID, gloss, "manual",
                                   std::string(kCaptions[(hash >> 40) % kCaptions.size()]));
        } else {
            feed.days.emplace_back(day, signID, gloss, "rotation");
        }
    }
    return feed;
}

std::optional<daily::DailyChallenge> SampleDailyDocuments::challenge(
    std::chrono::sys_seconds now) const {
    if (examples_.empty())
        return std::nullopt;
    const std::string day =
        daily::DailyFeed::dayFormatter().format(daily::DailyFeed::currentDay(now));
    // The prefix gives the challenge its own hash, so its sign need not be the feed's sign for
    // that day.
    const auto hash = dayHash("challenge " + day);
    const Example& example = examples_[hash % examples_.size()];
    daily::DailyChallenge challenge;
    challenge.day = day;
    challenge.signID = example.signID;
    challenge.displayOrder = example.displayOrder;
    challenge.dataVersion = dataVersion_;
    // Every other day carries a hint, so both kinds of challenge come round.
    if (std::stoi(day.substr(8, 2)) % 2 == 0)
        challenge.hint = "The sentence uses the sign \"" + example.gloss + "\".";
    return challenge;
}

}  // namespace korvala::widget
