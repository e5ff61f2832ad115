#include "korvala/platform/LogOnce.hpp"

#include <algorithm>

namespace korvala::platform {

LogOnce::LogOnce(std::size_t remembered, WhenFull whenFull)
    : remembered_(std::max<std::size_t>(remembered, 1)), whenFull_(whenFull) {
    causes_.reserve(remembered_);
}

bool LogOnce::first(std::string_view cause) noexcept {
    std::lock_guard lock(mutex_);
    if (std::find(causes_.begin(), causes_.end(), cause) != causes_.end())
        return false;
    if (causes_.size() >= remembered_) {
        if (whenFull_ == WhenFull::tellNoMore)
            return false;
        causes_.erase(causes_.begin());
    }
    try {
        causes_.emplace_back(cause);  // the room was reserved: only the text's copy can fail
    } catch (...) {
        return false;
    }
    return true;
}

void LogOnce::forget() noexcept {
    std::lock_guard lock(mutex_);
    causes_.clear();
}

}  // namespace korvala::platform
