#include "korvala/platform/LogOnce.hpp"

#include <algorithm>
#include <utility>

#include "korvala/platform/Log.hpp"

namespace korvala::platform {

LogOnce::LogOnce(std::size_t remembered, WhenFull whenFull, std::string category,
                 std::string failures)
    : remembered_(std::max<std::size_t>(remembered, 1)),
      whenFull_(whenFull),
      category_(std::move(category)),
      failures_(std::move(failures)) {
    causes_.reserve(remembered_);
}

bool LogOnce::first(std::string_view cause) noexcept {
    std::unique_lock lock(mutex_);
    if (std::find(causes_.begin(), causes_.end(), cause) != causes_.end())
        return false;
    if (causes_.size() >= remembered_) {
        if (whenFull_ == WhenFull::tellNoMore) {
            // A log that goes quiet says so, or later failures of a long session look like none.
            if (!std::exchange(saidFull_, true)) {
                lock.unlock();
                try {
                    log::warning(category_, std::to_string(remembered_) + " causes of " +
                                                failures_ +
                                                " have been logged; further causes are not "
                                                "logged until these failures stop");
                } catch (...) {
                    // No memory for the line: the quiet goes unsaid.
                }
            }
            return false;
        }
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
    saidFull_ = false;
}

}  // namespace korvala::platform
