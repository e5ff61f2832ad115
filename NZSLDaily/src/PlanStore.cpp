#include "korvala/daily/PlanStore.hpp"

#include "korvala/daily/DailyJSON.hpp"
#include "korvala/data/DictionaryStoreError.hpp"
#include "korvala/platform/Files.hpp"
#include "korvala/platform/GroupContainer.hpp"

namespace fs = std::filesystem;

namespace korvala::daily {

namespace {

constexpr const char* planFile = "plan.json";
constexpr const char* feedFile = "feed.json";
constexpr const char* challengeFile = "challenge.json";

template <typename T>
void write(const fs::path& directory, const char* name, const T& value) {
    // Encoded first: a value that cannot be written leaves the folder and the file untouched.
    const std::string text = dailyjson::encode(value);
    platform::files::createPrivateDirectories(directory);
    platform::files::writeAtomically(directory / name, text);
}

template <typename T>
std::optional<T> read(const fs::path& directory, const char* name, std::size_t maxBytes) {
    const fs::path file = directory / name;
    auto found = platform::files::readGuarded(file, maxBytes);
    if (found.isDamaged()) {
        try {
            platform::files::moveAside(file);
        } catch (...) {
            // Left where it is: it still reads as nothing, and a save renames over it.
        }
        return std::nullopt;
    }
    if (found.state != platform::files::GuardedRead::State::read)
        return std::nullopt;
    try {
        return dailyjson::decode<T>(found.contents);
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace

PlanStore PlanStore::shared(std::string_view appGroupIdentifier) {
    auto container = platform::groupContainer(appGroupIdentifier);
    if (!container)
        throw data::DictionaryStoreError::appGroupUnavailable(std::string(appGroupIdentifier));
    return PlanStore(*container / "Daily");
}

void PlanStore::save(const SignOfTheDayPlan& plan) const {
    write(directory_, planFile, plan);
}
void PlanStore::save(const DailyFeed& feed) const {
    write(directory_, feedFile, feed);
}
void PlanStore::save(const DailyChallenge& challenge) const {
    write(directory_, challengeFile, challenge);
}

std::optional<SignOfTheDayPlan> PlanStore::plan() const {
    return read<SignOfTheDayPlan>(directory_, planFile, maxPlanBytes);
}

std::optional<SignOfTheDayPlan> PlanStore::plan(std::chrono::sys_seconds instant,
                                                const platform::Calendar& calendar) const {
    auto stored = plan();
    if (stored && calendar.isSameDay(stored->day, instant))
        return stored;
    return std::nullopt;
}

std::optional<DailyFeed> PlanStore::feed() const {
    return read<DailyFeed>(directory_, feedFile, maxFeedBytes);
}

std::optional<DailyChallenge> PlanStore::challenge() const {
    return read<DailyChallenge>(directory_, challengeFile, maxChallengeBytes);
}

}  // namespace korvala::daily
