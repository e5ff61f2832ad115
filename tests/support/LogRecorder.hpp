#pragma once
// Keeps the core's messages while it lives, in place of the sink installed before it, which it
// puts back when it goes. Messages may come from any thread.
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "korvala/platform/Log.hpp"

namespace korvala::testing {

class LogRecorder {
  public:
    struct Line {
        platform::log::Level level;
        std::string category;
        std::string message;
    };

    LogRecorder()
        : previous_(
              platform::log::install([this](platform::log::Level level, std::string_view category,
                                            std::string_view message) {
                  std::lock_guard lock(mutex_);
                  lines_.push_back({level, std::string(category), std::string(message)});
              })) {}
    ~LogRecorder() { platform::log::install(std::move(previous_)); }
    LogRecorder(const LogRecorder&) = delete;
    LogRecorder& operator=(const LogRecorder&) = delete;

    /// The messages of one category, in the order they came.
    std::vector<Line> in(std::string_view category) const {
        std::lock_guard lock(mutex_);
        std::vector<Line> found;
        for (const auto& line : lines_) {
            if (line.category == category)
                found.push_back(line);
        }
        return found;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<Line> lines_;
    platform::log::Sink previous_;
};

}  // namespace korvala::testing
