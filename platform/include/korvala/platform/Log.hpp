#pragma once
// Where the core's messages go. The core has no Qt, so each program installs a sink at start
// (the interface's sends every message through Qt's logging categories, named by `category`,
// such as "korvala.sync"). Without one, warnings go to standard error and the rest nowhere.
// Messages may come from any thread; a sink is called on the thread that wrote the message.
#include <functional>
#include <string_view>

namespace korvala::platform::log {

/// Routine events are debug or info, and quiet unless asked for; a real failure is a warning.
enum class Level { debug, info, warning };

using Sink = std::function<void(Level, std::string_view category, std::string_view message)>;

/// Sends every later message to `sink` (an empty one restores the default) and returns the sink
/// it replaces. A message being written meanwhile may still reach the old one.
Sink install(Sink sink);

/// Never throws: a sink that fails is ignored.
void write(Level level, std::string_view category, std::string_view message) noexcept;

inline void debug(std::string_view category, std::string_view message) noexcept {
    write(Level::debug, category, message);
}
inline void info(std::string_view category, std::string_view message) noexcept {
    write(Level::info, category, message);
}
inline void warning(std::string_view category, std::string_view message) noexcept {
    write(Level::warning, category, message);
}

}  // namespace korvala::platform::log
