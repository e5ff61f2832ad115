/*
 * Delivers named notifications to registered observers, synchronously on the posting thread. The
 * mutex guards the registration list; post copies the matching observers under it and calls them
 * after letting go, in the order they were added.
 */
#include "korvala/platform/NotificationCenter.hpp"

#include <algorithm>
#include <memory>

namespace korvala::platform {

NotificationCenter& NotificationCenter::defaultCenter() {
    static NotificationCenter centre;
    return centre;
}

NotificationCenter::Token NotificationCenter::addObserver(std::string_view name,
                                                          Observer observer) {
    std::lock_guard lock(mutex_);
    // Tokens count upwards, so a removed observer's token is not handed out again.
    const Token token = next_++;
    registrations_.push_back(
        {token, std::string(name), std::make_shared<Observer>(std::move(observer))});
    return token;
}

void NotificationCenter::removeObserver(Token token) {
    std::lock_guard lock(mutex_);
    std::erase_if(registrations_, [token](const Registration& r) { return r.token == token; });
}

bool NotificationCenter::isRegistered(Token token) const {
    std::lock_guard lock(mutex_);
    return std::any_of(registrations_.begin(), registrations_.end(),
                       [token](const Registration& r) { return r.token == token; });
}

void NotificationCenter::post(std::string_view name) {
    // The shared pointers keep an observer alive while it runs, even if it removes itself. One
    // added during the post waits for the next.
    std::vector<std::pair<Token, std::shared_ptr<Observer>>> targets;
    {
        std::lock_guard lock(mutex_);
        for (const Registration& r : registrations_) {
            if (r.name == name)
                targets.emplace_back(r.token, r.observer);
        }
    }
    // Called without the lock so that observers may use the centre themselves.
    for (const auto& [token, observer] : targets) {
        // An earlier observer of this same post may have removed this one.
        if (!isRegistered(token) || !*observer)
            continue;
        try {
            (*observer)();
        } catch (...) {
        }
    }
}

}  // namespace korvala::platform
