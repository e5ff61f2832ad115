#include "korvala/daily/RevealState.hpp"

#include "korvala/daily/DailyFeed.hpp"
#include "korvala/platform/GroupContainer.hpp"

namespace korvala::daily {

RevealState::RevealState(std::string_view appGroupIdentifier) {
    if (auto container = platform::groupContainer(appGroupIdentifier)) {
        defaults_ = std::make_shared<platform::FileDefaults>(
            platform::FileDefaults::sharedFile(*container));
    }
}

std::string RevealState::day(std::chrono::sys_seconds instant) {
    return DailyFeed::dayFormatter().format(DailyFeed::currentDay(instant));
}

bool RevealState::isRevealed(std::string_view day) const {
    if (!defaults_)
        return false;
    try {
        auto stored = defaults_->string(std::string(key));
        return stored && *stored == day;
    } catch (...) {
        return false;
    }
}

// Writes that fail are dropped like writes without a store: the quiz then simply stays hidden.
void RevealState::reveal(std::string_view day) const {
    if (!defaults_)
        return;
    try {
        defaults_->set(std::string(key), std::string(day));
    } catch (...) {
    }
}

void RevealState::clear() const {
    if (!defaults_)
        return;
    try {
        defaults_->remove(std::string(key));
    } catch (...) {
    }
}

}  // namespace korvala::daily
